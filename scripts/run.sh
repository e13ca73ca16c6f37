#!/usr/bin/env bash
# Installs what is needed, builds, lays the server out in a program folder and starts it.
#   VEVUVEVOD_ROOT  system root for /etc and /var places (default: ./run-root, so that a trial run
#                   touches nothing outside the checkout; an installation uses /)
#   PROGRAM_DIR     program folder (default: ./run-root/opt/vevuvevod)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
export VEVUVEVOD_ROOT=${VEVUVEVOD_ROOT:-$PWD/run-root}
program_dir=${PROGRAM_DIR:-$VEVUVEVOD_ROOT/opt/vevuvevod}
mkdir -p "$program_dir"
install -m 0755 "${BUILD_DIR:-build}/app/vevuvevod" "$program_dir/vevuvevod"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: the console runs without a visible window (QT_QPA_PLATFORM=offscreen)."
  export QT_QPA_PLATFORM=offscreen
fi
echo "Program folder: $program_dir   System root: $VEVUVEVOD_ROOT"
exec "$program_dir/vevuvevod"
