#!/usr/bin/env bash
# The packet path under load, side by side with a plain Node receiver in the
# same run: wrk (4 threads, 8 connections, a new connection per request)
# floods POST /gsi with the 48.8 KB spectator packet padded to 50 KB, while one
# stream client reads every event from the program's server. Prints accepted
# packets per second, failed requests and CPU per accepted packet (from
# /proc/PID/stat) for both, the server's memory over the flood, and then its
# CPU share while idle and during a 10 packets/s replay of real packets.
#
# Usage: tests/bench/packet_load.sh [build dir]   (needs wrk, node, curl)
# Environment: SECONDS_PER_RUN (20), ROUNDS (3), REPLAY_SECONDS (60), IDLE_SECONDS (30),
#   CPUS (cpu list for everything, e.g. 4-7; default all). ROUNDS=0 skips the
#   floods: only the idle and replay figures. REPLAY_PACKETS (space-separated
#   files) replaces the replay's packets.
#   PROGRAM=1 floods the real program (build/skryer, in a fresh home, on port
#   3939) instead, with its own overlay page as the stream client; run it
#   inside a display and a session bus, e.g.
#   xvfb-run -a dbus-run-session -- tests/bench/packet_load.sh
#   PROGRAM_ARGS are passed to it: "--autostart" starts it as the system's
#   start entry does, without the settings window (whose page reads the
#   stream too), as it runs during a match.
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
for tool in wrk node curl; do command -v $tool >/dev/null || { echo "needs $tool (apt-get install $tool)"; exit 2; }; done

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
if [ -n "${PROGRAM:-}" ]; then
  skryer_port=3939
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
  # A runtime folder of its own, so that a program already running elsewhere
  # does not take this start as its second instance.
  export XDG_RUNTIME_DIR=$work/run
  mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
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
wait_port $skryer_port state; wait_port $node_port count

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

# flood NAME PID PORT COUNTER: one wrk run, then rate and CPU per accepted packet.
flood() {
  local name=$1 pid=$2 port=$3 counter=$4
  local c0 t0 c1 t1 out
  c0=$($counter); t0=$(cpu_ticks "$pid")
  out=$("${pin[@]}" wrk -t4 -c8 -d"${run_s}s" -s "$here/wrk_post.lua" "http://127.0.0.1:$port/gsi" | grep '^WRK')
  t1=$(cpu_ticks "$pid"); c1=$($counter)
  local accepted=$((c1 - c0))
  local seconds; seconds=$(sed 's/.*seconds=\([0-9.]*\).*/\1/' <<<"$out")
  awk -v n="$name" -v a="$accepted" -v s="$seconds" -v dt=$((t1 - t0)) -v tck="$tck" -v w="$out" 'BEGIN {
    printf "%-8s %7d accepted  %8.0f packets/s  %.3f ms CPU per packet   [%s]\n", n, a, a / s, a ? dt / tck * 1000 / a : 0, w }'
}

echo "packet: $(stat -c %s "$PACKET") bytes; $run_s s per run; cpus: ${CPUS:-all}"
if [ "$rounds" -gt 0 ]; then
  flood warm-up $skryer $skryer_port packets >/dev/null
  flood warm-up $noder $node_port node_count >/dev/null
fi
rss0=$(rss_kib $skryer)
for r in $(seq "$rounds"); do
  flood skryer $skryer $skryer_port packets
  flood node $noder $node_port node_count
  echo "         server RSS after round $r: $(rss_kib $skryer) KiB (after warm-up: $rss0 KiB)"
  # The overlay page cannot keep up with a flood for long: once its web view
  # stops reading, the program drops it after the 3 s send time-out, and the
  # rounds after that run without a stream client.
  [ -n "${PROGRAM:-}" ] &&
    echo "         stream connections open after round $r: $(ss -Htn state established "( sport = :$skryer_port )" | wc -l)"
done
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
