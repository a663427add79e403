# The real program's local server under load from other programs on the
# machine, on a fresh HOME:
# - 1,100 connections that each send a byte every 3 s, opened again as soon
#   as the server closes them, against the program's 1,024 descriptors: the
#   game's packets are still answered (three in four at the least), the
#   settings page still loads, and the log says once that slow connections
#   were closed;
# - 2,000 event streams asked for again as soon as the server closes them,
#   while the game sends a packet a second: the overlay page's own stream,
#   open before them, stays open throughout,
#   the game's packets are answered, and the log says once that newcomers
#   were refused;
# - bursts of concurrent 8 MiB packets with a wrong token: all refused, and
#   the program's memory comes back near where it was before them.
# Prints the figures it measured. Runs under xvfb-run on a private session
# bus in a network namespace of its own (scripts/test.d/73-load-and-lifecycle.sh):
# it uses port 3939.
set -euo pipefail
program=${SKRYER_BIN:-build/skryer}
py=$(command -v /usr/bin/python3 || command -v python3)
clients=tests/desktop/load_clients.py
[ -x "$program" ] || { echo "no program at $program"; exit 1; }
work=$(mktemp -d)
pid=
attack= match=
cleanup() {
  [ -z "$attack" ] || kill "$attack" 2>/dev/null || true
  [ -z "$match" ] || kill "$match" 2>/dev/null || true
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- log"; tail -40 "$log" 2>/dev/null || true
  echo "--- output"; tail -20 "$HOME/output" 2>/dev/null || true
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
  echo '{"lang": "en"}' >"$XDG_CONFIG_HOME/local.skryer/settings.json"
}
logged() { [ -f "$log" ] && grep -qF -- "$1" "$log"; }
# The usual limit of a desktop session, as the hard one too: the program
# raises its soft limit to the hard one, and here it finds no room above.
start_program() {
  (ulimit -n 1024 && SKRYER_NO_DEV=1 LANG=C.UTF-8 exec "$program" --autostart >"$HOME/output" 2>&1) &
  pid=$!
  wait_for 30 logged "start: version" || fail "the program wrote no start line"
  wait_for 30 sh -c 'curl -sf -o /dev/null http://127.0.0.1:3939/state' || fail "the local server does not answer"
  grep -qE '^Max open files +1024 ' "/proc/$pid/limits" || fail "the program's descriptor limit is not 1024"
  logged "INFO  open descriptor limit: 1024" || fail "the program did not log its descriptor limit"
}
stop_program() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}
rss_mb() { awk '/^VmRSS:/ { printf "%d", $2 / 1024 }' "/proc/$pid/status"; }
hwm_mb() { awk '/^VmHWM:/ { printf "%d", $2 / 1024 }' "/proc/$pid/status"; }

# ---- slow connections against the descriptor limit
fresh_home
start_program
"$py" "$clients" slow 1100 3 75 >"$work/slow.out" 2>&1 &
attack=$!
# Until all have been opened once.
wait_for 90 sh -c "awk '\$4 >= 1100' '$work/slow.out' | grep -q ." || fail "the slow clients could not connect: $(tail -2 "$work/slow.out")"
sleep 12  # past the first connections' own 10 s
game=$("$py" "$clients" game 4 20)
read -r _ sent _ answered _ slowest <<<"$game"
# A newcomer meets a full house at times, and is closed at once: a player
# opening the page tries again a moment later, while the flood goes on. How
# soon a place comes free depends on how fast the flood opens its
# connections again, so the page is tried for as long as the flood lasts.
settings_page= deadline=$((SECONDS + 90))
while kill -0 "$attack" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
  settings_page=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' --max-time 5 http://127.0.0.1:3939/settings || true)
  [ "${settings_page%% *}" != 200 ] || break
  sleep 0.25
