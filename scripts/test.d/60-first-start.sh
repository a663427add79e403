# The real program on a fresh HOME: first start, second start, busy port,
# token move and one-shot modes; then the online services, the icon download
# and the display-rules exchange against stand-ins. Each runs on a private
# session bus with a keyring of its own (the first start moves a token into
# its keyring, which would otherwise sign the online test in).
set -euo pipefail
[ -x build/skryer ] || { echo "build the release tree first"; exit 1; }
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
wrap=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then wrap=(xvfb-run -a); fi
for test in first_start_test.sh online_services_test.sh icons_rules_test.sh; do
  rm -rf "${keyring_home:?}"/*
  HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home" \
    dbus-run-session -- bash -c '
      set -euo pipefail
      # An empty password: the line feed alone (with no bytes at all the daemon asks a prompter).
      echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
      test=$1; shift
      "$@" bash "tests/desktop/$test"
    ' bash "$test" "${wrap[@]}"
done
