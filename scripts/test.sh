#!/usr/bin/env bash
# Installs what is missing, builds the sanitised test build into build-test/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENLAY_SANITIZE=ON -DQUENLAY_TESTS=ON
cmake --build build-test
cd build-test
ctest --output-on-failure -j "$(nproc)" "$@"
