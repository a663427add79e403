# The real program sets up and removes the game connection on Steam trees
# under fresh HOMEs, and its "link" command does so with a message box.
# In a PID namespace where we may (root), so that no other program named
# steam or dota2 on this machine counts; in a mount namespace there, the
# test overlay page and a copy of the settings page that logs the states it
# gets stand in for the developer folder's, to read the pushes.
set -euo pipefail
program=build/skryer
[ -x "$program" ] || { echo "missing $program (build first)"; exit 1; }
for tool in xvfb-run openbox xdotool xprop import curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
done
if unshare --pid --fork --mount-proc true 2>/dev/null; then
  exec unshare --pid --fork --mount-proc bash -c '
    set -euo pipefail
    pages=$(mktemp -d)
    cp tests/desktop/pages/overlay.html "$pages"/
    python3 tests/desktop/tap_settings_page.py web/settings.html "$pages/settings.html"
    mount --bind "$pages" "$(pwd)/web"
    bash tests/desktop/game_connection_test.sh "$1" yes
  ' bash "$program"
fi
echo "note: no PID namespace here: processes named steam or dota2 elsewhere on this machine would disturb the checks"
bash tests/desktop/game_connection_test.sh "$program" no
