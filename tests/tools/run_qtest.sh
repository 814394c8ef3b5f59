#!/usr/bin/env bash
# Runs one Qt Test program for CTest. A program whose every test function skipped (most
# often in initTestCase, for a missing outside tool) exits 77, which CTest reports as
# "Skipped"; a program that failed anything keeps its own exit code, so a skip never
# hides a failure. The skip reasons go to skips/<name>.txt for the summary.
set -uo pipefail
bin="$1"; shift
name=$(basename "$bin")
skipdir="${QUENLAY_SKIP_DIR:-$(dirname "$bin")/../skips}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$bin" "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
rm -f "$skipdir/$name.txt"
[ "$rc" -eq 0 ] || exit "$rc"
# initTestCase and cleanupTestCase pass around functions that all skipped.
passed=$(grep -E '^PASS   : ' "$log" | grep -cvE '::(initTestCase|cleanupTestCase)\(\)$')
skipped=$(grep -cE '^SKIP   : ' "$log")
if [ "$passed" -eq 0 ] && [ "$skipped" -gt 0 ]; then
  mkdir -p "$skipdir"
  grep -E '^SKIP   : ' "$log" | sed -E 's/^SKIP   : //' | sort -u > "$skipdir/$name.txt"
  echo "run_qtest: every function of $name skipped"
  exit 77
fi
exit 0
