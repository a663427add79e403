# The real program against a stand-in service whose answers are hostile: a
# party-sharing answer nested 30,000 levels deep, one of 10 MB, and answers
# to the update check of a gigabyte and of no end. The program refuses each
# with its WARN line (a list of six friends it takes as sent), keeps answering the game, and its
# memory stays far below what the answers would take. Run by
# scripts/test.d/60-first-start.sh (a private session bus with an unlocked
# keyring, a virtual display). Peak memory and the slowest "/gsi" answer of
# each case are printed as "figure:" lines.
set -euo pipefail
bin=$(realpath "${SKRYER_BIN:-build/skryer}")
src=$(pwd)
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }
pid=
service_pid=
work=$(mktemp -d)

fail() {  # to standard error too: it may run inside a command substitution
  {
    echo "FAIL: $*"
    echo "--- log:"; cut -c1-300 "$log" 2>/dev/null || true
  } | tee /dev/stderr
  exit 1
}
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

(exec 3<>/dev/tcp/127.0.0.1/3939) 2>/dev/null && fail "port 3939 is taken by another program; stop it first"

python3 "$src/tests/standin/service.py" --port-file "$work/port" >/dev/null 2>&1 &
service_pid=$!
for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the stand-in service did not start"
service="http://127.0.0.1:$(cat "$work/port")"

queue() { curl -s -o /dev/null -X POST --data-binary @- "$service/__control/queue"; }
forget() { curl -s -o /dev/null -X DELETE "$service/__control/queue"; }

# A fresh HOME whose settings name the stand-in and hold a token, which the
# program moves into the keyring at its start.
fresh_home() {
  local h="$work/home$1"
  mkdir -p "$h/run" "$h/tmp" "$h/config/local.skryer"
  chmod 700 "$h/run"
  export HOME="$h" XDG_CONFIG_HOME="$h/config" XDG_DATA_HOME="$h/data" XDG_RUNTIME_DIR="$h/run" TMPDIR="$h/tmp" \
    LANG=C.UTF-8
  unset LANGUAGE LC_ALL LC_MESSAGES HTTPS_PROXY HTTP_PROXY ALL_PROXY https_proxy http_proxy all_proxy || true
  log="$XDG_DATA_HOME/local.skryer/logs/$(date +%F).log"
  sed "s|\"server\": \"\"|\"server\": \"$service/\"|; s/\"token\": \"\"/\"token\": \"limits-token\"/" \
    "$src/tests/fixtures/settings/default-ru.json" >"$XDG_CONFIG_HOME/local.skryer/settings.json"
}

