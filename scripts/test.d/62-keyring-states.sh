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
# With the locked keyring, in a mount namespace where we may (root), the test
# overlay page stands in for the developer folder's, so the test reads the
# pushes the overlay gets while the keyring's prompt is open. The other states
# keep the real page.
mounts=
unshare --mount true 2>/dev/null && mounts=yes
for state in locked no-default unlocked; do
  home=$(mktemp -d)
  pages=$(mktemp -d)
  cp tests/desktop/pages/overlay.html web/settings.html "$pages"/
  # The display first: the bus hands it on to the prompter it starts.
  if [ -n "$mounts" ] && [ "$state" = locked ]; then
    HOME="$home" XDG_DATA_HOME="$home/data" timeout 900 unshare --mount bash -c '
      set -euo pipefail
      mount --bind "$1" "$(pwd)/web"
      SKRYER_TEST_OVERLAY=1 xvfb-run -a -s "-screen 0 1280x800x24" \
        dbus-run-session -- bash tests/desktop/keyring_states_test.sh "$2"
    ' bash "$pages" "$state" || { rm -rf "$home" "$pages"; exit 1; }
  else
    HOME="$home" XDG_DATA_HOME="$home/data" timeout 900 xvfb-run -a -s "-screen 0 1280x800x24" \
      dbus-run-session -- bash tests/desktop/keyring_states_test.sh "$state" || { rm -rf "$home" "$pages"; exit 1; }
  fi
  rm -rf "$home" "$pages"
done
