# The real program on a fresh HOME: first start, second start, busy port,
# token move and one-shot modes; then the online services, the icon download,
# the display-rules exchange and hostile answers of the service, against
# stand-ins. Each runs on a private session bus with a keyring of its own (the
# first start moves a token into its keyring, which would otherwise sign the
# online test in).
set -euo pipefail
[ -x build/skryer ] || { echo "build the release tree first"; exit 1; }
for test in first_start_test.sh online_services_test.sh icons_rules_test.sh service_limits_test.sh; do
  bash tests/desktop/keyring_session.sh "tests/desktop/$test"
done
