# The overlay page in headless Chromium against the program's own server
# (build/tests/skryer_test_server from the release build). Screenshots land in
# test-artifacts/.
set -euo pipefail
if [ ! -d tests/browser/node_modules/playwright-core ]; then
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi
cmake --build build --target skryer_test_server >/dev/null
cd tests/browser
timeout 600 node --test --test-concurrency=1 --test-timeout=120000 overlay.test.js
timeout 600 node --test --test-concurrency=1 --test-timeout=400000 editor.test.js
