# The self-update with the real program, curl and a stand-in service, under a
# virtual X server on a private session bus with a real keyring.
set -euo pipefail
[ -x build/skryer ] || { echo "build the release tree first"; exit 1; }
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home" \
  dbus-run-session -- bash -c '
    set -euo pipefail
    echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    timeout 1200 xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "
      openbox >/dev/null 2>&1 &
      bash tests/desktop/update_test.sh"
  '
