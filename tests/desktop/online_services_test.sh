# The real program with the online service's stand-in: pairing from the
# settings page's command, a restart signed in from the keyring, party
# friends in the event stream, the log report and sign-out. A curl first on
# PATH records every command line and standard input before it runs the real
# one: the token is in no command line. Run by scripts/test.d/60-first-start.sh
# (a private session bus with an unlocked keyring, a virtual display).
set -euo pipefail
bin=$(realpath "${SKRYER_BIN:-build/skryer}")
src=$(pwd)
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }
pid=
service_pid=
work=$(mktemp -d)

fail() {
  echo "FAIL: $*"
  echo "--- log:"; cat "$log" 2>/dev/null || true
  echo "--- output:"; cat "$work/output" 2>/dev/null || true
  exit 1
}
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

(exec 3<>/dev/tcp/127.0.0.1/3939) 2>/dev/null && fail "port 3939 is taken by another program; stop it first"

mkdir -p "$work/home/run" "$work/home/tmp" "$work/bin"
chmod 700 "$work/home/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  XDG_RUNTIME_DIR="$work/home/run" TMPDIR="$work/home/tmp" LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES HTTPS_PROXY HTTP_PROXY ALL_PROXY https_proxy http_proxy all_proxy || true
log="$XDG_DATA_HOME/local.skryer/logs/$(date +%F).log"
settings="$XDG_CONFIG_HOME/local.skryer/settings.json"
curl_log="$work/curl-calls"

# The recording curl: every argument on a line of its own, then the input.
real_curl=$(command -v curl)
cat >"$work/bin/curl" <<WRAP
#!/bin/sh
input=\$(mktemp)
cat >"\$input"
# Runs overlap (the sign-in check and the rules fetch follow a pairing at
# once): each record goes to the log in one append.
{ echo "=== run"; for a in "\$@"; do printf 'arg %s\n' "\$a"; done; printf 'stdin '; cat "\$input"; echo; } >"\$input.run"
cat "\$input.run" >>"$curl_log"
rm -f "\$input.run"
exec "$real_curl" "\$@" <"\$input"
WRAP
chmod +x "$work/bin/curl"

python3 "$src/tests/standin/service.py" --port-file "$work/port" >/dev/null 2>&1 &
service_pid=$!
for _ in $(seq 900); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the stand-in service did not start"
service="http://127.0.0.1:$(cat "$work/port")"

queue() { "$real_curl" -s -o /dev/null -X POST --data-binary "$1" "$service/__control/queue"; }
requests() { "$real_curl" -s "$service/__control/requests"; }
command_() { "$real_curl" -s -o /dev/null -X POST -H 'Content-Type: application/json' --data-binary "$1" http://127.0.0.1:3939/settings; }

start_program() {
  PATH="$work/bin:$PATH" "$bin" --autostart >>"$work/output" 2>&1 &
  pid=$!
}
stop_program() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}
wait_for() {  # pattern in the log, up to 20 s
  for _ in $(seq 600); do
    [ -f "$log" ] && grep -qE "$1" "$log" && return 0
    sleep 0.1
  done
  fail "no log line matching: $1"
}
count() { grep -cE "$1" "$log" || true; }

mkdir -p "$(dirname "$settings")"
sed "s|\"server\": \"\"|\"server\": \"$service/\"|; s|\"lang\": \"ru\"|\"lang\": \"en\"|" \
  "$src/tests/fixtures/settings/default-ru.json" >"$settings"

token='tok"en\x-1'
queue '{"method":"POST","path":"/api/pair","status":200,"body":"{\"token\":\"tok\\\"en\\\\x-1\",\"name\":\"Tester\",\"admin\":true}"}'
queue '{"method":"GET","path":"/api/me","status":200,"body":"{\"name\":\"Tester\",\"admin\":false}","repeat":true}'

echo "pairing from the page command, then the sign-in check"
start_program
wait_for 'INFO  start: .* signed in: no, '
command_ '{"cmd":"pair","code":"ab-12 cd"}'
wait_for 'INFO  site sign-in with code: ok$'
wait_for 'INFO  site sign-in: valid$'
requests >"$work/seen.json"
python3 - "$work/seen.json" "$token" <<'PY' || fail "the service did not see the pairing as sent"
import json, sys
token = sys.argv[2]
seen = json.load(open(sys.argv[1]))
pair = [r for r in seen if r["path"] == "/api/pair"]
me = [r for r in seen if r["path"] == "/api/me"]
assert len(pair) == 1 and pair[0]["body"] == '{"code":"AB12CD"}', pair
assert "authorization" not in pair[0]["headers"], pair
assert pair[0]["headers"]["content-type"] == "application/json"
assert len(me) == 1 and me[0]["headers"]["authorization"] == "Bearer " + token, me
assert me[0]["headers"]["user-agent"] == "Skryer/0.2.22"
PY
grep -q '"token": ""' "$settings" || fail "settings.json holds a token"
grep -q '"name": "Tester"' "$settings" || fail "settings.json lacks the account name"
grep -q '"admin": false' "$settings" || fail "pairing set the admin flag"
grep -q "^arg --disable$" "$curl_log" || fail "curl ran without --disable"
grep '^arg ' "$curl_log" | grep -q 'tok' && fail "the token was on curl's command line"
grep -qF 'stdin header = "Authorization: Bearer tok\"en\\x-1"' "$curl_log" || fail "the token did not reach curl's input"

