# Where scripts/claude_cli.sh installs the real Claude Code command line.
target_compile_definitions(test_claude_cli PRIVATE QUENLAY_CLAUDE_CLI_DIR="${CMAKE_BINARY_DIR}/claude-cli")
