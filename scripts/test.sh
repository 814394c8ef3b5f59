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
rm -rf skips
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest --output-on-failure -j "$(nproc)" "$@" 2>&1 | tee "$log" || status=$?
# What was skipped, and why: CTest itself names only the programs.
if compgen -G "skips/*.txt" >/dev/null; then
  echo
  echo "Skipped test programs and why:"
  for f in skips/*.txt; do
    echo "  $(basename "$f" .txt):"
    sed 's/^/    /' "$f"
  done
fi
total=$(sed -nE 's/.* tests failed out of ([0-9]+).*/\1/p' "$log" | tail -n 1)
failed=$(sed -nE 's/.*, ([0-9]+) tests failed out of.*/\1/p' "$log" | tail -n 1)
skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
if [ -n "$total" ] && [ -n "$failed" ]; then
  echo "ctest: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
fi
exit "$status"
