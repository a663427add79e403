# wait_for LIMIT COMMAND...: runs COMMAND (quietly) until it succeeds; fails
# (status 1) once LIMIT seconds have gone by. Sourced by the desktop scripts.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}
