# The overlay and settings pages in headless Chromium against the program's own server
# (build/tests/skryer_test_server from the release build). Screenshots land in
# test-artifacts/.
set -euo pipefail
if [ ! -d tests/browser/node_modules/playwright-core ]; then
  (cd tests/browser && npm ci --no-audit --no-fund --prefer-offline --loglevel=error)
fi
cmake --build build --target skryer_test_server >/dev/null
cd tests/browser
# A limit holds for each file as a whole too (node's --test-timeout): on two
# busy cores one file's tests take many minutes together, so the limits only
# decide how long a hung run takes to fail.
timeout 3600 node --test --test-concurrency=1 --test-timeout=1200000 overlay.test.js settings.test.js timers.test.js inference.test.js \
  first_view.test.js settings_state.test.js foreign_pages.test.js
# Recognition and assignment take many shots and presses, each a page of its own.
timeout 2400 node --test --test-concurrency=1 --test-timeout=1200000 recognition.test.js assignment.test.js
timeout 2400 node --test --test-concurrency=1 --test-timeout=1200000 editor.test.js
