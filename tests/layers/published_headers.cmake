# qvr264_expose_headers leaves no header unseen: a small project per case,
# configured (and built) with cmake/layers.cmake. Each case: its name, the
# CMake lines after the target's call, the headers in the folder, whether a
# header appears after the first configure, and the outcome expected.
cmake_policy(SET CMP0007 NEW)
set(cases
    "every header listed||a.h|no|configures"
    "a header in the folder no target lists||a.h,b.h|no|fails naming b.h"
    "a header listed after the call|target_sources(lib INTERFACE b.h)|a.h,b.h|no|fails naming b.h"
    "a header added to the folder after the configure||a.h|b.h|fails naming b.h"
)
set(wrong "")
set(index 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 extra)
    list(GET fields 2 headers)
    list(GET fields 3 later)
    list(GET fields 4 expect)
    string(REPLACE "," ";" headers "${headers}")
    math(EXPR index "${index} + 1")
    set(src ${WORK}/published_${index}/src)
    set(bin ${WORK}/published_${index}/build)
    file(REMOVE_RECURSE ${WORK}/published_${index})
    file(WRITE ${src}/CMakeLists.txt
        "cmake_minimum_required(VERSION 3.25)\nproject(trap LANGUAGES NONE)\n"
        "include(${LAYERS})\nadd_library(lib INTERFACE a.h)\nqvr264_expose_headers(lib)\n${extra}\n")
    foreach(h IN LISTS headers)
        file(WRITE ${src}/${h} "// ${h}\n")
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${bin}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc EQUAL 0 AND NOT later STREQUAL "no")
        file(WRITE ${src}/${later} "// ${later}\n")
        execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin}
                        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    endif()
    if(rc EQUAL 0 AND EXISTS ${bin}/layers/lib/a.h)
        set(got configures)
    elseif(NOT rc EQUAL 0 AND out MATCHES "no target publishes" AND out MATCHES "/src/b\\.h")
        set(got "fails naming b.h")
    else()
        set(got "something else (exit ${rc}):\n${out}")
    endif()
    if(got STREQUAL expect)
        message(STATUS "${name}: ${got}")
    else()
        string(APPEND wrong "${name}: expected ${expect}, got ${got}\n")
    endif()
endforeach()
if(wrong)
    message(FATAL_ERROR "${wrong}")
endif()
