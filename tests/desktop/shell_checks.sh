# Runs inside a virtual X server (see scripts/test.d/70-desktop.sh):
#   bash tests/desktop/shell_checks.sh DRIVER WORK_DIR PROGRAM
# Starts openbox, picom and a plain window underneath the overlay, then the
# shell driver with test pages, then the real program, and checks what a user
# would see and do.
set -euo pipefail
bin=$1
work=$2
program=$3
logs=$work/logs
mkdir -p "$logs"

fail() { echo "FAIL: $*"; echo "--- log"; cat "$logs"/*.log 2>/dev/null || true; echo "--- output"; cat "$work/shell.out" 2>/dev/null || true; exit 1; }
# wait_for SECONDS COMMAND...: polls every 0.1 s until COMMAND succeeds.
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"
logged() { grep -qF -- "$1" "$logs"/*.log; }
pixel() { convert "$work/screen.png" -format "%[pixel:p{$1,$2}]" info:; }

openbox >"$work/openbox.out" 2>&1 &
wait_for 60 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
picom --backend xrender --no-fading-openclose >"$work/picom.out" 2>&1 &
xev -geometry 400x300+500+300 -name underneath >"$work/xev.out" 2>&1 &
wait_for 60 window_search --name '^underneath$' || fail "the window underneath did not appear"
under=$(window_search --name '^underneath$' | head -1)

HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp \
  "$bin" --pages "$work/pages" --logs "$logs" >"$work/shell.out" 2>&1 &
shell_pid=$!
mkdir -p "$work/run" && chmod 700 "$work/run"

# The overlay page loads from the program's server and gets the settings push.
wait_for 40 logged "page test: setPreview" || fail "the overlay page got no settings push"
logged "page test: loaded 1920x1080" || fail "the overlay page is not 1920x1080"
logged "page test: setLang en" || fail "no language push"
logged 'page test: applyLayout {"side":"left","scale":1,"top":185,' || fail "no layout push"
logged "page test: setEditMode false" || fail "no edit-mode push"
logged 'page test: setDota {"missing":false}' || fail "no connection push"
echo "ok: the overlay page loaded and received the settings push"

overlay=""
for w in $(window_search --name '^Skryer$'); do
  geo=$(xdotool getwindowgeometry "$w")
  if echo "$geo" | grep -q "Position: 0,0" && echo "$geo" | grep -q "Geometry: 1920x1080"; then overlay=$w; fi
done
[ -n "$overlay" ] || fail "no 1920x1080 overlay window at 0,0"
echo "ok: the overlay window covers the monitor"

# The settings window: placed from the page's resize, shown and focused.
wait_for 60 logged "test: resize " || fail "the settings page sent no resize"
read -r w h < <(grep -o 'test: resize [0-9.]* [0-9.]*' "$logs"/*.log | head -1 | awk '{print $3, $4}')
wait_for 60 window_search --onlyvisible --name '^Skryer — настройки$' || fail "the settings window is not shown"
settings=$(window_search --onlyvisible --name '^Skryer — настройки$' | head -1)
want_pos="Position: $((1920 - w + 16)),$((1080 - h + 36))"
wait_for 90 sh -c "xdotool getwindowgeometry $settings | grep -q '$want_pos'" ||
  fail "settings window at $(xdotool getwindowgeometry "$settings" | grep Position), want $want_pos"
xdotool getwindowgeometry "$settings" | grep -q "Geometry: ${w}x${h}" || fail "settings window is not ${w}x${h}"
wait_for 90 sh -c "[ \"\$(xdotool getactivewindow)\" = $settings ]" || fail "the settings window did not take the focus"
echo "ok: the settings window is at $want_pos, ${w}x${h}, and has the focus"

# Transparency (with the compositor) and click-through: the window underneath
# shows through the overlay and gets the click.
# On a busy machine the page and the compositor draw late: shots are taken
# until both show, then the last one is checked.
shot_shows() {
  import -window root "$work/screen.png"
  mark=$(pixel 700 450)
  through=$(pixel 880 550)
  case "$mark" in *"200,30,30"*) ;; *) return 1;; esac
  case "$through" in white|*"255,255,255"*) ;; *) return 1;; esac
}
end=$((SECONDS + 90))
until shot_shows || [ $SECONDS -ge $end ]; do sleep 0.5; done
[ -z "${SKRYER_DESKTOP_SHOTS:-}" ] || cp "$work/screen.png" "$SKRYER_DESKTOP_SHOTS/desktop-shell.png"
case "$mark" in *"200,30,30"*) ;; *) fail "the overlay page's mark is $mark, not red";; esac
case "$through" in white|*"255,255,255"*) ;; *) fail "the window underneath does not show through the overlay ($through)";; esac
echo "ok: the overlay is transparent where its page draws nothing"
xdotool mousemove 850 500 click 1
wait_for 90 grep -q ButtonPress "$work/xev.out" || fail "a click on the overlay did not reach the window underneath"
echo "ok: a click on the overlay reaches the window underneath"
# The poller tells the overlay page where the cursor is, in its own pixels.
xdotool mousemove 700 450
wait_for 90 logged "page test: onCursor 700 450" || fail "the overlay page was not told the cursor at 700,450"
echo "ok: the overlay page is told the cursor position"

# Another program takes the focus: the settings window closes by itself.
xdotool windowactivate "$under"
wait_for 90 sh -c "! xdotool search --name '^Skryer — настройки$'" || fail "the settings window stayed open"
wait_for 90 logged "page test: setPreview false" || fail "no preview-off push after the close"
echo "ok: the settings window closes when another window is activated"

kill -0 "$shell_pid" || fail "the shell ended"
kill "$shell_pid"
wait "$shell_pid" 2>/dev/null || true
grep -qiE "critical|segmentation|assert" "$work/shell.out" && { cat "$work/shell.out"; fail "the shell reported a fault"; }

# At scale 2 the same places and sizes, in physical pixels.
logs2=$work/logs2
mkdir -p "$logs2"
GDK_SCALE=2 HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run \
  TMPDIR=$work/tmp "$bin" --pages "$work/pages" --logs "$logs2" >"$work/shell2.out" 2>&1 &
shell_pid=$!
logged2() { grep -qE -- "$1" "$logs2"/*.log; }
wait_for 40 logged2 "test: resize .* 2$" || fail "no resize at scale 2"
grep -qF "page test: loaded 960x540" "$logs2"/*.log || fail "the overlay page is not 960x540 CSS pixels at scale 2"
read -r w h < <(grep -o 'test: resize [0-9.]* [0-9.]*' "$logs2"/*.log | head -1 | awk '{print $3, $4}')
want="Position: $((1920 - 2 * w + 32)),$((1080 - 2 * h + 72))"
wait_for 60 sh -c "xdotool search --onlyvisible --name '^Skryer — настройки\$' | head -1 | xargs -r xdotool getwindowgeometry | grep -q '$want'" ||
  fail "at scale 2 the settings window is not at $want"
xdotool getwindowgeometry "$(window_search --onlyvisible --name '^Skryer — настройки$' | head -1)" |
  grep -q "Geometry: $((2 * w))x$((2 * h))" || fail "at scale 2 the settings window is not $((2 * w))x$((2 * h))"
# (The cursor may already rest where the first run left it: move it twice.)
xdotool mousemove 601 400
wait_for 90 logged2 "page test: onCursor 301 200" || fail "at scale 2 the cursor at physical 601,400 is not 301,200 in the page"
xdotool mousemove 700 450
wait_for 90 logged2 "page test: onCursor 350 225" || fail "at scale 2 the cursor at physical 700,450 is not 350,225 in the page"
kill "$shell_pid"
wait "$shell_pid" 2>/dev/null || true
echo "ok: at scale 2 the cursor reaches the page in CSS pixels"
echo "ok: at scale 2 the overlay page is 960x540 CSS pixels and the settings window is at $want"

# The real program on a fresh HOME: its overlay over the monitor, passing
# clicks, and a second start that opens the settings window of the first.
real=$work/real
mkdir -p "$real/run" "$real/tmp" && chmod 700 "$real/run"
: >"$work/xev.out"
HOME=$real XDG_CONFIG_HOME=$real/config XDG_DATA_HOME=$real/data XDG_RUNTIME_DIR=$real/run TMPDIR=$real/tmp \
  SKRYER_NO_DEV=1 LANG=C.UTF-8 "$program" --autostart >"$work/real.out" 2>&1 &
real_pid=$!
real_log() { grep -qE -- "$1" "$real"/data/local.skryer/logs/*.log; }
wait_for 60 real_log "start: version 0\.2\.22, Linux [^,]+, screen 1920x1080, scale 1, language en" ||
  { cat "$work/real.out"; fail "the program wrote no start line with the screen"; }
found=""
wait_for 60 sh -c 'for w in $(xdotool search --name "^Skryer\$"); do xdotool getwindowgeometry $w | grep -q "Geometry: 1920x1080" && exit 0; done; exit 1' &&
  found=yes
[ -n "$found" ] || fail "the program shows no overlay window over the monitor"
window_search --name '^Skryer — настройки$' >/dev/null 2>&1 && fail "a settings window opened despite --autostart"
xdotool mousemove 860 520 click 1
wait_for 90 grep -q ButtonPress "$work/xev.out" || fail "a click on the program's overlay did not reach the window underneath"
HOME=$real XDG_CONFIG_HOME=$real/config XDG_DATA_HOME=$real/data XDG_RUNTIME_DIR=$real/run TMPDIR=$real/tmp \
  timeout 60 "$program" --updated-from 1.2.3 || fail "the second start failed"
real_fail() {
  for w in $(window_search --name Skryer); do echo "$w $(xdotool getwindowname $w) $(xdotool getwindowgeometry $w | tr '\n' ' ')"; done
  cat "$real"/data/local.skryer/logs/*.log; cat "$work/real.out"; fail "$1"
}
# The settings page asks for its size through a page command; the poller hands
# it to the main thread, which places and shows the window: its transparent
# margins reach 16 px beyond the right edge and 36 px below the bottom.
wait_for 60 window_search --name "^Skryer — настройки\$" || real_fail "a second start did not open the settings window"
wait_for 60 window_search --onlyvisible --name "^Skryer — настройки\$" || real_fail "the program's settings window was not shown"
settings=$(window_search --onlyvisible --name "^Skryer — настройки\$" | head -1)
corner() {
  eval "$(xdotool getwindowgeometry --shell "$settings")"
  [ $((X + WIDTH)) -eq 1936 ] && [ $((Y + HEIGHT)) -eq 1116 ] && [ "$WIDTH" -gt 100 ] && [ "$HEIGHT" -gt 100 ]
}
wait_for 90 corner || real_fail "the program's settings window is at $(xdotool getwindowgeometry "$settings" | tr '\n' ' '), want its corner at 1936,1116"
wait_for 90 sh -c "[ \"\$(xdotool getactivewindow)\" = $settings ]" || real_fail "the program's settings window did not take the focus"
eval "$(xdotool getwindowgeometry --shell "$settings")"
echo "ok: the program's settings window is shown at $X,$Y, ${WIDTH}x$HEIGHT, and has the focus"
import -window root "$work/real.png"
[ -z "${SKRYER_DESKTOP_SHOTS:-}" ] || cp "$work/real.png" "$SKRYER_DESKTOP_SHOTS/desktop-real.png"
xdotool windowactivate "$under"
wait_for 90 sh -c "! xdotool search --name '^Skryer — настройки\$'" || real_fail "the program's settings window stayed open"
echo "ok: the program's settings window closes when another window is activated"
kill -0 "$real_pid" || fail "the program ended"
kill "$real_pid"
wait "$real_pid" 2>/dev/null || true
echo "ok: the program's overlay covers the monitor and passes clicks; a second start opens its settings window"
echo "ok: desktop shell checks passed"
