# Page-script tests that run without a browser.
set -euo pipefail
if ls tests/web/*.test.js >/dev/null 2>&1; then
  node --test tests/web/
else
  echo "no page-script tests"
fi
