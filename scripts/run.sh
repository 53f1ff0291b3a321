#!/usr/bin/env bash
# Builds Corvanta and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-dependencies.sh --run-only
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCORVANTA_BUILD_TESTS=OFF -DCORVANTA_BUILD_BENCHMARKS=OFF
cmake --build build-release --target Corvanta -j "$(nproc)"
exec ./build-release/Corvanta_artefacts/Release/Corvanta
