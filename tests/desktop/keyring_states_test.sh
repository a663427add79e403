# The real program against a real gnome-keyring in one of three states, with
# the online service's stand-in: "locked" (a login keyring with a password,
# its daemon started on demand and never unlocked), "no-default" (no keyring
# at all: a write asks for a new keyring's password) and "unlocked". In each,
# pairing, a setting, a GSI packet, sign-out, a language change and quit take
# effect while the keyring's prompt (if any) stays unanswered; with
# SKRYER_TEST_OVERLAY set (the test overlay page of tests/desktop/pages stands
# in the developer folder and notes the pushes in the log) the language is
# seen to reach the overlay page while the locked keyring's prompt is still
# open. Then the changes a quit must not lose: a command answered 200 right
# before SIGTERM, the page's quit command, the tray's Quit and (with no prompt
# holding the keyboard) the quit hotkey is in settings.json.
# Usage (scripts/test.d/62-keyring-states.sh): inside xvfb-run, then
# dbus-run-session, so the keyring's prompter finds the display:
#   bash tests/desktop/keyring_states_test.sh locked|no-default|unlocked
set -euo pipefail
state=$1
bin=$(realpath "${SKRYER_BIN:-build/skryer}")
src=$(pwd)
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }
. "$src/tests/desktop/wait_for.sh"
pid=
service_pid=
work=$(mktemp -d)

fail() {
  echo "FAIL ($state): $*"
  echo "--- log:"; cat "$log" 2>/dev/null || true
  echo "--- output:"; cat "$work/output" 2>/dev/null || true
  exit 1
}
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

(exec 3<>/dev/tcp/127.0.0.1/3939) 2>/dev/null && fail "port 3939 is taken by another program; stop it first"

mkdir -p "$work/home/run" "$work/home/tmp"
chmod 700 "$work/home/run"
# The keyring daemon, started on demand by the bus, keeps the HOME the bus had.
export XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/home/run" TMPDIR="$work/home/tmp" \
  LANG=C.UTF-8
export XDG_DATA_HOME="$HOME/data"
unset LANGUAGE LC_ALL LC_MESSAGES HTTPS_PROXY HTTP_PROXY ALL_PROXY https_proxy http_proxy all_proxy || true
log="$XDG_DATA_HOME/local.skryer/logs/$(date +%F).log"
settings="$XDG_CONFIG_HOME/local.skryer/settings.json"
warn='WARN  credential store did not answer within 3 s: the account token lives in memory for this run'

secret_service_pid() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets 2>/dev/null |
    sed -n 's/^(uint32 \([0-9]*\),)$/\1/p' || true
}
keyring_on_bus() { [ -n "$(secret_service_pid)" ]; }
case $state in
  locked)
    # A login keyring with a password; its daemon ends, and the next one the
    # bus starts on demand has it locked, as after an automatic login.
    printf 'login-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    wait_for 60 keyring_on_bus || fail "no keyring daemon on the bus"
    keyring_pid=$(secret_service_pid)
    kill "$keyring_pid"
    wait_for 30 bash -c '! kill -0 '"$keyring_pid" || fail "the keyring daemon did not end"
    ;;
  no-default) ;;  # nothing: the first write asks for a new keyring's password
  unlocked)
    echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    ;;
  *) fail "unknown keyring state" ;;
esac

python3 "$src/tests/standin/service.py" --port-file "$work/port" >/dev/null 2>&1 &
service_pid=$!
wait_for 90 test -s "$work/port" || fail "the stand-in service did not start"
service="http://127.0.0.1:$(cat "$work/port")"
queue() { curl -s -o /dev/null -X POST --data-binary "$1" "$service/__control/queue"; }
command_() {
  curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' --data-binary "$1" \
    http://127.0.0.1:3939/settings
}
packet_status() {
  curl -s -o /dev/null -w '%{http_code}' -X POST --data-binary \
    '{"auth":{"token":"skryer-gsi-7f3c9a21"},"provider":{"appid":570},"map":{"matchid":"7000000002","game_time":60,"game_state":"DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"},"player":{"steamid":"76561198000000001","team_name":"radiant","player_slot":1}}' \
    http://127.0.0.1:3939/gsi
}
logged() { [ -f "$log" ] && grep -qE "$1" "$log"; }
count() { grep -cE "$1" "$log" 2>/dev/null || true; }
at_least() { [ "$(count "$2")" -ge "$1" ]; }
setting_is() {  # python expression over the settings as `s`
  python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); sys.exit(0 if eval(sys.argv[2]) else 1)' "$settings" "$1" \
    2>/dev/null
}

