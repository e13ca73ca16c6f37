# Sourced by run.sh: the places that it uses, and the programs that the installation needs besides
# the server.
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
# The protection of the sa password. The engine's setup program and the seed database ship with
# the server (build/ship), which building vevuvevod makes.
serving_tools=(protect-secret)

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
  # Whatever the umask: the server does not start with settings that others may write.
  chmod 0640 "$install_ini"
}
