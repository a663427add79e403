# Runs inside a virtual X server (see scripts/test.d/70-desktop.sh):
#   bash tests/desktop/fullscreen_checks.sh PROGRAM GAME WORK_DIR WM [PICOM_FLAG]
# The real program under a window manager (openbox or xfwm4) and picom, with
# the stand-in game made full-screen the way the game does it (an EWMH
# _NET_WM_STATE client message): the overlay stays stacked above the game and
# its panel stays on the screen before and after the game goes full-screen,
# after the game is activated again, and after another program was in front;
# edit mode hands the keyboard back to the game; the settings window offers
# no minimise, maximise or full-screen and keeps its place when it grows.
set -euo pipefail
program=$1
game=$2
work=$3
wm=$4
picom_flag=${5:-}
run=$wm${picom_flag:+-unredir}
home=$work/home-fs-$run
logs=$home/data/local.skryer/logs
shots=${SKRYER_DESKTOP_SHOTS:-}
mkdir -p "$home/run" "$home/tmp" "$home/data/local.skryer" && chmod 700 "$home/run"
token=$(grep -o 'kGsiToken = "[^"]*"' src/http/routes.h | cut -d'"' -f2)
base=http://127.0.0.1:3939
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

fail() {
  echo "FAIL ($run): $*"
  echo "--- stacking, top first"; xwininfo -root -children 2>/dev/null | sed -n '/children:/,$p' | head -30 || true
  echo "--- log"; cat "$logs"/*.log 2>/dev/null || true
  echo "--- program"; cat "$work/program-fs-$run.out" 2>/dev/null || true
  echo "--- window manager"; cat "$work/wm-fs-$run.out" 2>/dev/null || true
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"
logged() { grep -qF -- "$1" "$logs"/*.log 2>/dev/null; }
post_packet() {
  curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' --data-binary @- "$base/gsi" <<JSON
{"auth": {"token": "$token"}, "provider": {"name": "Dota 2", "appid": 570},
 "map": {"matchid": "7900009002", "clock_time": 300, "game_time": 390, "game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"},
 "player": {"steamid": "76561198000000001", "team_name": "radiant", "player_slot": 0},
 "hero": {"name": "npc_dota_hero_rubick"}}
JSON
}
# A press on the panel's status line reaches the game once edit mode is off
# (in edit mode the panel takes it, and a press on the panel keeps edit mode);
# the pointer then leaves the panel, which fades while it is near.
click_reaches_game() {
  : >"$work/game-fs-$run.out"
  xdotool mousemove 300 102 click 1 mousemove 900 700
  sleep 0.3
  grep -q '^press 300 102' "$work/game-fs-$run.out"
}
active() { xdotool getactivewindow 2>/dev/null; }
# The child of the root window that holds a window (its frame).
top_level() {
  local w=$1 parent
  while :; do
    parent=$(xwininfo -id "$w" -tree | awk '/Parent window id:/ {print $4}')
    [ -n "$parent" ] || return 1
    [ $((parent)) -eq $((root_id)) ] && { echo $((w)); return 0; }
    w=$parent
  done
}
# Whether the overlay stands above the game's frame in the root's stacking
# order (xwininfo lists the root's children top first).
overlay_above_game() {
  local frame order
  frame=$(top_level "$game_win") || return 1
  order=$(xwininfo -root -children | awk '/^ +0x/ {print $1}' | while read -r w; do echo $((w)); done)
  local o g
  o=$(echo "$order" | grep -nx "$overlay" | cut -d: -f1)
  g=$(echo "$order" | grep -nx "$frame" | cut -d: -f1)
  [ -n "$o" ] && [ -n "$g" ] && [ "$o" -lt "$g" ]
}
fullscreen() { xprop -id "$game_win" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN; }
# The panel on the screen: in its box the screen is not the game's flat grey
# (the game paints 32,32,32 below its top rows).
panel_shown() {
  import -window root "$work/fs.png"
  convert "$work/fs.png" -crop 360x420+0+170 +repage -fill black +opaque 'rgb(32,32,32)' \
    -fill white -opaque 'rgb(32,32,32)' -negate -format '%[fx:int(mean*w*h+0.5)]' info: >"$work/fs.count"
  [ "$(cat "$work/fs.count")" -ge 400 ]
}
shot() { [ -z "$shots" ] || cp "$work/fs.png" "$shots/fullscreen-$run-$1.png"; }
check_over_game() {  # STEP: the overlay above the game, its panel on the screen
  wait_for 60 overlay_above_game || fail "$1: the overlay is not stacked above the game"
  wait_for 30 panel_shown || { cp "$work/fs.png" "$work/fs-$run-$1.png"; fail "$1: the panel is not on the screen ($(cat "$work/fs.count") px)"; }
  shot "$1"
  echo "ok ($run): $1: the overlay is stacked above the game and its panel shows ($(cat "$work/fs.count") px)"
}

case $wm in
  openbox) openbox >"$work/wm-fs-$run.out" 2>&1 & ;;
  xfwm4) xfwm4 --compositor=off >"$work/wm-fs-$run.out" 2>&1 & ;;
  *) fail "unknown window manager $wm" ;;
esac
pids+=($!)
wait_for 90 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "$wm did not start"
root_id=$(xwininfo -root | awk '/Window id:/ {print $4}')
picom --backend xrender --no-fading-openclose $picom_flag >"$work/picom-fs-$run.out" 2>&1 &
pids+=($!)

HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp \
  SKRYER_NO_DEV=1 LANG=C.UTF-8 "$program" --autostart >"$work/program-fs-$run.out" 2>&1 &
program_pid=$!
pids+=("$program_pid")
wait_for 30 logged "start: version" || fail "the program did not start"
# The overlay: the window titled Skryer that covers the screen (the search
# ignores case, and GTK's hidden leader window is called skryer).
find_overlay() {
  for w in $(window_search --name '^Skryer$'); do
    xdotool getwindowgeometry "$w" | grep -q 'Geometry: 1920x1080' && { echo $((w)); return 0; }
  done
  return 1
}
wait_for 90 find_overlay || fail "no overlay window over the screen"
overlay=$(find_overlay)
# Never in the window manager's hands: no frame, no taskbar entry, no focus.
xprop -root _NET_CLIENT_LIST | grep -qi "$(printf '0x%x' "$overlay")" && fail "the window manager manages the overlay"

"$game" >>"$work/game-fs-$run.out" 2>&1 &
pids+=($!)
# A window manager may keep a new window from the focus (xfwm4 now and then
# leaves it unfocused), so once the game's window is there it is asked to the
# front as a pager or a click would.
game_front() {
  local w
  [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = dota2 ] && return 0
  w=$(window_search --onlyvisible --name '^dota2$' 2>/dev/null | head -1)
  [ -n "$w" ] && xdotool windowactivate "$w" 2>/dev/null
  return 1
}
wait_for 60 game_front || fail "the stand-in game did not come to the front"
game_win=$(($(active)))
[ "$(post_packet)" = 200 ] || fail "the packet was refused"
check_over_game "windowed"
plain=$(cat "$work/fs.count")

# The game goes full-screen as it does itself, then is activated again.
wmctrl -i -r "$game_win" -b add,fullscreen
wait_for 60 fullscreen || fail "the game did not become full-screen"
check_over_game "full-screen"
xdotool windowactivate "$game_win"
wait_for 60 sh -c "[ \$((\$(xdotool getactivewindow))) -eq $game_win ]" || fail "the game was not activated again"
check_over_game "re-activated"

# Another program in front, then the game back.
xev -geometry 400x300+700+300 -name other >"$work/xev-fs-$run.out" 2>&1 &
pids+=($!)
wait_for 60 window_search --name '^other$' || fail "no other window"
other=$(($(window_search --name '^other$' | head -1)))
xdotool windowactivate "$other"
wait_for 60 sh -c "[ \$((\$(xdotool getactivewindow))) -eq $other ]" || fail "the other program did not come to the front"
xdotool windowactivate "$game_win"
wait_for 60 sh -c "[ \$((\$(xdotool getactivewindow))) -eq $game_win ]" || fail "the game did not come back"
fullscreen || fail "the game is no longer full-screen"
check_over_game "game-back"
kill -0 "$program_pid" || fail "the program ended"
[ -n "$picom_flag" ] && { echo "ok ($run): with picom $picom_flag the overlay shows over the full-screen game"; exit 0; }

# Edit mode from the game's hotkey: the panel shows its edit card; Escape,
# pressed while the game has the keyboard, ends it; the game keeps the
# keyboard all along and gets the clicks again.
is_active() { [ $(($(active))) -eq "$1" ]; }
edit_shown() { panel_shown; [ "$(cat "$work/fs.count")" -gt $((plain + 3000)) ]; }
xdotool key ctrl+shift+F9
wait_for 60 edit_shown || fail "the edit-mode hotkey did not show the edit card ($(cat "$work/fs.count") px, $plain before)"
shot "edit-hotkey"
is_active "$game_win" || fail "edit mode took the keyboard from the game"
click_reaches_game && fail "edit mode is on, yet a press on the panel reached the game"
xdotool key Escape
wait_for 60 click_reaches_game || fail "after Escape a press on the panel does not reach the game"
is_active "$game_win" || fail "after edit mode the game has no keyboard"
echo "ok ($run): edit mode from the hotkey ends on Escape; the game kept the keyboard and gets the clicks"

# Edit mode from the settings window's switch: the settings window has the
# keyboard and stands over the overlay; Escape ends edit mode there too, and
# the keyboard goes back to the game.
HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp \
  timeout 10 "$program" || fail "the second start failed"
title='^Skryer — настройки$'
wait_for 90 window_search --onlyvisible --name "$title" || fail "no settings window"
settings=$(($(window_search --onlyvisible --name "$title" | head -1)))
wait_for 60 is_active "$settings" || fail "the settings window has no keyboard"
curl -s -o /dev/null -H 'Content-Type: application/json' -d '{"cmd":"edit","on":true}' "$base/settings"
wait_for 60 edit_shown || fail "the settings switch did not show the edit card"
shot "edit-settings"
wait_for 60 is_active "$settings" || fail "in edit mode the settings window has no keyboard"
settings_over_overlay() {
  local frame order o s
  frame=$(top_level "$settings") || return 1
  order=$(xwininfo -root -children | awk '/^ +0x/ {print $1}' | while read -r w; do echo $((w)); done)
  o=$(echo "$order" | grep -nx "$overlay" | cut -d: -f1)
  s=$(echo "$order" | grep -nx "$frame" | cut -d: -f1)
  [ -n "$o" ] && [ -n "$s" ] && [ "$s" -lt "$o" ]
}
wait_for 60 settings_over_overlay || fail "the settings window is not stacked above the overlay (settings $settings, frame $(top_level "$settings"), overlay $overlay)"
xdotool key Escape
wait_for 60 is_active "$game_win" || fail "after Escape the keyboard did not go back to the game (active: $(xdotool getactivewindow getwindowname))"
wait_for 60 click_reaches_game || fail "after Escape a press on the panel does not reach the game"
check_over_game "after-edit"
echo "ok ($run): edit mode from the settings window ends on Escape; the keyboard went back to the game"

# The settings window: no minimise, maximise or full-screen on offer; a card
# taller than the screen keeps the bottom where the fitting puts it.
HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp \
  timeout 10 "$program" || fail "the second start failed"
wait_for 90 window_search --onlyvisible --name "$title" || fail "no settings window"
settings=$(($(window_search --onlyvisible --name "$title" | head -1)))
wait_for 60 sh -c "xprop -id $settings _NET_WM_ALLOWED_ACTIONS | grep -q _NET_WM_ACTION_CLOSE" || fail "no allowed actions"
actions=$(xprop -id "$settings" _NET_WM_ALLOWED_ACTIONS)
# (xfwm4 lists full-screen for it all the same.)
refused='MINIMIZE|MAXIMIZE|FULLSCREEN'
[ "$wm" = xfwm4 ] && refused='MINIMIZE|MAXIMIZE'
echo "$actions" | grep -qE "$refused" && fail "the settings window offers: $actions ($(xprop -id "$settings" _MOTIF_WM_HINTS _NET_WM_WINDOW_TYPE))"
echo "ok ($run): the settings window offers ${actions#*= }"
curl -s -o /dev/null -H 'Content-Type: application/json' -d '{"cmd":"resize","w":388,"h":1300,"dpr":1}' "$base/settings"
# (Window managers keep a window's top on the screen: the window is cut at
# the top instead of standing 16 px above it, and its bottom stays.)
placed() {
  eval "$(xdotool getwindowgeometry --shell "$settings")"
  [ "$Y" -eq 0 ] && [ "$HEIGHT" -eq 1116 ] && [ $((X + WIDTH)) -eq 1936 ]
}
wait_for 60 placed || fail "the grown settings window is at $(xdotool getwindowgeometry "$settings" | tr '\n' ' '), want y 0, 1116 tall"
sleep 0.5
import -window root "$work/fs.png"
shot "settings-grown"
echo "ok ($run): the grown settings window stands at y 0, 1116 px tall, its bottom 36 px below the screen"
kill -0 "$program_pid" || fail "the program ended"
echo "ok ($run): full-screen checks passed"
