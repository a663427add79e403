# Sourced by the desktop scripts.

# wait_for LIMIT COMMAND...: runs COMMAND (quietly) until it succeeds; fails
# (status 1) once LIMIT seconds have gone by.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

# window_search ARGS...: `xdotool search ARGS...`, run again when it died of
# an X error. The search reads every window's properties, and the toolkit
# makes and drops windows of its own at any time; one that goes away under the
# search ends xdotool with BadWindow, which is not an answer. A search that
# ran through (found something or nothing) answers.
window_search() {
  local errors out status tries=0
  errors=$(mktemp)
  while :; do
    status=0
    out=$(xdotool search "$@" 2>"$errors") || status=$?
    grep -q '^X Error' "$errors" && [ $((tries += 1)) -lt 20 ] || break
    sleep 0.1
  done
  cat "$errors" >&2
  rm -f "$errors"
  [ -z "$out" ] || printf '%s\n' "$out"
  return "$status"
}

# ended_with_exit: the program run in this $XDG_DATA_HOME ended through its
# exit line: the last start or exit line of its logs (a run may cross
# midnight into the next day's file) is an exit. A background check that was
# still finishing may add its own line after it.
ended_with_exit() {
  cat "$XDG_DATA_HOME/local.skryer/logs/"*.log 2>/dev/null | grep -E ' INFO  (exit|start: version)' | tail -1 |
    grep -qE ' INFO  exit$'
}
