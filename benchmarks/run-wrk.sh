#!/usr/bin/env bash
# GET requests per second with wrk against the server test host, inside a fresh network
# namespace that has only loopback (never on a real interface). wrk's connections all come
# from 127.0.0.1, so the host lets one address hold every connection: otherwise a connection
# opened again before the server has counted the closed one gets the per-device 503.
#
# Usage: benchmarks/run-wrk.sh <build folder> [path] [seconds] [connections]
#   e.g. benchmarks/run-wrk.sh build-release / 10 16
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${CORVANTA_ISOLATED:-}" ]; then
    exec "$here/../tests/support/run-isolated.sh" "$here/run-wrk.sh" "$@"
fi

build="$1"
path="${2:-/}"
seconds="${3:-10}"
connections="${4:-16}"

ports_file="$(mktemp)"
"$build/tests/corvanta_server_test_host" --until-signal --no-device-limits >"$ports_file" 2>/dev/null &
host=$!
trap 'kill "$host" 2>/dev/null; wait "$host" 2>/dev/null; rm -f "$ports_file"' EXIT

for _ in $(seq 1 100); do
    [ -s "$ports_file" ] && break
    sleep 0.05
done

port="$(sed -n 's/.*"httpPort": \([0-9]*\).*/\1/p' "$ports_file")"
wrk --latency -t 2 -c "$connections" -d "${seconds}s" "http://127.0.0.1:${port}${path}"
