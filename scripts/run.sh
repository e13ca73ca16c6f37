#!/usr/bin/env bash
# Installs what is needed, builds the server and the programs of scripts/make-serving-state.sh
# (not the tests), lays the server out in a program folder and starts it. The places are those of
# scripts/trial-settings.sh. A trial run (no VEVUVEVOD_ROOT given) listens on loopback only.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/trial-settings.sh
scripts/install-deps.sh
# vevuvevod embeds sconn and rar, so building it builds them.
scripts/build.sh vevuvevod "${serving_tools[@]}"
if [ "$trial_root" = yes ] && install_setting_missing SocketBind; then
  set_install_setting SocketBind 127.0.0.1
fi
mkdir -p "$program_dir"
install -m 0755 "$build_dir/app/vevuvevod" "$program_dir/vevuvevod"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: the console runs without a window; its log goes to standard error."
fi
echo "Program folder: $program_dir   System root: $VEVUVEVOD_ROOT"
exec "$program_dir/vevuvevod"
