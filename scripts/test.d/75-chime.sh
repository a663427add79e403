# The settings page's listen button in the real program: the chime reaches a
# sound server's output, and without any sound device no page error is logged.
set -euo pipefail
[ -x build/skryer ] || { echo "build the release tree first"; exit 1; }
for tool in xvfb-run openbox pulseaudio pactl parec curl python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
done
timeout 900 xvfb-run -a -s "-screen 0 1920x1080x24" bash tests/desktop/chime_test.sh build/skryer
