# The tests of the Windows build: the test executables whose sources do not depend on the system, built for
# Windows and run under Wine (CTest starts them through the toolchain's emulator).
find_package(GTest REQUIRED)
include(GoogleTest)

# One value with its list separator escaped: the discovery hands PROPERTIES on as a flat list.
set(TALISKA_TEST_LANGUAGE "LC_ALL=C.UTF-8\\;LANGUAGE=")

function(taliska_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${TALISKA_ROOT})
    target_compile_options(${name} PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/windows/PosixShim.h)
    # Names as "windows." tests: the Linux and the Windows results stand side by side in one report.
    # Listed when CTest runs, not when they are built: a build needs no Wine session.
    gtest_discover_tests(${name} TEST_PREFIX "windows." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS windows ENVIRONMENT "${TALISKA_TEST_LANGUAGE}")
endfunction()

taliska_test(gp_tests
    SOURCES gp/StorageTest.cpp gp/StreamTest.cpp gp/GeneralPurposeTest.cpp gp/DeviceNotificationTest.cpp
            gp/OwnFileTest.cpp gp/SystemInfoTest.cpp
    LIBS taliska_gp taliska_platform_headless)

# The Windows forms of the platform's services.
taliska_test(platform_windows_tests
    SOURCES windows/EndRequestsTest.cpp windows/PlatformServicesTest.cpp windows/UserLanguageTest.cpp
            windows/VersionResourceTest.cpp windows/version-test.rc
    LIBS taliska_platform advapi32 user32)

taliska_test(hwl2_tests
    SOURCES hwl2/DriverTest.cpp hwl2/USBDeviceTest.cpp hwl2/FactoryTest.cpp
    LIBS taliska_hwl2)

taliska_test(updater_tests
    SOURCES updater/FirmwareImagesTest.cpp updater/DfuEngineTest.cpp updater/UpgradeLogicTest.cpp
    LIBS taliska_updater)

taliska_test(weft_tests
    SOURCES weft/ManagerContainerTest.cpp uia/LazyPictureTest.cpp uia/PictureFixtures.cpp weft/StyleParserTest.cpp
            weft/StyleManagerTest.cpp weft/ShippedStylesheetTest.cpp weft/WidgetTreeTest.cpp
            weft/WidgetWindowTest.cpp weft/TextWidgetsTest.cpp weft/ButtonTest.cpp
            $<TARGET_OBJECTS:taliska_resources>
    LIBS taliska_weft_core taliska_platform_headless PkgConfig::PICTURE_CODECS JPEG::JPEG)

taliska_test(uia_tests
    SOURCES uia/EventLoopTest.cpp uia/AppModuleTest.cpp uia/PictureTest.cpp uia/PictureLoadTest.cpp
            uia/WindowTest.cpp uia/PictureFixtures.cpp uia/FontTest.cpp $<TARGET_OBJECTS:taliska_resources>
    LIBS taliska_uia taliska_platform_headless PkgConfig::PICTURE_CODECS JPEG::JPEG)

taliska_test(ui_tests
    SOURCES ui/SpinningProgressWheelTest.cpp ui/WizardTest.cpp ui/MainWidgetTest.cpp ui/MessageBoxTest.cpp
            ui/GoldenPicture.cpp uia/PictureFixtures.cpp $<TARGET_OBJECTS:taliska_resources>
    LIBS taliska_app taliska_ui taliska_updater taliska_platform_headless PkgConfig::PICTURE_CODECS JPEG::JPEG)
target_compile_definitions(ui_tests PRIVATE TALISKA_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/ui/golden"
    TALISKA_TESTS_DIR="${CMAKE_CURRENT_SOURCE_DIR}" TALISKA_PO_DIR="${TALISKA_ROOT}/po")

taliska_test(app_tests
    SOURCES app/CommandLineTest.cpp $<TARGET_OBJECTS:taliska_resources>
    LIBS taliska_app taliska_platform_headless)

# The program itself: its version, read back from its own version resource.
add_test(NAME windows.program.version COMMAND taliska-updater --version)
set_tests_properties(windows.program.version PROPERTIES LABELS windows
    PASS_REGULAR_EXPRESSION "^Taliska\\+ Updater 1\\.0\\.0 \\(R279\\)\r?\n$")

# The finished program under Wine, driven as a user would: its window found, typed into and read back, and
# compared with the screens recorded on Linux. One test at a time: the program allows one window per session,
# and the tests find it among the desktop's windows.
add_executable(app_windows_e2e_tests windows/EndToEndTest.cpp ui/GoldenPicture.cpp uia/PictureFixtures.cpp)
target_link_libraries(app_windows_e2e_tests PRIVATE taliska_uia PkgConfig::PICTURE_CODECS JPEG::JPEG user32 gdi32
    GTest::gtest GTest::gtest_main)
target_include_directories(app_windows_e2e_tests PRIVATE ${TALISKA_ROOT})
target_compile_definitions(app_windows_e2e_tests PRIVATE TALISKA_PROGRAM="$<TARGET_FILE:taliska-updater>"
    TALISKA_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/ui/golden")
add_dependencies(app_windows_e2e_tests taliska-updater)
gtest_discover_tests(app_windows_e2e_tests TEST_PREFIX "windows." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS windows RUN_SERIAL TRUE TIMEOUT 180)

# The installer and the zip (cmake/WindowsPackage.cmake; "all" builds them): a silent install into a Wine
# prefix of the test's own, the installed program finding its catalogues beside it, a silent uninstall that
# leaves nothing of the install and all of the user's history; the zip's program.
add_test(NAME windows.installer
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/install-silently.sh ${TALISKA_ROOT}
            $<TARGET_PROPERTY:windows-installer,TALISKA_PACKAGE_FILE>
            $<TARGET_PROPERTY:windows-zip,TALISKA_PACKAGE_FILE>)
set_tests_properties(windows.installer PROPERTIES LABELS windows TIMEOUT 180)
