#!/usr/bin/env bash
# Installs what is needed, builds, and runs the client on the bundled demo content
# (under Xvfb when there is no display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ "${VORLEN_SKIP_INSTALL:-0}" != 1 ]; then bash tools/install-packages.sh; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
runner=()
# Under Xvfb nobody can click a message box away: errors go to the terminal only.
if [ -z "${DISPLAY:-}" ]; then runner=(xvfb-run -a env VORLEN_NO_MESSAGE_BOXES=1); fi
cd build/bin
exec "${runner[@]}" ./Vorlen "$@"
