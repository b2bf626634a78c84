#!/usr/bin/env bash
# End to end under a real window manager (openbox) on Xvfb: the paste dialog offers the window
# manager neither minimize nor maximize and is titled with the product's name; the main window
# is maximized by the window manager's own action (a double-click on its title bar) while the
# dialog is up, and the report of the paste still arrives in full.
#   e2e_openbox.sh EMBLAZER EMBLAZER_BATCH SAMPLES_DIR
# Exit 77 (skipped) only when no X server or window manager can be started.
set -uo pipefail

emblazer=$1 batch=$2 samples=$3
work=$(mktemp -d)
pids=()

say() { echo "e2e-openbox: $*" >&2; }
fail() { say "FAIL: $*"; exit 1; }
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_STATE_HOME="$work/state" HOME="$work/home"
mkdir -p "$HOME"

until_ok() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

for tool in Xvfb xdotool xclip xprop xwininfo openbox; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
until_ok 10 test -s "$work/display" || { say "SKIP: Xvfb did not start"; exit 77; }
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
until_ok 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  { say "SKIP: openbox did not start: $(tail -n 3 "$work/openbox.log" | tr '\n' ' ')"; exit 77; }
say "openbox on $DISPLAY"

# The forms, the profile, what the batch tool makes of them, and the logo on the clipboard.
mapfile -t names < <(cd "$samples/Tabulon" && ls -- *.TBF | LC_ALL=C sort -f)
mkdir -p "$work/forms" "$work/expected" "$work/cwd"
cp "$samples"/Tabulon/*.TBF "$work/forms/"
cp "$samples"/Tabulon/*.TBF "$work/expected/"
chmod u+w "$work"/forms/* "$work"/expected/*
(cd "$work/expected" && "$batch" paste "$samples/logo.png" "${names[@]}") >"$work/expected-report"
printf '[Tabulon]\r\nforms=%s\r\n' "$work/forms" >"$work/win.ini"
xclip -quiet -selection clipboard -t image/png -i "$samples/logo.png" 2>/dev/null &
pids+=($!)
until_ok 5 sh -c 'xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx image/png' ||
  fail "xclip does not hold the logo"

(cd "$work/cwd" && QT_QPA_PLATFORM=xcb EMBLAZER_PROFILE="$work/win.ini" exec "$emblazer") \
  >"$work/emblazer.log" 2>&1 &
app=$!
pids+=($app)
main=$(timeout 20 xdotool search --sync --onlyvisible --name "Tabulon Emblazer" | head -n 1)
[ -n "$main" ] || fail "the main window did not appear: $(cat "$work/emblazer.log")"

dialog_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    [ "$w" != "$main" ] && { echo "$w"; return 0; }
  done
  return 1
}
has_dialog() { dialog_window >/dev/null; }
no_dialog() { ! has_dialog; }
normalise() { tr -d '\r' <"$1" | sed -e 's/[[:space:]]*$//' -e '/^$/d'; }

for _ in 1 2 3; do
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
  sleep 0.3
  xdotool key shift+Insert
  until_ok 4 has_dialog && break
done
has_dialog || fail "Shift+Insert did not open the paste dialog"
dialog=$(dialog_window)

# What the window manager is told of the dialog, and what it lets the user do with it.
xprop -id "$dialog" WM_NAME | grep -q '"Tabulon Emblazer"' ||
  fail "the dialog's title is not the product's name: $(xprop -id "$dialog" WM_NAME)"
# No frame of the window manager's, so none of its buttons; no maximize either.
extents=$(xprop -id "$dialog" _NET_FRAME_EXTENTS)
grep -q "= 0, 0, 0, 0" <<<"$extents" || fail "the window manager decorates the dialog: $extents"
actions=$(xprop -id "$dialog" _NET_WM_ALLOWED_ACTIONS)
for action in MAXIMIZE_HORZ MAXIMIZE_VERT; do
  grep -q "_NET_WM_ACTION_$action" <<<"$actions" && fail "the dialog allows $action: $actions"
done
# openbox still offers minimize (from its keys and menus): a minimized dialog comes straight back.
xdotool windowminimize "$dialog"
sleep 0.5
until_ok 5 sh -c 'xprop -id "$0" WM_STATE | grep -q "Normal"' "$dialog" ||
  fail "the minimized dialog did not come back: $(xprop -id "$dialog" WM_STATE)"
say "dialog $dialog: titled Tabulon Emblazer, undecorated, no maximize, back from a minimize"

# The window manager maximizes the main window under the dialog: a double-click on its title.
eval "$(xdotool getwindowgeometry --shell "$main")"
before=$WIDTH
left=$(xwininfo -id "$main" | sed -n 's/.*Absolute upper-left X: *//p')
top=$(xwininfo -id "$main" | sed -n 's/.*Absolute upper-left Y: *//p')
xdotool mousemove "$((left + 80))" "$((top - 8))" click --repeat 2 --delay 80 1
if ! until_ok 5 sh -c '[ "$(xdotool getwindowgeometry --shell "$0" | sed -n s/^WIDTH=//p)" -gt "$1" ]' \
  "$main" "$before"; then
  say "no title bar double-click took; the window is resized through the window manager"
  xdotool windowsize "$main" 900 700
  until_ok 5 sh -c '[ "$(xdotool getwindowgeometry --shell "$0" | sed -n s/^WIDTH=//p)" -gt "$1" ]' \
    "$main" "$before" || fail "the main window did not change size"
fi
say "main window resized while the dialog is up"
has_dialog || fail "the dialog went with the resize"

xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
sleep 0.3
xdotool key Return
until_ok 10 no_dialog || fail "Enter (Paste All) did not end the paste dialog"
for name in "${names[@]}"; do
  cmp -s "$work/expected/$name" "$work/forms/$name" || fail "$name differs from the expected paste"
done

# The whole report is in the pane.
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" 200 150 click 1
sleep 0.2
xdotool key ctrl+a ctrl+c
until_ok 5 sh -c 'xclip -o -selection clipboard >"$0" 2>/dev/null && [ -s "$0" ]' "$work/pane" ||
  fail "nothing could be copied out of the report pane"
diff <(normalise "$work/expected-report") <(normalise "$work/pane") >&2 ||
  fail "the report pane does not show the whole report after the resize"
say "the report of ${#names[@]} forms arrived after the resize"

xdotool key alt+f
sleep 0.3
xdotool key x
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "File, Exit did not end the program"
wait "$app"
code=$?
[ "$code" = 0 ] || fail "the program ended with code $code"
say "passed"
