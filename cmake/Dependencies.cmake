# Link dependencies of the core library.

find_package(PkgConfig REQUIRED)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
target_link_libraries(morvane_core PUBLIC PkgConfig::TINYXML2)

pkg_check_modules(PCSCLITE REQUIRED IMPORTED_TARGET libpcsclite)
target_link_libraries(morvane_core PUBLIC PkgConfig::PCSCLITE)
