# The real program with a real gnome-keyring that is locked, that has no
# keyring at all, and that is unlocked: nothing the keyring does holds the
# program, and a change answered 200 is saved before every kind of quit.
# Each state runs on a virtual display (the keyring's prompter shows its
# dialog there, and nobody answers it) with a private session bus and HOME.
set -euo pipefail
[ -x build/skryer ] || { echo "build the release tree first"; exit 1; }
for tool in xvfb-run xdotool gdbus dbus-run-session gnome-keyring-daemon python3 curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
done
# WebKitGTK's GPU compositing has no GPU under Xvfb.
export WEBKIT_DISABLE_COMPOSITING_MODE=${WEBKIT_DISABLE_COMPOSITING_MODE-1}
for state in locked no-default unlocked; do
  home=$(mktemp -d)
  # The display first: the bus hands it on to the prompter it starts.
  HOME="$home" XDG_DATA_HOME="$home/data" timeout 900 xvfb-run -a -s "-screen 0 1280x800x24" \
    dbus-run-session -- bash tests/desktop/keyring_states_test.sh "$state" || { rm -rf "$home"; exit 1; }
  rm -rf "$home"
done
