# The real program as a new user meets it: a fresh HOME and XDG folders,
# the real keyring, the real port 3939. Run by scripts/test.d/60-first-start.sh
# (inside a private session bus with an unlocked keyring); the cases run one
# after another because they share the port.
set -euo pipefail
bin=${SKRYER_BIN:-build/skryer}
fixtures=tests/fixtures/settings
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }
pid=
busy_pid=
homes=()

fail() {
  echo "FAIL: $*"
  exit 1
}
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$busy_pid" ] && kill "$busy_pid" 2>/dev/null || true
  rm -rf "${homes[@]}"
}
trap cleanup EXIT

port_in_use() { (exec 3<>/dev/tcp/127.0.0.1/3939) 2>/dev/null; }

fresh_home() {
  local h
  h=$(mktemp -d)
  homes+=("$h")
  mkdir -p "$h/run" "$h/tmp"
  chmod 700 "$h/run"
  export HOME="$h" XDG_CONFIG_HOME="$h/config" XDG_DATA_HOME="$h/data" XDG_RUNTIME_DIR="$h/run" TMPDIR="$h/tmp"
  unset LANGUAGE LC_ALL LC_MESSAGES SKRYER_NO_DEV || true
  app_lang=en_US.UTF-8
  log="$XDG_DATA_HOME/local.skryer/logs/$(date +%F).log"
  settings="$XDG_CONFIG_HOME/local.skryer/settings.json"
}

start_program() {
  LANG="$app_lang" "$bin" "$@" >"$HOME/output" 2>&1 &
  pid=$!
}

stop_program() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}

# Waits up to 60 s for a line matching the pattern in the log.
wait_for_log() {
  for _ in $(seq 600); do
    [ -f "$log" ] && grep -qE "$1" "$log" && return 0
    sleep 0.1
  done
  echo "--- log:"; cat "$log" 2>/dev/null || true
  echo "--- output:"; cat "$HOME/output" 2>/dev/null || true
  fail "no log line matching: $1"
}

start_re='^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} INFO  start: version 0\.2\.22, Linux [^ ,]+, screen [^,]+(, scale [0-9.]+)?, language'

port_in_use && fail "port 3939 is taken by another program; stop it first"

echo "first start: folders, start line, default settings with the language fixed"
fresh_home
app_lang=ru_RU.UTF-8
start_program
wait_for_log "$start_re ru, signed in: no, autostart: no$"
# The start-up update check asks the built-in address, which never resolves.
wait_for_log "WARN  update: check failed: "
[ -d "$XDG_DATA_HOME/local.skryer/logs" ] || fail "no logs folder"
head -n 1 "$log" | grep -qE "$start_re ru, signed in: no, autostart: no$" || fail "the log does not begin with the start line"
cmp -s "$settings" "$fixtures/default-ru.json" || { cat "$settings"; fail "settings.json is not the default file"; }
code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 http://127.0.0.1:3939/state) || true
[ "$code" = 200 ] || fail "the local server answered $code"
# The connection check writes its line late in start-up (no Steam in a fresh
# HOME): wait for it, or it may land after the snapshot below.
wait_for_log 'INFO  Dota connected: launch option and cfg are in place$'

echo "second start while the first runs: ends at once, no trace in the log"
cp "$log" "$HOME/log-before"
started=$(date +%s)
timeout 60 "$bin" --updated-from 0.2.21 || fail "the second start ended with $?"
# It hands over and ends; a run that stays would hit the timeout.
[ $(( $(date +%s) - started )) -le 30 ] || fail "the second start took too long"
cmp -s "$log" "$HOME/log-before" || { diff "$HOME/log-before" "$log"; fail "the second start wrote to the log"; }
kill -0 "$pid" || fail "the first instance ended"
stop_program

echo "port 3939 busy: one ERROR line, the program comes up all the same"
fresh_home
python3 -c '
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", 3939)); s.listen(1); print("bound", flush=True); time.sleep(60)
' >"$HOME/busy" &
busy_pid=$!
for _ in $(seq 300); do grep -q bound "$HOME/busy" 2>/dev/null && break; sleep 0.1; done
start_program
wait_for_log "$start_re en, "
wait_for_log "display rules: rev "
sleep 1
kill -0 "$pid" || fail "the program did not stay up"
[ "$(grep -c ' ERROR ' "$log")" = 1 ] || { cat "$log"; fail "expected exactly one ERROR line"; }
grep -qE '^[0-9:.]{12} ERROR port 3939 is busy, GSI server not started: Address already in use$' "$log" ||
  { cat "$log"; fail "the busy-port line differs"; }
