# The real program on a fresh HOME: first start, second start, busy port,
# token move and one-shot modes, on a private session bus with a real keyring.
set -euo pipefail
[ -x build/skryer ] || { echo "build the release tree first"; exit 1; }
bash tests/desktop/keyring_session.sh tests/desktop/first_start_test.sh
