#!/usr/bin/env bash
# The packet path under load, side by side in the same run with a plain Node
# receiver and with the floor (floor_server.c: accept, read the head and the
# body, answer 200, close; nothing else), once on one thread and once on 8
# threads that each wait in accept (a thread per connection, as many as wrk
# keeps open), in rounds that take turns: wrk (4 threads, 8 connections, a
# new connection per request) floods POST /gsi with
# the 48.8 KB spectator packet padded to 50 KB, while one stream client reads
# the events of the program's server. Prints accepted packets per second,
# failed requests and CPU per accepted packet (from /proc/PID/stat) for each,
# their medians over the rounds with the server's ratios to Node and to the
# floor, the server's memory over the floods, and then its CPU share while
# idle and during a 10 packets/s replay of real packets.
#
# Usage: tests/bench/packet_load.sh [build dir]   (needs wrk, node, curl, cc)
# Environment: SECONDS_PER_RUN (20), ROUNDS (3), REPLAY_SECONDS (60), IDLE_SECONDS (30),
#   CPUS (cpu list for everything, e.g. 4-7; default all). ROUNDS=0 skips the
#   floods: only the idle and replay figures. REPLAY_PACKETS (space-separated
#   files) replaces the replay's packets.
#   PROGRAM=1 floods the real program (build/skryer, in a fresh home, on port
#   3939) instead, with its own overlay page as the stream client; run it
#   inside a display and a session bus, e.g.
#   xvfb-run -a dbus-run-session -- tests/bench/packet_load.sh
#   (inside `unshare -n -p -f --mount-proc` with lo up where other programs
#   may hold the port). Its settings show the overlay without the game in the
#   foreground, so the page draws every snapshot it reads. PROGRAM_ARGS are
#   passed to it: "--autostart" starts it as the system's start entry does,
#   without the settings window (whose page reads the stream too), as it runs
#   during a match.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
run_s=${SECONDS_PER_RUN:-20}
rounds=${ROUNDS:-3}
replay_s=${REPLAY_SECONDS:-60}
idle_s=${IDLE_SECONDS:-30}
testdata=$root/../shared/testdata/gsi
token=skryer-gsi-7f3c9a21
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
for tool in wrk node curl cc; do command -v $tool >/dev/null || { echo "needs $tool (apt-get install $tool)"; exit 2; }; done

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

export PACKET=$work/packet.json
node -e '
  const fs = require("fs");
  const p = JSON.parse(fs.readFileSync(process.argv[1]));
  p.auth = { token: process.argv[2] };
  let text = JSON.stringify(p, null, "  ");
  text += " ".repeat(Math.max(0, 51200 - Buffer.byteLength(text) - 1)) + "\n";
  fs.writeFileSync(process.argv[3], text);' "$testdata/mrbean355/samples_spectating.json" "$token" "$PACKET"

