# The real program under load on its local server (slow connections against
# its descriptor limit, event streams by the thousand beside the overlay's
# own, large refused packets) and at its end (signals, the
# settings page's quit, the X server going away), each under a virtual X
# server on a private session bus.
set -euo pipefail
[ -x build/skryer ] || { echo "build the release tree first"; exit 1; }
for tool in xvfb-run Xvfb dbus-run-session python3 curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
done
for test in local_server_load_test.sh lifecycle_test.sh; do
  timeout 400 dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" bash "tests/desktop/$test"
done
