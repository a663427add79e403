# Installation (`cmake --install`) and the Debian package (the `package`
# target, or scripts/package): the program, its menu entry, its icon in the
# hicolor theme, the third-party notices, the copyright file and the changelog. The program carries its pages
# and data inside itself, so nothing else is installed.
if(SKRYER_FUZZ OR SKRYER_SANITIZE)
  return()  # test trees only: nothing of them is installed
endif()

include(GNUInstallDirs)
set(SKRYER_APP_ID local.skryer)

install(TARGETS skryer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${SKRYER_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/THIRD_PARTY_NOTICES.md ${CMAKE_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The changelog of a native package, compressed as Debian wants it: at the
# highest level and without a name or time in its header.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(skryer_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The icon is drawn by the program's own code (the tray draws the same one),
# once per size the tray, menus and launchers ask the theme for.
pkg_check_modules(SKRYER_CAIRO REQUIRED IMPORTED_TARGET cairo)
add_executable(skryer_render_icon
  ${CMAKE_SOURCE_DIR}/packaging/render_icon.cc
  ${CMAKE_SOURCE_DIR}/src/platform/linux/app_icon.cc)
target_include_directories(skryer_render_icon PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(skryer_render_icon PRIVATE PkgConfig::SKRYER_CAIRO)
set(SKRYER_ICON_SIZES 16 22 24 32 48 64 128 256)
set(icon_root ${CMAKE_BINARY_DIR}/icons)
set(icon_files "")
foreach(size IN LISTS SKRYER_ICON_SIZES)
  set(dir ${icon_root}/hicolor/${size}x${size}/apps)
  add_custom_command(OUTPUT ${dir}/${SKRYER_APP_ID}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND skryer_render_icon ${dir}/${SKRYER_APP_ID}.png ${size}
    DEPENDS skryer_render_icon
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND icon_files ${dir}/${SKRYER_APP_ID}.png)
endforeach()
add_custom_target(skryer_icons ALL DEPENDS ${icon_files})
install(DIRECTORY ${icon_root}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# ---- the Debian package ----
set(SKRYER_PACKAGE_MAINTAINER "Skryer developers <maintainers@skryer.invalid>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skryer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Skryer)
set(CPACK_PACKAGE_CONTACT "${SKRYER_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "overlay for Dota 2: allies' purchases and party cooldowns")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Skryer draws a click-through overlay over the game Dota 2. It receives the\n"
  "game's state through Game State Integration on 127.0.0.1:3939 and shows the\n"
  "purchases of the allied heroes, timers, Roshan and the player's own numbers,\n"
  "and, for party friends who also run it, their items and cooldowns. It sets\n"
  "up the game connection itself, recognises the heroes of the top bar from a\n"
  "screen capture, records matches, and is set up from a tray icon and a\n"
  "settings window. Its pages speak Russian, English and Chinese.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries as Debian names from dpkg-shlibdeps, and the programs the
# program runs: curl for every online request, xdg-open for the browser.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "curl, xdg-utils")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# A package must not serve pages from this source tree: the developer folder
# is for the developer's own build.
if(SKRYER_DEV_FOLDER)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package_refuse_dev_folder.cmake)
endif()
include(CPack)
