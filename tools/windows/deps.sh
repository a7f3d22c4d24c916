#!/usr/bin/env bash
# Builds the Windows program's libraries with MinGW-w64, static, from Debian 12's own source packages, into a
# prefix kept between runs. The prefix is keyed by this script, the toolchain file and the compiler's version,
# so a change to any of them builds afresh and a second run costs nothing. Prints the prefix on standard output;
# everything else goes to standard error. Needs root the first time, for the deb-src entry.
# The prefix is named by the pinned versions, the toolchain file and the compiler; each library is built again
# when its own build steps below change.
#
#   tools/windows/deps.sh            builds what is missing, prints the prefix
#   tools/windows/deps.sh --prefix   prints the prefix it would use, builds nothing
set -euo pipefail
here=$(cd -P "$(dirname "${BASH_SOURCE[0]}")" && pwd)
host=x86_64-w64-mingw32
jobs=$(nproc)

# The source packages, at the versions Debian 12 serves. One pin per line: source package, version.
sources=(
    "libsdl2 2.26.5+dfsg-1"
    "freetype 2.12.1+dfsg-5+deb12u4"
    "libpng1.6 1.6.39-2+deb12u5"
    "libjpeg-turbo 1:2.1.5-2"
    "lcms2 2.14-2+deb12u1"
    "nettle 3.8.1-2"
    "fmtlib 9.1.0+ds1-2"
    "utf8proc 2.8.0-1"
    "boost1.74 1.74.0+ds1-21"
    "gettext 0.21-12"
    "googletest 1.12.1-0.2"
)

# The toolchain file's lines that choose the compilers and the target count; how the build runs programs
# (its emulator) and where it looks for libraries do not change what is built.
key=$( (printf '%s\n' "${sources[@]}"; grep -E '^set\((CMAKE_(SYSTEM_NAME|SYSTEM_PROCESSOR|C_COMPILER|CXX_COMPILER|RC_COMPILER|AR|RANLIB)|TALISKA_MINGW) ' "$here/mingw64.cmake"
    $host-g++-posix --version | head -1) | sha256sum | cut -c1-16)
cache=${TALISKA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/taliska-updater/windows}
prefix=$cache/deps-$key
if [[ ${1:-} == --prefix ]]; then
    echo "$prefix"
    exit 0
fi
# What a library's build is: its version and its build steps; a mark holding it says the build is there.
recipe() { (echo "$2"; declare -f "build_$1") | sha256sum | cut -c1-16; }
complete() {
    local entry
    for entry in "${sources[@]}"; do
        set -- $entry
        [[ $(cat "$prefix/.done-$1" 2>/dev/null) == $(recipe "$1" "$2") ]] || return 1
    done
    [[ -f $notices ]]
}
# The libraries' copyright and licence texts, as Debian records them, in one file: the Windows program carries
# them linked in, so its package carries their notices.
notices=$prefix/share/licenses/third-party-licences.txt
write_notices() {
    local entry package
    mkdir -p "${notices%/*}"
    {
        echo "The Windows program of Taliska+ Updater contains the following libraries, built from Debian 12's"
        echo "source packages. Their copyright and licence notices follow, as each package records them."
        for entry in "${sources[@]}"; do
            set -- $entry
            [[ $1 == googletest ]] && continue # the tests' only
            echo
            echo "======== $1 $2 ========"
            echo
            cat "$cache/src/$1-${2#*:}/debian/copyright"
        done
        # Linked in from the cross compiler's own packages (the threads runtime, zlib), and the JSON library.
        for package in mingw-w64-x86-64-dev libz-mingw-w64-dev nlohmann-json3-dev; do
            echo
            echo "======== $package $(dpkg-query -W -f='${Version}' "$package") ========"
            echo
            cat "/usr/share/doc/$package/copyright"
        done
    } >"$notices.new"
    mv "$notices.new" "$notices"
}
log() { echo "windows deps: $*" >&2; }

# The deb-src twin of Debian's own entry, so that apt-get source reaches the same archive.
add_deb_src() {
    local src_list=/etc/apt/sources.list.d/taliska-deb-src.sources origin=/etc/apt/sources.list.d/debian.sources
    [[ -f $src_list || -f ${src_list%.sources}.list ]] && return 0
    [[ $(id -u) -eq 0 ]] || { log "run once as root: it adds $src_list"; exit 1; }
    if [[ -f $origin ]]; then
        sed -e 's/^Types:.*$/Types: deb-src/' "$origin" >"$src_list"
    else
        # The one-line form of /etc/apt/sources.list.
        grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' >"${src_list%.sources}.list"
    fi
    apt-get update >&2
}

