#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the server need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev ccache
  qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-websockets-dev
  libsqlite3-dev libssl-dev libarchive-dev libicu-dev
  libpq-dev postgresql postgresql-contrib
  qt6-translations-l10n
  xvfb xauth x11-utils trayer fonts-noto-cjk
  file lintian systemd openssl iproute2
  systemd-container debootstrap
)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
