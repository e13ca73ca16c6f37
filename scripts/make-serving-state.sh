#!/usr/bin/env bash
# Brings the installation that scripts/run.sh lays out to a serving state, until the console's
# setup steps can do it: the engine installed by its setup program in quiet mode, the engine
# started, the database Orsel_Person created from src/resources/seed_schema.sql, and initstat set
# in quillan.ini. Run it before scripts/run.sh; the server then starts normally instead of showing
# the setup panel.
#   VEVUVEVOD_ROOT, PROGRAM_DIR, BUILD_DIR  as for scripts/run.sh (scripts/trial-settings.sh)
#   SA_PASSWORD  the engine's sa password when install.ini names none yet (default: a random one)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/trial-settings.sh
scripts/build.sh "${serving_tools[@]}"

mkdir -p "$program_dir"
if install_setting_missing EngineAdminPassword; then
  # Stored protected under this machine's key; the setup program accepts that form as well.
  protected=$(printf '%s\n' "${SA_PASSWORD:-$(openssl rand -hex 16)}" |
    "$build_dir/tools/protect_secret/protect-secret")
  set_install_setting EngineAdminPassword "$protected"
fi
password=$(sed -n 's/^EngineAdminPassword=//p' "$install_ini" | tail -n 1)

# The setup program reads setup.ini beside itself; it holds the password only while setup runs.
setup_dir=$(mktemp -d)
trap 'rm -rf "$setup_dir"' EXIT
install -m 0755 "$build_dir/tools/setup/setup" "$setup_dir/setup"
(umask 077 && printf '[Setup]\nSAPassword=%s\n' "$password" > "$setup_dir/setup.ini")
if [ -d "$VEVUVEVOD_ROOT/var/lib/vevuvevod/engine/QUILLANPERSON" ]; then
  echo "The engine is installed already."
else
  "$setup_dir/setup" /quiet
fi

"$build_dir/tools/seed_database/seed-database" src/resources/seed_schema.sql

quillan_ini=$program_dir/quillan.ini
if [ ! -f "$quillan_ini" ]; then
  printf '[Link]\ninitstat=init is ok\n' > "$quillan_ini"
elif ! grep -qi '^initstat=.' "$quillan_ini"; then
  sed -i '/^initstat=/Id' "$quillan_ini"
  if grep -qi '^\[Link\]' "$quillan_ini"; then
    sed -i '0,/^\[Link\]/I s//[Link]\ninitstat=init is ok/' "$quillan_ini"
  else
    printf '[Link]\ninitstat=init is ok\n' >> "$quillan_ini"
  fi
fi
echo "Serving state ready: system root $VEVUVEVOD_ROOT, program folder $program_dir"
