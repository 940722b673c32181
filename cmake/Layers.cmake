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

# A plain-C core of pki/ shared with the PKCS#11 module, which has front ends of its own: one static
# library per folder, compiled into libMorvane.so and into the module.
function(morvane_add_c_core name folder)
    file(GLOB _src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C C_VISIBILITY_PRESET hidden)
endfunction()
