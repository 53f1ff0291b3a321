#!/usr/bin/env bash
# Cross-builds the Windows program, Corvanta.exe, with Debian's MinGW-w64 compilers against
# the same framework module sources as the Linux build, linked statically: the program needs
# no DLL beyond Windows' own.
#
# Debian's framework tree leaves out the image libraries the framework bundles, and Debian
# ships no Windows builds of them, so libpng and libjpeg are built here from Debian's own
# source packages (zlib comes from libz-mingw-w64-dev). They are fetched with apt-get source
# through an apt configuration of this build's own (the machine's is never touched) and kept
# in the build folder, so later builds go straight to the program.
#
# Usage: scripts/build-windows.sh [build folder]      (default: build-windows)
# The program ends up as <build folder>/Corvanta.exe, with its "User Manual.pdf" beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$(realpath -m "${1:-build-windows}")
jobs=${CORVANTA_BUILD_JOBS:-4}

triple=x86_64-w64-mingw32
toolchain=$source_dir/cmake/WindowsMinGWToolchain.cmake
third_party=$build_dir/third-party
prefix=$third_party/prefix
# Bump when the way the libraries are built changes, so cached builds are made again.
libraries_recipe="libpng1.6 libjpeg-turbo static, recipe 1"

./scripts/install-dependencies.sh --windows

log() { echo "build-windows: $*"; }

fetch_sources() {
    local apt_dir=$third_party/apt
    rm -rf "$apt_dir" "$third_party/sources"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" "$third_party/sources"

    # The same distribution release as this machine's, from Debian's own archive unless a
    # mirror is named.
    local codename mirror
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    mirror=${CORVANTA_DEBIAN_MIRROR:-http://deb.debian.org/debian}
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $codename main" > "$apt_dir/sources.list"

    # Only the source list, the package lists and the download cache are our own; the
    # machine's apt.conf.d (proxies and the like) still applies.
    cat > "$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
Debug::NoLocking "true";
EOF
    # apt's download user cannot write into a folder root made for itself.
    [ "$(id -u)" != 0 ] || echo 'APT::Sandbox::User "root";' >> "$apt_dir/apt.conf"

    log "fetching the libpng and libjpeg sources from Debian"
    APT_CONFIG=$apt_dir/apt.conf apt-get update -qq
    (cd "$third_party/sources" && APT_CONFIG=$apt_dir/apt.conf apt-get source -qq libpng1.6 libjpeg-turbo >../apt-get-source.log 2>&1) ||
        { cat "$third_party/apt-get-source.log" >&2; exit 1; }
}

build_libraries() {
    local png_source jpeg_source
    png_source=$(find "$third_party/sources" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
    jpeg_source=$(find "$third_party/sources" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
    [ -n "$png_source" ] && [ -n "$jpeg_source" ] || { echo "build-windows: the library sources were not unpacked" >&2; exit 1; }

    rm -rf "$prefix" "$third_party/build"
    local common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
                  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)

    log "building zlib-linked libpng for Windows"
    cmake -S "$png_source" -B "$third_party/build/libpng" "${common[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_INCLUDE_DIR=/usr/$triple/include -DZLIB_LIBRARY=/usr/$triple/lib/libz.a >/dev/null
    cmake --build "$third_party/build/libpng" --target install -j "$jobs" >/dev/null

    log "building libjpeg for Windows"
    # No SIMD: it would need an assembler for Windows objects, and the program decodes few images.
    cmake -S "$jpeg_source" -B "$third_party/build/libjpeg" "${common[@]}" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >/dev/null
    cmake --build "$third_party/build/libjpeg" --target install -j "$jobs" >/dev/null

    # The framework's JPEG reader asks for the library's internal declarations, which an
    # installed libjpeg never carries: they come from the same source.
    cp "$jpeg_source/jpegint.h" "$prefix/include/"

    # The framework reads the library's declarations inside a namespace of its own and asks
    # for its "boolean" there; the Windows header leaves that type out once windows.h has
    # declared the same one globally. Declaring it again is harmless: both are unsigned char.
    sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* always: the framework needs it in its own namespace */|' "$prefix/include/jconfig.h"
    grep -q '^#if 1 /\* always' "$prefix/include/jconfig.h" || { echo "build-windows: jconfig.h has changed its form" >&2; exit 1; }

    echo "$libraries_recipe" > "$prefix/.recipe"
}

if [ "$(cat "$prefix/.recipe" 2>/dev/null)" != "$libraries_recipe" ]; then
    fetch_sources
    build_libraries
else
    log "libpng and libjpeg for Windows are already built in $prefix"
fi

log "building Corvanta.exe"
program_build=$build_dir/program
export CCACHE_SLOPPINESS=time_macros
# The framework's CMake package sits in the build machine's own library folder, which a
# cross-build does not search.
juce_dir=$(dirname "$(dpkg -L juce-modules-source | grep -m 1 '/JUCEConfig.cmake$')")
cmake -S "$source_dir" -B "$program_build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCORVANTA_WINDOWS_PREFIX="$prefix" -DJUCE_DIR="$juce_dir" \
    -DCMAKE_BUILD_TYPE=Release -DCORVANTA_BUILD_TESTS=OFF -DCORVANTA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$program_build" --target Corvanta -j "$jobs"

# The program finds its manual beside itself.
cp "$program_build/Corvanta_artefacts/Release/Corvanta.exe" "$program_build/Corvanta_artefacts/Release/User Manual.pdf" "$build_dir/"

# The MinGW runtimes and the image libraries must be inside the program, not DLLs beside it.
if x86_64-w64-mingw32-objdump -p "$build_dir/Corvanta.exe" | grep -i -E 'DLL Name: *(lib|zlib)'; then
    echo "build-windows: Corvanta.exe needs the DLLs above; it must be linked statically" >&2
    exit 1
fi
log "done: $build_dir/Corvanta.exe"
