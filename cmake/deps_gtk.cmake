# The desktop: GTK 3 windows with WebKitGTK views, the Ayatana tray
# indicator, and X11 (xcb on worker threads) for hotkeys and the foreground;
# the Shape and Composite extensions for the overlay's cut.
pkg_check_modules(SKRYER_GTK REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 x11 xext xcomposite xcb)
target_link_libraries(skryer_platform_linux PUBLIC PkgConfig::SKRYER_GTK)