start_program() {
  "$bin" --autostart >>"$HOME/output" 2>&1 &
  pid=$!
  wait_for 'INFO  start: version '
  for _ in $(seq 600); do
    curl -s -o /dev/null --max-time 1 http://127.0.0.1:3939/state && return 0
    sleep 0.1
  done
  fail "the local server did not come up"
}
stop_program() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}
alive() { kill -0 "$pid" 2>/dev/null || fail "the program ended: $(tail -3 "$HOME/output")"; }
wait_for() {  # pattern in the log, up to 60 s
  for _ in $(seq 600); do
    [ -f "$log" ] && grep -qE "$1" "$log" && return 0
    [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null && fail "the program ended while waiting for: $1"
    sleep 0.1
  done
  fail "no log line matching: $1"
}
peak_mb() { awk '/^VmHWM:/ { printf "%d", $2 / 1024 }' "/proc/$pid/status"; }

packet() {
  cat <<JSON
{"auth":{"token":"skryer-gsi-7f3c9a21"},"provider":{"appid":570},
 "map":{"matchid":"7000000001","game_time":$1,"clock_time":$1,"game_state":"DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"},
 "player":{"steamid":"76561198000000001","team_name":"radiant","player_slot":2},
 "hero":{"name":"npc_dota_hero_axe","level":12,"alive":true,"respawn_seconds":0},
 "abilities":{"ability0":{"name":"axe_berserkers_call","level":4,"can_cast":true,"cooldown":$(($1 % 9))}},
 "items":{"slot0":{"name":"item_blink","cooldown":0}}}
JSON
}
# Posts packets for about `seconds`, each answered 200; prints the slowest
# answer in milliseconds.
feed_packets() {
  local slowest=0 t code ms
  for i in $(seq $(($1 * 5))); do
    t=$(date +%s%N)
    code=$(packet $((600 + i)) | curl -s -o /dev/null -w '%{http_code}' --max-time 10 --data-binary @- \
      http://127.0.0.1:3939/gsi) || code=000
    ms=$((($(date +%s%N) - t) / 1000000))
    [ "$code" = 200 ] || fail "a game packet was answered $code"
    [ "$ms" -gt "$slowest" ] && slowest=$ms
    sleep 0.2
  done
  echo "$slowest"
}

live_answer() {  # the body file becomes the repeated answer of POST /api/live
  python3 -c '
import json, sys
print(json.dumps({"method": "POST", "path": "/api/live", "status": 200, "repeat": True,
                  "body": open(sys.argv[1]).read()}))' "$1" | queue
}

echo "a party-sharing answer nested 30,000 levels deep is refused"
fresh_home 1
python3 -c 'print("{\"friends\":" + "[" * 30000 + "]" * 30000 + "}", end="")' >"$work/deep.json"
live_answer "$work/deep.json"
start_program
slowest=$(feed_packets 6)
alive
wait_for 'WARN  party sharing: unexpected server response$'
grep -q 'friend(s) in this match' "$log" && fail "the deep list was taken"
events=$(curl -s -N --max-time 2 http://127.0.0.1:3939/events || true)
grep -q '"friends":\[\]' <<<"$events" || fail "the event stream lacks an empty friends list: $(echo "$events" | head -c 300)"
echo "figure: deep answer: peak $(peak_mb) MB, slowest /gsi ${slowest} ms"
stop_program
forget

echo "a friends answer larger than any party's is refused; six friends and five are taken as sent"
fresh_home 2
friend='{"matchid":"7000000001","team":"radiant","slot":3,"game_time":600,"hero":{"level":9,"alive":true,"name":"npc_dota_hero_lion"},"abilities":[],"items":[]}'
python3 -c '
import json, sys
friend = json.loads(sys.argv[1])
# 10 MB in one friend: larger than any answer of the service may be.
print(json.dumps({"friends": [dict(friend, pad="x" * 10000000)]}), end="")' "$friend" >"$work/ten-mb.json"
live_answer "$work/ten-mb.json"
start_program
slowest=$(feed_packets 4)
alive
wait_for 'WARN  party sharing: unexpected server response: too large$'
echo "figure: 10 MB friends answer: peak $(peak_mb) MB, slowest /gsi ${slowest} ms"
forget
python3 -c '
import json, sys
friend = json.loads(sys.argv[1])
print(json.dumps({"friends": [dict(friend, slot=s) for s in range(6)]}), end="")' "$friend" >"$work/six.json"
live_answer "$work/six.json"
slowest=$(feed_packets 3)
wait_for 'INFO  party sharing: 6 friend\(s\) in this match$'
events=$(curl -s -N --max-time 2 http://127.0.0.1:3939/events || true)
friends=$(python3 -c '
import json, sys
for line in sys.stdin:
    if line.startswith("data:"):
        print(len(json.loads(line[5:]).get("friends", [])))
        break' <<<"$events")
[ "$friends" = 6 ] || fail "the event stream holds ${friends:-no} friends, not the six sent"
forget
python3 -c '
import json, sys
friend = json.loads(sys.argv[1])
print(json.dumps({"friends": [dict(friend, slot=s) for s in range(5)]}), end="")' "$friend" >"$work/five.json"
live_answer "$work/five.json"
feed_packets 3 >/dev/null
wait_for 'INFO  party sharing: 5 friend\(s\) in this match$'
stop_program
forget

echo "an update-check answer of 1 GiB, then one without end, is refused with little memory"
for kind in fill endless; do
  fresh_home "3$kind"
  if [ "$kind" = fill ]; then
    echo '{"method":"GET","path":"/api/latest","fill_bytes":1073741824}' | queue
  else
    echo '{"method":"GET","path":"/api/latest","endless":true}' | queue
  fi
  t=$(date +%s%N)
  start_program
  wait_for 'WARN  update: check failed: unexpected site response: too large$'
  ms=$((($(date +%s%N) - t) / 1000000))
  alive
  peak=$(peak_mb)
  echo "figure: update check, $kind: peak $peak MB, refused ${ms} ms after the start"
  # The answers would take a gigabyte and more; the bound is a few MiB.
  [ "$peak" -lt 600 ] || fail "the program reached $peak MB"
  feed_packets 1 >/dev/null
  stop_program
  forget
done

grep -h ' ERROR ' "$work"/home*/data/local.skryer/logs/*.log && fail "ERROR lines in the logs"
echo "service limits: all cases passed"
