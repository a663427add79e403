# Runs one desktop test script on a private session bus with an unlocked real
# keyring, in a throw-away HOME, under xvfb-run when there is no display.
# Usage: bash tests/desktop/keyring_session.sh tests/desktop/NAME_test.sh
set -euo pipefail
script=$1
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
wrap=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then wrap=(xvfb-run -a); fi
HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home" \
  dbus-run-session -- bash -c '
    set -euo pipefail
    # An empty password: the line feed alone (with no bytes at all the daemon asks a prompter).
    echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    script=$1
    shift
    "$@" bash "$script"
  ' bash "$script" "${wrap[@]}"
