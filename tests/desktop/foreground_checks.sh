# Runs inside a virtual X server, with the test overlay page mounted over the
# developer folder's (see scripts/test.d/70-desktop.sh):
#   bash tests/desktop/foreground_checks.sh PROGRAM GAME WORK_DIR WM
# What is in front, as the real program sees it under a window manager
# (openbox or xfwm4) and picom, with the stand-in game:
# - the settings window closes once the game has the focus after one of the
#   program's message boxes: the connect box closed with Return; the box that
#   asks to quit the game closed with Escape; that box again with the focus
#   moved to the game while it is open, then closed by the window manager.
#   The overlay page is then told the settings window is gone, so it leaves
#   the example (the test page notes the program's calls in the log).
# - over the game made full-screen, after the program's last input (the boxes
#   above) has gone by: the settings window opened from the tray's menu (the
#   click's time as a tray host tells it) and by a second start (a launcher's
#   startup id) gets the keyboard, and a click on the game then closes it;
#   while the program's message box is open the overlay stays right under
#   the program's own windows, above the game.
# - the game started again under the id of its killed window (which openbox
#   leaves as the active window) after the program restarted: the overlay's
#   panel shows over the game.
set -euo pipefail
program=$1
game=$2
work=$3
wm=$4
home=$work/home-fg-$wm
logs=$home/data/local.skryer/logs
shots=${SKRYER_DESKTOP_SHOTS:-}
token=$(grep -o 'kGsiToken = "[^"]*"' src/http/routes.h | cut -d'"' -f2)
base=http://127.0.0.1:3939
pids=()
program_pid=
game_pid=
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