echo "a restart is signed in from the keyring"
stop_program
start_program
wait_for 'INFO  start: .* signed in: yes, '
for _ in $(seq 600); do [ "$(count 'site sign-in: valid$')" = 2 ] && break; sleep 0.1; done
[ "$(count 'site sign-in: valid$')" = 2 ] || fail "no sign-in check after the restart"

echo "party friends reach the event stream"
friend='{"matchid":"7000000001","team":"radiant","slot":3,"game_time":600,"hero":{"level":9,"alive":true,"name":"npc_dota_hero_lion"},"abilities":[{"name":"lion_impale","level":4,"cooldown":7,"max_cooldown":12,"slot":0}],"items":[{"name":"item_blink","cooldown":0,"slot":0}]}'
queue "{\"method\":\"POST\",\"path\":\"/api/live\",\"status\":200,\"body\":$(python3 -c 'import json,sys; print(json.dumps(json.dumps({"friends":[json.loads(sys.argv[1])]})))' "$friend"),\"repeat\":true}"
packet='{"auth":{"token":"skryer-gsi-7f3c9a21"},"provider":{"appid":570},
 "map":{"matchid":"7000000001","game_time":600,"clock_time":540,"game_state":"DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"},
 "player":{"steamid":"76561198000000001","team_name":"radiant","player_slot":2},
 "hero":{"name":"npc_dota_hero_axe","level":12,"alive":true,"respawn_seconds":0},
 "abilities":{"ability0":{"name":"axe_berserkers_call","level":4,"can_cast":true,"cooldown":0}},
 "items":{"slot0":{"name":"item_blink","cooldown":0}}}'
"$real_curl" -s -o /dev/null -X POST --data-binary "$packet" http://127.0.0.1:3939/gsi
wait_for 'INFO  party sharing: 1 friend\(s\) in this match$'
events=$("$real_curl" -s -N --max-time 2 http://127.0.0.1:3939/events || true)
echo "$events" | grep -q '"friends":\[{"matchid":"7000000001","team":"radiant","slot":3' ||
  fail "the event stream lacks the friend: $(echo "$events" | head -c 400)"
requests >"$work/seen.json"
python3 - "$work/seen.json" <<'PY' || fail "the service did not get the snapshot as sent"
import json, sys
seen = json.load(open(sys.argv[1]))
live = [r for r in seen if r["path"] == "/api/live"]
assert live, seen
body = json.loads(live[0]["body"])
assert list(body) == ["matchid", "team", "slot", "game_time", "hero", "abilities", "items"], body
assert body["hero"]["name"] == "npc_dota_hero_axe" and body["slot"] == 2, body
PY

echo "the log report, refused and then accepted"
queue '{"method":"POST","path":"/api/report","status":429}'
command_ '{"cmd":"report_send","comment":"  first try  "}'
wait_for 'WARN  log not sent: too many reports today$'
queue '{"method":"POST","path":"/api/report","status":200}'
command_ '{"cmd":"report_send","comment":"second try"}'
for _ in $(seq 600); do
  [ "$(requests | python3 -c 'import json,sys; print(sum(r["path"] == "/api/report" for r in json.load(sys.stdin)))')" = 2 ] && break
  sleep 0.1
done
requests >"$work/seen.json"
python3 - "$work/seen.json" "$token" <<'PY' || fail "the service did not get the report as sent"
import json, sys
seen = json.load(open(sys.argv[1]))
reports = [r for r in seen if r["path"] == "/api/report"]
assert len(reports) == 2, reports
first, second = (json.loads(r["body"]) for r in reports)
assert list(second) == ["version", "comment", "log"], second
assert first["comment"] == "first try" and second["comment"] == "second try", (first, second)
assert second["version"] == "0.2.22"
assert second["log"].startswith("===== ") and "site sign-in with code: ok" in second["log"], second["log"][:300]
assert reports[1]["headers"]["authorization"] == "Bearer " + sys.argv[2]
PY
sleep 0.5
[ -z "$(ls -A "$TMPDIR" | grep skryer-report || true)" ] || fail "the report's body file stayed in $TMPDIR"

echo "sign-out clears the account; the next start is not signed in"
command_ '{"cmd":"unlink"}'
wait_for 'INFO  signed out of the site$'
for _ in $(seq 300); do grep -q '"name": ""' "$settings" && break; sleep 0.1; done
grep -q '"name": ""' "$settings" || fail "settings.json still names the account"
stop_program
start_program
wait_for 'INFO  start: .* signed in: no, '
stop_program
[ "$(count ' ERROR ')" = 0 ] || fail "ERROR lines in the log"
echo "online services: all cases passed"
