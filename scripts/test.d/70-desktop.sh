# The real desktop shell under a virtual X server: openbox for focus and the
# active window, picom for transparency, xdotool and screenshots to look.
set -euo pipefail
# SKRYER_DESKTOP_BUILD=build-asan runs the same checks on the sanitizer build
# (with ASAN_OPTIONS=detect_leaks=0: GTK and WebKit keep their caches to the end).
tree=${SKRYER_DESKTOP_BUILD:-build}
bin=$tree/tests/desktop/skryer_desktop_shell
checks=$tree/tests/desktop/skryer_desktop_checks
program=$tree/skryer
for f in "$bin" "$checks" "$program"; do [ -x "$f" ] || { echo "missing $f (build first)"; exit 1; }; done
for tool in xvfb-run openbox picom xdotool xev xprop import convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp tests/desktop/pages/overlay.html web/settings.html "$work"/ 2>/dev/null || true
mkdir -p "$work/pages" && mv "$work/overlay.html" "$work/settings.html" "$work/pages/"

# Without a display the start fails with a clear message.
set +e
# No settings file yet: the desktop's language (Russian here) speaks.
env -u DISPLAY -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=ru_RU.UTF-8 HOME="$work/nd" XDG_CONFIG_HOME="$work/nd/config" XDG_DATA_HOME="$work/nd/data" \
  XDG_RUNTIME_DIR="$work/nd" "$program" >"$work/nodisplay.out" 2>&1
code=$?
set -e
grep -q "не удалось запустить оверлей: нет дисплея X11" "$work/nodisplay.out" && [ $code -eq 1 ] ||
  { cat "$work/nodisplay.out"; echo "FAIL: no clear failure without a display (exit $code)"; exit 1; }
echo "ok: without a display the start fails (exit $code) with: $(head -1 "$work/nodisplay.out")"

timeout 900 xvfb-run -a -s "-screen 0 1920x1080x24" bash tests/desktop/shell_checks.sh "$bin" "$work" "$program"
# The settings window: the state the page gets, the real program's window, screenshots.
timeout 900 xvfb-run -a -s "-screen 0 1920x1080x24" bash tests/desktop/settings_checks.sh "$bin" "$work" "$program" test-artifacts
# Pictures that fail to load show their alternative text in WebKitGTK too.
timeout 900 xvfb-run -a -s "-screen 0 1920x1080x24" bash tests/desktop/overlay_pictures_checks.sh "$bin" "$work"

# The desktop layer itself: main-thread queue, key grabs, script order, window
# manager close, monitors, message box.
# The checks need the window manager's focus: openbox must be up before they
# start (a second start if the first never took the screen).
timeout 600 xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
  for try in 1 2; do
    openbox >"$2/openbox-checks.out" 2>&1 &
    for _ in $(seq 600); do wm_up && break; sleep 0.1; done
    wm_up && break
    echo "openbox has not taken display $DISPLAY after 60 s (start $try): $(cat "$2/openbox-checks.out")"
  done
  wm_up || { echo "FAIL: no window manager for the desktop layer checks"; exit 1; }
  "$1" --gtest_brief=1
' bash "$(realpath "$checks")" "$work"

# The top strip and the hero recognition with a stand-in game in front: at two
# screen sizes, with edit mode and the overlay's own recognition at the first,
# and on a 16-bit root.
game=$tree/tests/desktop/game/dota2
[ -x "$game" ] || { echo "missing $game (build first)"; exit 1; }
for run in "1920x1080x24 full" "1366x768x24 small" "1920x1080x16 depth16"; do
  read -r screen mode <<<"$run"
  timeout 900 xvfb-run -a -s "-screen 0 $screen" bash tests/desktop/top_strip_checks.sh "$program" "$game" "$work" "$mode"
done

# The overlay over a full-screen game, under two window managers with picom,
# and with picom's unredirection of full-screen windows.
for tool in xfwm4 wmctrl xwininfo; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
done
for run in "openbox" "openbox --unredir-if-possible" "xfwm4" "xfwm4 --unredir-if-possible"; do
  timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24" bash tests/desktop/fullscreen_checks.sh "$program" "$game" "$work" $run
done

# The overlay over a full-screen game without a compositor, with one, and with
# one that starts and stops while the program runs: picom under openbox, and
# xfwm4's own compositor switched through its settings on a session bus.
shape_boxes=$tree/tests/desktop/skryer_shape_boxes
[ -x "$shape_boxes" ] || { echo "missing $shape_boxes (build first)"; exit 1; }
for tool in compare xfconf-query dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
done
timeout 600 xvfb-run -a -s "-screen 0 1920x1080x24" \
  bash tests/desktop/compositor_checks.sh "$program" "$game" "$shape_boxes" "$work" openbox
timeout 600 xvfb-run -a -s "-screen 0 1920x1080x24" \
  dbus-run-session -- bash tests/desktop/compositor_checks.sh "$program" "$game" "$shape_boxes" "$work" xfwm4

# What is in front, under two window managers with picom: the settings window
# after the program's message boxes and over the full-screen game (from the
# tray, on a session bus of the checks' own, and from a second start), and the
# game under a reused window id. In PID and mount namespaces where we may
# (root): no other program named dota2 counts, and the test overlay page
# stands in for the developer folder's, to read the pushes.
for tool in dbus-daemon gdbus gnome-keyring-daemon python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
done
if unshare --pid --fork --mount-proc true 2>/dev/null; then
  for wm in openbox xfwm4; do
    timeout 900 unshare --pid --fork --mount-proc bash -c '
      set -euo pipefail
      pages=$(mktemp -d)
      cp tests/desktop/pages/overlay.html web/settings.html "$pages"/
      mount --bind "$pages" "$(pwd)/web"
      xvfb-run -a -s "-screen 0 1920x1080x24" bash tests/desktop/foreground_checks.sh "$@"
    ' bash "$program" "$game" "$work" "$wm"
  done
else
  echo "note: no PID and mount namespaces here: the foreground checks are skipped"
fi
