# Link dependencies of the layers.

find_package(PkgConfig REQUIRED)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
# The XML record helpers are common code; the curve records of pki and the key records of the file
# store use them.
target_link_libraries(morvane_common PUBLIC PkgConfig::TINYXML2)

# The PC/SC service of the card tokens.
pkg_check_modules(PCSCLITE REQUIRED IMPORTED_TARGET libpcsclite)
target_link_libraries(morvane_tokens PUBLIC PkgConfig::PCSCLITE)
