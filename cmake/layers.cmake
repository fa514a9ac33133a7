# qvr264_expose_headers(<target> [header ...])
# Makes the target's headers (the .h files among its sources, or the ones
# named) includable by their path from the top of the tree, for the target
# itself and for every target that links it, and for no other. The headers
# are linked into <build>/layers/<target>/<folder>/, and that folder becomes
# the target's public include directory.
#
# The links are made when CMake configures, so a header nobody published
# would not be found. The configure fails instead: once a folder's
# CMakeLists.txt has run, every .h in the folder must be published by one of
# its targets, and every .h among a target's sources (also one added after
# the call) must have been published. A .h that appears in a folder later
# makes the build configure again (CONFIGURE_DEPENDS), and so fail there.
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
    set(published "")
    foreach(header IN LISTS headers)
        get_filename_component(path ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
        get_filename_component(dir ${root}/${rel} DIRECTORY)
        file(MAKE_DIRECTORY ${dir})
        file(CREATE_LINK ${path} ${root}/${rel} SYMBOLIC)
        list(APPEND published ${path})
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
    set_property(TARGET ${target} PROPERTY QVR264_PUBLISHED_HEADERS ${published})
    set_property(DIRECTORY APPEND PROPERTY QVR264_PUBLISHED_HEADERS ${published})
    set_property(DIRECTORY APPEND PROPERTY QVR264_EXPOSING_TARGETS ${target})
    get_property(checking DIRECTORY PROPERTY QVR264_HEADER_CHECK_DEFERRED)
    if(NOT checking)
        set_property(DIRECTORY PROPERTY QVR264_HEADER_CHECK_DEFERRED ON)
        cmake_language(DEFER CALL _qvr264_check_published_headers)
    endif()
endfunction()

# Run when a folder's CMakeLists.txt is done: no header of the folder, and
# none among its targets' sources, is left unpublished.
function(_qvr264_check_published_headers)
    get_property(published DIRECTORY PROPERTY QVR264_PUBLISHED_HEADERS)
    get_property(targets DIRECTORY PROPERTY QVR264_EXPOSING_TARGETS)
    set(missing "")
    file(GLOB in_folder CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(header IN LISTS in_folder)
        if(NOT header IN_LIST published)
            list(APPEND missing ${header})
        endif()
    endforeach()
    foreach(target IN LISTS targets)
        get_target_property(sources ${target} SOURCES)
        get_target_property(of_target ${target} QVR264_PUBLISHED_HEADERS)
        foreach(src IN LISTS sources)
            if(src MATCHES "\\.h$")
                get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
                # Generated headers (in the build tree) have include folders of their own.
                string(FIND "${path}" "${PROJECT_BINARY_DIR}/" in_build)
                if(NOT in_build EQUAL 0 AND NOT path IN_LIST of_target AND NOT path IN_LIST missing)
                    list(APPEND missing ${path})
                endif()
            endif()
        endforeach()
    endforeach()
    if(missing)
        list(JOIN missing "\n  " lines)
        message(FATAL_ERROR "Headers no target publishes, so no include would find them:\n  "
                "${lines}\nList each among its target's sources before that target's "
                "qvr264_expose_headers() call (cmake/layers.cmake).")
    endif()
endfunction()
