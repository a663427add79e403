# The Debian package as a user gets it: its control fields, its files unpacked
# into a temporary root (dpkg -x: nothing is registered with dpkg, nothing
# lands outside the root), the menu entry and icons, and the unpacked program
# itself: the one-shot modes on a fresh HOME without Steam, and the start
# entry of "Start with the system", which must start this program. Run by
# scripts/test.d/80-package.sh (private network, session bus and keyring).
set -euo pipefail
deb=${SKRYER_DEB:?the package to check}
work=$(mktemp -d)
pid=

fail() {
  echo "FAIL: $*"
  exit 1
}
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for SECONDS COMMAND...: until the command succeeds or the time is up.
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"

version=$(sed -n 's/^project(skryer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
icon_sizes=(16 22 24 32 48 64 128 256)

echo "control fields: name, version, maintainer, section, description"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = skryer ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the program is $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
# A companion of a game, not a game (Debian's games section holds games in /usr/games).
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
field Maintainer | grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' || fail "Maintainer is '$(field Maintainer)'"
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "no long description: $description"
printf '%s\n' "$description" | head -n 1 | grep -q 'Dota 2' || fail "the short description does not say what it is"

echo "dependencies: Debian package names, the libraries and the programs it runs"
depends=$(field Depends)
mapfile -t names < <(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/([^)]*)//; s/^ *//; s/ *$//' | grep -v '^$')
for dep in curl xdg-utils libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libsecret-1-0 libssl3 libx11-6; do
  printf '%s\n' "${names[@]}" | grep -qx "$dep" || fail "Depends lacks $dep: $depends"
done
for name in "${names[@]}"; do
  # Every name is a package of this system (they came from its libraries).
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" || fail "Depends names $name, which is no installed package"
done

echo "lintian: no errors (its warnings are shown)"
# lintian ends with 1 when it finds errors, 2 when it cannot check at all.
rc=0; lintian_out=$(lintian "$deb" 2>&1) || rc=$?
printf '%s\n' "$lintian_out" | grep -v 'running with root privileges' | sed 's/^/  /'
[ "$rc" = 0 ] && ! printf '%s\n' "$lintian_out" | grep -q '^E: ' || fail "lintian ended with $rc"

echo "files: the program, its menu entry, its icons, the notices, copyright and changelog, nothing else"
root=$work/root
dpkg -x "$deb" "$root"
doc=usr/share/doc/skryer
expected=(usr/bin/skryer usr/share/applications/local.skryer.desktop $doc/THIRD_PARTY_NOTICES.md $doc/copyright $doc/changelog.gz)
for size in "${icon_sizes[@]}"; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/local.skryer.png"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -printf '%P\n' | sort) ||
  fail "the package's files differ from the list above (< missing, > extra)"
program=$root/usr/bin/skryer
[ -x "$program" ] || fail "the program is not executable"
cmp -s THIRD_PARTY_NOTICES.md "$root/$doc/THIRD_PARTY_NOTICES.md" || fail "the notices differ from the source tree's"
# The changelog's latest entry is this version's: a release without its entry fails here.
top=$(zcat "$root/$doc/changelog.gz" | head -n 1)
[[ "$top" == "skryer ($version) "* ]] || fail "the changelog's latest entry is '$top', the package is $version"
# Every bundled third-party piece the notices name is in the copyright file too.
for piece in dotaconstants nlohmann; do
  grep -q "$piece" "$root/$doc/copyright" || fail "the copyright file does not name $piece"
done
for size in "${icon_sizes[@]}"; do
  got=$(identify -format '%m %wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/local.skryer.png")
  [ "$got" = "PNG ${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
# The packaged program serves its built-in pages, never a folder of the build machine.
grep -qaF "$PWD/web" "$program" && fail "the program names the source tree's web folder"
ldd "$program" | grep -q 'not found' && { ldd "$program"; fail "a library of the program is missing"; }

echo "cmake --install: the same files under another prefix"
DESTDIR=$work/staged cmake --install "$(dirname "$deb")" --prefix /usr/local --strip >/dev/null || fail "cmake --install failed"
diff <(printf '%s\n' "${expected[@]}" | sed 's|^usr/|usr/local/|' | sort) <(cd "$work/staged" && find . -type f -printf '%P\n' | sort) ||
  fail "cmake --install puts other files than the package"

echo "menu entry: valid, names the program on PATH and its themed icon"
entry=$root/usr/share/applications/local.skryer.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
for line in 'Type=Application' 'Name=Skryer' 'Exec=skryer' 'Icon=local.skryer' 'Terminal=false' 'Categories=Game;' 'StartupWMClass=Skryer'; do
  grep -qxF "$line" "$entry" || fail "the menu entry lacks '$line'"
done

echo "one-shot modes of the unpacked program, fresh HOME without Steam: exit codes, nothing written"
home=$work/oneshot
mkdir -p "$home"
oneshot() {
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home "$program" "$@"
}
rc=0; oneshot --remove-dota || rc=$?
[ "$rc" = 0 ] || fail "--remove-dota without Steam ended with $rc (nothing to remove is done)"
rc=0; oneshot --setup-dota || rc=$?
[ "$rc" = 1 ] || fail "--setup-dota without Steam ended with $rc"
[ -z "$(find "$home" -mindepth 1 -print -quit)" ] || { find "$home"; fail "a one-shot mode wrote files"; }

echo "menu entry launches the unpacked program; the start entry is written for it"
home=$work/desktop
mkdir -p "$home/run" "$home/tmp" "$home/config/autostart"
chmod 700 "$home/run"
autostart=$home/config/autostart/local.skryer.desktop
log="$home/data/local.skryer/logs/$(date +%F).log"
# An entry that "Start with the system" wrote for a build folder's program:
# the start rewrites it for the program that runs.
printf '[Desktop Entry]\nType=Application\nName=Skryer\nExec="/old/build/skryer" "--autostart"\n' >"$autostart"
# As the desktop's menu does: the entry's Exec found on PATH.
HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp \
  LANG=C.UTF-8 PATH="$root/usr/bin:$PATH" gio launch "$entry" >"$home/output" 2>&1 || fail "gio launch failed"
show() { echo "--- log:"; cat "$log" 2>/dev/null || true; echo "--- output:"; cat "$home/output"; }
wait_for 60 grep -q 'start: .*autostart: yes$' "$log" || { show; fail "no start line with autostart: yes"; }
for p in $(pgrep -x skryer); do [ "$(readlink "/proc/$p/exe")" = "$program" ] && pid=$p; done
[ -n "$pid" ] || fail "the menu entry did not start $program"
wait_for 60 grep -qxF "Exec=\"$program\" \"--autostart\"" "$autostart" ||
  { show; cat "$autostart"; fail "the start entry was not rewritten for the unpacked program"; }
desktop-file-validate "$autostart" || fail "desktop-file-validate rejects the start entry"
wait_for 60 curl -s -o /dev/null -m 2 http://127.0.0.1:3939/state || { show; fail "the program's server does not answer"; }
# Its windows carry the class the menu entry names, so a dock shows them under its icon.
wait_for 60 window_search --name '^Skryer — настройки$' || { show; fail "no settings window"; }
wm_class=$(xprop -id "$(window_search --name '^Skryer — настройки$' | head -n 1)" WM_CLASS)
[[ "$wm_class" == *'"Skryer"'* ]] || fail "the settings window's class is not Skryer: $wm_class"
command_() {
  curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' --data-binary "$1" \
    http://127.0.0.1:3939/settings
}
[ "$(command_ '{"cmd":"auto","on":false}')" = 200 ] || fail "the page command was not taken"
wait_for 30 test ! -e "$autostart" || fail "switching the start off left the entry"
[ "$(command_ '{"cmd":"auto","on":true}')" = 200 ] || fail "the page command was not taken"
wait_for 30 test -f "$autostart" || fail "switching the start on wrote no entry"
grep -qxF "Exec=\"$program\" \"--autostart\"" "$autostart" || { cat "$autostart"; fail "the new entry does not start the unpacked program"; }
# The pages are the program's own, built in.
page=$(curl -s -m 5 http://127.0.0.1:3939/settings) || fail "the settings page is not served"
[[ "$page" == *"<title>Skryer"* ]] || fail "the settings page is not the built-in one"
[ "$(command_ '{"cmd":"quit"}')" = 200 ] || fail "the quit command was not taken"
wait_for 30 sh -c "! kill -0 $pid" || fail "the program did not quit"
pid=
wait_for 60 grep -q 'INFO  exit$' "$log" || { show; fail "no exit line"; }

echo "package: all cases passed"
