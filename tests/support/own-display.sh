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
source "$(dirname "$0")/start-xvfb.sh"
if ! start_xvfb; then
  echo "own-display.sh: Xvfb did not start" >&2
  exit 1
fi
server=$xvfb_pid
DISPLAY="$xvfb_display" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
