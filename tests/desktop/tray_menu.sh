# Sourced by the desktop scripts: the program's tray menu as a tray host sees
# it on the session bus, through the indicator's com.canonical.dbusmenu object.

item_path=/org/ayatana/NotificationItem/local_skryer_tray
# find_tray PID: the bus name ($bus) and menu object ($menu) of the tray of
# the program that runs as PID.
find_tray() {
  bus=
  local names n p reply
  names=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames | grep -o "':[0-9.]*'" | tr -d "'")
  for n in $names; do
    p=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$n" 2>/dev/null | sed -E 's/.*uint32 ([0-9]+).*/\1/')
    [ "$p" = "$1" ] || continue
    # The process has other connections too (the accessibility bus's).
    if reply=$(timeout 2 gdbus call --session --dest "$n" --object-path "$item_path" \
      --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu 2>/dev/null); then
      bus=$n
      menu=$(echo "$reply" | grep -o "'/[^']*'" | tr -d "'")
      break
    fi
  done
  [ -n "$bus" ] && [ -n "$menu" ]
}
layout() { timeout 30 gdbus call --session --dest "$bus" --object-path "$menu" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'; }
labels() { layout | grep -o "'label': <'[^']*'>" | sed -E "s/'label': <'(.*)'>/\1/" | paste -sd'|'; }
labels_are() { [ "$(labels)" = "$1" ]; }
# click LABEL [TIME]: the item clicked as a host does, which tells the X time
# of the click (0: none).
click() {
  local id
  id=$(layout | grep -o "([0-9]*, {'label': <'$1'>" | sed -E 's/^\(([0-9]+),.*/\1/')
  [ -n "$id" ] || fail "no menu item $1"
  # No answer when the item ends the program; what the click did is checked after it.
  timeout 30 gdbus call --session --dest "$bus" --object-path "$menu" --method com.canonical.dbusmenu.Event -- \
    "$id" clicked '<0>' "${2:-0}" >/dev/null 2>&1 || true
}
