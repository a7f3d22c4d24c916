# What the install and the Debian package hold beside the program: the man page (built from its scdoc
# source), the AppStream metainfo, the copyright and changelog files, the typeface's licence, and the package
# itself (cpack -G DEB in the build folder; tests/CheckPackage.sh builds and checks it).
include(GNUInstallDirs)
set(TALISKA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/taliska-updater)

find_program(TALISKA_SCDOC scdoc REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/taliska-updater.1.gz ${CMAKE_BINARY_DIR}/changelog.Debian.gz
    COMMAND sh -c "\"$0\" < \"$1\" > taliska-updater.1" ${TALISKA_SCDOC}
            ${TALISKA_ROOT}/packaging/taliska-updater.1.scd
    COMMAND gzip -9nf taliska-updater.1
    COMMAND sh -c "gzip -9nc \"$0\" > changelog.Debian.gz" ${TALISKA_ROOT}/packaging/debian/changelog
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    VERBATIM
    DEPENDS ${TALISKA_ROOT}/packaging/taliska-updater.1.scd ${TALISKA_ROOT}/packaging/debian/changelog
    COMMENT "Building the man page")
add_custom_target(taliska_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/taliska-updater.1.gz
                                           ${CMAKE_BINARY_DIR}/changelog.Debian.gz)

install(FILES ${CMAKE_BINARY_DIR}/taliska-updater.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The desktop entry and the AppStream metainfo, with their translations: po/CMakeLists.txt.
install(FILES ${TALISKA_ROOT}/packaging/debian/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz
              ${TALISKA_ROOT}/resources/fonts/LICENSE.OpenSans.txt
    DESTINATION ${TALISKA_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME taliska-updater)
set(CPACK_PACKAGE_VENDOR Velm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velm <support@velm.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.velm.example/)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the Taliska+ USB unit")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Finds a Taliska+ on USB, shows its installed firmware revision and serial
number beside the revision it carries, switches the unit into its firmware
update mode, writes the firmware, waits for the unit to restart and verifies
the new revision. A window, or the command line (--cli).")
# The libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A Japanese face for the characters the built-in font lacks (the program finds it through fontconfig).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, fonts-ipafont-gothic | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${TALISKA_ROOT}/packaging/debian/postinst;${TALISKA_ROOT}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
