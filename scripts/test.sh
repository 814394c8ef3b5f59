#!/usr/bin/env bash
# Installs what is missing, builds the sanitised test build into build-test/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENLAY_SANITIZE=ON -DQUENLAY_TESTS=ON -DQUENLAY_SHARED=ON
cmake --build build-test
# The real Claude Code command line for test_claude_cli (skipped without npm).
bash scripts/claude_cli.sh build-test/claude-cli
cd build-test
ctest --output-on-failure -j "$(nproc)" "$@"
