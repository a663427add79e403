# The overlay and settings pages in headless Chromium against the program's own server
# (build/tests/skryer_test_server from the release build). Screenshots land in
# test-artifacts/.
set -euo pipefail
if [ ! -d tests/browser/node_modules/playwright-core ]; then
  (cd tests/browser && npm ci --no-audit --no-fund --prefer-offline --loglevel=error)
fi
cmake --build build --target skryer_test_server >/dev/null
cd tests/browser
# The limit holds for each file as a whole too: on a busy machine one file's
# tests take minutes together.
timeout 1500 node --test --test-concurrency=1 --test-timeout=300000 overlay.test.js settings.test.js timers.test.js inference.test.js \
  first_view.test.js settings_state.test.js
# Recognition and assignment take many shots and presses, each a page of its own.
timeout 900 node --test --test-concurrency=1 --test-timeout=300000 recognition.test.js assignment.test.js
timeout 900 node --test --test-concurrency=1 --test-timeout=400000 editor.test.js
