# Two packages, one component each: vorlix-fw (the command line, its manual page, completion and the udev rule;
# nothing of a desktop) and vorlix-update (the dialog with its desktop entry, icon and AppStream file), which
# depends on vorlix-fw for the rule.
install(TARGETS vorlix-fw RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT fw)
if(TARGET vorlix-update)
    install(TARGETS vorlix-update RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT update)
endif()

# The udev rule goes where packages put theirs (Debian's udevdir is /lib/udev; /usr/lib/udev is the same
# directory on a merged /usr); administrators who install by hand may copy it to /etc/udev/rules.d.
set(VORLIX_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "udev rules directory, relative to the prefix")
# The rule's name is the one the texts and the command line give (res/udev_rule.h).
file(STRINGS ${PROJECT_SOURCE_DIR}/res/udev_rule.h _udev_rule REGEX "^#define VORLIX_UDEV_RULE_FILE ")
string(REGEX REPLACE "^.*\"(.+)\".*$" "\\1" _udev_rule "${_udev_rule}")
install(FILES ${PROJECT_SOURCE_DIR}/res/${_udev_rule} DESTINATION ${VORLIX_UDEV_RULES_DIR} COMPONENT fw)

install(FILES ${PROJECT_SOURCE_DIR}/res/vorlix-update.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT update)
install(FILES ${PROJECT_SOURCE_DIR}/res/vorlix-update.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME com.vorlix.update.metainfo.xml COMPONENT update)
if(EXISTS ${PROJECT_SOURCE_DIR}/res/icons/vorlix-update.svg)
    install(FILES ${PROJECT_SOURCE_DIR}/res/icons/vorlix-update.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT update)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/res/icons/vorlix-update-32.png)
    install(FILES ${PROJECT_SOURCE_DIR}/res/icons/vorlix-update-32.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME vorlix-update.png COMPONENT update)
endif()

# The manual pages (made from --help by scripts/man-pages.sh and kept in man/), the bash completion, and what
# Debian asks of every package: the copyright file and the changelog, both in the package's doc folder. The
# pages and the changelog go in compressed, without a time stamp (gzip -n), as Debian's tools would.
set(_packaged ${PROJECT_BINARY_DIR}/packaged)
set(_compressed)
foreach(_file man/vorlix-fw.1 man/vorlix-update.1 changelog)
    get_filename_component(_name ${_file} NAME)
    if(_file STREQUAL changelog)
        configure_file(${PROJECT_SOURCE_DIR}/res/debian/changelog.in ${_packaged}/changelog @ONLY)
        set(_source ${_packaged}/changelog)
    else()
        set(_source ${PROJECT_SOURCE_DIR}/${_file})
    endif()
    add_custom_command(OUTPUT ${_packaged}/${_name}.gz
        COMMAND gzip -9nc ${_source} > ${_packaged}/${_name}.gz
        DEPENDS ${_source} VERBATIM)
    list(APPEND _compressed ${_packaged}/${_name}.gz)
endforeach()
add_custom_target(vorlix_packaged_docs ALL DEPENDS ${_compressed})
install(FILES ${_packaged}/vorlix-fw.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT fw)
if(TARGET vorlix-update)
    install(FILES ${_packaged}/vorlix-update.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT update)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/res/completion/vorlix-fw.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vorlix-fw COMPONENT fw)
install(FILES ${PROJECT_SOURCE_DIR}/res/debian/copyright ${_packaged}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vorlix-fw COMPONENT fw)
if(TARGET vorlix-update)
    install(FILES ${PROJECT_SOURCE_DIR}/res/debian/copyright ${_packaged}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vorlix-update COMPONENT update)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL fw)
if(TARGET vorlix-update)
    list(APPEND CPACK_COMPONENTS_ALL update)
endif()
set(CPACK_PACKAGE_NAME vorlix-update)
set(CPACK_PACKAGE_VENDOR "${VORLIX_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "${VORLIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE vorlix-update)
set(CPACK_DEBIAN_FW_PACKAGE_NAME vorlix-fw)
set(CPACK_DEBIAN_UPDATE_PACKAGE_NAME vorlix-update)
# What `apt show` prints under the summary (which CPack puts first): what it does, then what is in the package.
set(CPACK_COMPONENT_FW_DESCRIPTION "firmware update for the Vorlix 2.4 GHz receiver (command line)
Writes new firmware into the Vorlix 2.4 GHz game-controller receiver over
USB HID. The receiver is switched to its boot mode, the chosen firmware file
is checked and written in chunks, and the receiver verifies the image before
the update is reported as done.
.
This package holds the command line for scripts, support desks and machines
without a desktop (vorlix-fw, with bash completion), and a udev rule that
lets the logged-in user reach the receiver without root.")
set(CPACK_COMPONENT_UPDATE_DESCRIPTION "firmware update for the Vorlix 2.4 GHz receiver (dialog)
Writes new firmware into the Vorlix 2.4 GHz game-controller receiver over
USB HID, in a dialog: choose the firmware file, and the receiver is switched
to its boot mode, written and checked.
.
This package holds the dialog (vorlix-update) with its menu entry; the
command line and the udev rule are in vorlix-fw, which it depends on.")
set(CPACK_DEBIAN_FW_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_UPDATE_PACKAGE_SECTION utils)
# The dialog's package: the rule from vorlix-fw of the same version, and Qt's own translations, which the
# dialog loads for the file dialog and the standard buttons. The libraries each program links come from
# dpkg-shlibdeps and are added to these.
set(CPACK_DEBIAN_UPDATE_PACKAGE_DEPENDS "vorlix-fw (= ${PROJECT_VERSION}), qt6-translations-l10n")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs go in stripped; the package's own folders and files get the modes Debian expects whatever the
# umask of whoever builds it.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from dpkg-shlibdeps, on the libraries the programs really link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
