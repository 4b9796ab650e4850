# Installing Darvik (cmake --install) and its Debian package (cpack -G DEB).
#
# The program, a launcher that runs it in the user's data directory, the report with its bash
# completion, the desktop menu entry,
# the icon in the hicolor theme, AppStream metadata, the manual page, a systemd user unit, the
# per-program service with its system unit and manual page, Prometheus's rules for a household's
# plan, the copyright notice and the changelog. Included from the top-level CMakeLists.txt after
# the program's target.

include(GNUInstallDirs)

# The application's id: the desktop entry's and the metadata's file names, and the icon's name.
set(DARVIK_APP_ID org.darvik.Darvik)
set(DARVIK_LINUX_DIR ${PROJECT_SOURCE_DIR}/res/linux)
set(DARVIK_GENERATED_DIR ${PROJECT_BINARY_DIR}/res/linux)
set(DARVIK_PACKAGE_MAINTAINER "The Darvik developers <maintainers@darvik.invalid>"
    CACHE STRING "The Debian package's maintainer, as \"Name <address>\"")

configure_file(${DARVIK_LINUX_DIR}/darvik.desktop.in ${DARVIK_GENERATED_DIR}/${DARVIK_APP_ID}.desktop @ONLY)
configure_file(${DARVIK_LINUX_DIR}/darvik.metainfo.xml.in
    ${DARVIK_GENERATED_DIR}/${DARVIK_APP_ID}.metainfo.xml @ONLY)
configure_file(${DARVIK_LINUX_DIR}/changelog.in ${DARVIK_GENERATED_DIR}/changelog @ONLY)
configure_file(${DARVIK_LINUX_DIR}/darvik.1.in ${DARVIK_GENERATED_DIR}/darvik.1 @ONLY)
configure_file(${DARVIK_LINUX_DIR}/darvik-report.1.in ${DARVIK_GENERATED_DIR}/darvik-report.1 @ONLY)
# The launcher's manual page is the program's.
file(CREATE_LINK darvik.1 ${DARVIK_GENERATED_DIR}/darvik-launch.1 SYMBOLIC)
# The per-program service is no command of a user's: it lives with the programs that other
# programs run, and its unit and manual page name it there. The build tree's copies (for the
# tests) name the configured prefix; the installed ones the prefix of the install, which CPack
# sets to /usr.
set(DARVIK_APPS_DIR ${CMAKE_INSTALL_LIBEXECDIR}/darvik)
set(DARVIK_APPS_PATH ${CMAKE_INSTALL_FULL_LIBEXECDIR}/darvik/darvik-apps)
configure_file(${DARVIK_LINUX_DIR}/darvik-apps.service.in ${DARVIK_GENERATED_DIR}/darvik-apps.service @ONLY)

install(TARGETS darvik darvik_report_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS darvik_apps_daemon RUNTIME DESTINATION ${DARVIK_APPS_DIR})
install(PROGRAMS ${DARVIK_LINUX_DIR}/darvik-launch.sh
    DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME darvik-launch)
install(FILES ${DARVIK_GENERATED_DIR}/${DARVIK_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${DARVIK_GENERATED_DIR}/${DARVIK_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS DARVIK_ICON_SIZES)
    install(FILES ${PROJECT_BINARY_DIR}/res/icons/darvik-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME ${DARVIK_APP_ID}.png)
endforeach()
install(FILES ${DARVIK_GENERATED_DIR}/darvik.1 ${DARVIK_GENERATED_DIR}/darvik-launch.1
    ${DARVIK_GENERATED_DIR}/darvik-report.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a command's completion on demand from this folder, named as the command.
install(FILES ${DARVIK_LINUX_DIR}/darvik-report.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME darvik-report)
# Prometheus's rules for the machines of one plan, for prometheus.yml's rule_files.
install(FILES ${DARVIK_LINUX_DIR}/darvik.rules.yml DESTINATION ${CMAKE_INSTALL_DATADIR}/darvik)
# User units belong in <prefix>/lib/systemd/user, whatever the architecture's library folder.
install(FILES ${DARVIK_LINUX_DIR}/darvik.service DESTINATION lib/systemd/user)
install(CODE "
    set(DARVIK_APPS_PATH \${CMAKE_INSTALL_PREFIX}/${DARVIK_APPS_DIR}/darvik-apps)
    set(PROJECT_VERSION ${PROJECT_VERSION})
    configure_file(${DARVIK_LINUX_DIR}/darvik-apps.service.in ${DARVIK_GENERATED_DIR}/install/darvik-apps.service @ONLY)
    configure_file(${DARVIK_LINUX_DIR}/darvik-apps.8.in ${DARVIK_GENERATED_DIR}/install/darvik-apps.8 @ONLY)
    file(INSTALL ${DARVIK_GENERATED_DIR}/install/darvik-apps.service
        DESTINATION \${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
    file(INSTALL ${DARVIK_GENERATED_DIR}/install/darvik-apps.8
        DESTINATION \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man8)
")
install(FILES ${DARVIK_LINUX_DIR}/copyright ${DARVIK_GENERATED_DIR}/changelog
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/darvik)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME darvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Darvik developers")
set(CPACK_PACKAGE_CONTACT ${DARVIK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "traffic meter for dial-up and VPN links")
# Lines as they stand in the package's control file, at most 80 columns there.
set(CPACK_PACKAGE_DESCRIPTION [[
Darvik meters the traffic of point-to-point links (ppp and PPPoE, mobile
broadband, VPN tunnels) and keeps a running account of it in one small
window: the traffic of a monthly accounting period that begins on a day of
your choice, today's traffic, the counts of the current connection and its
rates. Today's counts are kept in a text file per day.

Without a display it draws itself in the terminal; without a terminal it
counts in the background, for instance as a systemd user service.

darvik-report reads the day files for the shell, for scripts (JSON, an
alert exit status), for status bars and for Prometheus, whose rules sum
the machines that share one plan.

darvik-apps, a small system service with an eBPF counter, tells which
programs used the counted links.]])
set(CPACK_RESOURCE_FILE_LICENSE ${DARVIK_LINUX_DIR}/copyright)
set(CPACK_STRIP_FILES ON)
# The Debian package installs under /usr, CPack's default for it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries' packages, as dpkg-shlibdeps finds them for the program and the
# per-program service (libbpf1), libsystemd's, which the program loads only when it talks D-Bus,
# and ncurses', which it loads only on a terminal.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsystemd0, libncursesw6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The maintainer scripts enable, start, stop and forget the per-program service's unit.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${DARVIK_LINUX_DIR}/debian/postinst ${DARVIK_LINUX_DIR}/debian/prerm
    ${DARVIK_LINUX_DIR}/debian/postrm)
# Debian keeps manual pages and changelogs compressed.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackagingCompress.cmake)

set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/\\\\.cache/")

include(CPack)
