# The real program records the player's matches from the game's packets and
# uploads them to a stand-in of the online service through the real curl,
# with the account's token in a real keyring. Run by
# scripts/test.d/65-match-records.sh inside a private session bus with an
# unlocked keyring; the cases share port 3939 and run one after another.
set -euo pipefail
bin=${SKRYER_BIN:-build/skryer}
helper=tests/desktop/match_records.py
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }
export TOKEN=records-token-1
pid=
service_pid=
homes=()

fail() {
  echo "FAIL: $*"
  echo "--- log:"; cat "$log" 2>/dev/null || true
  exit 1
}
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "${homes[@]}"
}
trap cleanup EXIT

fresh_home() {
  local h
  h=$(mktemp -d)
  homes+=("$h")
  mkdir -p "$h/run" "$h/tmp"
  chmod 700 "$h/run"
  export HOME="$h" XDG_CONFIG_HOME="$h/config" XDG_DATA_HOME="$h/data" XDG_RUNTIME_DIR="$h/run" TMPDIR="$h/tmp"
  unset LANGUAGE LC_ALL LC_MESSAGES SKRYER_NO_DEV || true
  log="$XDG_DATA_HOME/local.skryer/logs/$(date +%F).log"
  matches="$XDG_DATA_HOME/local.skryer/matches"
  settings="$XDG_CONFIG_HOME/local.skryer/settings.json"
}

# settings.json naming the stand-in service and holding a token, which the
# program moves into the keyring at its start.
link_account() {
  mkdir -p "$(dirname "$settings")"
  sed "s|\"server\": \"\"|\"server\": \"http://127.0.0.1:$service_port/\"|; s/\"token\": \"\"/\"token\": \"$TOKEN\"/" \
    tests/fixtures/settings/default-ru.json >"$settings"
}

