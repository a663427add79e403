# The credential store against a real Secret Service: gnome-keyring on a
# private session bus, then the same store with no session bus at all.
set -euo pipefail
bin=build/tests/skryer_integration_tests
[ -x "$bin" ] || { echo "build the release tree first"; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

echo "keyring available"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" SKRYER_KEYRING_TEST=available \
  dbus-run-session -- bash -c '
    set -euo pipefail
    # An empty password: the line feed alone (with no bytes at all the daemon asks a prompter).
    echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    "$0" --gtest_filter="SecretServiceStore.*"
  ' "$bin"

echo "keyring locked"
rm -rf "$home/data"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" SKRYER_KEYRING_TEST=locked \
  dbus-run-session -- bash -c '
    set -euo pipefail
    echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    "$0" --gtest_filter="SecretServiceStore.*"
  ' "$bin"

echo "keyring unavailable"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_RUNTIME_DIR="$home" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-such-bus" SKRYER_KEYRING_TEST=unavailable \
  "$bin" --gtest_filter="SecretServiceStore.*"
