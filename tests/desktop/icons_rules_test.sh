# The real program on a fresh HOME with a linked account whose token lies in
# the real keyring: the icon download from a stand-in CDN, and the display
# rules saved from the editor's route, published to and fetched from a
# stand-in service. Run by scripts/test.d/60-first-start.sh (inside a private
# session bus with an unlocked keyring, under a virtual X server).
set -euo pipefail
bin=${SKRYER_BIN:-build/skryer}
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }
work=$(mktemp -d)
pid=
service_pid=
events_pid=

fail() {
  echo "FAIL: $*"
  echo "--- log:"; cat "$log" 2>/dev/null || true
  exit 1
}
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$events_pid" ] && kill "$events_pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

(exec 3<>/dev/tcp/127.0.0.1/3939) 2>/dev/null && fail "port 3939 is taken by another program; stop it first"

# The CDN: two whole images, one 90-byte answer, 404 for every other name.
cdn="$work/files/cdn"
mkdir -p "$cdn/items" "$cdn/heroes"
cp web/data/icons/glyph.png "$cdn/items/blink.png"
cp web/data/icons/skull.png "$cdn/heroes/axe.png"
head -c 90 /dev/zero | tr '\0' 'e' >"$cdn/heroes/lina.png"
python3 tests/standin/service.py --port-file "$work/port" --files "$work/files" >/dev/null 2>&1 &
service_pid=$!
for _ in $(seq 600); do [ -s "$work/port" ] && break; sleep 0.1; done
service="http://127.0.0.1:$(cat "$work/port")"

control() { curl -s --max-time 5 -X "$1" "$service/__control/$2" ${3:+--data-binary "$3"}; }
queue() { control POST queue "$1" >/dev/null; }
local_get() { curl -s --max-time 10 "http://127.0.0.1:3939$1"; }
local_post() { curl -s --max-time 40 -H 'Content-Type: application/json' --data-binary "$2" "http://127.0.0.1:3939$1"; }
# Prints one value of the stand-in's recorded requests through a python expression over `r`.
requests() { control GET requests | python3 -c "import json,sys; r=json.load(sys.stdin); print($1)"; }

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" TMPDIR="$work/tmp"
export SKRYER_NO_DEV=1 SKRYER_CDN_BASE="$service/cdn/"
unset LANGUAGE LC_ALL LC_MESSAGES || true
mkdir -p "$TMPDIR" "$XDG_CONFIG_HOME/local.skryer"
data="$XDG_DATA_HOME/local.skryer"
log="$data/logs/$(date +%F).log"
# An older settings file with the token in it: the start moves it into the keyring.
python3 - "$XDG_CONFIG_HOME/local.skryer/settings.json" "$service" <<'PY'
import json, sys
s = json.load(open("tests/fixtures/settings/default-ru.json"))
s["online"].update(server=sys.argv[2], token="e2e-token-7", name="Admin", admin=True)
s["lang"] = "en"
json.dump(s, open(sys.argv[1], "w"), indent=2, ensure_ascii=False)
PY

start_program() {
  LANG=en_US.UTF-8 "$bin" >"$work/output" 2>&1 &
  pid=$!
  for _ in $(seq 600); do local_get /state >/dev/null && return 0; sleep 0.1; done
  fail "the program did not answer"
}
stop_program() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}
# Waits up to 60 s for the icon download to end (its configuration removed).
wait_for_download() {
  for _ in $(seq 600); do
    [ "$(requests "sum(1 for x in r if x['path'].startswith('/cdn/'))")" -gt 0 ] && [ ! -e "$TMPDIR/skryer-icons.curl" ] &&
      return 0
    sleep 0.1
  done
  fail "the icon download did not end"
}

echo "first start: the missing images in one curl run, the site's rules fetched once without the token"
queue '{"method": "GET", "path": "/api/display-rules", "status": 404}'
start_program
grep -q e2e-token-7 "$XDG_CONFIG_HOME/local.skryer/settings.json" && fail "the token stayed in settings.json"
wait_for_download
cmp -s "$data/icons/blink.png" "$cdn/items/blink.png" || fail "blink.png did not land"
cmp -s "$data/heroicons/axe.png" "$cdn/heroes/axe.png" || fail "axe.png did not land"
[ ! -e "$data/heroicons/lina.png" ] || fail "the 90-byte answer was kept"
[ -z "$(find "$data/icons" "$data/heroicons" -name '*.part')" ] || fail "parts were left behind"
[ "$(find "$data/icons" "$data/heroicons" -type f | wc -l)" = 2 ] || fail "more files than the two images"
local_get /icons/blink.png | cmp -s - "$cdn/items/blink.png" || fail "/icons/blink.png is not the downloaded image"
local_get /heroicons/axe.png | cmp -s - "$cdn/heroes/axe.png" || fail "/heroicons/axe.png is not the downloaded image"
first_asked=$(requests "sum(1 for x in r if x['path'].startswith('/cdn/'))")
[ "$first_asked" -gt 500 ] || fail "only $first_asked images were asked for"
[ "$(requests "sum(1 for x in r if x['path'] == '/api/display-rules')")" = 1 ] || fail "the start did not fetch the rules once"
[ "$(requests "[x for x in r if x['path'] == '/api/display-rules'][0]['headers'].get('authorization', '')")" = "" ] ||
  fail "the rules fetch carried the token"

