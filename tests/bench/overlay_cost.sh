#!/usr/bin/env bash
# What the overlay costs beside the game: the real program with its overlay
# window on a virtual X server with a window manager and a compositor, web
# engine in software mode (as on a machine without a usable GPU), the panel
# shown without the game in front. CPU from /proc for the program alone and
# for its whole process tree (the web engine's processes are its children),
# idle and at 10 packets/s with a player's and with a spectator's packets, all
# in one run; then the tree's proportional memory (PSS) 1 minute and 10 minutes
# into a longer replay of a player's packets.
#
# Usage: tests/bench/overlay_cost.sh [build dir]
#   (needs Xvfb, openbox, picom, dbus-run-session, python3, curl, unshare)
# Environment: CPUS (cpu list for everything, e.g. 4-7; default all),
#   IDLE_SECONDS (30), RATE_SECONDS (30: each 10 packets/s run), MEM_SECONDS
#   (600: the replay whose PSS is read at 60 s and at its end), SKRYER_NO_DEV=1
#   (the page built into the program instead of the source folder's copy, which
#   the program reloads whenever it is edited during the run),
#   DISPLAY_NUM (the X display; default the first free one from 190),
#   TESTDATA (the shared test data folder; default ../shared/testdata).
# It runs itself in its own network and process namespaces, so that the port
# and the process names it uses never meet another run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$root/build}")
if [ -z "${OVERLAY_COST_INSIDE:-}" ]; then
  exec env OVERLAY_COST_INSIDE=1 unshare -n -p -f --mount-proc bash -c 'ip link set lo up; exec bash "$0" "$@"' "$0" "$build"
fi
idle_s=${IDLE_SECONDS:-30}
rate_s=${RATE_SECONDS:-30}
mem_s=${MEM_SECONDS:-600}
testdata=${TESTDATA:-$root/../shared/testdata}/gsi
[ -d "$testdata" ] || testdata=$root/../../shared/testdata/gsi
player_packet=$testdata/tomasfarias/in_progress_game_state.json
spectator_packet=$testdata/mrbean355/samples_spectating.json
token=skryer-gsi-7f3c9a21
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
for tool in Xvfb openbox picom dbus-run-session python3 curl; do
  command -v $tool >/dev/null || { echo "needs $tool"; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# The display: in a process namespace of its own, so lock files of other runs are
# the only thing to avoid.
num=${DISPLAY_NUM:-190}
while [ -z "${DISPLAY_NUM:-}" ] && [ -e "/tmp/.X$num-lock" ]; do num=$((num + 1)); done
"${pin[@]}" Xvfb ":$num" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=:$num
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb :$num did not start"; cat "$work/xvfb.log"; exit 1; }
"${pin[@]}" openbox >/dev/null 2>&1 &
pids+=($!)
"${pin[@]}" picom --backend xrender >/dev/null 2>&1 &
pids+=($!)

export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME/local.skryer" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# "Only over Dota 2" off: the panel shows without the game in front.
echo '{"only_in_game": false}' >"$XDG_CONFIG_HOME/local.skryer/settings.json"
export LANG=en_US.UTF-8
# Started as the system's start entry does, without the settings window (whose
# page reads the stream too), as it runs during a match.
"${pin[@]}" dbus-run-session -- "$build/skryer" --autostart >"$work/program.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  program=$(pgrep -x skryer | head -1 || true)
  [ -n "$program" ] && break
  sleep 0.1
done
[ -n "$program" ] || { echo "the program did not start"; cat "$work/program.log"; exit 1; }
for _ in $(seq 300); do
  [ "$(ss -Htn state established '( sport = :3939 )' | wc -l)" -gt 0 ] && break
  sleep 0.1
done
echo "program $program: $(ss -Htn state established '( sport = :3939 )' | wc -l) stream connection(s) open"
# The page's first load, its data files and images settle.
sleep 5

tck=$(getconf CLK_TCK)
# The program and every process below it.
tree() {
  local all=" $1 " grew=1 pid ppid
  while [ $grew = 1 ]; do
    grew=0
    for f in /proc/[0-9]*/stat; do
      read -r pid _ < <(sed 's/ (.*) / x /' "$f" 2>/dev/null) || continue
      ppid=$(sed 's/.*) [A-Za-z] \([0-9]*\).*/\1/' "$f" 2>/dev/null) || continue
      if [[ $all == *" $ppid "* && $all != *" $pid "* ]]; then all+="$pid "; grew=1; fi
    done
  done
  echo $all
}
ticks() { local t=0 p; for p in "$@"; do t=$((t + $(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | awk '{print $12 + $13}' || echo 0))); done; echo $t; }
pss_of() { local v; v=$(awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0); echo "${v:-0}"; }
pss_kib() { local t=0 p; for p in "$@"; do t=$((t + $(pss_of "$p"))); done; echo $t; }
pss_each() { local p; for p in "$@"; do printf '%s %s KiB  ' "$(cat "/proc/$p/comm" 2>/dev/null)" "$(pss_of "$p")"; done; }
names() { local p; for p in "$@"; do printf '%s(%s) ' "$(cat "/proc/$p/comm")" "$p"; done; }

members=$(tree "$program")
echo "tree: $(names $members)"
echo "cpus: ${CPUS:-all}; load before: $(cut -d' ' -f1-3 /proc/loadavg); page: $([ -n "${SKRYER_NO_DEV:-}" ] && echo built-in || echo "$root/web")"

# measure NAME SECONDS COMMAND...: the program's and the tree's CPU while the
# command runs (or for SECONDS when there is none).
measure() {
  local name=$1 s=$2; shift 2
  local p0 t0 p1 t1 start end m each0=() each=""
  members=$(tree "$program")
  for m in $members; do each0+=("$(ticks "$m")"); done
  start=$(date +%s.%N); p0=$(ticks "$program"); t0=$(ticks $members)
  if [ $# -gt 0 ]; then "$@" >/dev/null; else sleep "$s"; fi
  end=$(date +%s.%N); p1=$(ticks "$program"); t1=$(ticks $members)
  local i=0
  for m in $members; do each+="$(cat "/proc/$m/comm" 2>/dev/null) $(( $(ticks "$m") - each0[i] )) "; i=$((i + 1)); done
  awk -v n="$name" -v p=$((p1 - p0)) -v t=$((t1 - t0)) -v s="$(awk -v a="$start" -v b="$end" 'BEGIN{print b - a}')" -v tck="$tck" 'BEGIN {
    pc = p / tck / s * 100; tc = t / tck / s * 100; r = "-"
    if (pc > 0) r = sprintf("%.2f x", tc / pc)
    printf "%-34s program %5.2f %%  tree %5.2f %%  (tree/program %s) of a core over %.0f s\n", n, pc, tc, r, s }'
  awk -v each="$each" -v tck="$tck" -v s="$(awk -v a="$start" -v b="$end" 'BEGIN{print b - a}')" 'BEGIN {
    n = split(each, f, " "); line = "    by process:"
    for (i = 1; i < n; i += 2) line = line sprintf(" %s %.2f %%", f[i], f[i + 1] / tck / s * 100)
    print line }'
}
replay() { "${pin[@]}" python3 "$here/replay.py" 3939 10 "$1" "$token" "$2"; }

