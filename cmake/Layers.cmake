# One static library per product folder, less the EXCLUDE folders and files. A folder without sources yet gives an interface target
# of the same name, so that the layers above can link it already.
function(morvane_add_layer name)
    cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE _src CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/${name}/*.cpp ${PROJECT_SOURCE_DIR}/${name}/*.c)
    foreach(_ex IN LISTS ARG_EXCLUDE)
        list(FILTER _src EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${_ex}(/|$)")
    endforeach()
    set(_target morvane_${name})
    if(_src)
        add_library(${_target} STATIC ${_src})
        target_include_directories(${_target} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${_target} PUBLIC ${ARG_DEPENDS} Threads::Threads ${CMAKE_DL_LIBS})
    else()
        add_library(${_target} INTERFACE)
        target_include_directories(${_target} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${_target} INTERFACE ${ARG_DEPENDS})
    endif()
endfunction()

# The plain-C GOST 28147-89 and GOST R 34.11-94 cores: S-box sets, key orders, round cycles and hash
# steps. Compiled into libMorvane.so and into the PKCS#11 module, which has front ends of its own.
function(morvane_add_gost_core)
    file(GLOB _src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/pki/gostcore/*.c)
    add_library(morvane_gost_core STATIC ${_src})
    target_include_directories(morvane_gost_core PUBLIC ${PROJECT_SOURCE_DIR})
    set_target_properties(morvane_gost_core PROPERTIES LINKER_LANGUAGE C C_VISIBILITY_PRESET hidden)
endfunction()
