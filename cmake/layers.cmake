# qvr264_expose_headers(<target> [header ...])
# Makes the target's headers (the .h files among its sources, or the ones
# named) includable by their path from the top of the tree, for the target
# itself and for every target that links it, and for no other. The headers
# are linked into <build>/layers/<target>/<folder>/, and that folder becomes
# the target's public include directory. Call it once the target's sources
# are all listed; a header added later is not seen.
function(qvr264_expose_headers target)
    set(root ${PROJECT_BINARY_DIR}/layers/${target})
    file(REMOVE_RECURSE ${root})
    set(headers ${ARGN})
    if(NOT headers)
        get_target_property(sources ${target} SOURCES)
        foreach(src IN LISTS sources)
            if(src MATCHES "\\.h$")
                list(APPEND headers ${src})
            endif()
        endforeach()
    endif()
    foreach(header IN LISTS headers)
        get_filename_component(path ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
        get_filename_component(dir ${root}/${rel} DIRECTORY)
        file(MAKE_DIRECTORY ${dir})
        file(CREATE_LINK ${path} ${root}/${rel} SYMBOLIC)
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()
