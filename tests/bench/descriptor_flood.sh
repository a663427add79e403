#!/usr/bin/env bash
# The real program's local server against floods of connections under the
# usual descriptor limit of 1,024: STREAMS event streams held open (each read
# as it comes, opened again when the server closes it) and SLOW connections
# that send a byte of an endless header every second, together, while the
# game posts 4 packets a second. Prints the game's figures (sent, answered,
# slowest, median and 99th percentile answer times), the streams and slow
# connections held, and the program's descriptors, for each case:
#   hard   the hard limit is 1,024 too: the program cannot raise its own
#   soft   only the soft limit is 1,024: the program raises it at start
# Usage: xvfb-run -a dbus-run-session -- tests/bench/descriptor_flood.sh
# (inside `unshare -n -p -f --mount-proc` with lo up: it uses port 3939).
# Environment: STREAMS (2000), SLOW (1100), SECONDS_PER_CASE (30), CASES
# ("hard soft"), SKRYER_BIN (build/skryer).
set -euo pipefail
program=${SKRYER_BIN:-build/skryer}
clients=tests/desktop/load_clients.py
streams=${STREAMS:-2000}
slow=${SLOW:-1100}
seconds=${SECONDS_PER_CASE:-30}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

run_case() {
  local limit=$1 home=$work/$1
  mkdir -p "$home/run" "$home/tmp" "$home/config/local.skryer"
  chmod 700 "$home/run"
  echo '{"lang": "en"}' >"$home/config/local.skryer/settings.json"
  local log="$home/data/local.skryer/logs/$(date +%F).log"
  local ulimit_args=(-n 1024)
  [ "$limit" = soft ] && ulimit_args=(-Sn 1024)
  (ulimit "${ulimit_args[@]}" && export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
    XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp && SKRYER_NO_DEV=1 LANG=C.UTF-8 exec "$program" --autostart \
    >"$home/output" 2>&1) &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 300); do curl -sf -o /dev/null http://127.0.0.1:3939/state && break; sleep 0.1; done
  python3 "$clients" streams "$streams" $((seconds + 40)) >"$work/streams.out" 2>&1 &
  pids+=($!)
  python3 "$clients" slow "$slow" 1 $((seconds + 40)) >"$work/slow.out" 2>&1 &
  pids+=($!)
  sleep 15  # every client has been opened, and the first slow ones reached their 10 s
  local fds_before
  fds_before=$(ls "/proc/$pid/fd" | wc -l)
  local game
  game=$(python3 "$clients" game 4 "$seconds")
  local fds_after
  fds_after=$(ls "/proc/$pid/fd" | wc -l)
  local page
  page=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' --max-time 5 http://127.0.0.1:3939/settings || true)
  echo "case $limit limit: $(grep -o 'open descriptor limit: [0-9]*' "$log")"
  echo "  game packets: $game"
  echo "  streams: $(tail -1 "$work/streams.out"); slow connections: $(tail -1 "$work/slow.out")"
  echo "  program descriptors: $fds_before before the packets, $fds_after after; settings page: $page"
  echo "  log: $(grep -c WARN "$log") WARN lines:"
  grep WARN "$log" | sed 's/^/    /'
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
}

for c in ${CASES:-hard soft}; do run_case "$c"; done