# Fetches and unpacks one source package into $cache/src/NAME-VERSION (once), and cds there.
unpack() {
    local name=$1 version=$2 dir=$cache/src/$1-${2#*:}
    if [[ ! -f $dir/.unpacked ]]; then
        # Unpacked beside its place and moved there whole: a download or unpack that fails leaves nothing
        # that a later run would take for the source.
        rm -rf "$dir" "$dir.dl"
        mkdir -p "$dir.dl"
        (cd "$dir.dl" && apt-get source --download-only "$name=$version" >&2 &&
            dpkg-source --no-check -x ./*.dsc unpacked >&2) || return 1
        touch "$dir.dl/unpacked/.unpacked"
        mv "$dir.dl/unpacked" "$dir"
        rm -rf "$dir.dl"
    fi
    cd "$dir"
}

cmake_lib() {
    local build=$1
    shift
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$here/mingw64.cmake" -DTALISKA_WINDOWS_DEPS="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >&2
    cmake --build "$build" -j "$jobs" >&2
    cmake --install "$build" >&2
}

autotools_env=(CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib")

# One step per package; a step that finished leaves its mark, so an interrupted run goes on where it stopped.
step() {
    local name=$1 version=$2 made
    made=$(recipe "$name" "$version")
    [[ $(cat "$prefix/.done-$name" 2>/dev/null) == "$made" ]] && return 0
    log "building $name $version ($((SECONDS - started)) s so far)"
    # A fresh build folder: nothing an earlier build (another prefix, other options) left is taken.
    (unpack "$name" "$version" || exit 1
    rm -rf build-mingw bin.v2
    "build_$name") || { log "$name $version failed"; return 1; }
    echo "$made" >"$prefix/.done-$name"
}

build_libsdl2() {
    # Video and events only: the program draws into the window's own surface.
    cmake_lib build-mingw -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=OFF \
        -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF \
        -DSDL_POWER=OFF -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF
}
build_freetype() {
    cmake_lib build-mingw -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_BZIP2=ON \
        -DFT_DISABLE_PNG=ON -DFT_REQUIRE_ZLIB=ON
}
build_libpng1.6() {
    cmake_lib build-mingw -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}
build_libjpeg-turbo() {
    cmake_lib build-mingw -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF
}
build_lcms2() {
    mkdir -p build-mingw && cd build-mingw
    ../configure --host=$host --prefix="$prefix" --disable-shared --enable-static --without-jpeg \
        --without-tiff --without-zlib "${autotools_env[@]}" >&2
    make -j "$jobs" -C src >&2
    make -C src install >&2
    make -C include install >&2
}
build_nettle() {
    mkdir -p build-mingw && cd build-mingw
    ../configure --host=$host --prefix="$prefix" --disable-shared --enable-static --disable-public-key \
        --disable-documentation --disable-openssl "${autotools_env[@]}" >&2
    make -j "$jobs" libnettle.a >&2
    make install AUTOHEADER=true AUTOCONF=true >&2
}
build_fmtlib() {
    cmake_lib build-mingw -DFMT_DOC=OFF -DFMT_TEST=OFF
}
build_utf8proc() {
    cmake_lib build-mingw -DUTF8PROC_INSTALL=ON
    # Its CMake build writes no pkg-config file; the program finds every library the same way.
    mkdir -p "$prefix/lib/pkgconfig"
    cat >"$prefix/lib/pkgconfig/libutf8proc.pc" <<EOF
prefix=$prefix
Name: libutf8proc
Description: UTF-8 processing (static)
Version: 2.8.0
Libs: -L\${prefix}/lib -lutf8proc
Cflags: -I\${prefix}/include -DUTF8PROC_STATIC
EOF
}
build_boost1.74() {
    # Debian's source leaves out the generated parser of the build engine.
    [[ -f tools/build/src/engine/jamgram.cpp ]] ||
        (cd tools/build && bison -y -d -o src/engine/jamgram.cpp src/engine/jamgram.y >&2)
    [[ -x ./b2 ]] || ./bootstrap.sh >&2
    echo "using gcc : mingw : $host-g++-posix ;" >user-config.jam
    ./b2 --user-config=user-config.jam -j "$jobs" -d0 toolset=gcc-mingw target-os=windows address-model=64 \
        architecture=x86 binary-format=pe abi=ms threadapi=win32 link=static variant=release \
        boost.locale.icu=off boost.locale.iconv=off --with-filesystem --with-locale --with-thread \
        --with-chrono --with-system --with-atomic --with-date_time --prefix="$prefix" --layout=system \
        install >&2
}
build_gettext() {
    # libintl alone, from the runtime half; the catalogues are UTF-8, so no iconv is needed.
    mkdir -p build-mingw && cd build-mingw
    ../gettext-runtime/configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
        --disable-java --disable-csharp --disable-libasprintf --disable-openmp --disable-nls-tools \
        --without-libiconv-prefix am_cv_func_iconv=no "${autotools_env[@]}" >&2
    # Debian's patches leave the build scripts newer than what was made from them: nothing is remade.
    local keep=(ACLOCAL=true AUTOCONF=true AUTOMAKE=true AUTOHEADER=true)
    make -j "$jobs" -C intl "${keep[@]}" >&2
    make -C intl install "${keep[@]}" >&2
}
build_googletest() {
    cmake_lib build-mingw -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON
}

if complete; then
    echo "$prefix"
    exit 0
fi
mkdir -p "$cache"
exec 8>"$cache/.lock"
flock 8
mkdir -p "$prefix" "$cache/src"
started=$SECONDS
add_deb_src
for entry in "${sources[@]}"; do
    step $entry
done
write_notices
# The JSON library is headers only: Debian's own copy serves both systems.
mkdir -p "$prefix/include"
cp -r /usr/include/nlohmann "$prefix/include/"
log "done in $((SECONDS - started)) s: $prefix"
echo "$prefix"
