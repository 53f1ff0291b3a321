#!/usr/bin/env bash
# Installs what building, running and testing Corvanta needs on Debian 12; does nothing
# for packages that are already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache fonts-inter esbuild
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev libpng-dev libjpeg-dev zlib1g-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
    groff poppler-utils
    libgtest-dev libgmock-dev libbenchmark-dev wrk gdb
    clang libclang-rt-14-dev
    xvfb x11-utils xdotool iproute2 util-linux zbar-tools qrencode
    # The file dialog that most Linux desktops show, and so the one the window tests meet first.
    zenity
    python3 python3-zeroconf bind9-dnsutils
    chromium nodejs npm
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
)

if [ "${1:-}" = "--windows" ]; then
    # scripts/build-windows.sh: dpkg-dev unpacks the library sources that apt-get source fetches.
    packages=(cmake ccache juce-modules-source fonts-inter esbuild groff g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev)
fi

if [ "${1:-}" = "--run-only" ]; then
    packages=(
        build-essential cmake pkg-config ccache juce-modules-source fonts-inter esbuild
        libasound2-dev libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev libpng-dev libjpeg-dev zlib1g-dev
        libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
        groff
    )
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        # Node.js may come from another repository under the same name, with npm inside it;
        # any working node and npm will do (the page tests run on Debian's Node 18 and later).
        if [ "$package" = nodejs ] && command -v node >/dev/null 2>&1; then
            continue
        fi
        if [ "$package" = npm ] && command -v npm >/dev/null 2>&1; then
            continue
        fi
        missing+=("$package")
    fi
done

# Another package manager at work (unattended upgrades, a second terminal) holds apt's locks for
# a while: wait for it instead of failing. DPkg::Lock::Timeout covers dpkg's lock; apt-get on
# Debian 12 does not wait for the package lists' or the download folder's lock, so a command
# refused for one of those is tried again, for up to 15 minutes.
apt_get() {
    local deadline=$((SECONDS + 900)) output status

    for (( ; ; )); do
        status=0
        output=$($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 "$@" 2>&1) || status=$?

        if [ "$status" = 0 ] || ! grep -qE 'Could not get lock|Unable to lock' <<<"$output" || [ "$SECONDS" -ge "$deadline" ]; then
            printf '%s\n' "$output" | grep -v '^$' || true
            return "$status"
        fi

        echo "Waiting for another package manager to finish: $(grep -m 1 'Could not get lock' <<<"$output" || true)"
        sleep 10
    done
}

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    apt_get update -qq
    apt_get install -y -qq "${missing[@]}"
fi
