# Read by cpack before it installs into its staging folder: a Debian package
# needs a real maintainer, which the build cannot make up, and its changelog
# entry is signed by the maintainer the package is built with (also one
# given on cpack's command line).
if(CPACK_GENERATOR STREQUAL "DEB")
    if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER AND DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
        set(CPACK_DEBIAN_PACKAGE_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
    endif()
    if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
        message(FATAL_ERROR "The package has no maintainer: configure with "
                            "-DQVR264_PACKAGE_MAINTAINER=\"Your Name <you@example.org>\" "
                            "or set DEBFULLNAME and DEBEMAIL.")
    endif()
    set(PROJECT_VERSION "${CPACK_PACKAGE_VERSION}")
    set(QVR264_PACKAGE_MAINTAINER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
    # The build's own rule makes the .gz from the plain file, and cpack runs
    # the build before it installs: both are written, the .gz last.
    configure_file("${CPACK_QVR264_CHANGELOG_SOURCE}" "${CPACK_QVR264_CHANGELOG}" @ONLY)
    execute_process(COMMAND gzip -9nc "${CPACK_QVR264_CHANGELOG}" OUTPUT_FILE "${CPACK_QVR264_CHANGELOG}.gz"
                    RESULT_VARIABLE gzip_result)
    if(NOT gzip_result EQUAL 0)
        message(FATAL_ERROR "gzip could not compress ${CPACK_QVR264_CHANGELOG}")
    endif()
endif()

# The adapter types of the description, as the build wrote them from the
# driver's adapter table.
if(NOT EXISTS "${CPACK_QVR264_ADAPTER_TYPES}")
    message(FATAL_ERROR "${CPACK_QVR264_ADAPTER_TYPES} is missing: build the tree before packaging it")
endif()
file(READ "${CPACK_QVR264_ADAPTER_TYPES}" adapter_types)
foreach(component WINDOW TOOLS)
    string(REPLACE "<adapter types>" "${adapter_types}" CPACK_DEBIAN_${component}_DESCRIPTION
           "${CPACK_DEBIAN_${component}_DESCRIPTION}")
endforeach()
