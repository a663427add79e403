# Runs inside a virtual X server (see scripts/test.d/75-chime.sh):
#   bash tests/desktop/chime_test.sh PROGRAM
# Starts the real program twice on a fresh HOME and sends the settings page's
# "chime" command: once with a private sound server whose null sink is
# recorded, once with no sound device at all.
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

openbox >/dev/null 2>&1 &
pids+=($!)

fail() { echo "FAIL: $*"; cat "$work"/*/home/data/local.skryer/logs/*.log 2>/dev/null || true; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"
chime() {
  local code
  code=$(curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
    -d '{"cmd":"chime"}' http://127.0.0.1:3939/settings)
  [ "$code" = 200 ] || fail "/settings answered $code"
}

# start_program NAME: the program on a fresh HOME under $work/NAME, until its
# overlay page has loaded (its first request for the display rules).
start_program() {
  local home=$work/$1
  mkdir -p "$home/run" "$home/tmp" && chmod 700 "$home/run"
  HOME=$home/home XDG_CONFIG_HOME=$home/home/config XDG_DATA_HOME=$home/home/data XDG_RUNTIME_DIR=${2:-$home/run} \
    TMPDIR=$home/tmp SKRYER_NO_DEV=1 LANG=C.UTF-8 "$program" --autostart >"$home/out" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  wait_for 60 sh -c "grep -q 'start:' '$home'/home/data/local.skryer/logs/*.log" || fail "$1: no start line"
  # The overlay page is up once its event stream answers.
  wait_for 60 curl -s -o /dev/null -m 1 http://127.0.0.1:3939/state || fail "$1: the server does not answer"
  sleep 2
}
stop_program() {
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
}
page_errors() { grep -h "page overlay:" "$work/$1"/home/data/local.skryer/logs/*.log || true; }

# With a sound server: its null sink is the default output, its monitor is recorded.
sound=$work/sound
mkdir -p "$sound/run" && chmod 700 "$sound/run"
XDG_RUNTIME_DIR=$sound/run HOME=$sound pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
  --load="module-null-sink sink_name=skryer_out" --load=module-native-protocol-unix >"$sound/pulse.out" 2>&1 &
pids+=($!)
export PULSE_SERVER=unix:$sound/run/pulse/native
wait_for 60 pactl info || fail "the sound server did not start: $(cat "$sound/pulse.out")"
pactl set-default-sink skryer_out
start_program with-sound
parec -d skryer_out.monitor --format=s16le --rate=48000 --channels=1 --raw >"$sound/out.raw" &
rec=$!
pids+=("$rec")
sleep 0.5
recorded_peak() {
  python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
n = len(data) // 2
print(max((abs(x) for x in struct.unpack("<%dh" % n, data[:2 * n])), default=0))
' "$sound/out.raw"
}
# WebKit's sound output takes a moment to start with the first context, and
# on a loaded machine the page may still be loading: chime again (each chime
# is over before the next) until one is heard, then once more whole.
peak=0
for _ in $(seq 60); do
  chime
  sleep 1.5
  peak=$(recorded_peak)
  [ "$peak" -gt 1000 ] && break
done
chime
sleep 2
kill "$rec"
peak=$(recorded_peak)
# Two notes at a peak gain of 0.06 each (volume 50): at most about 0.12 of full scale.
[ "$peak" -gt 1000 ] && [ "$peak" -lt 5000 ] || fail "the chime did not reach the sound output as expected (peak $peak of 32767)"
stop_program
[ -z "$(page_errors with-sound)" ] || fail "page errors: $(page_errors with-sound)"
echo "ok: the listen button's chime reaches the sound output (peak $peak of 32767)"

# Without any sound device: no sound server (none started on demand either).
unset PULSE_SERVER
echo "autospawn = no" >"$work/client.conf"
export PULSE_CLIENTCONFIG=$work/client.conf
start_program no-sound
chime
sleep 1.5
chime
sleep 1
stop_program
[ -z "$(page_errors no-sound)" ] || fail "page errors: $(page_errors no-sound)"
echo "ok: without a sound device the chime logs no page error"
