# Runs inside a virtual X server (see scripts/test.d/70-desktop.sh):
#   bash tests/desktop/compositor_checks.sh PROGRAM GAME SHAPE_BOXES WORK_DIR WM
# The real program, started as a player starts it, over the stand-in game
# made full-screen, packets coming, with and without a compositor. Each root
# screenshot is held against one of the game alone: outside the boxes the
# overlay page draws every pixel is the game's, and inside them the panel's
# text shows (light pixels the game has not). After ally rows came and went
# and the numbers changed, the panel is held against the same match drawn
# afresh, pixel for pixel: nothing of an earlier frame may stay. Under
# openbox: (a) no compositor, (c) picom started (no sample of the screen
# turns black meanwhile) and then stopped while the program runs, and once
# the packets stop nothing of the live panel stays; then (b) the program
# started with picom already running. Under xfwm4: its own compositor
# switched on and off through xfconf while the program runs. Without a
# compositor the settings window shows the game around its card.
set -euo pipefail
program=$1
game=$2
shape_boxes=$3
work=$4
wm=$5
run=compositor-$wm
shots=${SKRYER_DESKTOP_SHOTS:-}
token=$(grep -o 'kGsiToken = "[^"]*"' src/http/routes.h | cut -d'"' -f2)
base=http://127.0.0.1:3939
pids=()
feeder=
program_pid=
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"

