# The Debian package: built by scripts/package (its own build tree), then
# checked unpacked into a temporary root, the machine left as it was. The
# unpacked program runs on a private network (port 3939), in a PID namespace
# where we may, on a private session bus with a keyring of its own.
set -euo pipefail
for tool in dpkg-deb dpkg-shlibdeps desktop-file-validate lintian identify xvfb-run xdotool xprop curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
done
deb=$(bash scripts/package)
export SKRYER_DEB=$deb
if unshare -n -p -f --mount-proc true 2>/dev/null; then
  exec unshare -n -p -f --mount-proc bash -c 'ip link set lo up; bash tests/desktop/keyring_session.sh tests/desktop/package_test.sh'
fi
echo "note: no private network here: the program's run needs port 3939 free"
bash tests/desktop/keyring_session.sh tests/desktop/package_test.sh
