cmake_policy(VERSION 3.25)
# Installs into a scratch root and checks that everything lands where a Linux desktop looks for it.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${OUT} ${CMAKE_COMMAND} --install "${BUILD}" --prefix /usr
    RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install failed: ${rc}")
endif()
set(expected
    usr/bin/taliska-updater
    lib/udev/rules.d/70-taliska-updater.rules
    usr/share/applications/taliska-updater.desktop)
foreach(size 16 24 32 48 64 128 256)
    list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/taliska-updater.png)
endforeach()
foreach(f IN LISTS expected)
    if(NOT EXISTS "${OUT}/${f}")
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()
execute_process(COMMAND desktop-file-validate "${OUT}/usr/share/applications/taliska-updater.desktop"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop entry: ${out}")
endif()
