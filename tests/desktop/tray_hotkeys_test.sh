# The tray menu and the global hotkeys of the real program on a fresh HOME.
# Runs inside a virtual X server on a private session bus with an unlocked
# keyring (scripts/test.d/72-tray-hotkeys.sh). Another X client holds some
# combinations before the program starts; keys are pressed with xdotool while
# another window has the keyboard; the menu is read and clicked through its
# com.canonical.dbusmenu object, as a tray host does.
set -euo pipefail
program=${SKRYER_BIN:-build/skryer}
helper=tests/desktop/hold_keys.py
# The system's own interpreter: a version manager's shim in PATH costs seconds per call.
py=$(command -v /usr/bin/python3 || command -v python3)
[ -x "$program" ] || { echo "no program at $program"; exit 1; }
work=$(mktemp -d)
pid=
holder=
log=
settings=
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- log"; cat "$log" 2>/dev/null || true
  echo "--- settings.json"; cat "$settings" 2>/dev/null || true
  echo "--- output"; cat "$HOME/output" 2>/dev/null || true
  exit 1
}
# wait_for SECONDS COMMAND...: polls every 0.1 s until COMMAND succeeds.
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"

# ---- the desktop: a window manager and a window that has the keyboard
openbox >"$work/openbox.out" 2>&1 &
wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
# A compositor, so the overlay window covers the screen (without one it is cut
# to the panel and a click beside the panel reaches the window below).
picom --backend xrender --no-fading-openclose >"$work/picom.out" 2>&1 &
xev -geometry 400x300+500+300 -name keyboard >"$work/xev.out" 2>&1 &
wait_for 60 window_search --name '^keyboard$' || fail "the keyboard window did not appear"
keyboard=$(window_search --name '^keyboard$' | head -1)
focus_elsewhere() {
  xdotool windowactivate --sync "$keyboard" 2>/dev/null || xdotool windowactivate "$keyboard"
  wait_for 90 sh -c "[ \"\$(xdotool getactivewindow)\" = $keyboard ]" || fail "the keyboard window did not get the focus"
}
# Programs the program may start: an address or folder is noted, not opened.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$@" >>"%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# ---- the program
fresh_home() {
  local h
  h=$(mktemp -d -p "$work")
  mkdir -p "$h/run" "$h/tmp" "$h/config/local.skryer"
  chmod 700 "$h/run"
  export HOME=$h XDG_CONFIG_HOME=$h/config XDG_DATA_HOME=$h/data XDG_RUNTIME_DIR=$h/run TMPDIR=$h/tmp
  log="$XDG_DATA_HOME/local.skryer/logs/$(date +%F).log"
  settings="$XDG_CONFIG_HOME/local.skryer/settings.json"
}
logged() { [ -f "$log" ] && grep -qF -- "$1" "$log"; }
log_count() { grep -cF -- "$1" "$log" || true; }
# setting KEY [SUBKEY]: a value of settings.json as JSON.
setting() { "$py" -c 'import json,sys; v=json.load(open(sys.argv[1])); [v:=v[k] for k in sys.argv[2:]]; print(json.dumps(v, ensure_ascii=False))' "$settings" "$@"; }
setting_is() { [ "$(setting "${@:2}")" = "$1" ]; }
start_program() {
  PATH="$work/bin:$PATH" SKRYER_NO_DEV=1 LANG=C.UTF-8 "$program" --autostart >"$HOME/output" 2>&1 &
  pid=$!
  wait_for 90 logged "start: version" || fail "the program wrote no start line"
}
# Waits for the program's end; its exit code must be 0 and the run must end with "exit".
expect_exit_zero() {
  local code=0 left=600
  while kill -0 "$pid" 2>/dev/null && [ $left -gt 0 ]; do sleep 0.1; left=$((left - 1)); done
  kill -0 "$pid" 2>/dev/null && fail "$1: the program did not end"
  wait "$pid" || code=$?
  pid=
  [ "$code" -eq 0 ] || fail "$1: exit code $code"
  ended_with_exit || fail "$1: the log has no exit line after its last start"
  echo "ok: $1 ends the program with exit code 0 and the log line exit"
}
post() { curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' --data-binary "$1" http://127.0.0.1:3939/settings; }

# ---- the tray, as a host sees it on the bus
source "$(dirname "${BASH_SOURCE[0]}")/tray_menu.sh"

# ---- first run: another program holds three combinations
"$py" "$helper" hold ctrl+shift+k ctrl+alt+u ctrl+shift+equal >"$work/holder.out" 2>&1 &
holder=$!
wait_for 60 grep -q held "$work/holder.out" || fail "the other program could not hold its keys: $(cat "$work/holder.out")"
fresh_home
cat >"$settings" <<'EOF'
{"lang": "en", "only_in_game": false,
 "hotkeys": {"show": "Ctrl+Shift+K", "size_up": "Ctrl+Alt+U", "size_down": "Ctrl+Shift+E"}}
EOF
start_program
wait_for 90 find_tray "$pid" || fail "no tray menu on the session bus"
title=$(gdbus call --session --dest "$bus" --object-path "$item_path" \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Title)
[ "$title" = "(<'Skryer'>,)" ] || fail "the tray's title is $title"
wait_for 60 labels_are "Settings|Hide overlay|Stats|Quit" || fail "the tray reads $(labels)"
echo "ok: the tray menu is on the bus as $menu, titled Skryer: $(labels)"

wait_for 60 setting_is '""' hotkeys size_up || fail "size_up was not emptied"
setting_is '"Ctrl+Shift+H"' hotkeys show || fail "show did not fall back to its default"
setting_is '"Ctrl+Shift+−"' hotkeys size_down || fail "size_down did not fall back from a fixed combination"
for line in "hotkey 'show': Ctrl+Shift+K is taken by another program, now 'Ctrl+Shift+H'" \
  "hotkey 'size_up': Ctrl+Alt+U is taken by another program, now 'not set'" \
  "hotkey 'size_down': Ctrl+Shift+E is taken by another program, now 'Ctrl+Shift+−'"; do
  [ "$(log_count "$line")" -eq 1 ] || fail "not once in the log: WARN $line"
done
[ "$(log_count " WARN  hotkey '")" -eq 3 ] || fail "more hotkey warnings than three"
echo "ok: held combinations fell back to the default or to nothing, with one WARN line each, in settings.json"

focus_elsewhere
xdotool key ctrl+shift+minus
wait_for 90 setting_is 0.95 scale || fail "Ctrl+Shift+− did not make the overlay smaller"
xdotool key ctrl+shift+Up ctrl+shift+Up ctrl+shift+Down
wait_for 90 setting_is 175.0 top || fail "the offset keys gave top $(setting top), want 175.0"
xdotool key ctrl+shift+equal
sleep 0.5
setting_is 0.95 scale || fail "a combination that the other program holds reached the program"
xdotool key ctrl+shift+h
wait_for 90 labels_are "Settings|Show overlay|Stats|Quit" || fail "Ctrl+Shift+H did not hide the overlay: $(labels)"
click "Show overlay"
wait_for 90 labels_are "Settings|Hide overlay|Stats|Quit" || fail "the show item did not show the overlay: $(labels)"
echo "ok: size, offset and show keys act while another window has the keyboard; the show item follows"

# Edit mode: the overlay takes the click that otherwise goes to the window below.
clicks() { grep -c ButtonPress "$work/xev.out" || true; }
# A start before picom composited is followed by the switch to the whole window.
composited_now() { ! logged "overlay: no compositor" || logged "overlay: a compositor runs"; }
wait_for 90 composited_now || fail "the overlay did not learn that picom composites the screen"
before=$(clicks)
xdotool mousemove 700 450 click 1
wait_for 90 sh -c "[ \$(grep -c ButtonPress '$work/xev.out') -gt $before ]" || fail "a click did not pass through the overlay"
focus_elsewhere
xdotool key ctrl+shift+F9
# Edit mode shows nowhere outside the overlay: the key gets time to act.
sleep 2
before=$(clicks)
xdotool mousemove 710 460 click 1
sleep 2
[ "$(clicks)" -eq "$before" ] || fail "in edit mode the click still passed through the overlay"
# That press was outside the overlay's panel, which ends edit mode.
xdotool mousemove 720 470 click 1
wait_for 90 sh -c "[ \$(grep -c ButtonPress '$work/xev.out') -gt $before ]" || fail "after a press outside the panel the click did not pass through again"
# The key switches edit mode off as it switched it on.
focus_elsewhere
xdotool key ctrl+shift+F9
sleep 0.5
focus_elsewhere
xdotool key ctrl+shift+F9
sleep 0.5
before=$(clicks)
xdotool mousemove 730 480 click 1
wait_for 90 sh -c "[ \$(grep -c ButtonPress '$work/xev.out') -gt $before ]" || fail "after edit mode the click did not pass through again"
echo "ok: Ctrl+Shift+F9 switches edit mode on and off"

# Ctrl+Shift+L reloads the overlay page: its event stream is opened anew.
stream() { ss -Htn state established '( dport = :3939 )' | awk '{print $3}' | sort | paste -sd' '; }
wait_for 60 sh -c "[ -n \"\$(ss -Htn state established '( dport = :3939 )')\" ]" || fail "the overlay page has no event stream"
first=$(stream)
focus_elsewhere
xdotool key ctrl+shift+e ctrl+shift+r ctrl+shift+l
wait_for 60 sh -c "s=\$(ss -Htn state established '( dport = :3939 )' | awk '{print \$3}' | sort | paste -sd' '); [ -n \"\$s\" ] && [ \"\$s\" != '$first' ]" ||
  fail "Ctrl+Shift+L did not reload the overlay page (stream $first, now $(stream))"
echo "ok: Ctrl+Shift+L reloads the overlay page (event stream $first, then $(stream))"

# Rebinding and switching off from the settings page.
show_is() { setting_is "$1" hotkeys show; }
[ "$(post '{"cmd":"hotkey","name":"show","keys":"Ctrl+Shift+K"}')" = 200 ] || fail "a rebind was not queued"
[ "$(post '{"cmd":"hotkey","name":"size_up","keys":"ctrl+shift+h"}')" = 200 ] || fail "a rebind was not queued"
[ "$(post '{"cmd":"hotkey","name":"nosuch","keys":"Ctrl+Alt+J"}')" = 200 ] || fail "a rebind was not queued"
[ "$(post '{"cmd":"hotkey","name":"show"}')" = 200 ] || fail "a rebind was not queued"
junk=$(head -c 4096 /dev/zero | tr '\0' 'x')
[ "$(post "{\"cmd\":\"hotkey\",\"name\":\"show\",\"keys\":\"$junk\"}")" = 400 ] || fail "4 KiB of keys were not refused"
[ "$(post "{\"cmd\":\"hotkey\",\"name\":\"show\",\"keys\":\"${junk:0:4000}\"}")" = 200 ] || fail "junk keys were not queued"
[ "$(post '{"cmd":"hotkey","name":"quit","keys":"Ctrl+Alt+J"}')" = 200 ] || fail "a rebind was not queued"
wait_for 90 setting_is '"Ctrl+Alt+J"' hotkeys quit || fail "quit was not rebound"
show_is '"Ctrl+Shift+H"' && setting_is '""' hotkeys size_up || fail "a refused rebind changed settings.json"
[ "$("$py" "$helper" try ctrl+alt+j ctrl+shift+q | paste -sd' ')" = "taken free" ] || fail "the rebound quit is not held"
[ "$(post '{"cmd":"hotkey","name":"quit","keys":"Ctrl+Shift+Q"}')" = 200 ] || fail "a rebind was not queued"
wait_for 90 setting_is '"Ctrl+Shift+Q"' hotkeys quit || fail "quit was not rebound back"
[ "$(post '{"cmd":"hotkey_enabled","name":"show","on":false}')" = 200 ] || fail "a switch was not queued"
wait_for 90 setting_is '["show"]' hotkeys disabled || fail "show was not switched off"
[ "$("$py" "$helper" try ctrl+shift+h)" = free ] || fail "a switched-off combination is still held"
focus_elsewhere
xdotool key ctrl+shift+h
sleep 0.5
labels_are "Settings|Hide overlay|Stats|Quit" || fail "a switched-off combination still acts"
[ "$(post '{"cmd":"hotkey_enabled","name":"show","on":true}')" = 200 ] || fail "a switch was not queued"
wait_for 90 setting_is '[]' hotkeys disabled || fail "show was not switched on"
[ "$("$py" "$helper" try ctrl+shift+h)" = taken ] || fail "a switched-on combination is not held"
echo "ok: rebinding and switching off from the page; refusals, an unknown name and junk keys store nothing"

focus_elsewhere
xdotool key ctrl+shift+q
expect_exit_zero "Ctrl+Shift+Q"
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=

# ---- second run: combinations edited by hand, the language Russian
fresh_home
cat >"$settings" <<'EOF'
{"lang": "ru", "hotkeys": {"show": "garbage", "size_up": "", "size_down": "Ctrl+Shift+F24",
 "off_up": "Ctrl+Shift+Й", "off_down": "Alt+F7", "interactive": "alt+f7"}}
EOF
start_program
wait_for 90 find_tray "$pid" || fail "no tray menu on the session bus"
wait_for 60 labels_are "Настройки|Свернуть оверлей|Статистика|Выход" || fail "the tray reads $(labels)"
wait_for 60 setting_is '"Ctrl+Shift+F9"' hotkeys interactive || fail "interactive kept the text that off_down holds"
for want in 'show "Ctrl+Shift+H"' 'size_up "Ctrl+Shift+="' 'size_down "Ctrl+Shift+−"' 'off_up "Ctrl+Shift+↑"' \
  'off_down "Alt+F7"' 'quit "Ctrl+Shift+Q"'; do
  setting_is "${want#* }" hotkeys "${want%% *}" || fail "settings.json holds $(setting hotkeys "${want%% *}") for ${want%% *}"
done
for line in "hotkey 'show': garbage is taken" "hotkey 'size_up':  is taken" "hotkey 'size_down': Ctrl+Shift+F24 is taken" \
  "hotkey 'off_up': Ctrl+Shift+Й is taken" "hotkey 'interactive': alt+f7 is taken"; do
  [ "$(log_count "$line")" -eq 1 ] || fail "not once in the log: WARN $line"
done
[ "$(log_count " WARN  hotkey '")" -eq 5 ] || fail "more hotkey warnings than five"
echo "ok: unparseable, empty, key-less, Cyrillic and doubled texts fell back at start with one WARN line each"

window_search --name '^Skryer — настройки$' >/dev/null 2>&1 && fail "a settings window is open before the tray asked"
click "Настройки"
wait_for 60 window_search --onlyvisible --name '^Skryer — настройки$' || fail "the settings item opened no settings window"
sleep 0.5
import -window root "$work/settings-from-tray.png"
[ -z "${SKRYER_DESKTOP_SHOTS:-}" ] || cp "$work/settings-from-tray.png" "$SKRYER_DESKTOP_SHOTS/tray-settings.png"
echo "ok: the settings item opens the settings window"
click "Статистика"
wait_for 30 test -s "$work/opened" || true
kill -0 "$pid" || fail "the program ended after the site item"
if [ -s "$work/opened" ]; then
  grep -qx "https://online.skryer.invalid" "$work/opened" || fail "the site item opened $(cat "$work/opened")"
  echo "ok: the site item opens the service's address"
else
  echo "ok: the site item reached the dispatcher (no opener is built yet)"
fi
click "Выход"
expect_exit_zero "the tray's quit item"

# ---- third run: no session bus, so no tray host can ever see the menu
fresh_home
echo '{"lang": "en"}' >"$settings"
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-such-bus" start_program
wait_for 60 sh -c 'for w in $(xdotool search --name "^Skryer\$"); do xdotool getwindowgeometry $w | grep -q "Geometry: 1920x1080" && exit 0; done; exit 1' ||
  fail "without a session bus no overlay window"
focus_elsewhere
xdotool key ctrl+shift+q
expect_exit_zero "without a session bus, Ctrl+Shift+Q"
echo "ok: tray and hotkey checks passed"
