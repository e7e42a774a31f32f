#!/usr/bin/env bash
# Installs what is needed, builds, and runs the client on the bundled demo content.
# Without a display it starts its own Xvfb (1280 x 1024 x 24), says which display it uses so
# that a screenshot can be taken of it, and stops it when the client ends. The script exits
# with the client's status.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ "${VORLEN_SKIP_INSTALL:-0}" != 1 ]; then bash tools/install-packages.sh; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the game and its content: the tests are built by tools/test.sh.
cmake --build build --target vorlen_game -j "$(nproc)"

xvfb_pid=""
client_pid=""
finish() {
  if [ -n "$client_pid" ]; then kill "$client_pid" 2>/dev/null || true; wait "$client_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

if [ -z "${DISPLAY:-}" ]; then
  number=99
  while [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${number}" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "run.sh: Xvfb did not start on :$number" >&2; exit 1; }
    sleep 0.1
  done
  export DISPLAY=":$number"
  # Nobody can click a message box away there: errors go to the terminal only.
  export VORLEN_NO_MESSAGE_BOXES=1
  echo "run.sh: no display, Vorlen runs on Xvfb display $DISPLAY" \
       "(a screenshot: DISPLAY=$DISPLAY import -window root shot.png)"
fi

cd build/bin
./Vorlen "$@" &
client_pid=$!
status=0
wait "$client_pid" || status=$?
client_pid=""
exit "$status"