measure "idle, no packets" "$idle_s"
measure "a player's packets at 10/s" "$rate_s" replay "$rate_s" "$player_packet"
sleep 2
measure "idle after packets" "$idle_s"
measure "a spectator's packets at 10/s" "$rate_s" replay "$rate_s" "$spectator_packet"

# Memory: a long replay of a player's packets; PSS at 60 s and at its end.
replay "$mem_s" "$player_packet" >"$work/mem_replay.out" &
replayer=$!
sleep 60
pss1=$(pss_kib $(tree "$program")); each1=$(pss_each $(tree "$program"))
p0=$(ticks "$program"); t0=$(ticks $(tree "$program"))
wait $replayer
p1=$(ticks "$program"); t1=$(ticks $(tree "$program"))
pss2=$(pss_kib $(tree "$program")); each2=$(pss_each $(tree "$program"))
awk -v a="$pss1" -v b="$pss2" -v s="$mem_s" 'BEGIN {
  printf "tree PSS at 60 s of a %d s replay: %d KiB; at its end: %d KiB (%+.1f %%)\n", s, a, b, (b - a) / a * 100 }'
echo "    at 60 s: $each1"
echo "    at the end: $each2"
awk -v p=$((p1 - p0)) -v t=$((t1 - t0)) -v s=$((mem_s - 60)) -v tck="$tck" 'BEGIN {
  printf "over its last %d s: program %.2f %%, tree %.2f %% of a core\n", s, p / tck / s * 100, t / tck / s * 100 }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg); $(cat "$work/mem_replay.out")"
grep -rih "page overlay" "$work/program.log" "$HOME" 2>/dev/null | tail -8 || true
exit 0
