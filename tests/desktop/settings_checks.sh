# Runs inside a virtual X server (see scripts/test.d/70-desktop.sh):
#   bash tests/desktop/settings_checks.sh DRIVER WORK_DIR PROGRAM ARTIFACTS_DIR
# The settings window in WebKitGTK: first the shell driver with a copy of the
# page that writes every state it is given to the log, then the real program
# on a fresh HOME: when and where its settings window appears, the programs
# its page opens, and screenshots in the light and the dark theme.
set -euo pipefail
bin=$1
work=$2
program=$3
shots=$4
mkdir -p "$shots"

fail() { echo "FAIL: $*"; for f in "$work"/slogs/*.log "$work"/real*/data/local.skryer/logs/*.log; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"
# A pixel of a screenshot as "r,g,b".
rgb() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:; }

openbox >"$work/openbox-s.out" 2>&1 &
wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
picom --backend xrender --no-fading-openclose >"$work/picom-s.out" 2>&1 &

# ---- the state as WebKitGTK receives it, read back through the page's log
pages=$work/spages
logs=$work/slogs
mkdir -p "$pages" "$logs" "$work/shome/run" "$work/shome/tmp" && chmod 700 "$work/shome/run"
cp tests/desktop/pages/overlay.html "$pages/"
python3 tests/desktop/tap_settings_page.py web/settings.html "$pages/settings.html"
HOME=$work/shome XDG_CONFIG_HOME=$work/shome/config XDG_DATA_HOME=$work/shome/data XDG_RUNTIME_DIR=$work/shome/run \
  TMPDIR=$work/shome/tmp "$bin" --pages "$pages" --logs "$logs" >"$work/sshell.out" 2>&1 &
shell_pid=$!
wait_for 40 sh -c "grep -q 'page test: applySettings ' '$logs'/*.log" || fail "the page got no state"
python3 - "$logs" <<'EOF' || fail "the state in the page differs"
import glob, json, sys
line = next(l for f in glob.glob(sys.argv[1] + '/*.log') for l in open(f, encoding='utf-8') if 'page test: applySettings ' in l)
state = json.loads(line.split('page test: applySettings ', 1)[1])
keys = ['report', 'side', 'scale', 'top', 'sound', 'volume', 'peek', 'peek_radius', 'only_in_game', 'hotkeys', 'hotkey_error',
        'lang', 'lang_set', 'visible', 'edit_mode', 'autostart', 'missing', 'update', 'online', 'editor']
assert list(state) == keys, list(state)
want = {'side': 'left', 'scale': 1, 'top': 185, 'sound': True, 'volume': 50, 'peek_radius': 80, 'lang': 'en', 'lang_set': '',
        'visible': True, 'edit_mode': False, 'editor': False}
for k, v in want.items():
    assert state[k] == v, (k, state[k])
assert state['hotkeys']['size_down'] == 'Ctrl+Shift+\u2212', state['hotkeys']
assert state['update']['version'] == '0.2.22' and state['update']['latest'] is None, state['update']
assert state['online']['server'] == 'https://online.skryer.invalid' and state['online']['linked'] is False, state['online']
assert state['missing'] == {'accounts': 0, 'cfg': False}, state['missing']
print('ok: WebKitGTK received the state:', line.split('page test: ', 1)[1][:120] + '…')
EOF
kill "$shell_pid"
wait "$shell_pid" 2>/dev/null || true

# ---- the real program on a fresh HOME
# A recording xdg-open comes first on PATH.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s %s\n' "\$#" "\$*" >>"$work/xdg-open.calls"
EOF
chmod +x "$work/bin/xdg-open"

start_real() {  # NAME [ENV=VALUE...]: starts the program on the HOME $work/NAME
  # (A HOME of its own: the shell checks before leave theirs in $work/real.)
  real=$work/$1; shift
  mkdir -p "$real/run" "$real/tmp" "$real/config/local.skryer" && chmod 700 "$real/run"
  [ -f "$real/config/local.skryer/settings.json" ] ||
    printf '{"lang": "en", "online": {"server": "http://127.0.0.1:9/site/", "token": "", "name": "", "admin": false}}' \
      >"$real/config/local.skryer/settings.json"
  env HOME="$real" XDG_CONFIG_HOME="$real/config" XDG_DATA_HOME="$real/data" XDG_RUNTIME_DIR="$real/run" \
    TMPDIR="$real/tmp" SKRYER_NO_DEV=1 LANG=C.UTF-8 PATH="$work/bin:$PATH" "$@" "$program" >"$real/out" 2>&1 &
  real_pid=$!
}
stop_real() { kill "$real_pid" 2>/dev/null || true; wait "$real_pid" 2>/dev/null || true; }
title='^Skryer — настройки$'

# The window is hidden until the page has its first state and asks for its
# size: when it first shows, it already has the card's size.
start_real real-settings
wait_for 90 window_search --name "$title" || fail "the program opened no settings window"
wait_for 60 window_search --onlyvisible --name "$title" || fail "the settings window was never shown"
settings=$(window_search --onlyvisible --name "$title" | head -1)
eval "$(xdotool getwindowgeometry --shell "$settings")"
first="$X,$Y ${WIDTH}x$HEIGHT"
[ "$WIDTH" -eq 388 ] || fail "the settings window first showed ${WIDTH} px wide, not 388"
[ "$HEIGHT" -ne 600 ] && [ "$HEIGHT" -gt 300 ] || fail "the settings window first showed at its unfitted height ($first)"
[ $((X + WIDTH)) -eq 1936 ] && [ $((Y + HEIGHT)) -eq 1116 ] || fail "the settings window is at $first, want its corner at 1936,1116"
echo "ok: the settings window first shows fitted to the card, at $first"

# As high as the card: the card fills the window but for its margins (24 px
# on top, 44 below), in the light theme's colours.
# (On a busy machine the page draws late: shots until the card's top shows.)
mid=$((X + 194))
end=$((SECONDS + 90))
until import -window root "$work/light.png" && [ "$(rgb "$work/light.png" "$mid" $((Y + 24 + 4)))" = "244,244,242" ] ||
  [ $SECONDS -ge $end ]; do sleep 0.5; done
cp "$work/light.png" "$shots/settings-desktop-light.png"
card_rgb=$(rgb "$work/light.png" "$mid" $((Y + 24 + 4)))
[ "$card_rgb" = "244,244,242" ] || fail "the card's top at y=$((Y + 28)) is $card_rgb, not the light background"
[ "$(rgb "$work/light.png" "$mid" $((Y + HEIGHT - 44 - 4)))" = "244,244,242" ] || fail "the card does not reach 44 px above the window's bottom"
[ "$(rgb "$work/light.png" "$mid" $((Y + 8)))" != "244,244,242" ] || fail "the card reaches into the top margin"
[ "$(rgb "$work/light.png" "$mid" $((Y + HEIGHT - 30)))" != "244,244,242" ] || fail "the card reaches into the bottom margin"
echo "ok: the card fills the window to its margins, light background $card_rgb"

# The site, the editor and the logs folder go to xdg-open, one argument each.
for cmd in site editor logs_open; do
  curl -s -o /dev/null --max-time 5 -X POST -H 'Content-Type: application/json' -d "{\"cmd\":\"$cmd\"}" \
    http://127.0.0.1:3939/settings || fail "POST $cmd failed"
done
wait_for 60 sh -c "[ \$(wc -l <'$work/xdg-open.calls') -ge 3 ]" || fail "xdg-open was not started three times: $(cat "$work/xdg-open.calls" 2>/dev/null)"
# (Each runs on its own, so their lines may come in any order.)
expected=$(printf '1 %s\n' http://127.0.0.1:9/site http://127.0.0.1:3939/editor "$real/data/local.skryer/logs" | sort)
[ "$(sort "$work/xdg-open.calls")" = "$expected" ] || fail "xdg-open got: $(cat "$work/xdg-open.calls")"
echo "ok: xdg-open got the site without its trailing /, the editor and the logs folder"

# A change from the page's side is stored at once.
code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 -X POST -H 'Content-Type: application/json' \
  -d '{"cmd":"lang","lang":"zh"}' http://127.0.0.1:3939/settings) || true
wait_for 60 grep -q '"lang": "zh"' "$real/config/local.skryer/settings.json" ||
  fail "the language was not stored (answer $code): $(cat "$real/config/local.skryer/settings.json")"
sleep 1
import -window root "$shots/settings-desktop-zh.png"
echo "ok: the language command rewrote settings.json"

# Escape closes the window (the page sends "close").
xdotool windowactivate --sync "$settings" key Escape || true
wait_for 90 sh -c "! xdotool search --name '$title'" || fail "Escape did not close the settings window"
echo "ok: Escape closes the settings window"
kill -0 "$real_pid" || fail "the program ended"
stop_real

# The dark theme: the page follows the system's preference.
start_real real-settings-dark GTK_THEME=Adwaita:dark
wait_for 90 window_search --onlyvisible --name "$title" || fail "the settings window was never shown (dark)"
settings=$(window_search --onlyvisible --name "$title" | head -1)
eval "$(xdotool getwindowgeometry --shell "$settings")"
end=$((SECONDS + 90))
until import -window root "$work/dark.png" && [ "$(rgb "$work/dark.png" $((X + 194)) $((Y + 28)))" = "27,27,29" ] ||
  [ $SECONDS -ge $end ]; do sleep 0.5; done
cp "$work/dark.png" "$shots/settings-desktop-dark.png"
dark_rgb=$(rgb "$work/dark.png" $((X + 194)) $((Y + 28)))
[ "$dark_rgb" = "27,27,29" ] || fail "in the dark theme the card is $dark_rgb, not 27,27,29"
echo "ok: in the dark theme the card is $dark_rgb"
stop_real
echo "ok: settings window checks passed (screenshots in $shots)"
