# The game connection as a new user meets it, with the real program on real
# Steam trees under fresh HOMEs: the one-shot modes byte for byte and by exit
# code, a stand-in Steam and game (copies of sleep under those names) and a
# stand-in launcher first on PATH; then the running program under a virtual
# display: the check at start, the "link" command, its message box.
# Run by scripts/test.d/75-game-connection.sh:
#   bash tests/desktop/game_connection_test.sh PROGRAM PAGES_MOUNTED(yes|no)
set -euo pipefail
bin=$(realpath "$1")
pages_mounted=$2
fixtures=$(realpath tests/fixtures/steam)
work=$(mktemp -d)
steam_pid=
game_pid=
program_pid=
cleanup() {
  for p in "$program_pid" "$steam_pid" "$game_pid"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/launcher.log" ] && { echo "--- launcher calls"; cat "$work/launcher.log"; }
  cat "$work"/home*/data/local.skryer/logs/*.log 2>/dev/null || true
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"

# Stand-ins: Steam and the game are sleep under their names; the launcher
# notes its arguments and ends the stand-in Steam on -shutdown.
mkdir -p "$work/bin" "$work/procs"
cp "$(command -v sleep)" "$work/procs/steam"
cp "$(command -v sleep)" "$work/procs/dota2"
: >"$work/launcher.log"
for launcher in steam flatpak; do
  cat >"$work/bin/$launcher" <<EOF
#!/bin/sh
echo "$launcher \$*" >>"$work/launcher.log"
if [ "\${1:-}" = -shutdown ] || [ "\${3:-}" = -shutdown ]; then kill "\$(cat "$work/steam.pid")"; fi
EOF
  chmod +x "$work/bin/$launcher"
done
start_steam() { "$work/procs/steam" 600 & steam_pid=$!; echo "$steam_pid" >"$work/steam.pid"; }
start_game() { "$work/procs/dota2" 600 & game_pid=$!; }
stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
launcher_calls() { paste -sd'|' "$work/launcher.log"; }

# A native Steam: ~/.steam/steam links to the data folder's Steam; a second
# library (listed twice, beside a missing one) names its own install folder.
fresh_home() {
  home=$work/home$1
  root=$home/data/Steam
  lib=$home/Games/Library
  mkdir -p "$root/steamapps/common/dota 2 beta/game/dota" "$lib/steamapps/common/Dota Custom/game/dota" \
    "$home/.steam" "$home/run" "$home/tmp" "$root/userdata/333"
  chmod 700 "$home/run"
  ln -s "$root" "$home/.steam/steam"
  printf '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"2"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"3"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' \
    "$root" "$lib" "$lib" "$home/Gone" >"$root/steamapps/libraryfolders.vdf"
  printf '"AppState"\n{\n\t"appid"\t\t"570"\n\t"installdir"\t\t"Dota Custom"\n}\n' >"$lib/steamapps/appmanifest_570.acf"
  install -D -m 644 "$fixtures/localconfig/full.vdf" "$root/userdata/111/config/localconfig.vdf"
  install -D -m 644 "$fixtures/localconfig/no-game.vdf" "$root/userdata/222/config/localconfig.vdf"
  cfgs=("$root/steamapps/common/dota 2 beta/game/dota/cfg/gamestate_integration"
    "$lib/steamapps/common/Dota Custom/game/dota/cfg/gamestate_integration")
  export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp
  export PATH="$work/bin:$PATH"
  : >"$work/launcher.log"
}
account() { echo "$root/userdata/$1/config/localconfig.vdf"; }
run_mode() {
  local rc=0
  "$bin" "$@" || rc=$?
  echo "$rc"
}
accounts_are() {
  cmp -s "$(account 111)" "$1" && cmp -s "$(account 222)" "$2"
}
cfgs_written() {
  for d in "${cfgs[@]}"; do cmp -s "$d/gamestate_integration_overlay.cfg" "$fixtures/gamestate_integration_overlay.cfg" || return 1; done
}
removed_no_game=$work/no-game-removed.vdf
sed 's/"LaunchOptions"\t\t"-gamestateintegration"/"LaunchOptions"\t\t""/' "$fixtures/localconfig/no-game-enabled.vdf" >"$removed_no_game"

echo "setup with Steam closed: every folder gets the file, every account the option"
fresh_home 1
[ "$(run_mode --setup-dota)" = 0 ] || fail "--setup-dota with Steam closed did not end with 0"
cfgs_written || fail "a Dota folder lacks the configuration file"
[ "$(wc -c <"${cfgs[0]}/gamestate_integration_overlay.cfg")" = 713 ] || fail "the configuration file is not 713 bytes"
accounts_are "$fixtures/localconfig/full-enabled.vdf" "$fixtures/localconfig/no-game-enabled.vdf" ||
  fail "the accounts were not spliced byte for byte"
[ -z "$(launcher_calls)" ] || fail "Steam was started though it was closed: $(launcher_calls)"
[ ! -e "$XDG_CONFIG_HOME" ] && [ ! -e "$XDG_DATA_HOME/local.skryer" ] || fail "a one-shot mode wrote a log or settings"
ls "$root/userdata/111/config" | grep -qv '^localconfig.vdf$' && fail "a temporary file stayed beside an account"
before=$(stat -c %Y.%i "${cfgs[0]}/gamestate_integration_overlay.cfg")
[ "$(run_mode --setup-dota --close-steam)" = 0 ] || fail "a second --setup-dota did not end with 0"
[ "$(stat -c %Y.%i "${cfgs[0]}/gamestate_integration_overlay.cfg")" = "$before" ] || fail "a current file was rewritten"
echo "ok: 0, two folders, two accounts byte for byte, no Steam start, nothing of the program's own written"

echo "setup with Steam open"
fresh_home 2
start_steam
[ "$(run_mode --setup-dota)" = 2 ] || fail "--setup-dota with Steam open did not end with 2"
cfgs_written || fail "the configuration files were not written with Steam open"
accounts_are "$fixtures/localconfig/full.vdf" "$fixtures/localconfig/no-game.vdf" || fail "code 2 touched an account"
start_game
[ "$(run_mode --setup-dota --close-steam)" = 2 ] || fail "--close-steam with the game running did not end with 2"
[ -z "$(launcher_calls)" ] || fail "Steam was shut down while the game ran: $(launcher_calls)"
kill -0 "$steam_pid" || fail "the stand-in Steam ended"
stop "$game_pid"
[ "$(run_mode --close-steam --setup-dota)" = 0 ] || fail "--close-steam with Steam alone did not end with 0"
[ "$(launcher_calls)" = "steam -shutdown|steam " ] || fail "launcher calls: $(launcher_calls), want -shutdown then a plain start"
accounts_are "$fixtures/localconfig/full-enabled.vdf" "$fixtures/localconfig/no-game-enabled.vdf" ||
  fail "the accounts were not changed after Steam closed"
wait "$steam_pid" 2>/dev/null || true
echo "ok: Steam open 2; with the game and --close-steam 2, no shutdown; Steam alone 0, -shutdown, then a restart"

echo "removal spares another program's GSI file and its option, then undoes everything"
echo '"other" { }' >"${cfgs[1]}/gamestate_integration_other.cfg"
[ "$(run_mode --remove-dota)" = 0 ] || fail "--remove-dota did not end with 0"
[ ! -e "${cfgs[0]}/gamestate_integration_overlay.cfg" ] && [ ! -e "${cfgs[1]}/gamestate_integration_overlay.cfg" ] ||
  fail "our configuration file stayed"
[ -e "${cfgs[1]}/gamestate_integration_other.cfg" ] || fail "another program's file was removed"
[ ! -e "${cfgs[0]}" ] || fail "the emptied folder stayed"
accounts_are "$fixtures/localconfig/full-enabled.vdf" "$fixtures/localconfig/no-game-enabled.vdf" ||
  fail "the option was removed though another program needs it"
rm "${cfgs[1]}/gamestate_integration_other.cfg"
[ "$(run_mode --remove-dota --close-steam)" = 0 ] || fail "the second --remove-dota did not end with 0"
accounts_are "$fixtures/localconfig/full.vdf" "$removed_no_game" || fail "the option was not removed byte for byte"
[ ! -e "${cfgs[1]}" ] || fail "the emptied folder stayed"
echo "ok: removal kept the other program's file and the option, then removed both folders and the option"

echo "a Flatpak Steam is stopped and started through flatpak; no launcher means Steam stays open"
home=$work/home3
root=$home/.var/app/com.valvesoftware.Steam/.local/share/Steam
mkdir -p "$root/steamapps/common/dota 2 beta/game/dota" "$home/data"
install -D -m 644 "$fixtures/localconfig/full.vdf" "$(account 111)"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
: >"$work/launcher.log"
start_steam
[ "$(run_mode --setup-dota --close-steam)" = 0 ] || fail "the Flatpak setup did not end with 0"
[ "$(launcher_calls)" = "flatpak run com.valvesoftware.Steam -shutdown|flatpak run com.valvesoftware.Steam" ] ||
  fail "Flatpak launcher calls: $(launcher_calls)"
cmp -s "$(account 111)" "$fixtures/localconfig/full-enabled.vdf" || fail "the Flatpak account was not changed"
wait "$steam_pid" 2>/dev/null || true
install -m 644 "$fixtures/localconfig/full.vdf" "$(account 111)"
start_steam
rc=0
mkdir -p "$work/nolaunchers"
PATH=$work/nolaunchers "$bin" --setup-dota --close-steam || rc=$?
[ "$rc" = 2 ] || fail "without a launcher the setup ended with $rc, not 2"
cmp -s "$(account 111)" "$fixtures/localconfig/full.vdf" || fail "an account changed though Steam stayed open"
stop "$steam_pid"
steam_pid=
echo "ok: flatpak run com.valvesoftware.Steam -shutdown, then without arguments; no launcher: 2"

echo "a damaged account file (cut short, binary, NUL bytes) is never done; the intact accounts still get the option"
for kind in cut binary nul; do
  fresh_home "5$kind"
  damaged=$(account 333)
  mkdir -p "$(dirname "$damaged")"
  case $kind in
    cut) head -c 200 "$fixtures/localconfig/full.vdf" >"$damaged" ;;
    binary) python3 -c 'import random, sys; r = random.Random(7); sys.stdout.buffer.write(bytes(r.randrange(1, 256) for _ in range(4096)))' >"$damaged" ;;
    nul) { cat "$fixtures/localconfig/full.vdf"; head -c 4096 /dev/zero; } >"$damaged" ;;
  esac
  cp "$damaged" "$work/damaged.copy"
  rc=$(run_mode --setup-dota)
  [ "$rc" = 4 ] || fail "--setup-dota with a $kind account file ended with $rc, not 4"
  cfgs_written || fail "the configuration files were not written beside a $kind account file"
  accounts_are "$fixtures/localconfig/full-enabled.vdf" "$fixtures/localconfig/no-game-enabled.vdf" ||
    fail "the intact accounts did not get the option beside a $kind account file"
  cmp -s "$damaged" "$work/damaged.copy" || fail "the $kind account file was changed"
  rc=$(run_mode --setup-dota)
  [ "$rc" = 4 ] || fail "a second --setup-dota with a $kind account file ended with $rc, not 4"
done
echo "ok: 4 for each, the intact accounts spliced, the damaged file untouched"

# ---- the running program ----
fresh_home 4
# A third account whose file was cut short: it counts, and the log names it.
mkdir -p "$root/userdata/333/config"
head -c 200 "$fixtures/localconfig/full.vdf" >"$root/userdata/333/config/localconfig.vdf"
log_file="$XDG_DATA_HOME/local.skryer/logs/$(date +%F).log"
logged() { [ -f "$log_file" ] && grep -qF -- "$1" "$log_file"; }
count() { grep -cF -- "$1" "$log_file" 2>/dev/null || true; }
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -euo pipefail
  openbox >/dev/null 2>&1 &
  for _ in $(seq 600); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
  LANG=en_US.UTF-8 "$1" --autostart >"$2/program.out" 2>&1 &
  echo $! >"$2/program.pid"
  # Until the checks below are done.
  while [ ! -e "$2/done" ]; do sleep 0.2; done
' bash "$bin" "$work" &
xvfb_pid=$!
wait_for 60 test -s "$work/program.pid" || fail "the program did not start"
program_pid=$(cat "$work/program.pid")
finish() { touch "$work/done"; stop "$program_pid"; wait "$xvfb_pid" 2>/dev/null || true; }

missing_line="Dota not fully connected: 3 Steam account(s) without the launch option, 2 Dota folder(s) without the cfg"
wait_for 90 logged "$missing_line" || { finish; fail "no check line at start"; }
grep -qE 'WARN  Steam account file damaged, counted as not connected: /.*/userdata/333/config/localconfig\.vdf$' "$log_file" ||
  { finish; fail "the damaged account file is not named in the log"; }
# Steam rewrites such a file; here it goes, and the job below finds two accounts.
rm "$root/userdata/333/config/localconfig.vdf"
if [ "$pages_mounted" = yes ]; then
  wait_for 30 logged 'page test: setDota {"missing":true}' || { finish; fail "the overlay got no not-connected push"; }
fi
echo "ok: at start the log says: $missing_line"

# The virtual display and its key, as the program got them.
program_env() { tr '\0' '\n' </proc/"$program_pid"/environ | sed -n "s/^$1=//p"; }
DISPLAY=$(program_env DISPLAY) XAUTHORITY=$(program_env XAUTHORITY)
export DISPLAY XAUTHORITY

# The settings window open through the connect job, from a second start: the
# copy of its page logs each state it gets.
# missing_state_after LINE ACCOUNTS CFG: a state after the LINE-th of the log
# says ACCOUNTS accounts lack the option and CFG for the files.
missing_state_after() {
  tail -n +"$(($1 + 1))" "$log_file" | grep -F 'page test: applySettings ' |
    grep -qF "\"missing\":{\"accounts\":$2,\"cfg\":$3}"
}
if [ "$pages_mounted" = yes ]; then
  LANG=en_US.UTF-8 "$bin" || { finish; fail "the second start failed"; }
  wait_for 90 missing_state_after 0 3 true || { finish; fail "the settings page did not get the not-connected state"; }
fi
post_link() {
  curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' -d '{"cmd":"link"}' http://127.0.0.1:3939/settings
}
[ "$(post_link)" = 200 ] || { finish; fail "the link command was refused"; }
wait_for 90 logged "'Connect to Dota': result code 0" || { finish; fail "no result line after link"; }
box() {
  for w in $(window_search --onlyvisible --name '^Skryer$' 2>/dev/null); do
    xdotool getwindowgeometry "$w" | grep -q 'Geometry: 1920x1080' || { echo "$w"; return 0; }
  done
  return 1
}
windows() { for w in $(window_search --name Skryer 2>/dev/null); do echo "$w [$(xdotool getwindowname "$w")] $(xdotool getwindowgeometry "$w" | tr '\n' ' ')"; done; }
wait_for 60 box || { windows; finish; fail "no message box"; }
dialog=$(box)
# The job holds while its box is open: another link starts nothing.
[ "$(post_link)" = 200 ] || { finish; fail "the second link command was refused"; }
sleep 1
[ "$(count "'Connect to Dota': result code")" = 1 ] || { finish; fail "a second job ran while the box was open"; }
logged "Dota connected: launch option and cfg are in place" && { finish; fail "the job checked before its box closed"; }
import -window root "$work/box.png"
[ -z "${SKRYER_DESKTOP_SHOTS:-}" ] || cp "$work/box.png" "$SKRYER_DESKTOP_SHOTS/connect-box.png"
job_end=$(wc -l <"$log_file")
xdotool windowactivate --sync "$dialog" key Return
wait_for 60 logged "Dota connected: launch option and cfg are in place" || { finish; fail "no second check line"; }
if [ "$pages_mounted" = yes ]; then
  wait_for 60 logged 'page test: setDota {"missing":false}' || { finish; fail "the overlay got no connected push"; }
  # The window stayed open through the job, and shows the connection at once.
  wait_for 60 missing_state_after "$job_end" 0 false ||
    { finish; fail "the open settings page was not told that the game is connected now"; }
fi
cfgs_written || { finish; fail "the job did not write the configuration files"; }
accounts_are "$fixtures/localconfig/full-enabled.vdf" "$fixtures/localconfig/no-game-enabled.vdf" ||
  { finish; fail "the job did not change the accounts"; }
# The next link after the job works again; with Steam open it asks first,
# and Yes (the default button) closes and reopens Steam.
install -m 644 "$fixtures/localconfig/full.vdf" "$(account 111)"
start_steam
[ "$(post_link)" = 200 ] || { finish; fail "the third link command was refused"; }
wait_for 60 box || { finish; fail "no question box with Steam open"; }
[ -z "$(launcher_calls)" ] || { finish; fail "Steam was touched before the answer: $(launcher_calls)"; }
xdotool windowactivate --sync "$(box)" key Return
wait_for 90 sh -c "[ \$(grep -cF \"'Connect to Dota': result code 0\" '$log_file') = 2 ]" ||
  { finish; fail "the link after the job did not end with 0"; }
[ "$(launcher_calls)" = "steam -shutdown|steam " ] || { finish; fail "launcher calls after Yes: $(launcher_calls)"; }
cmp -s "$(account 111)" "$fixtures/localconfig/full-enabled.vdf" || { finish; fail "Yes did not add the option"; }
wait_for 60 box || { finish; fail "no outcome box after Yes"; }
xdotool windowactivate --sync "$(box)" key Return
sleep 1
wait "$steam_pid" 2>/dev/null || true
steam_pid=
kill -0 "$program_pid" || fail "the program ended"
[ "$(count "Dota connected: launch option and cfg are in place")" = 1 ] || { finish; fail "an unchanged check logged again"; }
finish
grep -qiE "critical|segmentation" "$work/program.out" && { cat "$work/program.out"; fail "the program reported a fault"; }
echo "ok: link wrote the files, its box held the job (a second link did nothing) until Return, then the check logged"
echo "ok: with Steam open the next link asked, and Yes closed Steam, added the option and started Steam again"
[ "$pages_mounted" = yes ] && echo "ok: the overlay page was told missing:true at start and missing:false after the job"
[ "$pages_mounted" = yes ] && echo "ok: the open settings page was told not connected, then connected as the job ended"
echo "game connection: all cases passed"
