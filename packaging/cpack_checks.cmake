# Read by cpack before it builds a package: a Debian package needs a real
# maintainer, which the build cannot make up.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
    message(FATAL_ERROR "The package has no maintainer: configure with "
                        "-DQVR264_PACKAGE_MAINTAINER=\"Your Name <you@example.org>\" "
                        "(or set DEBFULLNAME and DEBEMAIL, or git's user.name and user.email, "
                        "before the first configure).")
endif()
