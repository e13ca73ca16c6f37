#!/usr/bin/env bash
# Installs what is needed, builds the server (with what ships beside it: the engine archive and
# the seed backup), lays it out in a program folder, sets a new installation up unattended and
# starts the server. The places are those of scripts/trial-settings.sh. A trial run (no
# VEVUVEVOD_ROOT given) listens on loopback only.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/trial-settings.sh
scripts/install-deps.sh
# vevuvevod embeds sconn and rar and depends on what ships, so building it builds them.
scripts/build.sh vevuvevod "${serving_tools[@]}"
if [ "$trial_root" = yes ] && install_setting_missing SocketBind; then
  set_install_setting SocketBind 127.0.0.1
fi
if [ "$trial_root" = yes ] && install_setting_missing SocketAllow; then
  set_install_setting SocketAllow 127.0.0.0/8
fi
# The engine's sa password: a new installation gets a random one, stored only in protected form.
if install_setting_missing EngineAdminPassword; then
  password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
  set_install_setting EngineAdminPassword \
    "$(printf '%s\n' "$password" | "$build_dir/tools/protect_secret/protect-secret")"
  unset password
fi
mkdir -p "$program_dir"
# Whatever the umask: the server does not start from a program folder that others may write.
chmod go-w "$program_dir"
install -m 0755 "$build_dir/app/vevuvevod" "$program_dir/vevuvevod"
install -m 0644 "$build_dir/ship/quillanpersonmsde.rar" "$build_dir/ship/Orsel_Person.dbk" \
  "$program_dir/"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: the console runs without a window; its log goes to standard error."
fi
echo "Program folder: $program_dir   System root: $VEVUVEVOD_ROOT"
# A program folder whose database was never set up (no initstat in quillan.ini) sets it up first:
# the engine from the engine archive, the database from the seed backup.
if ! grep -qi '^initstat=.' "$program_dir/quillan.ini" 2>/dev/null; then
  "$program_dir/vevuvevod" --setup
fi
exec "$program_dir/vevuvevod"
