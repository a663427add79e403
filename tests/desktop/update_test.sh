# The self-update as a user meets it: the real program under a virtual X
# server, the real curl against the service's stand-in on 127.0.0.1, a fake
# installer that records its arguments. Run by scripts/test.d/75-update.sh
# (inside a private session bus with an unlocked keyring and xvfb-run).
set -euo pipefail
bin=$(realpath "${SKRYER_BIN:-build/skryer}")
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }
h=$(mktemp -d)
service_pid=
trap 'stop_all' EXIT

fail() {
  echo "FAIL: $*"
  echo "--- log"; cat "$log" 2>/dev/null || true
  exit 1
}
# The program that owns the port, whichever run it is.
program_pid() { ss -Hltnp 'sport = :3939' 2>/dev/null | sed -n 's/.*pid=\([0-9]*\).*/\1/p' | head -1; }
stop_all() {
  local p
  p=$(program_pid)
  [ -n "$p" ] && kill "$p" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$h"
}
# wait_for SECONDS COMMAND...: polls every 0.1 s until COMMAND succeeds.
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"
lines() { grep -cF -- "$1" "$log" 2>/dev/null || true; }
at_least() { [ "$(lines "$1")" -ge "$2" ]; }
command_() { curl -s -o /dev/null --max-time 5 -H "Content-Type: application/json" -d "{\"cmd\":\"$1\"}" http://127.0.0.1:3939/settings; }
requests_to() {
  curl -s --max-time 5 "$service/__control/requests" |
    python3 -c 'import json,sys; print(sum(1 for r in json.load(sys.stdin) if r["path"] == sys.argv[1]))' "$1"
}
downloads_are() { [ "$(requests_to /dl/setup.run)" = "$1" ]; }
# latest VERSION DIGEST: what "/api/latest" answers from now on.
latest() {
  printf '{"version":"%s","url":"%s/dl/setup.run","sha256":"%s","notes":"n"}' "$1" "$service" "$2" >"$files/api/latest"
}
# installer CODE: the fake installer records its arguments and ends with CODE.
installer() {
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>%s\nexit %s\n' "$(printf %q "$h/installer-args")" "$1" >"$files/dl/setup.run"
  digest=$(sha256sum "$files/dl/setup.run" | cut -d' ' -f1)
}

mkdir -p "$h/run" "$h/tmp" "$h/files/api" "$h/files/dl"
chmod 700 "$h/run"
export HOME="$h" XDG_CONFIG_HOME="$h/config" XDG_DATA_HOME="$h/data" XDG_RUNTIME_DIR="$h/run" TMPDIR="$h/tmp" LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES || true
log="$XDG_DATA_HOME/local.skryer/logs/$(date +%F).log"
files=$h/files
updates=$TMPDIR/skryer-update

python3 tests/standin/service.py --port-file "$h/port" --files "$files" >"$h/service.out" 2>&1 &
service_pid=$!
wait_for 90 test -s "$h/port" || fail "the stand-in service did not start"
service=http://127.0.0.1:$(cat "$h/port")
mkdir -p "$XDG_CONFIG_HOME/local.skryer"
sed "s|\"server\": \"\"|\"server\": \"$service\"|; s/\"lang\": \"ru\"/\"lang\": \"en\"/" \
  tests/fixtures/settings/default-ru.json >"$XDG_CONFIG_HOME/local.skryer/settings.json"

installer 0
latest 0.3.0 "$(printf '0%.0s' $(seq 64))"
(exec 3<>/dev/tcp/127.0.0.1/3939) 2>/dev/null && fail "port 3939 is taken by another program"
"$bin" >"$h/output" 2>&1 &
first=$!

echo "start: the check finds the newer release"
wait_for 90 at_least "INFO  update: 0.3.0 is available" 1 || fail "no release found at start"

echo "a wrong digest: the ERROR line, nothing left behind, the program serves on"
command_ update_install
wait_for 90 at_least "ERROR update not installed: installer corrupted (checksum mismatch)" 1 ||
  fail "no ERROR line for the wrong digest"
[ -z "$(ls -A "$updates")" ] || { ls -la "$updates"; fail "the update folder is not empty"; }
[ "$(stat -c %a "$updates")" = 700 ] || fail "the update folder is not 0700"
[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 http://127.0.0.1:3939/state)" = 200 ] || fail "the program stopped serving"
# The log folds the repeated ERROR line; the download and the empty folder tell.
command_ update_install
wait_for 90 at_least "INFO  update: installing 0.3.0" 2 || fail "the second install did not start"
wait_for 90 downloads_are 2 || fail "the kept release was not downloaded again"
sleep 1
wait_for 90 sh -c "[ -z \"\$(ls -A '$updates')\" ]" || { ls -la "$updates"; fail "the second failed install left files"; }
echo "ok: two failed installs, two downloads, the program still runs"

echo "two quick checks make one request, two quick installs one download"
slow() { python3 -c 'import json,sys; print(json.dumps({"path": sys.argv[1], "delay_ms": 1000, "body": sys.argv[2]}))' "$1" "$2"; }
queue() { curl -s -o /dev/null --max-time 5 -d "$1" "$service/__control/queue"; }
queue "$(slow /api/latest "$(cat "$files/api/latest")")"
queue "$(slow /dl/setup.run slow)"
before=$(requests_to /api/latest)
command_ update_check; command_ update_check
wait_for 90 at_least "INFO  update: 0.3.0 is available" 2 || fail "the slow check did not end"
sleep 0.5
[ "$(requests_to /api/latest)" = $((before + 1)) ] || fail "two quick checks made $(( $(requests_to /api/latest) - before )) requests"
before=$(requests_to /dl/setup.run)
command_ update_install; command_ update_install
wait_for 90 at_least "INFO  update: installing 0.3.0" 3 || fail "the slow install did not start"
sleep 2.5
wait_for 90 sh -c "[ -z \"\$(ls -A '$updates')\" ]" || { ls -la "$updates"; fail "the slow failed install left files"; }
[ "$(requests_to /dl/setup.run)" = $((before + 1)) ] || fail "two quick installs made more than one download"
echo "ok: one request, one download"

echo "the right digest in upper case: installed, restarted with --updated-from"
latest 0.3.0 "$(echo "$digest" | tr a-f A-F)"
command_ update_check
wait_for 90 at_least "INFO  update: 0.3.0 is available" 3 || fail "the recheck found nothing"
checks_before=$(requests_to /api/latest)
command_ update_install
wait_for 90 at_least "INFO  update: installer started, the app exits" 1 || fail "the installer was not started"
wait_for 90 sh -c "! kill -0 $first" || fail "the program did not end"
wait "$first" 2>/dev/null || true
at_least "INFO  exit" 1 || fail "no exit line"
wait_for 90 at_least "INFO  update: done, 0.2.22 -> 0.2.22" 1 || fail "the program did not come back updated"
wait_for 60 test -n "$(program_pid)" || fail "the restarted program does not serve"
second=$(program_pid)
tr '\0' ' ' <"/proc/$second/cmdline" | grep -q -- "--updated-from 0.2.22" || fail "restarted without --updated-from"
[ "$(cat "$h/installer-args")" = "$(printf -- '--silent\n--update\n%s' "$bin")" ] ||
  { cat "$h/installer-args"; fail "the installer got other arguments"; }
wait_for 60 sh -c "[ ! -e '$updates/skryer-0.3.0-setup.sh' ]" || fail "the script did not delete itself"
cmp -s "$updates/skryer-0.3.0-setup.run" "$files/dl/setup.run" || fail "the setup file is not kept"
wait_for 60 window_search --onlyvisible --name '^Skryer .' || fail "the settings window did not open"
sleep 1
[ "$(requests_to /api/latest)" = "$checks_before" ] || fail "the updated run asked the service"
echo "ok: installed, back with --updated-from, settings window open, no check"

echo "an installer that fails: back without the flag, and the release is offered again"
installer 1
latest 0.3.0 "$digest"
rm -f "$h/installer-args"
command_ update_check
wait_for 90 at_least "INFO  update: 0.3.0 is available" 4 || fail "the check in the updated run found nothing"
command_ update_install
wait_for 90 at_least "INFO  update: installer started, the app exits" 2 || fail "the second installer was not started"
wait_for 90 sh -c "! kill -0 $second" || fail "the updated program did not end"
wait_for 90 at_least "INFO  update: 0.3.0 is available" 5 || fail "the restarted program did not offer the release again"
third=$(program_pid)
[ -n "$third" ] || fail "the program did not come back"
tr '\0' ' ' <"/proc/$third/cmdline" | grep -q -- "--updated-from" && fail "restarted with --updated-from after a failed installer"
[ "$(lines "update: done")" = 1 ] || fail "a failed installer was reported as an update"
[ -s "$h/installer-args" ] || fail "the failing installer did not run"
command_ quit
wait_for 90 sh -c "! kill -0 $third" || fail "the program did not quit"
echo "update: all cases passed"
