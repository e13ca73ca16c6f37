# Sourced by run.sh and make-serving-state.sh: the places that both use, and the programs that
# the serving state needs besides the server.
#   VEVUVEVOD_ROOT  system root for /etc and /var places (default: ./run-root, so that a trial run
#                   touches nothing outside the checkout; an installation uses /)
#   PROGRAM_DIR     program folder (default: $VEVUVEVOD_ROOT/opt/vevuvevod)
#   BUILD_DIR       build folder (default: ./build)
build_dir=${BUILD_DIR:-build}
trial_root=no
if [ -z "${VEVUVEVOD_ROOT:-}" ]; then
  trial_root=yes
  VEVUVEVOD_ROOT=$PWD/run-root
fi
export VEVUVEVOD_ROOT
program_dir=${PROGRAM_DIR:-$VEVUVEVOD_ROOT/opt/vevuvevod}
install_ini=$VEVUVEVOD_ROOT/etc/vevuvevod/install.ini
# The engine's setup program, the database seeding and the protection of the sa password.
serving_tools=(setup seed-database protect-secret)

# Whether install.ini lacks a value for the key (keys are read without regard to case).
install_setting_missing() {
  ! grep -qi "^$1=." "$install_ini" 2>/dev/null
}

# Sets key=value in install.ini, in place of any line of that key; the file and its one section
# [Install] are made first when needed.
set_install_setting() {
  mkdir -p "$(dirname "$install_ini")"
  [ -s "$install_ini" ] || echo '[Install]' > "$install_ini"
  sed -i "/^$1=/Id" "$install_ini"
  echo "$1=$2" >> "$install_ini"
}
