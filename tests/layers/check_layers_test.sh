# The include check (scripts/check-layers) on small trees of its own: a tree
# that fits its table passes, and each kind of break fails with the file, the
# line and the rule.
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

table='low:
mid:      low
high:     low mid
platform/linux: low
up: mid -> high   the fixture'"'"'s one allowed upward arrow
toolkit: gtk/'

# run_case NAME TABLE STATUS TEXT FILE=CONTENTS...: TABLE "" means the one above;
# the check must end with STATUS and print TEXT.
run_case() {
  local name=$1 tbl=$2 want_status=$3 want_text=$4; shift 4
  local dir=$work/$name
  mkdir -p "$dir/src"
  printf '%s\n' "${tbl:-$table}" >"$dir/layers.txt"
  local spec file
  for spec in "$@"; do
    file=$dir/src/${spec%%=*}
    mkdir -p "$(dirname "$file")"
    printf '%b\n' "${spec#*=}" >"$file"
  done
  local out status=0
  out=$(LAYERS_TABLE=$dir/layers.txt LAYERS_SRC=$dir/src bash "$check" 2>&1) || status=$?
  if [ "$status" != "$want_status" ] || [[ $out != *"$want_text"* ]]; then
    echo "FAIL $name: status $status (want $want_status), output:"
    echo "$out" | sed 's/^/  /'
    echo "  (want it to hold: $want_text)"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

run_case fits "" 0 "every include of" \
  'low/a.h=#pragma once\n#include <string>' \
  'mid/b.cc=#include "mid/b.h"\n#include "low/a.h"' \
  'mid/b.h=#pragma once' \
  'mid/c.cc=#include "high/d.h"' \
  'high/d.h=#include "low/a.h"\n#include "mid/b.h"\n#include "nlohmann/json.hpp"' \
  'platform/linux/e.cc=#include <gtk/gtk.h>\n#include "low/a.h"'
run_case upward_include "" 1 'low/a.cc:2: #include "mid/b.h": low may not include mid' \
  'low/a.cc=#include <string>\n#include "mid/b.h"' \
  'mid/b.h=#pragma once'
run_case toolkit_outside_its_folder "" 1 'toolkit headers belong to platform/linux alone' \
  'mid/b.cc=#include <gtk/gtk.h>'
run_case folder_missing_from_the_table "" 1 "folder 'extra' has no line in" \
  'extra/x.cc=#include "low/a.h"'
run_case table_line_pointing_up 'low: mid
mid:' 1 "'low' names 'mid', which has no line above it" \
  'low/a.h=#pragma once'

[ "$failures" -eq 0 ] || { echo "check-layers: $failures case(s) failed"; exit 1; }
echo "check-layers: every case passed"