home=
fail() {
  echo "FAIL ($run): $*"
  echo "--- overlay shape"; [ -n "${overlay:-}" ] && "$shape_boxes" "$overlay" | head -20
  echo "--- log"; cat "$home"/data/local.skryer/logs/*.log 2>/dev/null || true
  echo "--- program"; cat "$work/program-$run.out" 2>/dev/null || true
  echo "--- compositor"; cat "$work/picom-$run.out" 2>/dev/null || true
  exit 1
}
logged_times() { cat "$home"/data/local.skryer/logs/*.log 2>/dev/null | grep -cF -- "$1" || true; }
# The player's own packets, the gold (and so the net worth the panel shows)
# changing with every one.
post_packet() {  # GOLD
  curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' --data-binary @- "$base/gsi" <<JSON
{"auth": {"token": "$token"}, "provider": {"name": "Dota 2", "appid": 570},
 "map": {"matchid": "7900009041", "clock_time": 300, "game_time": 390, "game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"},
 "player": {"steamid": "76561198000000001", "team_name": "radiant", "player_slot": 0,
            "kills": 5, "deaths": 3, "assists": 11, "last_hits": 96, "denies": 7, "gold": $1, "gpm": 512, "xpm": 604},
 "hero": {"name": "npc_dota_hero_rubick", "level": 14, "alive": true},
 "items": {"slot0": {"name": "item_blink"}, "slot1": {"name": "item_arcane_boots"}}}
JSON
}
start_packets() {
  (n=0; while :; do post_packet $((1000 + n * 37 % 900)) >/dev/null || true; n=$((n + 1)); sleep 0.1; done) &
  feeder=$!
  pids+=("$feeder")
}
stop_packets() { kill "$feeder" 2>/dev/null || true; wait "$feeder" 2>/dev/null || true; feeder=; }
team=$(dirname "${BASH_SOURCE[0]}")/team_packets.py
# The match the panels are compared in: two allies' rows, posted on and on.
start_match() {
  python3 "$team" "$token" 2 1500 100000 &
  feeder=$!
  pids+=("$feeder")
}
# Ally rows come and go (one, four, three, none, four) while the numbers
# change; then the match of start_match again.
rows_come_and_go() {
  stop_packets
  python3 "$team" "$token" 1 1000 1
  for gold in $(seq 1000 53 1700); do python3 "$team" "$token" 4 "$gold"; done
  python3 "$team" "$token" 3 1200 1
  python3 "$team" "$token" 0 1300 1
  python3 "$team" "$token" 4 1100 1
  start_match
}

no_compositor_line="overlay: no compositor, the window shows only the boxes the panel draws"
compositor_line="overlay: a compositor runs, the whole window shows and the game shows through it"

start_program() {  # NAME
  home=$work/home-$run-$1
  mkdir -p "$home/run" "$home/tmp" "$home/data/local.skryer" && chmod 700 "$home/run"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp \
    SKRYER_NO_DEV=1 LANG=C.UTF-8 "$program" --autostart >>"$work/program-$run.out" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  wait_for 30 sh -c "cat '$home'/data/local.skryer/logs/*.log 2>/dev/null | grep -q 'start: version'" ||
    fail "the program did not start"
  wait_for 90 find_overlay || fail "no overlay window over the screen"
  overlay=$(find_overlay)
}
stop_program() {
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
}
# The overlay: the window titled Skryer that covers the screen.
find_overlay() {
  for w in $(window_search --name '^Skryer$'); do
    xdotool getwindowgeometry "$w" | grep -q 'Geometry: 1920x1080' && { echo $((w)); return 0; }
  done
  return 1
}

# The boxes the screenshot is held against: the overlay window's shape (the
# boxes the page told).
boxes=$work/$run.boxes
read_shape() {
  "$shape_boxes" "$overlay" >"$work/$run.shape" || return 1
  grep -qx unshaped "$work/$run.shape" || cp "$work/$run.shape" "$boxes"
}
shaped() { read_shape && ! grep -qx unshaped "$work/$run.shape" && [ -s "$boxes" ]; }
unshaped() { read_shape && grep -qx unshaped "$work/$run.shape"; }
# The boxes lie in the panel's column on the left and cover a small part of
# the screen: the window is cut to the panel, not to the screen.
boxes_are_the_panels() {
  awk '{ if ($1 < 0 || $1 + $3 > 420 || $2 < 120) bad = 1; area += $3 * $4 }
       END { exit !(NR > 0 && !bad && area > 2000 && area < 0.1 * 1920 * 1080) }' "$boxes"
}
# Paints every box of the boxes file in magenta onto a copy of a picture.
cover_boxes() {  # IN OUT
  local draw
  draw=$(awk '{ printf "-draw \"rectangle %d,%d %d,%d\" ", $1, $2, $1 + $3 - 1, $2 + $4 - 1 }' "$boxes")
  eval convert "$1" -fill magenta "$draw" "$2"
}
differing() {  # A B: how many pixels differ
  compare -metric AE "$1" "$2" null: 2>&1 | awk '{ print int($1) }'
}
shoot() { import -window root "$work/$run.png"; }
keep() { [ -z "$shots" ] || cp "$work/$run.png" "$shots/$run-$1.png"; }
# The panel's column at the left, below the game's painted top.
column="-crop 420x960+0+120 +repage"
# Light pixels (a channel at 120 or more) in the panel's column that the game
# alone does not have there: the panel's text. The game paints that part of
# the screen dark grey, and the cards are dark: a blank or black box has none.
text_pixels() {  # SHOT
  convert \( "$1" $column -separate -evaluate-sequence max -threshold 47% \) \
    \( "$work/game-$run.png" $column \( "$1" $column \) -compose difference -composite \
       -separate -evaluate-sequence max -threshold 0 \) \
    -compose multiply -composite -format '%[fx:int(mean*w*h+0.5)]' info:
}
# Outside the boxes the screen is the game's to the pixel; inside, the
# panel's text shows. Cut to its shape, the window shows only the boxes the
# page told; a whole window over a compositor shows its panel only where the
# page draws, in the panel's column at the left.
check_screen() {
  read_shape || return 1
  shoot
  if grep -qx unshaped "$work/$run.shape"; then echo "0 120 420 960" >"$boxes"; fi
  cover_boxes "$work/$run.png" "$work/$run-covered.png"
  cover_boxes "$work/game-$run.png" "$work/game-$run-covered.png"
  outside=$(differing "$work/game-$run-covered.png" "$work/$run-covered.png")
  text=$(text_pixels "$work/$run.png")
  [ "$outside" -eq 0 ] && [ "$text" -ge 100 ]
}
expect_screen() {  # STEP
  wait_for 60 check_screen ||
    { keep "$1"; fail "$1: ${outside:-?} pixels outside the panel's boxes are not the game's, ${text:-?} of the panel's text show"; }
  keep "$1"
  if grep -qx unshaped "$work/$run.shape"; then
    echo "ok ($run): $1: the whole window shows; outside the panel's column every pixel is the game's; the panel's text shows ($text pixels)"
  else
    echo "ok ($run): $1: outside the panel's $(wc -l <"$boxes") boxes every pixel is the game's; the panel's text shows ($text pixels)"
  fi
}
# The panel once it has stopped changing: the same column in two screenshots
# a second apart.
settled() {  # NAME
  import -window root "$work/$run-settle.png"
  convert "$work/$run-settle.png" $column "$work/$run-$1.png"
  sleep 1
  import -window root "$work/$run-settle.png"
  convert "$work/$run-settle.png" $column "$work/$run-$1-again.png"
  [ "$(differing "$work/$run-$1.png" "$work/$run-$1-again.png")" -eq 0 ] && [ "$(text_pixels "$work/$run-settle.png")" -ge 100 ]
}
panel_settles() {  # NAME
  wait_for 60 settled "$1" || fail "$1: the panel never settled"
  [ -z "$shots" ] || cp "$work/$run-$1.png" "$shots/$run-$1.png"
}
# The panel drawn after rows came and went is the panel drawn afresh.
same_panel() {  # NAME FRESH STEP
  local d
  d=$(differing "$work/$run-$1.png" "$work/$run-$2.png")
  [ "$d" -le 20 ] || { [ -z "$shots" ] || compare "$work/$run-$1.png" "$work/$run-$2.png" "$shots/$run-$1-vs-$2.png" 2>/dev/null || true
    fail "$3: the panel differs from the same match drawn afresh in $d pixels"; }
  echo "ok ($run): $3: the panel is the same match drawn afresh (to $d pixels)"
}

start_picom() {
  picom --backend xrender --no-fading-openclose >>"$work/picom-$run.out" 2>&1 &
  picom_pid=$!
  pids+=("$picom_pid")
  wait_for 60 composited || fail "picom did not start compositing"
}
# A pixel of the game beside the panel, sampled every 5 ms while a compositor
# starts: it never turns black.
watch_black() { "$shape_boxes" --black 1500 600 "$1" >"$work/$run.black" & black_watch=$!; }
no_black() {  # STEP
  wait "$black_watch" || fail "$1: the screen could not be sampled"
  grep -q '^black 0 of [1-9]' "$work/$run.black" || fail "$1: the screen turned black: $(cat "$work/$run.black")"
  echo "ok ($run): $1: no sample of the screen turned black ($(cat "$work/$run.black"))"
}
stop_picom() {
  kill "$picom_pid" 2>/dev/null || true
  wait "$picom_pid" 2>/dev/null || true
  wait_for 60 sh -c "! '$shape_boxes' --compositor | grep -qx composited" || fail "picom did not stop"
}
composited() { [ "$("$shape_boxes" --compositor)" = composited ]; }

# Without a compositor the settings window (opened by a second start, as a
# player opens it again) shows the game in its margins beside the card, not
# black: along its left edge and above the card, every pixel is the game's.
settings_over_game() {
  local out="$work/second-$run.out" win geometry x y
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp \
    SKRYER_NO_DEV=1 LANG=C.UTF-8 "$program" >"$out" 2>&1 || fail "the second start failed: $(cat "$out")"
  wait_for 60 window_search --onlyvisible --name '^Skryer — настройки$' || fail "no settings window after a second start"
  win=$(window_search --onlyvisible --name '^Skryer — настройки$' | head -1)
  margins_are_the_game() {
    geometry=$(xdotool getwindowgeometry "$win") || return 1
    read -r x y < <(echo "$geometry" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    [ -n "$x" ] && [ -n "$y" ] || return 1
    shoot
    # The left margin's middle (clear of the game's painted top) and the
    # strip above the card.
    local left top
    convert "$work/$run.png" -crop 20x400+$((x + 2))+$((y + 200)) +repage "$work/$run-side.png"
    convert "$work/game-$run.png" -crop 20x400+$((x + 2))+$((y + 200)) +repage "$work/game-$run-side.png"
    convert "$work/$run.png" -crop 300x20+$((x + 40))+$((y + 2)) +repage "$work/$run-above.png"
    convert "$work/game-$run.png" -crop 300x20+$((x + 40))+$((y + 2)) +repage "$work/game-$run-above.png"
    left=$(differing "$work/$run-side.png" "$work/game-$run-side.png")
    top=$(differing "$work/$run-above.png" "$work/game-$run-above.png")
    margins="$left at the side, $top above"
    [ "$left" -eq 0 ] && [ "$top" -eq 0 ]
  }
  wait_for 60 margins_are_the_game || { keep settings-margins; fail "the settings window's margins are not the game's: ${margins:-?} pixels differ"; }
  keep settings-margins
  echo "ok ($run): without a compositor the settings window shows the game in its margins"
}

case $wm in
  openbox) openbox >"$work/wm-$run.out" 2>&1 & ;;
  # (On a session bus: xfwm4 follows its settings there.)
  xfwm4)
    xfconf-query -c xfwm4 -p /general/use_compositing -n -t bool -s false
    xfwm4 >"$work/wm-$run.out" 2>&1 &
    ;;
  *) fail "unknown window manager $wm" ;;
esac
pids+=($!)
wait_for 90 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "$wm did not start"
xdotool mousemove 1500 900  # far from the panel, which fades while the pointer is near

# The game alone, full-screen and painted, is the picture to hold against.
"$game" >>"$work/game-$run.out" 2>&1 &
pids+=($!)
wait_for 120 window_search --onlyvisible --name '^dota2$' || fail "the stand-in game did not show"
game_win=$(($(window_search --onlyvisible --name '^dota2$' | head -1)))
xdotool windowactivate "$game_win" 2>/dev/null || true
wmctrl -i -r "$game_win" -b add,fullscreen
wait_for 60 sh -c "xprop -id $game_win _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN" || fail "the game did not become full-screen"
painted() {
  shoot
  [ "$(convert "$work/$run.png" -format '%[pixel:p{10,10}] %[pixel:p{5,600}] %[pixel:p{1915,1079}]' info:)" = \
    "srgb(200,30,10) srgb(32,32,32) srgb(32,32,32)" ]
}
wait_for 60 painted || fail "the game did not paint the screen: $(convert "$work/$run.png" -format '%[pixel:p{10,10}] %[pixel:p{5,600}] %[pixel:p{1915,1079}]' info:)"
sleep 1
shoot
cp "$work/$run.png" "$work/game-$run.png"
keep game-alone

if [ "$wm" = openbox ]; then
  # (a) No compositor: the window shows only the page's boxes, the panel's
  # text in them.
  start_program a
  start_match
  wait_for 90 shaped || fail "(a) the overlay window was never cut to the panel: $(cat "$work/$run.shape")"
  wait_for 60 boxes_are_the_panels || fail "(a) the boxes are not the panel's: $(tr '\n' ';' <"$boxes")"
  expect_screen "a-no-compositor"
  [ "$(logged_times "$no_compositor_line")" -eq 1 ] || fail "(a) the start without a compositor is not logged once"
  panel_settles a-fresh
  stop_packets
  start_packets
  expect_screen "a-numbers-changing"
  rows_come_and_go
  panel_settles a-after-rows
  same_panel a-after-rows a-fresh "(a) after rows came and went"

  # (c) picom starts: the whole window shows, the compositor blends it, and
  # the screen never turns black in between.
  watch_black 6
  start_picom
  wait_for 90 unshaped || fail "(c) with picom running the window is still cut: $(tr '\n' ';' <"$work/$run.shape")"
  wait_for 60 sh -c "[ \$(cat '$home'/data/local.skryer/logs/*.log | grep -cF '$compositor_line') -eq 1 ]" ||
    fail "(c) the compositor's start is not logged"
  expect_screen "c-picom-started"
  no_black "(c) picom starting"
  rows_come_and_go
  panel_settles c-after-rows
  # picom stops: cut to the boxes again, the cards drawn as in (a).
  stop_picom
  wait_for 90 shaped || fail "(c) after picom stopped the window is not cut again: $(cat "$work/$run.shape")"
  wait_for 60 sh -c "[ \$(cat '$home'/data/local.skryer/logs/*.log | grep -cF '$no_compositor_line') -eq 2 ]" ||
    fail "(c) the compositor's stop is not logged"
  expect_screen "c-picom-stopped"
  panel_settles c-stopped
  same_panel c-stopped a-fresh "(c) after picom came and went"
  # No packets: the panel's cards give way to the status line, and nothing of
  # them stays on the screen outside its box.
  cp "$boxes" "$work/$run.live-boxes"
  stop_packets
  wait_for 90 sh -c "'$shape_boxes' $overlay | grep -qx 'unshaped' || ! '$shape_boxes' $overlay | cmp -s - '$work/$run.live-boxes'" ||
    fail "(c) without packets the boxes stay those of the live panel"
  expect_screen "c-no-packets"
  settings_over_game
  kill -0 "$program_pid" || fail "the program ended"
  stop_program

  # (b) picom already running when the program starts: the whole window, as
  # ever, and the match drawn as after the rows came and went in (c).
  start_picom
  start_program b
  start_match
  wait_for 90 unshaped || fail "(b) with picom the window is cut: $(tr '\n' ';' <"$work/$run.shape")"
  expect_screen "b-picom"
  [ "$(logged_times "$no_compositor_line")" -eq 0 ] && [ "$(logged_times "$compositor_line")" -eq 0 ] ||
    fail "(b) a start with a compositor logged a change"
  panel_settles b-fresh
  same_panel c-after-rows b-fresh "(c) after rows came and went with picom"
  stop_packets
  echo "ok ($run): with picom from the start the window shows whole and the game around the panel"
  stop_program
  stop_picom
else
  # xfwm4's own compositor, switched through xfconf while the program runs.
  # (xfwm4 itself blacks the screen for a moment as its compositor starts,
  # with or without the program, so the screen is not sampled here.)
  start_program x
  start_match
  wait_for 90 shaped || fail "(xfwm4) the overlay window was never cut to the panel: $(cat "$work/$run.shape")"
  wait_for 60 boxes_are_the_panels || fail "(xfwm4) the boxes are not the panel's: $(tr '\n' ';' <"$boxes")"
  expect_screen "xfwm4-off"
  panel_settles x-fresh
  xfconf-query -c xfwm4 -p /general/use_compositing -s true
  wait_for 90 unshaped || fail "(xfwm4) with compositing on the window is still cut"
  expect_screen "xfwm4-on"
  panel_settles x-on
  rows_come_and_go
  panel_settles x-on-after-rows
  same_panel x-on-after-rows x-on "(xfwm4) after rows came and went with compositing on"
  xfconf-query -c xfwm4 -p /general/use_compositing -s false
  wait_for 90 shaped || fail "(xfwm4) with compositing off again the window is not cut"
  expect_screen "xfwm4-off-again"
  panel_settles x-off-again
  same_panel x-off-again x-fresh "(xfwm4) after compositing came and went"
  [ "$(logged_times "$no_compositor_line")" -eq 2 ] && [ "$(logged_times "$compositor_line")" -eq 1 ] ||
    fail "(xfwm4) the changes are not logged once each"
  settings_over_game
  stop_packets
  echo "ok ($run): xfwm4's compositor switched on and off: the window followed it each time"
  stop_program
fi
echo "ok ($run): compositor checks passed"
