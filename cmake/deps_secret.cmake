# The desktop keyring (Secret Service) for the credential store.
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(skryer_platform_linux PUBLIC PkgConfig::SECRET)
