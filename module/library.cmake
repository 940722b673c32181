# libvardo.so: the module's layers, its cryptographic library and the shared GOST cores linked
# whole, with pcsc-lite; the version script exports the Cryptoki names and the two extensions
# under PKCS_1.0.0 and nothing else. The core loads it by the base name "vardo".

# The PC/SC layer's pcsc-lite and the module's POSIX mutexes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VARDO_PCSCLITE REQUIRED IMPORTED_TARGET libpcsclite)
find_package(Threads REQUIRED)
target_link_libraries(vardo_cryptoki PUBLIC PkgConfig::VARDO_PCSCLITE Threads::Threads)

# The 16 hexadecimal digits of the build in C_GetInfo: the source revision at configure time.
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} rev-parse HEAD
    OUTPUT_VARIABLE _vardo_revision RESULT_VARIABLE _vardo_git ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
if(_vardo_git EQUAL 0 AND _vardo_revision MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${_vardo_revision}0000000000000000" 0 16 VARDO_BUILD_ID)
else()
    set(VARDO_BUILD_ID 0000000000000000)
endif()
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/function.c APPEND PROPERTY
    COMPILE_DEFINITIONS VARDO_BUILD_ID="${VARDO_BUILD_ID}")

# Everything comes from the archives; the library target itself needs one (empty) source.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/vardo_library.c
    CONTENT "/* libvardo.so is linked from the module's archives. */\n")
add_library(vardo SHARED ${CMAKE_CURRENT_BINARY_DIR}/vardo_library.c)
set_target_properties(vardo PROPERTIES
    OUTPUT_NAME vardo
    LINKER_LANGUAGE C
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/module
    LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/libvardo.map)
set(_vardo_archives $<TARGET_FILE:vardo_cryptoki> $<TARGET_FILE:vardo_crypto>)
foreach(_core IN LISTS MORVANE_C_CORES)
    list(APPEND _vardo_archives $<TARGET_FILE:${_core}>)
endforeach()
target_link_libraries(vardo PRIVATE -Wl,--whole-archive ${_vardo_archives} -Wl,--no-whole-archive vardo_cryptoki)
target_link_options(vardo PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/libvardo.map
    -Wl,--no-undefined -Wl,-Bsymbolic)
