# GSettings (GIO) for the desktop's proxy settings.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(skryer_platform_linux PUBLIC PkgConfig::GIO)