start_program() {
  starts_before=$(count 'INFO  start: ')
  "$bin" --autostart >>"$work/output" 2>&1 &
  pid=$!
}
# Ends within a minute on its own, with exit code 0.
ended() {
  local code=0
  wait_for 60 bash -c '! kill -0 '"$pid" || fail "the program still runs after $1"
  wait "$pid" || code=$?
  [ "$code" = 0 ] || fail "the program ended with $code after $1"
  pid=
}
# The start line, the server answering packets, and the window, as usual.
started() {
  wait_for 60 at_least $((starts_before + 1)) 'INFO  start: ' || fail "no start line"
  grep 'INFO  start: ' "$log" | tail -n 1 | grep -q "signed in: $1, " || fail "the start line is not signed in: $1"
  wait_for 60 bash -c '[ "$(curl -s -o /dev/null -w "%{http_code}" http://127.0.0.1:3939/state)" = 200 ]' ||
    fail "the server does not answer"
  [ "$(packet_status)" = 200 ] || fail "a GSI packet was not taken"
  wait_for 60 bash -c 'xdotool search --pid '"$pid"' >/dev/null' || fail "no window of the program"
}

mkdir -p "$(dirname "$settings")"
sed "s|\"server\": \"\"|\"server\": \"$service/\"|; s|\"lang\": \"ru\"|\"lang\": \"en\"|" \
  "$src/tests/fixtures/settings/default-ru.json" >"$settings"
if [ "$state" = no-default ]; then
  # An older file's token: the start moves it into the store, which asks for a keyring.
  python3 - "$settings" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
s["online"]["token"] = "older-token"
s["online"]["name"] = "Older"
json.dump(s, open(sys.argv[1], "w"), indent=2, ensure_ascii=False)
PY
fi

queue '{"method":"POST","path":"/api/pair","status":200,"body":"{\"token\":\"tok-1\",\"name\":\"Tester\"}","repeat":true}'
queue '{"method":"GET","path":"/api/me","status":200,"body":"{\"name\":\"Tester\",\"admin\":false}","repeat":true}'
queue '{"method":"GET","path":"/api/display-rules","status":404,"repeat":true}'

echo "$state: pairing, a setting, a packet, sign-out and quit"
start_program
if [ "$state" = no-default ]; then started yes; else started no; fi
[ "$(command_ '{"cmd":"pair","code":"ABCD12"}')" = 200 ] || fail "the pairing command was refused"
wait_for 60 logged 'INFO  site sign-in with code: ok$' || fail "no pairing"
wait_for 60 logged 'INFO  site sign-in: valid$' || fail "the sign-in check after pairing did not run"
[ "$(command_ '{"cmd":"layout","scale":1.3,"top":300}')" = 200 ] || fail "the layout command was refused"
wait_for 60 setting_is 's["scale"] == 1.3 and s["top"] == 300 and s["online"]["name"] == "Tester"' ||
  fail "the layout did not reach settings.json"
[ "$(packet_status)" = 200 ] || fail "a packet after pairing was not taken"
if [ "$state" = unlocked ]; then
  [ "$(count "$warn")" = 0 ] || fail "an unlocked keyring was reported as not answering"
else
  wait_for 60 logged "$warn" || fail "no line says the keyring did not answer"
  [ "$(count "$warn")" = 1 ] || fail "more than one line for the one unanswered call"
fi
[ "$(command_ '{"cmd":"unlink"}')" = 200 ] || fail "the sign-out command was refused"
wait_for 60 setting_is 's["online"]["name"] == ""' || fail "sign-out did not reach settings.json"
# The unlock prompt stays unanswered, so the store's call for the pairing
# still waits: the language reaches the overlay page all the same.
prompt_open() { [ -n "$(window_search --onlyvisible --class gcr-prompter 2>/dev/null)" ]; }
if [ "$state" = locked ]; then wait_for 60 prompt_open || fail "no unlock prompt on the screen"; fi
pushed_zh=$(count 'page test: setLang zh$')
[ "$(command_ '{"cmd":"lang","lang":"zh"}')" = 200 ] || fail "the language command was refused"
if [ -n "${SKRYER_TEST_OVERLAY:-}" ]; then
  wait_for 60 at_least $((pushed_zh + 1)) 'page test: setLang zh$' || fail "the language did not reach the overlay"
  if [ "$state" = locked ]; then prompt_open || fail "the prompt was gone before the language reached the overlay"; fi
elif [ "$state" = locked ]; then
  echo "note: the developer folder holds the real overlay page: its pushes are not read"
fi
wait_for 60 setting_is 's["lang"] == "zh"' || fail "the language did not reach settings.json"
[ "$(command_ '{"cmd":"quit"}')" = 200 ] || fail "the quit command was refused"
ended "the quit command"

echo "$state: SIGTERM while the keyring may still ask"
start_program
started no
[ "$(command_ '{"cmd":"pair","code":"ABCD12"}')" = 200 ] || fail "the pairing command was refused"
wait_for 60 at_least 2 'site sign-in: valid$' || fail "no sign-in check"
kill -TERM "$pid"
ended SIGTERM