done
fds=$(ls "/proc/$pid/fd" | wc -l)
held=$(tail -1 "$work/slow.out")
kill "$attack" 2>/dev/null || true
wait "$attack" 2>/dev/null || true
attack=
echo "figures: slow clients: $held; program descriptors $fds; game packets $game; settings page: $settings_page"
# Each slow connection closed makes room for another at once, so the game
# meets the flood's churn: on a busy machine a packet is lost now and then,
# where without the bound none got through.
[ $((answered * 4)) -ge $((sent * 3)) ] || fail "only $answered of $sent game packets were answered"
[ "${settings_page%% *}" = 200 ] || fail "the settings page did not load while the slow clients went on: $settings_page"
warning="local server: more than 128 connections are slow to send their request; the oldest are closed to make room"
[ "$(grep -cF -- "$warning" "$log")" -eq 1 ] || fail "not once in the log: WARN $warning"
after=$("$py" "$clients" game 4 2)
[ "$(awk '{print $2 == $4}' <<<"$after")" = 1 ] || fail "packets were not all answered after the slow clients left: $after"
echo "ok: under 1,100 slow connections $answered of $sent game packets were answered, all once they left, and the log said so once"
stop_program

# ---- event streams by the thousand beside the overlay's own
# The web view's connections to the server (their local addresses); the
# overlay page's stream is the one that stays, its other requests last a
# moment.
page_connections() {
  ss -Htnp state established "( dport = :3939 )" | grep -F WebKitNetwork | awk '{print $3}' | sort
}
held_for_a_second() {
  local before
  before=$(page_connections)
  sleep 1
  comm -12 <(echo "$before") <(page_connections) | grep .
}
one_held() { stream=$(held_for_a_second) && [ "$(wc -l <<<"$stream")" = 1 ]; }
fresh_home
start_program
stream=
wait_for 60 one_held || fail "the overlay page holds no one event stream: $(page_connections)"
# The game sends a packet a second throughout, as in a match. Without events
# the page would reopen its stream after 20 s of quiet, as it always does,
# and a newcomer past the bound is refused.
"$py" "$clients" game 1 300 >/dev/null 2>&1 &
match=$!
"$py" "$clients" streams 2000 60 >"$work/streams.out" 2>&1 &
attack=$!
wait_for 60 sh -c "awk '\$6 >= 2000' '$work/streams.out' | grep -q ." ||
  fail "the stream clients could not connect: $(tail -2 "$work/streams.out")"
# Every half second for 20 s, while the newcomers keep coming: + where the
# overlay's stream is there, - where it is not.
samples=
for _ in $(seq 40); do
  if grep -qxF -- "$stream" <<<"$(page_connections)"; then samples+=+; else samples+=-; fi
  sleep 0.5
done
held=${samples//-/} held=${#held}
game=$("$py" "$clients" game 4 5)
read -r _ sent _ answered _ <<<"$game"
flood=$(tail -1 "$work/streams.out")
kill "$attack" "$match" 2>/dev/null || true
wait "$attack" "$match" 2>/dev/null || true
attack= match=
echo "figures: overlay stream held in $held of 40 samples ($samples); stream clients: $flood; game packets $game"
[ "$held" = 40 ] || fail "the overlay's stream was open in only $held of 40 samples"
[ $((answered * 4)) -ge $((sent * 3)) ] || fail "only $answered of $sent game packets were answered"
warning="local server: 64 event streams are open; new ones are refused until one of them closes"
[ "$(grep -cF -- "$warning" "$log")" -eq 1 ] || fail "not once in the log: WARN $warning"
echo "ok: beside 2,000 event streams asked for again and again the overlay kept its stream, and the log said so once"
stop_program

# ---- large packets with a wrong token
fresh_home
start_program
sleep 5  # the start's own work settles
base=$(rss_mb)
statuses=$("$py" "$clients" bursts 4 40 8)
peak=$(hwm_mb)
after=$(rss_mb)
settled=
for _ in $(seq 60); do
  after=$(rss_mb)
  if [ "$after" -le $((base + 60)) ]; then settled=yes; break; fi
  sleep 0.5
done
echo "figures: 4 bursts of 40 concurrent 8 MiB packets ($statuses): rss ${base} MB before, peak ${peak} MB, ${after} MB after"
[ "$statuses" = "401:160" ] || fail "the wrong-token packets were answered $statuses"
[ -n "$settled" ] || fail "memory stayed at $after MB after the bursts, from $base MB before"
echo "ok: memory came back to $after MB (from $base MB) after bursts of refused 8 MiB packets"
stop_program
