# The real program records matches and uploads them through the real curl to
# the stand-in service, on a private session bus with a real keyring.
set -euo pipefail
[ -x build/skryer ] || { echo "build the release tree first"; exit 1; }
# Where we may (root), in a mount namespace of its own: a small tmpfs there
# stands in for a full disk.
if unshare --mount true 2>/dev/null; then
  exec unshare --mount env SKRYER_PRIVATE_MOUNTS=1 bash tests/desktop/keyring_session.sh tests/desktop/match_records_test.sh
fi
bash tests/desktop/keyring_session.sh tests/desktop/match_records_test.sh
