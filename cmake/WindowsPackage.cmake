# The Windows forms of the package, both built with "all":
#   windows-installer  taliska-updater-VERSION-setup.exe (NSIS, packaging/windows/installer.nsi)
#   windows-zip        taliska-updater-VERSION-windows-x64.zip, one folder "Taliska Updater" to run from
# Both hold the same files, laid out in windows-package/Taliska Updater: the program, stripped as the Debian
# package's is, its catalogues in a folder "locale" beside it (where it looks for them), and the licence files
# the Debian package ships, and the notices of the libraries linked into the program (from their Debian source
# packages, gathered by tools/windows/deps.sh). Each target's TALISKA_PACKAGE_FILE property names its file, for the tests.
# The toolchain file re-roots searches into the dependencies' prefix: makensis is the build machine's.
find_program(TALISKA_MAKENSIS makensis REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_program(TALISKA_ZIP zip REQUIRED NO_CMAKE_FIND_ROOT_PATH)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TALISKA_ROOT}/resources/version.txt
    ${TALISKA_ROOT}/po/LINGUAS)
file(READ ${TALISKA_ROOT}/resources/version.txt version_text)
string(STRIP "${version_text}" version_text)
if(NOT version_text MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+) \\(R([0-9]+)\\)$")
    message(FATAL_ERROR "resources/version.txt holds \"${version_text}\", not \"X.Y.Z (RN)\"")
endif()
set(version ${CMAKE_MATCH_1})
set(revision ${CMAKE_MATCH_2})

set(package_dir ${CMAKE_BINARY_DIR}/windows-package)
set(stage "${package_dir}/Taliska Updater")
set(TALISKA_WINDOWS_SETUP ${CMAKE_BINARY_DIR}/taliska-updater-${version}-setup.exe)
set(TALISKA_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/taliska-updater-${version}-windows-x64.zip)

# The catalogues, and for the installer the list of them it installs and its uninstaller removes.
file(STRINGS ${TALISKA_ROOT}/po/LINGUAS languages)
set(third_party ${TALISKA_WINDOWS_DEPS}/share/licenses/third-party-licences.txt)
set(staged "${stage}/taliska-updater.exe" "${stage}/copyright.txt" "${stage}/LICENSE.OpenSans.txt"
    "${stage}/third-party-licences.txt")
set(catalogues "")
set(copy_catalogues "")
set(catalogue_lines "; Made by cmake/WindowsPackage.cmake from po/LINGUAS.\n")
foreach(lang IN LISTS languages)
    set(mo locale/${lang}/LC_MESSAGES/taliska-updater.mo)
    list(APPEND catalogues ${CMAKE_BINARY_DIR}/${mo})
    list(APPEND staged "${stage}/${mo}")
    list(APPEND copy_catalogues
        COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}/locale/${lang}/LC_MESSAGES"
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/${mo} "${stage}/${mo}")
    string(APPEND catalogue_lines "\${Catalogue} ${lang}\n")
endforeach()
set(catalogue_list ${package_dir}/catalogues.nsh)
# Written only when it changes: the installer is not built again at every configure.
file(CONFIGURE OUTPUT ${catalogue_list} CONTENT "${catalogue_lines}" @ONLY)

# Made afresh each time, so that a catalogue dropped from po/LINGUAS leaves neither package.
add_custom_command(OUTPUT ${staged}
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}"
    COMMAND ${CMAKE_STRIP} -o "${stage}/taliska-updater.exe" $<TARGET_FILE:taliska-updater>
    ${copy_catalogues}
    COMMAND ${CMAKE_COMMAND} -E copy ${TALISKA_ROOT}/packaging/debian/copyright "${stage}/copyright.txt"
    COMMAND ${CMAKE_COMMAND} -E copy ${TALISKA_ROOT}/resources/fonts/LICENSE.OpenSans.txt "${stage}"
    COMMAND ${CMAKE_COMMAND} -E copy ${third_party} "${stage}"
    DEPENDS taliska-updater translations ${catalogues} ${TALISKA_ROOT}/packaging/debian/copyright
            ${TALISKA_ROOT}/resources/fonts/LICENSE.OpenSans.txt ${third_party}
    COMMENT "The Windows package's files"
    VERBATIM)

add_custom_command(OUTPUT ${TALISKA_WINDOWS_SETUP}
    COMMAND ${TALISKA_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8
            -DVERSION_TEXT=${version_text} -DVERSION=${version} -DREVISION=${revision}
            -DSTAGE=${stage} -DCATALOGUES=${catalogue_list}
            -DICON=${CMAKE_BINARY_DIR}/app/taliska-updater.ico -DOUTFILE=${TALISKA_WINDOWS_SETUP}
            ${TALISKA_ROOT}/packaging/windows/installer.nsi
    DEPENDS ${staged} ${catalogue_list} ${TALISKA_ROOT}/packaging/windows/installer.nsi
    COMMENT "The Windows installer"
    VERBATIM)
add_custom_target(windows-installer ALL DEPENDS ${TALISKA_WINDOWS_SETUP})
set_property(TARGET windows-installer PROPERTY TALISKA_PACKAGE_FILE ${TALISKA_WINDOWS_SETUP})

# zip adds to an archive that is there: a fresh one holds no file the folder no longer has.
add_custom_command(OUTPUT ${TALISKA_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${TALISKA_WINDOWS_ZIP}
    COMMAND ${TALISKA_ZIP} -q -r -X -9 ${TALISKA_WINDOWS_ZIP} "Taliska Updater"
    WORKING_DIRECTORY ${package_dir}
    DEPENDS ${staged}
    COMMENT "The Windows zip"
    VERBATIM)
add_custom_target(windows-zip ALL DEPENDS ${TALISKA_WINDOWS_ZIP})
set_property(TARGET windows-zip PROPERTY TALISKA_PACKAGE_FILE ${TALISKA_WINDOWS_ZIP})
