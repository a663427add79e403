# A short fixed-time fuzzing run of each libFuzzer target (built with clang).
set -euo pipefail
[ -f build-fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
cmake --build build-fuzz --parallel "${SKRYER_JOBS:-2}"
# Each target runs on one core: as many run at once as there are jobs, so
# that each still gets its 20 s of a core to itself.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
targets=()
for f in build-fuzz/tests/fuzz_*; do
  [ -x "$f" ] && targets+=("$f")
done
fuzz() {
  local f=$1 name corpus
  name=$(basename "$f")
  corpus=$work/$name
  mkdir "$corpus"
  cp tests/fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  "$f" -max_total_time=20 -timeout=10 -rss_limit_mb=2048 "$corpus" >"$corpus.log" 2>&1
}
slots=${SKRYER_JOBS:-2}
if [ "$slots" -gt "$(nproc)" ]; then slots=$(nproc); fi
running=0
for f in "${targets[@]}"; do
  if [ "$running" -ge "$slots" ]; then wait -n || true; running=$((running - 1)); fi
  echo "fuzzing $(basename "$f") for 20 s"
  fuzz "$f" && touch "$work/$(basename "$f").ok" &
  running=$((running + 1))
done
wait
failed=0
for f in "${targets[@]}"; do
  name=$(basename "$f")
  if [ -f "$work/$name.ok" ]; then
    echo "$name: $(tail -n 1 "$work/$name.log")"
  else
    echo "FAIL: $name"
    tail -n 40 "$work/$name.log"
    failed=1
  fi
done
exit "$failed"
