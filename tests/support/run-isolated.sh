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
# program from reaching another test's display when its own is gone or not yet up.
mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || exit 1

home=$(mktemp -d /tmp/corvanta-e2e-home.XXXXXX)
displayfile=$(mktemp /tmp/corvanta-display.XXXXXX)
export HOME="$home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DOCUMENTS_DIR

# Xvfb picks a free display itself; when several start at once two may pick the same one,
# and the loser ends at once, so start again until one comes up.
xvfb=""
for _ in $(seq 1 20); do
    : > "$displayfile"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 1 600); do
        [ -s "$displayfile" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.05
    done
    [ -s "$displayfile" ] && break
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    sleep 0.$((RANDOM % 5 + 1))
done
if [ ! -s "$displayfile" ]; then
    echo "run-isolated.sh: Xvfb did not start" >&2
    rm -rf "$home" "$displayfile"
    exit 1
fi
export DISPLAY=":$(head -n 1 "$displayfile")"

"$@"
status=$?

kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$home" "$displayfile"
exit $status
