#!/usr/bin/env bash
# Installs the pinned Claude Code command line (npm) into a folder, by default
# build-test/claude-cli, where the test that runs real turns finds it. Without
# npm or the registry it says so and leaves the test to skip.
set -uo pipefail
VERSION=2.1.348
cd "$(dirname "$0")/.."
dest="${1:-build-test/claude-cli}"
bin="$dest/node_modules/.bin/claude"
if [ -x "$bin" ] && [ "$("$bin" --version 2>/dev/null | cut -d' ' -f1)" = "$VERSION" ]; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "claude_cli.sh: npm not found; test_claude_cli will be skipped"
  exit 0
fi
mkdir -p "$dest"
if ! npm install --prefix "$dest" --no-audit --no-fund --loglevel=error "@anthropic-ai/claude-code@$VERSION"; then
  echo "claude_cli.sh: npm install failed; test_claude_cli will be skipped"
fi
exit 0
