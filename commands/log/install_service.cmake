# Run by "cmake --install" and cpack: installs the logger's service unit and
# its options file for the prefix in force at install time, so the unit names
# the binary and the options file where this installation puts them (cpack
# installs into /usr, "cmake --install" where the build was configured to).
# QVR264_LOG_SOURCE_DIR, QVR264_LOG_BINARY_DIR, QVR264_BINDIR,
# QVR264_SYSCONFDIR (GNUInstallDirs' relative or absolute values),
# QVR264_PKG_CONFIG (or empty) and QVR264_SYSTEMD_UNIT_DIR (or empty) are set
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
# The unit goes where systemd says its units go (systemd.pc's
# systemdsystemunitdir: /lib/systemd/system on Debian 12) when installing
# under systemd's own prefix; under another prefix, that folder taken under
# it, so that nothing lands outside the prefix. Without pkg-config or
# systemd.pc, Debian 12's folders.
set(unitdir "")
if(QVR264_SYSTEMD_UNIT_DIR)
    set(unitdir "${QVR264_SYSTEMD_UNIT_DIR}")
elseif(QVR264_PKG_CONFIG)
    execute_process(COMMAND "${QVR264_PKG_CONFIG}" --variable=prefix systemd
                    OUTPUT_VARIABLE systemd_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE pc_result ERROR_QUIET)
    if(pc_result EQUAL 0)
        set(defines "")
        if(NOT prefix STREQUAL systemd_prefix)
            set(defines --define-variable=prefix=${prefix} --define-variable=root_prefix=${prefix}
                        --define-variable=rootprefix=${prefix})
        endif()
        execute_process(COMMAND "${QVR264_PKG_CONFIG}" ${defines} --variable=systemdsystemunitdir systemd
                        OUTPUT_VARIABLE unitdir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
endif()
if(NOT unitdir)
    if(prefix STREQUAL "/usr")
        set(unitdir "/lib/systemd/system")
    else()
        set(unitdir "${prefix}/lib/systemd/system")
    endif()
endif()
set(QVR264_LOG_BINARY "${prefix}/${QVR264_BINDIR}/qvr264-log")
set(QVR264_LOG_ENV_FILE "${sysconfdir}/default/qvr264-log")
set(unit "${QVR264_LOG_BINARY_DIR}/install/qvr264-log.service")
# file(INSTALL) puts DESTDIR (cpack's staging folder) in front itself.
configure_file("${QVR264_LOG_SOURCE_DIR}/qvr264-log.service.in" "${unit}" @ONLY)
file(INSTALL "${unit}" DESTINATION "${unitdir}")
file(INSTALL "${QVR264_LOG_SOURCE_DIR}/qvr264-log.env" DESTINATION "${sysconfdir}/default"
     RENAME qvr264-log)
