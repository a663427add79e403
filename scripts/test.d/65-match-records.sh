# The real program records matches and uploads them through the real curl to
# the stand-in service, on a private session bus with a real keyring.
set -euo pipefail
[ -x build/skryer ] || { echo "build the release tree first"; exit 1; }
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
wrap=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then wrap=(xvfb-run -a); fi
HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home" \
  dbus-run-session -- bash -c '
    set -euo pipefail
    # An empty password: the line feed alone (with no bytes at all the daemon asks a prompter).
    echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    "$@" bash tests/desktop/match_records_test.sh
  ' bash "${wrap[@]}"