if [ "$state" = unlocked ]; then
  echo "unlocked: the token is stored and read back"
  start_program
  started yes
  wait_for 60 at_least 3 'site sign-in: valid$' || fail "no sign-in check with the stored token"
  grep -q '"token": ""' "$settings" || fail "settings.json holds a token"
  kill -TERM "$pid"
  ended SIGTERM

  echo "unlocked, then locked: the start reads nothing behind the lock and asks nobody"
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" >/dev/null ||
    fail "the keyring could not be locked"
  start_program
  started no
  wait_for 60 logged 'WARN  credential store is locked: the account token is not read in this run$' ||
    fail "no line says the keyring is locked"
  kill -TERM "$pid"
  ended SIGTERM
fi

if [ "$state" = no-default ]; then
  echo "no-default: the person answers the new keyring's prompt later; the token then reaches it"
  start_program
  started no
  warned=$(count "$warn")
  [ "$(command_ '{"cmd":"pair","code":"ABCD12"}')" = 200 ] || fail "the pairing command was refused"
  wait_for 60 at_least $((warned + 1)) "$warn" || fail "the write did not wait for the prompt"
  wait_for 60 window_search --onlyvisible --class gcr-prompter || fail "no keyring prompt on the screen"
  import -window root "$work/prompt.png" 2>/dev/null || true
  # A new keyring's password, typed twice.
  xdotool type --delay 50 'new-keyring-pw'
  xdotool key Tab
  xdotool type --delay 50 'new-keyring-pw'
  xdotool key Return
  wait_for 60 bash -c '[ -z "$(xdotool search --onlyvisible --class gcr-prompter 2>/dev/null)" ]' ||
    fail "the prompt stayed after it was answered"
  kill -TERM "$pid"
  ended SIGTERM
  start_program
  started yes
  kill -TERM "$pid"
  ended SIGTERM
fi

# The tray menu as a tray host reaches it on the bus.
source "$(dirname "${BASH_SOURCE[0]}")/tray_menu.sh"
# The menu's last item is Quit, in whatever language the menu speaks.
click_quit() {
  local id
  id=$(layout | grep -o "([0-9]*, {'label'" | tail -n 1 | sed -E 's/^\(([0-9]+),.*/\1/')
  [ -n "$id" ] || fail "no Quit in the tray menu"
  timeout 30 gdbus call --session --dest "$bus" --object-path "$menu" --method com.canonical.dbusmenu.Event -- \
    "$id" clicked '<0>' 0 >/dev/null 2>&1 || true
}

echo "$state: a change answered 200 is on disk before the program ends"
quit_after() {  # how the program is ended right after the command is answered
  start_program
  wait_for 60 at_least $((starts_before + 1)) 'INFO  start: ' || fail "no start"
  wait_for 60 bash -c '[ "$(curl -s -o /dev/null -w "%{http_code}" http://127.0.0.1:3939/state)" = 200 ]' ||
    fail "the server does not answer"
  local scale=$1 top=$2
  shift 2
  case $1 in
    sigterm)
      [ "$(command_ "{\"cmd\":\"layout\",\"scale\":$scale,\"top\":$top}")" = 200 ] || fail "layout refused"
      kill -TERM "$pid"
      ;;
    hotkey)
      # Pressed once the program holds the combination.
      wait_for 60 bash -c '[ "$(python3 "'"$src"'/tests/desktop/hold_keys.py" try ctrl+shift+q)" = taken ]' ||
        fail "the quit hotkey is not held"
      [ "$(command_ "{\"cmd\":\"layout\",\"scale\":$scale,\"top\":$top}")" = 200 ] || fail "layout refused"
      xdotool key ctrl+shift+q
      ;;
    tray)
      wait_for 60 find_tray "$pid" || fail "no tray menu on the bus"
      [ "$(command_ "{\"cmd\":\"layout\",\"scale\":$scale,\"top\":$top}")" = 200 ] || fail "layout refused"
      click_quit
      ;;
    page)
      # Both in one connection's time: the quit is queued right behind the change.
      [ "$(command_ "{\"cmd\":\"layout\",\"scale\":$scale,\"top\":$top}")" = 200 ] || fail "layout refused"
      [ "$(command_ '{"cmd":"quit"}')" = 200 ] || fail "quit refused"
      ;;
  esac
  ended "$1"
  setting_is "s['scale'] == $scale and s['top'] == $top" ||
    fail "after $1 settings.json lacks the change answered 200: $(tr -d '\n ' <"$settings" | head -c 200)"
}
quit_after 1.44 444 sigterm
quit_after 1.66 222 page
quit_after 1.77 111 tray
# An open keyring prompt holds the keyboard, as it does on any desktop: no
# program's hotkey is seen until it is answered.
[ "$state" = unlocked ] && quit_after 1.55 333 hotkey
[ "$(count ' ERROR ')" = 0 ] || fail "ERROR lines in the log"
echo "$state: all cases passed"
