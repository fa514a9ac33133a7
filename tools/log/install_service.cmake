# Run by "cmake --install" and cpack: installs the logger's service unit and
# its options file for the prefix in force at install time, so the unit names
# the binary and the options file where this installation puts them (cpack
# installs into /usr, "cmake --install" where the build was configured to).
# QVR264_LOG_SOURCE_DIR, QVR264_LOG_BINARY_DIR, QVR264_BINDIR and
# QVR264_SYSCONFDIR (GNUInstallDirs' relative or absolute values) are set
# before this script runs.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(IS_ABSOLUTE "${QVR264_SYSCONFDIR}")
    set(sysconfdir "${QVR264_SYSCONFDIR}")
elseif(prefix STREQUAL "/usr")
    # Debian's and the FHS's rule: /usr's configuration lives in /etc.
    set(sysconfdir "/${QVR264_SYSCONFDIR}")
else()
    set(sysconfdir "${prefix}/${QVR264_SYSCONFDIR}")
endif()
# Debian 12's systemd looks for packaged units in /lib/systemd/system.
if(prefix STREQUAL "/usr")
    set(unitdir "/lib/systemd/system")
else()
    set(unitdir "${prefix}/lib/systemd/system")
endif()
set(QVR264_LOG_BINARY "${prefix}/${QVR264_BINDIR}/qvr264-log")
set(QVR264_LOG_ENV_FILE "${sysconfdir}/default/qvr264-log")
set(unit "${QVR264_LOG_BINARY_DIR}/install/qvr264-log.service")
# file(INSTALL) puts DESTDIR (cpack's staging folder) in front itself.
configure_file("${QVR264_LOG_SOURCE_DIR}/qvr264-log.service.in" "${unit}" @ONLY)
file(INSTALL "${unit}" DESTINATION "${unitdir}")
file(INSTALL "${QVR264_LOG_SOURCE_DIR}/qvr264-log.env" DESTINATION "${sysconfdir}/default"
     RENAME qvr264-log)
