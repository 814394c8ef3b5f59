#!/usr/bin/env bash
# A stand-in for the Claude Code command line in tests. It records its
# arguments (NUL-separated), its standard input, the agents file it was given
# and its process id, then plays the script named by FAKE_CLAUDE_SCRIPT line by
# line:
#   @sleep SECONDS     pause
#   @raw TEXT          TEXT without a line end (printf %b escapes, so \xEA splits a character)
#   @stderr TEXT       TEXT and a line end on standard error
#   @child             start a long sleep in the background, its pid into FAKE_CLAUDE_CHILD
#   @detach            as the real one runs a shell command: a new session whose
#                      shell ends at once, leaving its long sleep behind; the
#                      sleep's pid into FAKE_CLAUDE_DETACHED
#   @sh COMMAND        COMMAND through sh -c, as a Bash tool call runs it (it may detach itself)
#   @big BYTES [blanks] one assistant event whose text is BYTES characters on one line,
#                      "x" only, or words with blanks between them
#   @hang              sleep until killed
#   @exit CODE         end with CODE
#   anything else      written to standard output with a line end
set -u
out="${FAKE_CLAUDE_OUT:-/dev/null}"
printf '%s\0' "$@" > "$out.args"
echo $$ > "$out.pid"
cat > "$out.stdin"
prev=""
for a in "$@"; do
  if [ "$prev" = "--agents" ]; then
    cp "$a" "$out.agents" 2>/dev/null
    stat -c '%a' "$(dirname "$a")" > "$out.agents_dir_mode" 2>/dev/null
    printf '%s' "$a" > "$out.agents_path"
  fi
  prev="$a"
done
pwd > "$out.cwd"
[ -n "${FAKE_CLAUDE_SCRIPT:-}" ] || exit 0
while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in
    "@sleep "*) sleep "${line#@sleep }" ;;
    "@raw "*) printf '%b' "${line#@raw }" ;;
    "@stderr "*) printf '%s\n' "${line#@stderr }" >&2 ;;
    "@child") sleep 300 & echo $! > "${FAKE_CLAUDE_CHILD:-$out.child}" ;;
    "@detach") setsid sh -c 'sleep 300 </dev/null >/dev/null 2>&1 & echo $! > "$0"' "${FAKE_CLAUDE_DETACHED:-$out.detached}" </dev/null >/dev/null 2>&1 & ;;
    "@sh "*) sh -c "${line#@sh }" </dev/null >/dev/null 2>&1 ;;
    "@big "*)
      set -- ${line#@big }
      printf '{"type":"assistant","message":{"content":[{"type":"text","text":"'
      if [ "${2:-}" = blanks ]; then yes 'abcdefg' | tr '\n' ' ' | head -c "$1"; else head -c "$1" /dev/zero | tr '\0' x; fi
      printf '"}]}}\n' ;;
    "@hang") while :; do sleep 1; done ;;
    "@exit "*) exit "${line#@exit }" ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$FAKE_CLAUDE_SCRIPT"
exit 0