tck=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
wait_port() { for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$1/$2" && return 0; sleep 0.05; done; echo "port $1 never answered"; exit 1; }

# Below the system's ephemeral range (32768 up), which the flood's own
# connections use and leave in TIME-WAIT.
node_port=29392
floor_port=29393
floor8_port=29394
if [ -n "${PROGRAM:-}" ]; then
  skryer_port=3939
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
  # A runtime folder of its own, so that a program already running elsewhere
  # does not take this start as its second instance.
  export XDG_RUNTIME_DIR=$work/run
  mkdir -p "$HOME" "$XDG_CONFIG_HOME/local.skryer" && mkdir -m 700 "$XDG_RUNTIME_DIR"
  echo '{"only_in_game": false}' >"$XDG_CONFIG_HOME/local.skryer/settings.json"
  read -r -a program_args <<<"${PROGRAM_ARGS:-}"
  LANG=en_US.UTF-8 "${pin[@]}" "$build/skryer" "${program_args[@]}" >"$work/server.log" 2>&1 &
  skryer=$!; pids+=($skryer)
else
  skryer_port=29391
  "${pin[@]}" "$build/tests/bench_gsi_load" --serve $skryer_port >"$work/server.log" 2>&1 &
  skryer=$!; pids+=($skryer)
fi
"${pin[@]}" node "$here/node_receiver.js" $node_port "$token" &
noder=$!; pids+=($noder)
cc -O2 -pthread -o "$work/floor_server" "$here/floor_server.c"
"${pin[@]}" "$work/floor_server" $floor_port &
floorer=$!; pids+=($floorer)
"${pin[@]}" "$work/floor_server" $floor8_port 8 &
floorer8=$!; pids+=($floorer8)
wait_port $skryer_port state; wait_port $node_port count; wait_port $floor_port count; wait_port $floor8_port count

if [ -n "${PROGRAM:-}" ]; then
  # Its overlay page opens the stream once the window is up.
  for _ in $(seq 100); do
    [ "$(ss -Htn state established "( sport = :$skryer_port )" | wc -l)" -gt 0 ] && break
    sleep 0.1
  done
  echo "program: $(ss -Htn state established "( sport = :$skryer_port )" | wc -l) stream connection(s) open"
  echo 0 >"$work/events"
else
  # The stream client: every event it reads is counted.
  curl -sN "http://127.0.0.1:$skryer_port/events" | grep -c '^data: ' >"$work/events" &
  pids+=($!)
  sleep 0.5
fi

packets() { curl -s "http://127.0.0.1:$skryer_port/state" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).packets))'; }
node_count() { curl -s "http://127.0.0.1:$node_port/count"; }

# The largest resident size of PID, sampled until killed, into FILE.
sample_rss() {
  local max=0 v
  while :; do
    v=$(rss_kib "$1" 2>/dev/null || echo 0)
    [ "$v" -gt "$max" ] && { max=$v; echo "$max" >"$2"; }
    sleep 0.2
  done
}

# flood NAME PID PORT COUNTER: one wrk run, then rate and CPU per accepted
# packet. COUNTER "wrk": the floor counts nothing, wrk's 200s are taken.
flood() {
  local name=$1 pid=$2 port=$3 counter=$4
  local c0=0 t0 c1=0 t1 out sampler=
  [ "$counter" != wrk ] && c0=$($counter)
  if [ "$name" = skryer ]; then
    sample_rss "$pid" "$work/rss_max" &
    sampler=$!
  fi
  t0=$(cpu_ticks "$pid")
  out=$("${pin[@]}" wrk -t4 -c8 -d"${run_s}s" -s "$here/wrk_post.lua" "http://127.0.0.1:$port/gsi" | grep '^WRK')
  t1=$(cpu_ticks "$pid")
  [ -n "$sampler" ] && { kill "$sampler"; wait "$sampler" 2>/dev/null || true; }
  if [ "$counter" = wrk ]; then
    c1=$(sed 's/.*requests=\([0-9]*\).*status=\([0-9]*\).*/\1 - \2/' <<<"$out"); c1=$((c1))
  else
    c1=$($counter)
  fi
  local accepted=$((c1 - c0))
  local seconds; seconds=$(sed 's/.*seconds=\([0-9.]*\).*/\1/' <<<"$out")
  local failed; failed=$(sed 's/.*connect=\([0-9]*\) read=\([0-9]*\) write=\([0-9]*\) status=\([0-9]*\) timeout=\([0-9]*\).*/\1+\2+\3+\4+\5/' <<<"$out")
  failed=$((failed))
  awk -v n="$name" -v a="$accepted" -v s="$seconds" -v dt=$((t1 - t0)) -v tck="$tck" -v f="$failed" -v w="$out" 'BEGIN {
    printf "%-8s %7d accepted  %8.0f packets/s  %.3f ms CPU per packet  %d failed   [%s]\n", n, a, a / s, a ? dt / tck * 1000 / a : 0, f, w }'
  awk -v n="$name" -v a="$accepted" -v s="$seconds" -v dt=$((t1 - t0)) -v tck="$tck" -v f="$failed" 'BEGIN {
    printf "%s %.1f %.4f %d\n", n, a / s, a ? dt / tck * 1000 / a : 0, f }' >>"$work/results"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# med NAME COLUMN: the median of one column of the rounds' results.
med() { awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$work/results" | median; }

echo "packet: $(stat -c %s "$PACKET") bytes; $run_s s per run; $rounds rounds; cpus: ${CPUS:-all}; load: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$rounds" -gt 0 ]; then
  flood warm-up $skryer $skryer_port packets >/dev/null
  flood warm-up $noder $node_port node_count >/dev/null
  flood warm-up $floorer $floor_port wrk >/dev/null
  flood warm-up $floorer8 $floor8_port wrk >/dev/null
  : >"$work/results"
fi
rss0=$(rss_kib $skryer)
rss_most=$rss0
for r in $(seq "$rounds"); do
  flood skryer $skryer $skryer_port packets
  rss_most=$(( $(cat "$work/rss_max" 2>/dev/null || echo 0) > rss_most ? $(cat "$work/rss_max") : rss_most ))
  flood node $noder $node_port node_count
  flood floor $floorer $floor_port wrk
  flood floor8 $floorer8 $floor8_port wrk
  echo "         server RSS after round $r: $(rss_kib $skryer) KiB (after warm-up: $rss0 KiB; most during the floods: $rss_most KiB)"
  [ -n "${PROGRAM:-}" ] &&
    echo "         stream connections open after round $r: $(ss -Htn state established "( sport = :$skryer_port )" | wc -l)"
done
if [ "$rounds" -gt 0 ]; then
  echo "medians over $rounds rounds:"
  for n in skryer node floor floor8; do
    printf "  %-8s %8.0f packets/s  %.3f ms CPU per packet  failed (worst round): %s\n" "$n" "$(med $n 2)" "$(med $n 3)" \
      "$(awk -v n=$n '$1 == n && $4 > m { m = $4 } END { print m + 0 }' "$work/results")"
  done
  awk -v sr="$(med skryer 2)" -v nr="$(med node 2)" -v sc="$(med skryer 3)" -v nc="$(med node 3)" -v fc="$(med floor 3)" -v f8="$(med floor8 3)" 'BEGIN {
    printf "  server: %.2f x Node'"'"'s rate; CPU per packet %.2f x Node'"'"'s, %.2f x the floor'"'"'s (%.2f x on 8 threads)\n", sr / nr, sc / nc, sc / fc, sc / f8 }'
fi
total=$(packets)
sleep 1
echo "server took $total packets in all"

# Idle, then a replay of real packets at the game's rate.
t0=$(cpu_ticks $skryer); sleep "$idle_s"; t1=$(cpu_ticks $skryer)
awk -v dt=$((t1 - t0)) -v s="$idle_s" -v tck="$tck" 'BEGIN { printf "idle:   %.2f %% of a core over %d s\n", dt / tck / s * 100, s }'
t0=$(cpu_ticks $skryer)
# REPLAY_PACKETS: the packets of the replay, in a loop (default: the live
# match seen by a spectator, alone).
read -r -a replay_packets <<<"${REPLAY_PACKETS:-$testdata/mrbean355/samples_spectating.json}"
python3 "$here/replay.py" $skryer_port 10 "$replay_s" "$token" "${replay_packets[@]}"
t1=$(cpu_ticks $skryer)
awk -v dt=$((t1 - t0)) -v s="$replay_s" -v tck="$tck" 'BEGIN { printf "replay: %.2f %% of a core at 10 packets/s over %d s\n", dt / tck / s * 100, s }'
kill $skryer; pids=("${pids[@]/$skryer}")
sleep 0.5
[ -z "${PROGRAM:-}" ] &&
  echo "events read by the stream client: $(cat "$work/events" 2>/dev/null || echo '?') (packets $((total + replay_s * 10)) + 1 first event)"
exit 0
