# Cross-building for Windows x86-64 with Debian's MinGW-w64 (GCC, posix threads); the programs run under Wine.
# The dependencies come from tools/windows/deps.sh, whose prefix is TALISKA_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TALISKA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALISKA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALISKA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TALISKA_MINGW}-windres)
set(CMAKE_AR /usr/bin/${TALISKA_MINGW}-ar)
set(CMAKE_RANLIB /usr/bin/${TALISKA_MINGW}-ranlib)

if(NOT TALISKA_WINDOWS_DEPS)
    set(TALISKA_WINDOWS_DEPS "$ENV{TALISKA_WINDOWS_DEPS}")
endif()
set(TALISKA_WINDOWS_DEPS "${TALISKA_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built dependencies")
set(CMAKE_FIND_ROOT_PATH ${TALISKA_WINDOWS_DEPS} /usr/${TALISKA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the dependencies' own .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${TALISKA_WINDOWS_DEPS}/lib/pkgconfig:${TALISKA_WINDOWS_DEPS}/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(ENV{PKG_CONFIG_PATH} "")
# The build's generators, CTest and gtest_discover_tests start the .exe files through Wine, in the build's own
# prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