fail() {
  echo "FAIL ($wm): $*"
  echo "--- windows"; client_list || true
  echo "--- active"; xprop -root _NET_ACTIVE_WINDOW 2>/dev/null || true
  echo "--- log"; cat "$logs"/*.log 2>/dev/null || true
  echo "--- program"; cat "$work/program-fg-$wm.out" 2>/dev/null || true
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray_menu.sh"
logged() { grep -qF -- "$1" "$logs"/*.log 2>/dev/null; }
# The system's own interpreter: a version manager's shim in PATH costs seconds per call.
py=$(command -v /usr/bin/python3 || command -v python3)
x_time() { "$py" "$(dirname "${BASH_SOURCE[0]}")/x_time.py"; }

# A Steam with one Dota folder and no account: the connect job writes the
# game's configuration file and says so in its box.
mkdir -p "$home/run" "$home/tmp" "$home/data/local.skryer" "$home/.steam" \
  "$home/data/Steam/steamapps/common/dota 2 beta/game/dota"
chmod 700 "$home/run"
ln -sfn "$home/data/Steam" "$home/.steam/steam"
program_env=(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
  TMPDIR="$home/tmp" LANG=C.UTF-8)
run_program() { env "${program_env[@]}" "$program" "$@"; }

# A match in progress, posted once a second while the checks look. The
# player's gold and items give the panel its own-numbers card (the net worth)
# for as long as the match goes on; without them the panel holds only the
# status card that waits for the first packet, which a busy machine may have
# passed before the first look.
post_packet() {
  curl -s -o /dev/null -H 'Content-Type: application/json' --data-binary @- "$base/gsi" <<JSON || true
{"auth": {"token": "$token"}, "provider": {"name": "Dota 2", "appid": 570},
 "map": {"matchid": "7900009043", "clock_time": 300, "game_time": 390, "game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"},
 "player": {"steamid": "76561198000000001", "team_name": "radiant", "player_slot": 0,
            "gold": 1500, "gold_reliable": 500, "gpm": 420, "xpm": 510},
 "hero": {"name": "npc_dota_hero_rubick"},
 "items": {"slot0": {"name": "item_tango"}, "slot1": {"name": "empty"}}}
JSON
}
start_packets() {
  (while :; do post_packet; sleep 1; done) &
  packets_pid=$!
  pids+=("$packets_pid")
}
stop_packets() { kill "$packets_pid" 2>/dev/null || true; wait "$packets_pid" 2>/dev/null || true; }

# The panel on the screen: in its box the screen is not the game's flat grey
# (the game paints 32,32,32 below its top rows).
panel_shown() {
  import -window root "$work/fg.png"
  convert "$work/fg.png" -crop 360x420+0+170 +repage -fill black +opaque 'rgb(32,32,32)' \
    -fill white -opaque 'rgb(32,32,32)' -negate -format '%[fx:int(mean*w*h+0.5)]' info: >"$work/fg.count"
  [ "$(cat "$work/fg.count")" -ge 400 ]
}
previews_off() { grep -cF 'page test: setPreview false' "$logs"/*.log 2>/dev/null || true; }
shot() { [ -z "$shots" ] || cp "$work/fg.png" "$shots/foreground-$wm-$1.png"; }

# A session bus of its own, with an unlocked keyring, where a tray host finds
# the program's menu.
bus_home=$work/bus-fg-$wm
mkdir -p "$bus_home"
chmod 700 "$bus_home"
bus_env=(HOME="$bus_home" XDG_CONFIG_HOME="$bus_home/config" XDG_DATA_HOME="$bus_home/data" XDG_RUNTIME_DIR="$bus_home")
env "${bus_env[@]}" dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$bus_home/address" 4>"$bus_home/pid"
DBUS_SESSION_BUS_ADDRESS=$(cat "$bus_home/address")
export DBUS_SESSION_BUS_ADDRESS
pids+=("$(cat "$bus_home/pid")")
# An empty password: the line feed alone (with no bytes at all the daemon asks a prompter).
echo "" | env "${bus_env[@]}" gnome-keyring-daemon --unlock --components=secrets >/dev/null

case $wm in
  openbox) openbox >"$work/wm-fg-$wm.out" 2>&1 & ;;
  xfwm4) xfwm4 --compositor=off >"$work/wm-fg-$wm.out" 2>&1 & ;;
  *) fail "unknown window manager $wm" ;;
esac
pids+=($!)
wait_for 90 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "$wm did not start"
picom --backend xrender --no-fading-openclose >"$work/picom-fg-$wm.out" 2>&1 &
pids+=($!)

start_program() {
  env "${program_env[@]}" "$program" "$@" >>"$work/program-fg-$wm.out" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
}
start_game() {
  rm -f "$work/game-fg-$wm.out"
  "$game" >"$work/game-fg-$wm.out" 2>&1 &
  game_pid=$!
  pids+=("$game_pid")
  wait_for 60 grep -q '^dota2: window' "$work/game-fg-$wm.out" || fail "the stand-in game made no window"
  game_win=$(($(sed -n 's/^dota2: window //p' "$work/game-fg-$wm.out")))
}
# The game asked to the front as a pager or a click would, until it is.
game_in_front() {
  [ "$(($(xdotool getactivewindow 2>/dev/null || echo 0)))" -eq "$game_win" ] && return 0
  xdotool windowactivate "$game_win" 2>/dev/null || true
  return 1
}
# The window manager's list of windows. Like a window search, it dies of an X
# error when a window goes away under it (a box that just closed); that is no
# answer, so it runs again.
client_list() {
  local out tries=0
  until out=$(wmctrl -l 2>/dev/null); do
    [ $((tries += 1)) -lt 50 ] || return 1
    sleep 0.1
  done
  printf '%s\n' "$out"
}
# (Found through that list: a title search depends on the locale of the
# search.)
settings_window() { client_list | awk '/ Skryer — настройки$/ {print $1; exit}'; }
settings_open() { [ -n "$(settings_window)" ]; }
settings_gone() {
  local list
  list=$(client_list) || return 1
  ! grep -q ' Skryer — настройки$' <<<"$list"
}
settings_active() {
  local w
  w=$(settings_window)
  [ -n "$w" ] && [ "$(($(xdotool getactivewindow 2>/dev/null || echo 0)))" -eq $((w)) ]
}
# The program's message box: a visible window titled Skryer that is not the
# overlay over the screen.
box() {
  for w in $(window_search --onlyvisible --name '^Skryer$' 2>/dev/null); do
    xdotool getwindowgeometry "$w" | grep -q 'Geometry: 1920x1080' || { echo "$w"; return 0; }
  done
  return 1
}
box_gone() {
  local shown
  shown=$(window_search --onlyvisible --name '^Skryer$' 2>/dev/null) || true
  ! grep -qx "$1" <<<"$shown"
}
post_link() {
  curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' -d '{"cmd":"link"}' "$base/settings"
}
# The settings window open and holding the keyboard, through a second start
# (again while one came too soon after the window closed itself).
# A window manager may show it without the focus over the game; the player
# then clicks it.
settings_up() {
  settings_active && return 0
  if settings_open; then
    xdotool windowactivate "$(($(settings_window)))" 2>/dev/null || true
  else
    run_program >/dev/null 2>&1 || true
  fi
  return 1
}
open_settings() {
  wait_for 90 settings_up || fail "the settings window did not open with the keyboard"
}
# After a box: the game to the front; the settings window goes, and the
# overlay page is told so (its example ends) for the time number $2.
game_gets_the_overlay() {
  wait_for 60 game_in_front || fail "$1: the game did not come to the front"
  wait_for 60 settings_gone || fail "$1: the settings window stayed open behind the game"
  wait_for 60 sh -c "[ \$(cat '$logs'/*.log | grep -cF 'page test: setPreview false') -ge $2 ]" ||
    fail "$1: the overlay page was not told that the settings window closed"
  echo "ok ($wm): $1: the settings window closed once the game had the focus; the overlay left the example"
}

# ---- the message boxes ----
start_program
wait_for 30 logged "start: version" || fail "the program did not start"
wait_for 90 settings_active || fail "the settings window did not open at start"
wait_for 60 logged 'page test: setPreview true' || fail "the overlay page was not told the settings window opened"
echo "ok ($wm): the settings window opened with the keyboard; the overlay page shows its example"

[ "$(post_link)" = 200 ] || fail "the link command was refused"
wait_for 60 box || fail "no box after link"
xdotool windowactivate --sync "$(box)" key Return
wait_for 60 logged "'Connect to Dota': result code 0" || fail "the connect job did not end with 0"
wait_for 60 logged "Dota connected: launch option and cfg are in place" || fail "the connect job did not check again"
settings_open || fail "the settings window closed with the connect box"
start_game
game_gets_the_overlay "connect-box-return" 1

# The box that asks to quit the game first (the stand-in game runs), closed
# with Escape; then the same box with the focus moved to the game while it is
# open, closed by the window manager.
closes=1
for way in escape wm-close; do
  open_settings
  [ "$(post_link)" = 200 ] || fail "$way: the link command was refused"
  wait_for 60 box || fail "$way: no box after link"
  dialog=$(box)
  case $way in
    escape)
      xdotool windowactivate --sync "$dialog" key Escape
      ;;
    wm-close)
      wait_for 60 game_in_front || fail "$way: the game did not come to the front while the box was open"
      # The connect job holds the settings window while its box is open.
      settings_open || fail "$way: the settings window closed while the connect box was open"
      wmctrl -i -c "$dialog"
      ;;
  esac
  wait_for 60 box_gone "$dialog" || fail "$way: the box did not close"
  game_gets_the_overlay "quit-game-box-$way" $((closes += 1))
done
kill -0 "$program_pid" || fail "the program ended"

# ---- the settings window over the full-screen game ----
wmctrl -i -r "$game_win" -b add,fullscreen
wait_for 60 sh -c "xprop -id $game_win _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN" ||
  fail "the game did not become full-screen"
wait_for 90 find_tray "$program_pid" || fail "no tray menu on the session bus"
settings_item=$(labels | cut -d'|' -f1)
# The window with the keyboard: the X focus and the window manager's active window.
settings_has_keyboard() {
  local w
  w=$(settings_window)
  [ -n "$w" ] && [ "$(($(xdotool getwindowfocus 2>/dev/null || echo 0)))" -eq $((w)) ] && settings_active
}
settings_exists() { window_search --name '^Skryer — настройки$' >/dev/null 2>&1; }
# Asks for the settings window the way given, with the time of that input
# (now), until it is there: an ask too soon after the window closed itself
# is dropped.
ask_for_settings() {
  settings_exists && return 0
  local now
  now=$(x_time)
  case $1 in
    tray) click "$settings_item" "$now" ;;
    second-start) DESKTOP_STARTUP_ID="skryer-test-$$_TIME$now" run_program >/dev/null 2>&1 || true ;;
  esac
  return 1
}
# A click in the game, as the player plays; it must reach the game.
click_game() {
  local before
  before=$(grep -c '^press ' "$work/game-fg-$wm.out" || true)
  xdotool mousemove 400 300 click 1
  wait_for 60 sh -c "[ \$(grep -c '^press ' '$work/game-fg-$wm.out') -gt $before ]" || fail "$1: the click did not reach the game"
}
# The player used the settings window, then went back to the game with a
# click: the game has the keyboard by a later input than any the program had.
open_settings
click_game "back to the game"
wait_for 60 settings_gone || fail "a click on the game did not close the settings window"
closes=$((closes + 1))
for way in tray second-start; do
  wait_for 90 ask_for_settings "$way" || fail "$way: no settings window"
  wait_for 60 settings_has_keyboard ||
    fail "$way: the settings window did not get the keyboard over the full-screen game (focus $(xdotool getwindowfocus), active $(xdotool getactivewindow))"
  click_game "$way"
  wait_for 60 settings_gone || fail "$way: a click on the game did not close the settings window"
  wait_for 60 sh -c "[ \$(cat '$logs'/*.log | grep -cF 'page test: setPreview false') -ge $((closes += 1)) ]" ||
    fail "$way: the overlay page was not told that the settings window closed"
  echo "ok ($wm): $way: over the full-screen game the settings window had the keyboard; a click on the game closed it"
done

# The message box over the full-screen game, with the settings window open:
# the overlay stays right under the program's windows, over the game.
root_id=$(xwininfo -root | awk '/Window id:/ {print $4}')
# The child of the root window that holds a window (its frame).
top_level() {
  local w=$1 parent
  while :; do
    parent=$(xwininfo -id "$w" -tree 2>/dev/null | awk '/Parent window id:/ {print $4}')
    [ -n "$parent" ] || return 1
    [ $((parent)) -eq $((root_id)) ] && { echo $((w)); return 0; }
    w=$parent
  done
}
# A window's place in the root's stacking order, top first.
stack_place() {
  local frame
  frame=$(top_level "$1") || return 1
  xwininfo -root -children | awk '/^ +0x/ {print $1}' | while read -r w; do echo $((w)); done | grep -nx "$frame" | cut -d: -f1
}
overlay=
for w in $(window_search --onlyvisible --name '^Skryer$' 2>/dev/null); do
  xdotool getwindowgeometry "$w" | grep -q 'Geometry: 1920x1080' && overlay=$((w))
done
[ -n "$overlay" ] || fail "no overlay window over the screen"
overlay_under_ours() {
  local o b s g
  o=$(stack_place "$overlay") && b=$(stack_place "$1") && s=$(stack_place "$(settings_window)") &&
    g=$(stack_place "$game_win") || return 1
  [ "$b" -lt "$o" ] && [ "$s" -lt "$o" ] && [ "$o" -lt "$g" ]
}
stacking() { echo "overlay $(stack_place "$overlay"), box $(stack_place "$1"), settings $(stack_place "$(settings_window)"), game $(stack_place "$game_win") (top 1)"; }
wait_for 90 ask_for_settings second-start || fail "box: no settings window"
wait_for 60 settings_has_keyboard || fail "box: the settings window did not get the keyboard"
[ "$(post_link)" = 200 ] || fail "box: the link command was refused"
wait_for 60 box || fail "box: no box after link"
dialog=$(box)
wait_for 60 overlay_under_ours "$dialog" || fail "while the box is open the overlay is not right under the program's windows: $(stacking "$dialog")"
echo "ok ($wm): while the box is open the overlay stands right under the program's windows, over the game: $(stacking "$dialog")"
xdotool windowactivate --sync "$dialog" key Escape
wait_for 60 box_gone "$dialog" || fail "box: the box did not close"
game_gets_the_overlay "full-screen-box" $((closes += 1))
kill -0 "$program_pid" || fail "the program ended"

# ---- a window id used again ----
# The game ends; openbox keeps its window as the active one. Its id range is
# held until the program has restarted, so the game's next window gets the
# same id, as when it is the first new client after the kill.
old_game=$game_win
kill "$game_pid"
wait "$game_pid" 2>/dev/null || true
xprop -root _NET_ACTIVE_WINDOW
holders=()
hold() {  # starts a holder; `got` is the id range it was given
  local out=$work/hold-$wm-${#holders[@]}.out
  rm -f "$out"
  "$game" --hold >"$out" 2>&1 &
  holders+=($!)
  pids+=($!)
  wait_for 30 grep -q '^dota2: id' "$out" || fail "a holder got no id"
  got=$(($(sed -n 's/^dota2: id //p' "$out") & ~0x1fffff))
}
# Every free range below the game's first, then the game's own.
range=$((old_game & ~0x1fffff))
got=0
until [ "$got" -ge "$range" ]; do hold; done
[ "$got" -eq "$range" ] || fail "the game's id range went to another client ($(printf 0x%x "$got"))"
game_holder=${holders[-1]}
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
# The overlay's own page from here on, to look at its panel.
program_env+=(SKRYER_NO_DEV=1)
start_program --autostart
wait_for 30 sh -c "[ \$(cat '$logs'/*.log | grep -c 'start: version') -ge 2 ]" || fail "the program did not start again"
find_overlay() {
  for w in $(window_search --onlyvisible --name '^Skryer$' 2>/dev/null); do
    xdotool getwindowgeometry "$w" | grep -q 'Geometry: 1920x1080' && return 0
  done
  return 1
}
wait_for 90 find_overlay || fail "no overlay after the restart"
# The ranges the old program left below the game's are taken again.
got=0
until [ "$got" -gt "$range" ]; do hold; done
kill "$game_holder"
wait "$game_holder" 2>/dev/null || true
start_game
[ "$game_win" -eq "$old_game" ] || fail "the game got $(printf 0x%x "$game_win"), not its old id $(printf 0x%x "$old_game")"
echo "ok ($wm): the game runs again under its old window id $(printf 0x%x "$game_win")"
start_packets
wait_for 60 game_in_front || fail "reused id: the game did not come to the front"
wait_for 60 panel_shown || { cp "$work/fg.png" "$work/fg-$wm-reused.png"; fail "reused id: the overlay's panel is not on the screen over the game ($(cat "$work/fg.count") px)"; }
shot "reused-id"
echo "ok ($wm): under the reused id the overlay's panel shows over the game ($(cat "$work/fg.count") px)"
stop_packets
kill -0 "$program_pid" || fail "the program ended"
echo "ok ($wm): foreground checks passed"
