# What `cmake --install` puts under the prefix, and the .deb that CPack builds from the same rules.
# Included at the end of the top-level CMakeLists.txt, after every target exists.

install(TARGETS vorlix-fw RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vorlix-update)
    install(TARGETS vorlix-update RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The udev rule goes where packages put theirs (Debian's udevdir is /lib/udev; /usr/lib/udev is the same
# directory on a merged /usr); administrators who install by hand may copy it to /etc/udev/rules.d.
set(VORLIX_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "udev rules directory, relative to the prefix")
install(FILES ${PROJECT_SOURCE_DIR}/res/70-vorlix-receiver.rules DESTINATION ${VORLIX_UDEV_RULES_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/res/vorlix-update.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/res/vorlix-update.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME com.vorlix.update.metainfo.xml)
if(EXISTS ${PROJECT_SOURCE_DIR}/res/icons/vorlix-update.svg)
    install(FILES ${PROJECT_SOURCE_DIR}/res/icons/vorlix-update.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/res/icons/vorlix-update-32.png)
    install(FILES ${PROJECT_SOURCE_DIR}/res/icons/vorlix-update-32.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME vorlix-update.png)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlix-update)
set(CPACK_PACKAGE_VENDOR "Vorlix")
set(CPACK_PACKAGE_CONTACT "Vorlix Update maintainers <support@vorlix.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware update for the Vorlix 2.4 GHz controller receiver")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libhidapi-hidraw0, libudev1, libssl3, libstdc++6")
if(TARGET vorlix-update)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libqt6widgets6")
endif()
include(CPack)
