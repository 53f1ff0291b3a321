#!/usr/bin/env bash
# Runs a command inside a fresh network namespace that has only loopback, with an Xvfb
# display (1280x1024) and a temporary HOME of its own. Every test that starts the program
# goes through here, so the program's servers never touch a real network interface.
set -u

if [ -z "${CORVANTA_ISOLATED:-}" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "run-isolated.sh: needs root for a network namespace (unshare -n)" >&2
        exit 1
    fi
    exec env CORVANTA_ISOLATED=1 unshare --net --mount --fork -- "$0" "$@"
fi

ip link set lo up || exit 1

# X sockets in /tmp/.X11-unix are files that every namespace sees; a private folder keeps a
# program from reaching another test's display when its own is gone or not yet up. So every
# isolated display is :0, and Xvfb compiles its keymap into /var/lib/xkb/server-0.xkm: in a
# shared folder, displays starting or resetting at the same time remove each other's keymap
# and the loser ends ("Failed to activate virtual core keyboard").
mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || exit 1
mkdir -p /var/lib/xkb && mount -t tmpfs -o mode=0755 tmpfs /var/lib/xkb || exit 1

home=$(mktemp -d /tmp/corvanta-e2e-home.XXXXXX)
display_folder=$(mktemp -d /tmp/corvanta-display.XXXXXX)
export HOME="$home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DOCUMENTS_DIR

# Xvfb writes its display number once it takes connections; reading it through a pipe waits
# for exactly that, and ends at once when Xvfb does. Without -noreset the server resets each
# time its last client leaves (a tool between two program starts, say), and refuses whoever
# connects meanwhile: a program started then would have no window.
mkfifo "$display_folder/number" || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$display_folder/number" >"$display_folder/xvfb.log" 2>&1 &
xvfb=$!
display=""
read -r -t 60 display < "$display_folder/number"

if [ -z "$display" ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "run-isolated.sh: Xvfb did not start" >&2
    cat "$display_folder/xvfb.log" >&2
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    rm -rf "$home" "$display_folder"
    exit 1
fi
export DISPLAY=":$display"

"$@"
status=$?

kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$home" "$display_folder"
exit $status
