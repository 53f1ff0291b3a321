#!/usr/bin/env bash
# Compiles the Windows side of the platform layer with MinGW against the framework's core
# module, links a small check program and runs it under Wine. The whole program cannot be
# cross-built here (the distribution's framework tree lacks its bundled image libraries), so
# this keeps the Windows implementations honest: they compile, link and behave.
#
# Usage: windows-cross-check.sh <source folder> <work folder>
set -euo pipefail

source_dir=$1
work_dir=$2
compiler=x86_64-w64-mingw32-g++-posix
mkdir -p "$work_dir"

flags=(-std=c++17 -O1 -Wa,-mbig-obj -I/usr/share/juce/modules -I"$source_dir/src"
       -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 -DJUCE_STANDALONE_APPLICATION=1 -DJUCE_USE_CURL=0
       -DJUCE_MODULE_AVAILABLE_juce_core=1 -DJUCE_INCLUDE_ZLIB_CODE=0 -DNDEBUG=1
       -D_WIN32_WINNT=0x0601 -DWINVER=0x0601)

# The framework's core module takes most of the time and never changes between runs.
if [ ! -f "$work_dir/juce_core.o" ]; then
    "$compiler" "${flags[@]}" -c /usr/share/juce/modules/juce_core/juce_core.cpp -o "$work_dir/juce_core.o"
fi

objects=("$work_dir/juce_core.o")
# The choice of the control page's address among the adapters is checked with them.
for source in "$source_dir"/src/platform/*.cpp "$source_dir"/src/platform/windows/*.cpp \
              "$source_dir"/src/web/bridge/LocalNetworkAddress.cpp "$source_dir"/tests/platform/*Checks.cpp; do
    # The repaint pacer needs the framework's window modules, which this check does not build;
    # its schedule is checked here, and the Windows program's test (platform.slow.WindowsProgram)
    # sees its repaints under Wine.
    [ "$(basename "$source")" != WindowRepaintPacerWindows.cpp ] || continue
    object="$work_dir/$(basename "$source" .cpp).o"
    "$compiler" "${flags[@]}" -Wall -Wextra -Werror=return-type -c "$source" -o "$object"
    objects+=("$object")
done

"$compiler" -static -o "$work_dir/WindowsPlatformChecks.exe" "${objects[@]}" \
    -lws2_32 -liphlpapi -lwininet -lversion -lshlwapi -lwinmm -lole32 -loleaut32 -luuid -lshell32 -limm32 -lz

if ! command -v wine64 >/dev/null 2>&1 && ! command -v wine >/dev/null 2>&1; then
    echo "Wine is missing; the Windows checks were compiled but not run." >&2
    exit 1
fi

wine=$(command -v wine64 || command -v wine)
prefix=$(mktemp -d /tmp/corvanta-wine.XXXXXX)
# Wine's server goes on writing into the prefix for a moment after the program ends: wait
# for it, so that removing the prefix neither races it nor turns a passing run into a failure.
trap 'WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true; rm -rf "$prefix" || true' EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix is made first and waited for: made on the way to the program's start, on a busy
# machine, it was once not ready in time and the start failed without loading Windows' own DLLs.
"$wine" wineboot --init >/dev/null 2>&1
wineserver -w
"$wine" "$work_dir/WindowsPlatformChecks.exe"
# Once more where the system's dxgi.dll cannot be loaded.
WINEDLLOVERRIDES="$WINEDLLOVERRIDES;dxgi=d" "$wine" "$work_dir/WindowsPlatformChecks.exe" --without-system-dxgi
