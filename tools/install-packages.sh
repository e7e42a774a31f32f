#!/usr/bin/env bash
# Installs the Debian packages that building and testing need (non-interactive).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
sudo=""
if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
mapfile -t packages < <(grep -v '^\s*#' "$here/debian-packages.txt" | grep -v '^\s*$')
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
# A locale with a decimal comma, so the tests can show that numbers ignore the C locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
  $sudo sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  $sudo locale-gen >/dev/null
fi
# Installing ngircd enables and starts its service where systemd runs; the tests start their
# own server on a free loopback port instead.
if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
  $sudo systemctl disable --now ngircd >/dev/null 2>&1 || true
fi