echo "an editor save: stored, served back, on the event stream"
curl -s -N --max-time 60 http://127.0.0.1:3939/events >"$work/events" &
events_pid=$!
sleep 0.5
answer=$(local_post /rules '{"rules": {"v": 1, "me": {"stats": ["gpm", "kda"], "every": 2}, "note": "сохранено"}}')
rev=$(python3 -c 'import json,sys; a=json.loads(sys.argv[1]); assert a["source"] == "site", a; print(a["rev"])' "$answer") ||
  fail "the save answered $answer"
local_get /data/display-rules.json | python3 -c "
import json, sys
d = json.load(sys.stdin)
assert d['rev'] == $rev and d['note'] == 'сохранено' and list(d)[-1] == 'rev', d" || fail "the saved document is not served back"
for _ in $(seq 300); do grep -q "\"rulesRev\":$rev}" "$work/events" && break; sleep 0.1; done
grep -q "\"rulesRev\":$rev}" "$work/events" || fail "no event carried rulesRev $rev"
grep -q "INFO  display rules: rev $rev saved from the editor (site)$" "$log" || fail "no save line in the log"
answer=$(local_post /rules '{"rules": {"v": 2}}')
[ "$answer" = '{"error":"v: ожидается 1"}' ] || fail "a bad save answered $answer"

echo "publish: the compact document with the token from the keyring"
queue '{"method": "POST", "path": "/api/display-rules", "status": 201, "body": "{}"}'
answer=$(local_post /rules/publish '{}')
[ "$answer" = "{\"rev\":$rev}" ] || fail "the publish answered $answer"
expected=$(local_get /data/display-rules.json |
  python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin), ensure_ascii=False, separators=(",", ":")))')
[ "$(requests "[x for x in r if x['method'] == 'POST'][-1]['headers']['authorization']")" = "Bearer e2e-token-7" ] ||
  fail "the publish did not carry the token"
[ "$(requests "[x for x in r if x['method'] == 'POST'][-1]['body']")" = "$expected" ] ||
  fail "the published body is not the compact document"
[ -z "$(ls -A "$TMPDIR")" ] || fail "the temporary folder is not empty: $(ls -A "$TMPDIR")"
grep -q "INFO  display rules: rev $rev published to the site$" "$log" || fail "no publish line in the log"
queue '{"method": "POST", "path": "/api/display-rules", "status": 403}'
answer=$(local_post /rules/publish '{}')
[ "$answer" = '{"error":"нет прав: выкладывать правила может только админ сайта"}' ] || fail "a refused publish answered $answer"

echo "second start: the saved rules win, only the missing images are asked for"
stop_program
control DELETE requests >/dev/null
queue '{"method": "GET", "path": "/api/display-rules", "status": 404}'
start_program
grep -q "INFO  display rules: rev $rev (site)$" "$log" || fail "the saved rules did not win after the restart"
wait_for_download
asked=$(requests "sorted(x['path'].rsplit('/', 1)[1] for x in r if x['path'].startswith('/cdn/'))")
case "$asked" in *"'blink.png'"* | *"'axe.png'"*) fail "an image present was asked for again" ;; esac
case "$asked" in *"'lina.png'"*) ;; *) fail "the missing lina.png was not asked for again" ;; esac
[ "$(requests "sum(1 for x in r if x['path'].startswith('/cdn/'))")" = $((first_asked - 2)) ] ||
  fail "the second start did not ask for exactly the missing images"

echo "fetch: a newer site document replaces the saved one"
site_rev=$((rev + 1000))
queue "{\"method\": \"GET\", \"path\": \"/api/display-rules\", \"status\": 200, \"body\": \"{\\\"v\\\": 1, \\\"rev\\\": $site_rev}\"}"
answer=$(local_post /rules/fetch '{}')
[ "$answer" = "{\"changed\":true,\"rev\":$site_rev}" ] || fail "the fetch answered $answer"
info=$(local_get /rules/info)
python3 -c "
import json, sys
i = json.loads(sys.argv[1])
assert list(i) == ['rev', 'source', 'dev', 'linked', 'admin', 'server', 'lang', 'embeddedRev'], i
assert i['rev'] == $site_rev and i['source'] == 'site' and i['linked'] and i['admin'] and not i['dev'], i
assert i['server'] == '$service', i" "$info" || fail "/rules/info answered $info"
stop_program

echo "icons and rules: all cases passed"
