# Runs inside a virtual X server (see scripts/test.d/70-desktop.sh):
#   bash tests/desktop/overlay_pictures_checks.sh DRIVER WORK_DIR
# The overlay in WebKitGTK with the settings window open shows the example
# match. No portrait is on this fresh machine and the image CDN
# is out of reach, so every picture fails: each must show its alternative
# text, none a broken-image glyph; no word of a name is split across lines or
# cut off, and no count, charge ring or seconds lie over a name. A copy of the
# real page tells the log what it drew.
set -euo pipefail
bin=$1
work=$2/pictures
mkdir -p "$work/pages" "$work/logs" "$work/home/run" "$work/home/tmp"
chmod 700 "$work/home/run"

fail() { echo "FAIL: $*"; cat "$work"/logs/*.log 2>/dev/null || true; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"

openbox >"$work/openbox.out" 2>&1 &
wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
picom --backend xrender --no-fading-openclose >"$work/picom.out" 2>&1 &

cp web/settings.html "$work/pages/"
python3 - "$work/pages/overlay.html" <<'EOF'
import sys
page = open('web/overlay.html', encoding='utf-8').read()
layout = open('tests/browser/lib/alt_text_layout.js', encoding='utf-8').read()
tap = '<script>\n' + layout + '''</script>
<script>
  // Test copy: once the example is drawn and every picture has settled, the
  // log learns how many failed, how many show their text and how many are
  // still drawn as pictures.
  (() => {
    const note = (msg) => fetch('/log', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ page: 'test', level: 'info', msg }) });
    const timer = setInterval(() => {
      const imgs = [...document.querySelectorAll('#panel img')];
      if (!demo || document.querySelectorAll('#buys .mate').length < 4 || !imgs.length) return;
      // The rows have all their cells once the rules and both data files are in.
      if (!RULES || !Object.keys(heroes).length || !Object.keys(itemInfo).length) return;
      if (!imgs.every((i) => i.complete && (i.naturalWidth > 0 || i.classList.contains('gone')))) return;
      clearInterval(timer);
      const failed = imgs.filter((i) => i.naturalWidth === 0);
      const texts = failed.filter((i) => i.nextElementSibling && i.nextElementSibling.classList.contains('alt') &&
        i.nextElementSibling.textContent === i.alt);
      const drawn = failed.filter((i) => getComputedStyle(i).display !== 'none');
      note(`pictures failed ${failed.length}, as text ${texts.length}, drawn broken ${drawn.length}`);
      // The text boxes are fitted to their names in the next frame's layout.
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const names = altTextLayout();
        const covered = names.marks.filter((m) => m.covers).map((m) => `${m.name} ${m.mark}`);
        note(`names ${names.names}, counts beside them ${names.marks.length}, split words ${names.split.length}, ` +
          `cut words ${names.cut.length}, covered ${covered.length}: ` + JSON.stringify([names.split, names.cut, covered]));
      }));
    }, 200);
  })();
</script>
</body>'''
assert page.count('</body>') == 1
open(sys.argv[1], 'w', encoding='utf-8').write(page.replace('</body>', tap))
EOF

HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data XDG_RUNTIME_DIR=$work/home/run \
  TMPDIR=$work/home/tmp "$bin" --pages "$work/pages" --logs "$work/logs" --built-in-rules >"$work/shell.out" 2>&1 &
shell_pid=$!
trap 'kill "$shell_pid" 2>/dev/null || true' EXIT

wait_for 60 sh -c "grep -q 'page test: pictures failed ' '$work'/logs/*.log" || fail "the overlay never drew the example's pictures"
line=$(grep -ho 'page test: pictures failed .*' "$work"/logs/*.log | head -1)
read -r failed texts drawn < <(echo "$line" | sed -E 's/.*failed ([0-9]+), as text ([0-9]+), drawn broken ([0-9]+).*/\1 \2 \3/')
[ "$failed" -ge 4 ] || fail "only $failed pictures failed: $line"
[ "$drawn" -eq 0 ] || fail "$drawn failed pictures are still drawn: $line"
[ "$texts" -eq "$failed" ] || fail "not every failed picture shows its text: $line"
echo "ok: in WebKitGTK every failed picture shows its alternative text ($line)"

wait_for 60 sh -c "grep -q 'page test: names ' '$work'/logs/*.log" || fail "the overlay never measured its names"
line=$(grep -ho 'page test: names .*' "$work"/logs/*.log | head -1)
read -r names marks split cut covered < <(echo "$line" |
  sed -E 's/.*names ([0-9]+), counts beside them ([0-9]+), split words ([0-9]+), cut words ([0-9]+), covered ([0-9]+).*/\1 \2 \3 \4 \5/')
[ "$names" -ge 20 ] && [ "$marks" -ge 12 ] || fail "too few names or counts measured: $line"
[ "$split" -eq 0 ] && [ "$cut" -eq 0 ] && [ "$covered" -eq 0 ] || fail "names not drawn whole and clear: $line"
echo "ok: in WebKitGTK the names break only between words, show whole and no count lies over them ($line)"
