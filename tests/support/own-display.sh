#!/usr/bin/env bash
# Runs a command under an X server of its own: a new Xvfb on the first free display number,
# with the screen the shared test display has. A test that owns the pointer and the keyboard
# can then run beside the others, whose windows and input stay on the shared display.
# The command's exit status is this script's; the server ends with it.
set -uo pipefail
if [ $# -eq 0 ]; then
  echo "usage: own-display.sh command [arguments...]" >&2
  exit 2
fi
number_file="$(mktemp)"
# Xvfb writes the display number it took to descriptor 3 once it accepts clients (within a
# minute even on a slow, loaded machine).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
server=$!
number=""
for _ in $(seq 1 1200); do
  number="$(tr -dc '0-9' <"$number_file")"
  if [ -n "$number" ] && grep -q $'\n' "$number_file"; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.05
done
rm -f "$number_file"
if [ -z "$number" ] || ! kill -0 "$server" 2>/dev/null; then
  echo "own-display.sh: Xvfb did not start" >&2
  kill "$server" 2>/dev/null
  exit 1
fi
DISPLAY=":$number" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
