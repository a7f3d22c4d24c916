# The Windows program's libraries, built static by tools/windows/deps.sh into TALISKA_WINDOWS_DEPS. They are
# given the names the Linux build finds them by (PkgConfig::SDL2, ...), so that the layers link them the same
# way on both systems.
set(deps "${TALISKA_WINDOWS_DEPS}")
if(NOT EXISTS "${deps}/lib")
    message(FATAL_ERROR "No Windows dependencies at '${deps}': run tools/windows/deps.sh and pass its prefix "
        "as TALISKA_WINDOWS_DEPS")
endif()
# One .exe that needs only the system's own DLLs: the C++ and threads runtimes are linked in too.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)

function(taliska_static_lib target)
    cmake_parse_arguments(ARG "" "" "LIBS;DEPENDS;DEFINES" ${ARGN})
    set(paths "")
    foreach(lib IN LISTS ARG_LIBS)
        find_library(TALISKA_LIB_${lib} NAMES lib${lib}.a ${lib} REQUIRED)
        list(APPEND paths ${TALISKA_LIB_${lib}})
    endforeach()
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${deps}/include"
        INTERFACE_LINK_LIBRARIES "${paths};${ARG_DEPENDS}"
        INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}")
endfunction()

find_package(SDL2 CONFIG REQUIRED)
add_library(PkgConfig::SDL2 INTERFACE IMPORTED GLOBAL)
# The programs' own main(): SDL's is not put in its place.
set_target_properties(PkgConfig::SDL2 PROPERTIES INTERFACE_LINK_LIBRARIES SDL2::SDL2-static
    INTERFACE_COMPILE_DEFINITIONS SDL_MAIN_HANDLED)
taliska_static_lib(PkgConfig::PICTURE_CODECS LIBS png16 lcms2 z)
taliska_static_lib(PkgConfig::UTF8PROC LIBS utf8proc DEFINES UTF8PROC_STATIC)
taliska_static_lib(PkgConfig::NETTLE LIBS nettle)
# The catalogues' reader; the catalogues are UTF-8, read without conversion.
taliska_static_lib(taliska_intl LIBS intl DEPENDS advapi32)
# Headers only.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${deps}/include")
