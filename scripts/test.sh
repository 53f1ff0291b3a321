#!/usr/bin/env bash
# Builds Corvanta with its tests and runs every test: unit, end-to-end, browser and slow.
# Pass ctest options to narrow the run, for example: scripts/test.sh -L unit
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-dependencies.sh
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Debug
cmake --build build-tests -j "$(nproc)"

cd build-tests
# Unit tests that draw get a display of their own; end-to-end tests start their own
# display inside their own network namespace.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
