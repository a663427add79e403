# The real program's tray menu and global hotkeys under a virtual X server
# with openbox, on a private session bus with an unlocked keyring.
set -euo pipefail
[ -x build/skryer ] || { echo "build the release tree first"; exit 1; }
for tool in xvfb-run openbox picom xdotool xev xprop gdbus dbus-run-session gnome-keyring-daemon python3 ss curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
done
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home" \
  timeout 1200 dbus-run-session -- bash -c '
    set -euo pipefail
    # An empty password: the line feed alone (with no bytes at all the daemon asks a prompter).
    echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    xvfb-run -a -s "-screen 0 1920x1080x24" bash tests/desktop/tray_hotkeys_test.sh
  '
