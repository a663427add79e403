# How the real program ends, on a fresh HOME: a logout's SIGHUP, a SIGTERM
# and Ctrl+C's SIGINT end it as its Quit does (exit code 0, "exit" as the
# last log line, the runtime folder's lock, socket and icon cleared away);
# a SIGTERM in the middle of a stream of settings changes leaves a whole
# settings.json and no temporary beside it; an X server that goes away
# is named in the log before the program ends; a start that fails says why
# in the language of settings.json; and a full runtime folder, where the tray
# icon cannot be written, does not stop the start.
# Runs under xvfb-run on a private session bus (scripts/test.d/73-load-and-lifecycle.sh)
# in a network namespace of its own: it uses port 3939.
set -euo pipefail
program=${SKRYER_BIN:-build/skryer}
py=$(command -v /usr/bin/python3 || command -v python3)
[ -x "$program" ] || { echo "no program at $program"; exit 1; }
work=$(mktemp -d)
pid=
xserver=
cleanup() {
  [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  [ -z "$xserver" ] || kill "$xserver" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- log"; cat "$log" 2>/dev/null || true
  echo "--- output"; cat "$HOME/output" 2>/dev/null || true
  echo "--- runtime folder"; ls -la "$XDG_RUNTIME_DIR" 2>/dev/null || true
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"
fresh_home() {
  local h
  h=$(mktemp -d -p "$work")
  mkdir -p "$h/run" "$h/tmp" "$h/config/local.skryer"
  chmod 700 "$h/run"
  export HOME=$h XDG_CONFIG_HOME=$h/config XDG_DATA_HOME=$h/data XDG_RUNTIME_DIR=$h/run TMPDIR=$h/tmp
  log="$XDG_DATA_HOME/local.skryer/logs/$(date +%F).log"
  settings="$XDG_CONFIG_HOME/local.skryer/settings.json"
  echo '{"lang": "en"}' >"$settings"
}
logged() { [ -f "$log" ] && grep -qF -- "$1" "$log"; }
icons="local.skryer-$(id -u)-icons"
runtime_entries() { (cd "$XDG_RUNTIME_DIR" && ls -d local.skryer.lock local.skryer.sock "$icons" 2>/dev/null | paste -sd' ') || true; }
start_program() {
  SKRYER_NO_DEV=1 LANG=C.UTF-8 "$program" --autostart >"$HOME/output" 2>&1 &
  pid=$!
  wait_for 30 logged "start: version" || fail "the program wrote no start line"
  wait_for 30 test -S "$XDG_RUNTIME_DIR/local.skryer.sock" -a -f "$XDG_RUNTIME_DIR/$icons/local.skryer.png" ||
    fail "the runtime folder holds only: $(runtime_entries)"
  wait_for 30 sh -c 'curl -sf -o /dev/null http://127.0.0.1:3939/state' || fail "the local server does not answer"
}
# wait_end WHAT: waits for the end; its exit code goes to $code.
wait_end() {
  code=0
  wait_for 60 sh -c "! kill -0 $pid" || fail "$1: the program did not end"
  wait "$pid" || code=$?
  pid=
}
post() { curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' --data-binary "$1" http://127.0.0.1:3939/settings; }

# ---- signals end the program as Quit does
for signal in TERM INT HUP; do
  fresh_home
  start_program
  kill -s "$signal" "$pid"
  wait_end "SIG$signal"
  [ "$code" -eq 0 ] || fail "SIG$signal: exit code $code"
  ended_with_exit || fail "SIG$signal: the log has no exit line after its last start"
  [ -z "$(runtime_entries)" ] || fail "SIG$signal: left in the runtime folder: $(runtime_entries)"
  echo "ok: SIG$signal ends the program with exit code 0, the log line exit and a clean runtime folder"
done

# ---- the settings page's Quit clears the runtime folder too, and a start
# after it becomes the instance again
fresh_home
start_program
[ "$(post '{"cmd":"quit"}')" = 200 ] || fail "the quit command was not taken"
wait_end "quit"
[ "$code" -eq 0 ] || fail "quit: exit code $code"
[ -z "$(runtime_entries)" ] || fail "quit: left in the runtime folder: $(runtime_entries)"
start_program
kill -s TERM "$pid"
wait_end "the start after quit"
[ "$code" -eq 0 ] || fail "the start after quit ended with $code"
echo "ok: Quit clears the runtime folder, and the next start is the instance again"

# ---- a SIGTERM while settings are being saved: a whole file, no temporary
for round in 1 2 3 4 5 6; do
  fresh_home
  start_program
  # Changes as fast as the page can send them; each one is saved.
  "$py" - <<'EOF' &
import http.client, json, time
end = time.time() + 6
i = 0
while time.time() < end:
    try:
        c = http.client.HTTPConnection("127.0.0.1", 3939, timeout=2)
        body = json.dumps({"cmd": "layout", "scale": 0.5 + (i % 200) / 100, "top": i % 1000})
        c.request("POST", "/settings", body, {"Content-Type": "application/json"})
        c.getresponse().read()
        c.close()
    except OSError:
        break
    i += 1
EOF
  flood=$!
  sleep "1.$round"
  kill -s TERM "$pid"
  wait_end "SIGTERM while saving"
  wait "$flood" 2>/dev/null || true
  [ "$code" -eq 0 ] || fail "SIGTERM while saving (round $round): exit code $code"
  ended_with_exit || fail "SIGTERM while saving (round $round): the log has no exit line after its last start"
  "$py" -c 'import json,sys; json.load(open(sys.argv[1]))' "$settings" || fail "round $round: settings.json is not whole"
  left=$(find "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" -name '*.tmp' | paste -sd' ')
  [ -z "$left" ] || fail "round $round: temporaries left: $left"
  grep -q '"scale"' "$settings" || fail "round $round: settings.json lost its settings"
done
echo "ok: six SIGTERMs while settings were being saved left whole settings files and no temporary"

# ---- the X server goes away
command -v Xvfb >/dev/null || fail "no Xvfb"
fresh_home
for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.out" 2>&1 &
xserver=$!
wait_for 60 test -e "/tmp/.X11-unix/X$n" || fail "Xvfb :$n did not start"
DISPLAY=":$n" start_program
kill "$xserver"
wait "$xserver" 2>/dev/null || true
xserver=
wait_end "X server gone"
lost="X display :$n lost (the X server ended or the session closed): the program ends"
[ "$(grep -cF -- "$lost" "$log")" -eq 1 ] || fail "X server gone: not once in the log: ERROR $lost"
grep -F -- "$lost" "$log" | grep -q ' ERROR ' || fail "X server gone: the line is not an ERROR"
[ -z "$(runtime_entries)" ] || fail "X server gone: left in the runtime folder: $(runtime_entries)"
echo "ok: when the X server goes away the log says so once (exit code $code) and the runtime folder is cleared"

# ---- a start that fails says why in the language of settings.json, whatever
# the system's language
for case in 'en|could not start the overlay: no X11 display: the DISPLAY variable is not set' \
  'zh|无法启动浮层：没有 X11 显示：未设置 DISPLAY 变量' \
  'ru|не удалось запустить оверлей: нет дисплея X11: переменная DISPLAY не задана'; do
  fresh_home
  echo "{\"lang\": \"${case%%|*}\"}" >"$settings"
  code=0
  env -u DISPLAY SKRYER_NO_DEV=1 LANG=ru_RU.UTF-8 LANGUAGE=ru "$program" --autostart >"$HOME/output" 2>&1 || code=$?
  [ "$code" -eq 1 ] || fail "no display (${case%%|*}): exit code $code"
  grep -qxF -- "${case#*|}" "$HOME/output" || fail "no display (${case%%|*}): the message is not: ${case#*|}"
done
echo "ok: a start without a display says so in the language of settings.json"

# ---- a full runtime folder: the tray icon cannot be written, the program
# starts all the same
if unshare -m true 2>/dev/null; then
  fresh_home
  SKRYER_NO_DEV=1 LANG=C.UTF-8 unshare -m sh -c '
    mount -t tmpfs -o size=16k,mode=700 tmpfs "$XDG_RUNTIME_DIR" &&
      { dd if=/dev/zero of="$XDG_RUNTIME_DIR/fill" bs=4k 2>/dev/null || true; } &&
      exec "$0" --autostart' "$program" >"$HOME/output" 2>&1 &
  pid=$!
  wait_for 60 logged "WARN  tray: the icon could not be written into $XDG_RUNTIME_DIR/$icons, the icon theme's is used" ||
    fail "full runtime folder: no WARN line for the icon"
  # The connection check comes after the tray, the windows and the hotkeys.
  wait_for 60 logged "Dota connected" || fail "full runtime folder: the start did not get past the tray"
  wait_for 30 sh -c 'curl -sf -o /dev/null http://127.0.0.1:3939/state' || fail "full runtime folder: no local server"
  [ "$(post '{"cmd":"quit"}')" = 200 ] || fail "full runtime folder: the quit command was not taken"
  wait_end "full runtime folder"
  [ "$code" -eq 0 ] || fail "full runtime folder: exit code $code"
  grep -q 'не удалось\|could not start' "$HOME/output" && fail "full runtime folder: $(cat "$HOME/output")"
  echo "ok: with a full runtime folder the program starts without its icon file and quits with exit code 0"
else
  echo "skipped: a full runtime folder needs a mount namespace"
fi