start_program() {
  LANG=en_US.UTF-8 "$bin" >"$HOME/output" 2>&1 &
  pid=$!
  wait_for_log 'INFO  start: version '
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

start_service() {
  rm -f "$HOME/service-port"
  python3 tests/standin/service.py --port-file "$HOME/service-port" &
  service_pid=$!
  for _ in $(seq 600); do [ -s "$HOME/service-port" ] && break; sleep 0.1; done
  service_port=$(cat "$HOME/service-port")
}

stop_service() {
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  service_pid=
}

# Queues answers for POST "/api/matches": each argument is "status" or
# "status:body length".
queue_answers() {
  local a status size body
  for a in "$@"; do
    status=${a%%:*}
    size=0; [ "$a" != "$status" ] && size=${a#*:}
    body=$(python3 -c "import sys; print(''.join(chr(ord('a') + i % 26) for i in range(int(sys.argv[1]))))" "$size")
    curl -sf -o /dev/null -X POST --data-binary "{\"method\":\"POST\",\"path\":\"/api/matches\",\"status\":$status,\"body\":\"$body\"}" \
      "http://127.0.0.1:$service_port/__control/queue" || fail "could not queue an answer"
  done
}

# Waits up to 60 s for a line matching the pattern in the log.
wait_for_log() {
  for _ in $(seq 600); do
    [ -f "$log" ] && grep -qE "$1" "$log" && return 0
    sleep 0.1
  done
  fail "no log line matching: $1"
}

wait_for_file() {
  for _ in $(seq 600); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  fail "no file $1"
}

pending() { ls "$matches" 2>/dev/null | grep -c '\.json$' || true; }

echo "a match from hero selection to the post-game leaves one record file"
fresh_home
start_program
python3 $helper post whole
wait_for_log 'INFO  match record saved: [0-9]+-7100000042\.json$'
files=("$matches"/*)
[ "${#files[@]}" = 1 ] || fail "expected one file in $matches: ${files[*]}"
python3 $helper record "${files[0]}"
grep -qE "INFO  match record saved: $(basename "${files[0]}")$" "$log" || fail "the saved line names another file"

echo "a match left before two minutes leaves nothing; one cut by the next match is kept without a result"
python3 $helper post short 7100000050
python3 $helper post cut-by-next 7100000060
wait_for_log 'INFO  match record saved: [0-9]+-7100000060\.json$'
sleep 0.5
grep -q 'match record saved: [0-9]*-7100000050' "$log" && fail "the short match was saved"
[ "$(pending)" = 2 ] || fail "expected two record files, found $(ls "$matches")"
grep -q '"duration":150.0,"win":null,' "$matches"/*-7100000060.json || fail "the cut match has a result"
# The start's update check finds no site (the built-in address never
# resolves); anything else is the recorder's.
grep ' WARN \| ERROR ' "$log" | grep -qv ' WARN  \(network\|update\): ' && fail "warnings or errors in the log"
stop_program

echo "an unwritable records folder: the ERROR line with the reason, the program runs on and saves both records"
fresh_home
mkdir -p "$(dirname "$matches")"
touch "$matches"
start_program
python3 $helper post whole 7100000070
wait_for_log '^[0-9:.]{12} ERROR match record could not be saved to a file: (File exists|Not a directory)$'
rm "$matches"
python3 $helper post whole 7100000071
wait_for_log 'INFO  match record saved: [0-9]+-7100000071\.json$'
wait_for_log 'INFO  match record saved: [0-9]+-7100000070\.json$'
python3 $helper record "$matches"/*-7100000070.json 7100000070
stop_program

echo "a full disk: the reason in the log, the record kept and saved once there is room, or at the quit"
if [ "${SKRYER_PRIVATE_MOUNTS:-}" = 1 ]; then
  fresh_home
  mkdir -p "$matches"
  mount -t tmpfs -o size=64k tmpfs "$matches"
  fill() { head -c 1M /dev/zero >"$matches/filler" 2>/dev/null || true; }
  full_lines() { grep -c 'ERROR match record could not be saved to a file: No space left on device$' "$log" || true; }
  start_program
  fill
  python3 $helper post whole 7100000090
  wait_for_log 'ERROR match record could not be saved to a file: No space left on device$'
  [ "$(ls "$matches")" = filler ] || fail "the failed save left files: $(ls "$matches")"
  rm "$matches/filler"
  python3 $helper post whole 7100000091
  wait_for_log 'INFO  match record saved: [0-9]+-7100000090\.json$'
  wait_for_log 'INFO  match record saved: [0-9]+-7100000091\.json$'
  python3 $helper record "$matches"/*-7100000090.json 7100000090
  stop_program
  # A new run (its log folds nothing yet): the disk fills again, room comes
  # back, and the quit saves what waits.
  start_program
  fill
  python3 $helper post whole 7100000092
  for _ in $(seq 600); do [ "$(full_lines)" = 2 ] && break; sleep 0.1; done
  [ "$(full_lines)" = 2 ] || fail "no ERROR line for the second full disk"
  rm "$matches/filler"
  curl -s -o /dev/null --max-time 5 -H "Content-Type: application/json" -d '{"cmd":"quit"}' http://127.0.0.1:3939/settings
  for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not quit"
  wait "$pid" || fail "the quit did not end with 0"
  pid=
  grep -A1 -E 'INFO  match record saved: [0-9]+-7100000092\.json$' "$log" | grep -q 'INFO  exit$' ||
    fail "the record was not saved right before the exit line"
  python3 $helper record "$matches"/*-7100000092.json 7100000092
  umount "$matches"
else
  echo "skipped: a small tmpfs needs a private mount namespace (root)"
fi

echo "a crash mid-save: a whole record left in a temporary is recovered and sent; other leftovers of ours go"
fresh_home
start_service
link_account
name=$(python3 -c 'import json,re,sys; r=json.load(open(sys.argv[1])); print("%d-%s.json" % (r["started_at"], re.sub("[^A-Za-z0-9]", "", r["matchid"])))' \
  tests/fixtures/records/match_dire_slot7.record.json)
mkdir -p "$matches" "$XDG_DATA_HOME/local.skryer"
tr -d '\n' <tests/fixtures/records/match_dire_slot7.record.json >"$matches/$name.4242-0.tmp"
head -c 300 "$matches/$name.4242-0.tmp" >"$matches/1700000000000-7100000099.json.Ab3dEf9hIj0K.tmp"
for f in "$(dirname "$settings")/settings.json.4242-1.tmp" "$(dirname "$settings")/settings.json.Zz9dEf9hIj0K.tmp" \
  "$XDG_DATA_HOME/local.skryer/display-rules.json.4242-2.tmp"; do echo '{"half' >"$f"; done
echo keep >"$(dirname "$settings")/settings.json.backup"
queue_answers 201
start_program
wait_for_log "INFO  match record recovered: $name\$"
wait_for_file "$matches/${name%.json}.sent"
python3 $helper uploads "$service_port" "$matches/${name%.json}.sent"
[ "$(ls "$matches")" = "${name%.json}.sent" ] || fail "leftovers in the records folder: $(ls "$matches")"
[ "$(ls "$(dirname "$settings")" | sort | paste -sd' ')" = "settings.json settings.json.backup" ] ||
  fail "settings folder: $(ls "$(dirname "$settings")")"
ls "$XDG_DATA_HOME/local.skryer" | grep -q '\.tmp$' && fail "a rules temporary stayed"
stop_program
stop_service

echo "with a linked account each record goes to the service at once; 201 and 409 mark it sent, 500 keeps it"
fresh_home
start_service
link_account
start_program
wait_for_log 'signed in: yes'
queue_answers 201
python3 $helper post whole 7100000081
wait_for_log 'INFO  match record uploaded: [0-9]+-7100000081\.json$'
first=$(ls "$matches" | grep 7100000081)
[ "$first" = "${first%.sent}.sent" ] || fail "the uploaded record is not marked sent: $first"
python3 $helper record "$matches/$first" 7100000081
python3 $helper uploads "$service_port" "$matches/$first"

queue_answers 409
python3 $helper post whole 7100000082
wait_for_log 'INFO  match record uploaded: [0-9]+-7100000082\.json$'
ls "$matches" | grep -q '7100000082\.sent$' || fail "a 409 did not mark the record sent"

queue_answers 500:1000
python3 $helper post whole 7100000083
wait_for_log 'WARN  match record not uploaded: server returned 500: '
body200=$(python3 -c "print(''.join(chr(ord('a') + i % 26) for i in range(200)))")
grep -qE "WARN  match record not uploaded: server returned 500: ${body200}$" "$log" ||
  fail "the WARN line does not carry the first 200 characters of the answer"
ls "$matches" | grep -q '7100000083\.json$' || fail "the refused record is not pending"

echo "the service down: one WARN line for the new record, the file stays pending"
stop_service
python3 $helper post whole 7100000084
wait_for_log 'WARN  match record not uploaded: no connection to the site: '
[ "$(grep -c 'match record not uploaded: no connection' "$log")" = 1 ] || fail "expected one WARN line for the record"
[ "$(pending)" = 2 ] || fail "expected two pending records, found $(ls "$matches")"
stop_program

echo "a restart with pending records sends them in name order and logs nothing per file"
start_service
sed -i "s|127.0.0.1:[0-9]*/|127.0.0.1:$service_port/|" "$settings"
queue_answers 201 201
lines_before=$(grep -c 'match record' "$log")
mapfile -t waiting < <(ls "$matches"/*.json | sort)
start_program
for f in "${waiting[@]}"; do wait_for_file "${f%.json}.sent"; done
sent=()
for f in "${waiting[@]}"; do sent+=("${f%.json}.sent"); done
python3 $helper uploads "$service_port" "${sent[@]}"
sleep 0.5
[ "$(grep -c 'match record' "$log")" = "$lines_before" ] || fail "the pass logged per file"
[ "$(pending)" = 0 ] || fail "records still pending: $(ls "$matches")"
stop_program
stop_service

echo "match records: all cases passed"