stop_program
kill "$busy_pid"; wait "$busy_pid" 2>/dev/null || true; busy_pid=

echo "a token left in an older settings file moves into the keyring"
fresh_home
mkdir -p "$(dirname "$settings")"
sed 's/"token": ""/"token": "desk-token-1"/; s/"lang": "ru"/"lang": "en"/' "$fixtures/default-ru.json" >"$settings"
start_program
wait_for_log "$start_re en, signed in: yes, "
grep -q desk-token-1 "$settings" && fail "the token stayed in settings.json"
grep -q '"token": ""' "$settings" || fail "settings.json lost its token member"
stop_program
start_program
wait_for_log "$start_re en, signed in: yes, "
stop_program

echo "a settings.json nested 30,000 levels deep in an unknown member is refused whole: defaults, rewritten"
fresh_home
mkdir -p "$(dirname "$settings")"
python3 -c 'import sys; print("{\"lang\": \"en\", \"scale\": 2, \"theme\": " + "[" * 30000 + "]" * 30000 + "}", end="")' >"$settings"
start_program
wait_for_log "$start_re en, "
sed 's/"lang": "ru"/"lang": "en"/' "$fixtures/default-ru.json" >"$HOME/default-en.json"
for _ in $(seq 600); do cmp -s "$settings" "$HOME/default-en.json" && break; sleep 0.1; done
cmp -s "$settings" "$HOME/default-en.json" || { head -c 300 "$settings"; fail "the deep file was not replaced by the defaults"; }
kill -0 "$pid" || fail "the program did not stay up"
stop_program

echo "a run with the process id of a killed one: what that left beside settings.json blocks no save"
if unshare --pid --fork --kill-child --mount-proc true 2>/dev/null; then
  fresh_home
  mkdir -p "$(dirname "$settings")"
  sed 's/"lang": "ru"/"lang": "en"/' "$fixtures/default-ru.json" >"$settings"
  # In a PID namespace of its own, as in a sandbox, every run is process 1.
  for n in $(seq 0 40); do mkdir "$settings.1-$n.tmp"; done
  echo '{"half' >"$settings.1-41.tmp"
  LANG="$app_lang" unshare --pid --fork --kill-child --mount-proc "$bin" >"$HOME/output" 2>&1 &
  pid=$!
  wait_for_log "$start_re en, "
  [ -e "$settings.1-41.tmp" ] && fail "the temporary a killed run left stayed"
  curl -s -o /dev/null --max-time 5 -H "Content-Type: application/json" -d '{"cmd":"lang","lang":"zh"}' \
    http://127.0.0.1:3939/settings
  for _ in $(seq 600); do grep -q '"lang": "zh"' "$settings" && break; sleep 0.1; done
  grep -q '"lang": "zh"' "$settings" || fail "the settings save was blocked"
  grep -q 'settings could not be saved' "$log" && fail "a save failed"
  # unshare waits through SIGTERM; its end takes the program along.
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
else
  echo "skipped: needs a PID namespace (root)"
fi

echo "one-shot modes: exit codes, nothing created"
fresh_home
mkdir "$HOME/dl"
touch "$HOME/dl/Skryer-0.2.23-Setup.EXE" "$HOME/dl/skryer.msi"
rc=0; "$bin" --remove-dota --setup-dota || rc=$?; [ "$rc" = 1 ] || fail "--setup-dota ended with $rc"
rc=0; "$bin" --remove-dota --close-steam || rc=$?; [ "$rc" = 0 ] || fail "--remove-dota ended with $rc"
"$bin" --delete-installer "$HOME/dl/Skryer-0.2.23-Setup.EXE" || fail "--delete-installer failed"
"$bin" --delete-installer "$HOME/dl/skryer.msi" || fail "--delete-installer failed"
"$bin" --delete-installer || fail "--delete-installer without a path failed"
[ ! -e "$HOME/dl/Skryer-0.2.23-Setup.EXE" ] || fail "the installer is still there"
[ -e "$HOME/dl/skryer.msi" ] || fail "a file that is no installer was removed"
[ ! -e "$XDG_CONFIG_HOME" ] && [ ! -e "$XDG_DATA_HOME" ] || fail "a one-shot mode created folders"

echo "first start: all cases passed"
