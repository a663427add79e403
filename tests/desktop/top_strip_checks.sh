# Runs inside a virtual X server (see scripts/test.d/70-desktop.sh):
#   bash tests/desktop/top_strip_checks.sh PROGRAM GAME WORK_DIR MODE
# The real program under openbox and picom with a stand-in game in front:
# "/screen/top" serves what the screen shows, the real overlay page
# recognises a bar of synthetic portraits, and edit mode takes a pick by
# mouse and gives the clicks back on Escape. MODE: full (1920x1080 and the
# user's road), small (1366x768), depth16 (a 16-bit root).
set -euo pipefail
program=$1
game=$2
work=$3
mode=$4
root=$(pwd)
home=$work/home-$mode
logs=$home/data/local.skryer/logs
mkdir -p "$home/run" "$home/tmp" "$home/data/local.skryer" && chmod 700 "$home/run"
token=$(grep -o 'kGsiToken = "[^"]*"' src/http/routes.h | cut -d'"' -f2)
base=http://127.0.0.1:3939
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

fail() {
  echo "FAIL ($mode): $*"
  echo "--- log"; cat "$logs"/*.log 2>/dev/null || true
  echo "--- program"; cat "$work/program-$mode.out" 2>/dev/null || true
  echo "--- game"; cat "$work/game-$mode.out" 2>/dev/null || true
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"
logged() { grep -qF -- "$1" "$logs"/*.log 2>/dev/null; }
# The game's packet: own Rubick in slot 0, four allies on the minimap.
post_packet() {
  local state=${1:-DOTA_GAMERULES_STATE_GAME_IN_PROGRESS}
  local mm='"o0": {"unitname": "npc_dota_hero_rubick", "team": 2, "image": "minimap_herocircle_self"}'
  local i=1
  for h in axe lina lion zuus; do
    mm="$mm, \"o$i\": {\"unitname\": \"npc_dota_hero_$h\", \"team\": 2, \"image\": \"minimap_herocircle\"}"
    i=$((i + 1))
  done
  curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' --data-binary @- "$base/gsi" <<JSON
{"auth": {"token": "$token"}, "provider": {"name": "Dota 2", "appid": 570},
 "map": {"matchid": "7900009001", "clock_time": 300, "game_time": 390, "game_state": "$state"},
 "player": {"steamid": "76561198000000001", "team_name": "radiant", "player_slot": 0},
 "hero": {"name": "npc_dota_hero_rubick"}, "minimap": {$mm}}
JSON
}
strip() { curl -s -D "$work/head" -o "$work/strip.bmp" -w '%{http_code}' "$@" "$base/screen/top"; }
strip_is() { local want=$1; shift; [ "$(strip "$@")" = "$want" ]; }
game_window() { window_search --name '^dota2$' | head -1; }
start_game() {
  "$game" "$@" >>"$work/game-$mode.out" 2>&1 &
  game_pid=$!
  pids+=("$game_pid")
  wait_for 60 sh -c '[ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = dota2 ]' || fail "the stand-in game did not come to the front"
  sleep 0.5
}
# BMP checks: size, height field, opaque pixels, and (unless "-") the pattern.
check_bmp() {
  python3 - "$work/strip.bmp" "$@" <<'PY'
import struct, sys
f = open(sys.argv[1], 'rb').read()
width, rows, size = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
assert len(f) == size, f"{len(f)} bytes, not {size}"
assert f[:2] == b'BM' and struct.unpack_from('<i', f, 18)[0] == width, "width"
assert struct.unpack_from('<i', f, 22)[0] == -rows, f"height {struct.unpack_from('<i', f, 22)[0]}"
px = f[54:]
assert all(b == 255 for b in px[3::4]), "a fourth byte is not 255"
if sys.argv[5] == 'pattern':
    for y in range(rows):
        for x in range(width):
            at = (y * width + x) * 4
            want = (x % 251, 3 * y % 256, (7 * x + 13 * y) % 256)
            assert tuple(px[at:at + 3]) == want, f"pixel {x},{y} is {tuple(px[at:at + 3])}, not {want}"
PY
}

openbox >"$work/openbox-$mode.out" 2>&1 &
pids+=($!)
wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
picom --backend xrender --no-fading-openclose >"$work/picom-$mode.out" 2>&1 &
pids+=($!)

if [ "$mode" = full ]; then
  # The hero portraits a new user has once the icons are there (synthetic here),
  # and the bar the game will show.
  node tests/browser/lib/topbar.js "$home/data/local.skryer/heroicons" "$work/bar.bmp" 1920 1080 \
    1=axe 2=lina 3=lion 4=zuus 5=pudge 6=tiny 7=sven 8=riki 9=antimage
fi

HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp \
  SKRYER_NO_DEV=1 LANG=C.UTF-8 "$program" --autostart >"$work/program-$mode.out" 2>&1 &
program_pid=$!
pids+=("$program_pid")
wait_for 90 logged "start: version" || fail "the program did not start"
wait_for 60 sh -c 'for w in $(xdotool search --name "^Skryer\$"); do exit 0; done; exit 1' || fail "no overlay window"
sleep 1
start_game

[ "$(post_packet)" = 200 ] || fail "the packet was refused"
case $mode in
  full) width=1920 rows=65 size=499254 ;;
  small) width=1366 rows=46 size=251398 ;;
  depth16)
    code=$(strip -H 'X-Overlay: 1')
    [ "$code" = 204 ] || fail "a 16-bit root gave $code, not 204"
    kill -0 "$program_pid" || fail "the program ended"
    echo "ok ($mode): a 16-bit root gives 204"
    exit 0 ;;
esac

code=$(strip -H 'X-Overlay: 1')
[ "$code" = 200 ] || fail "/screen/top answered $code"
grep -qi '^content-type: image/bmp' "$work/head" || fail "not image/bmp: $(cat "$work/head")"
check_bmp "$width" "$rows" "$size" pattern || fail "the strip is not the screen's top"
echo "ok ($mode): /screen/top is the ${width}-wide, $rows-row top of the screen, $size bytes, opaque, pixel for pixel"
[ "$mode" = full ] || exit 0

[ "$(strip)" = 400 ] || fail "no X-Overlay header, yet not 400"
xev -geometry 300x200+1500+700 -name underneath >"$work/xev.out" 2>&1 &
pids+=($!)
wait_for 60 window_search --name '^underneath$' || fail "no other window"
xdotool windowactivate --sync "$(window_search --name '^underneath$' | head -1)"
wait_for 60 strip_is 204 -H 'X-Overlay: 1' || fail "another window in front, yet not 204"
xdotool windowactivate --sync "$(game_window)"
sleep 0.3
[ "$(post_packet DOTA_GAMERULES_STATE_POST_GAME)" = 200 ] || fail "the packet was refused"
wait_for 60 strip_is 204 -H 'X-Overlay: 1' || fail "no running match, yet not 204"
echo "ok ($mode): 400 without X-Overlay, 204 with another window in front or no match running"

# Edit mode: the overlay takes the mouse; a press on the first ally's square
# opens the picker, a press on its first portrait picks Axe.
[ "$(post_packet)" = 200 ] || fail "the packet was refused"
curl -s -o /dev/null -H 'Content-Type: application/json' -d '{"cmd":"edit","on":true}' "$base/settings"
# The four ally squares' gold "?" marks in the column of the squares (the
# edit outline runs across the first): the first one's middle.
first_square() {
  import -window root "$work/edit.png"
  convert "$work/edit.png" -crop 16x800+29+170 +repage txt:- | python3 -c '
import re, sys
ys = []
for line in sys.stdin:
    m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
    if m and int(m[3]) > 190 and 140 < int(m[4]) < 200 and int(m[5]) < 120: ys.append(int(m[2]))
ys.sort()
groups = []
for y in ys:
    if groups and y - groups[-1][-1] < 12: groups[-1].append(y)
    else: groups.append([y])
assert len(groups) >= 4, "fewer than four squares"
print(37, 170 + (groups[0][0] + groups[0][-1]) // 2)' >"$work/square"
}
wait_for 60 first_square || fail "no ally square in edit mode"
read -r qx qy <"$work/square"
# The picker opens under the square: its first portrait, a block pattern of
# several colours, where the dark card was.
picker_open() { import -window root -crop "36x1+18+$((qy + 35))" txt:- | python3 -c '
import re, sys
lit = {m.groups() for m in re.finditer(r"\((\d+),(\d+),(\d+)", sys.stdin.read()) if max(map(int, m.groups())) > 60}
sys.exit(0 if len(lit) >= 3 else 1)'; }
picked() { curl -s "$base/purchases" | python3 -c 'import json,sys; sys.exit(json.load(sys.stdin)["manual"] != [1])'; }
# Each press comes after the pointer has rested a moment where it presses, and
# the pointer waits away from the panel meanwhile: a tooltip opened late on a
# loaded machine would cover the picker. A press that did not arrive is made
# again (up to three times); one that reached the game fails below.
for attempt in 1 2 3; do
  if ! picker_open; then
    xdotool mousemove "$qx" "$qy" sleep 0.3 mousedown 1 mouseup 1 mousemove 900 600
    wait_for 90 picker_open || continue
  fi
  import -window root "$work/picker.png"
  xdotool mousemove 36 $((qy + 35)) sleep 0.3 mousedown 1 mouseup 1 mousemove 900 600
  wait_for 60 picked && break
done
picked || fail "the pick at $qx,$qy then 36,$((qy + 35)) did not reach the program: $(curl -s $base/purchases | tr -d '\n ')"
import -window root "$work/picked.png"
[ -z "${SKRYER_DESKTOP_SHOTS:-}" ] || cp "$work/edit.png" "$work/picker.png" "$work/picked.png" "$SKRYER_DESKTOP_SHOTS/"
grep -q '^press' "$work/game-$mode.out" && fail "a press in edit mode reached the game"
xdotool key Escape
sleep 3
xdotool mousemove 900 600 click 1
wait_for 60 grep -q '^press 900 600' "$work/game-$mode.out" || fail "after Escape a click does not reach the game"
echo "ok ($mode): in edit mode a square and a portrait pick Axe for slot 1; after Escape clicks reach the game"

# The user's road: the game shows its bar, the overlay page recognises it.
kill "$game_pid"
start_game --strip "$work/bar.bmp"
[ "$(post_packet)" = 200 ] || fail "the packet was refused"
wait_for 60 sh -c "curl -s $base/purchases | python3 -c 'import json,sys; sys.exit(json.load(sys.stdin)[\"screen\"] != list(range(1, 10)))'" ||
  fail "the overlay did not recognise the bar: $(curl -s $base/purchases | tr -d '\n ')"
wait_for 60 logged "INFO  page overlay: top bar recognition: 9 of 9 heroes in " || fail "no summary line"
grep -F "top bar recognition: 9 of 9" "$logs"/*.log | grep -q "screen 1920x1080" || fail "the summary names another screen"
import -window root "$work/recognised.png"
[ -z "${SKRYER_DESKTOP_SHOTS:-}" ] || cp "$work/recognised.png" "$SKRYER_DESKTOP_SHOTS/"
heroes=$(curl -s "$base/purchases" | python3 -c 'import json,sys; v=json.load(sys.stdin); print(" ".join(v["heroes"][k][14:] for k in sorted(v["heroes"])), "|", " ".join(v["foes"][k][14:] for k in sorted(v["foes"])))')
[ "$heroes" = "rubick axe lina lion zuus | pudge tiny sven riki antimage" ] || fail "recognised $heroes"
kill -0 "$program_pid" || fail "the program ended"
echo "ok ($mode): the real overlay recognised the bar: $heroes"
