#!/usr/bin/env bash
# End to end under a real window manager (openbox) on Xvfb: the paste dialog offers the window
# manager neither minimize nor maximize and is titled with the product's name; the main window
# is maximized by the window manager's own action (a double-click on its title bar) while the
# dialog is up, and the report of the paste still arrives in full.
#   e2e_openbox.sh EMBLAZER EMBLAZER_BATCH SAMPLES_DIR
# Exit 77 (skipped) only when no X server or window manager can be started.
set -uo pipefail

emblazer=$1 batch=$2 samples=$3
tag=e2e-openbox
. "$(dirname "$0")/lib.sh"
export XDG_STATE_HOME="$work/state" HOME="$work/home"
mkdir -p "$HOME"

need_tools Xvfb xdotool xclip xprop xwininfo openbox

start_xvfb || { say "SKIP: Xvfb did not start"; exit 77; }
unset WAYLAND_DISPLAY
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
until_ok 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  { say "SKIP: openbox did not start: $(tail -n 3 "$work/openbox.log" | tr '\n' ' ')"; exit 77; }
say "openbox on $DISPLAY"

# The forms, the profile, what the batch tool makes of them, and the logo on the clipboard.
mapfile -t names < <(cd "$samples/Tabulon" && ls -- *.TBF | LC_ALL=C sort -f)
mkdir -p "$work/cwd"
put_forms "$work/forms" "$work/expected"
(cd "$work/expected" && "$batch" paste "$samples/logo.png" "${names[@]}") >"$work/expected-report"
printf '[Tabulon]\r\nforms=%s\r\n' "$work/forms" >"$work/win.ini"
hold_clipboard "$samples/logo.png" image/png || fail "xclip does not hold the logo"

start_emblazer

for _ in 1 2 3; do
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
  sleep 0.3
  xdotool key shift+Insert
  until_ok 4 has_other && break
done
has_other || fail "Shift+Insert did not open the paste dialog"
dialog=$(other_window)

# What the window manager is told of the dialog, and what it lets the user do with it.
xprop -id "$dialog" WM_NAME | grep -q '"Tabulon Emblazer"' ||
  fail "the dialog's title is not the product's name: $(xprop -id "$dialog" WM_NAME)"
# No frame of the window manager's, so none of its buttons; no maximize either.
extents=$(xprop -id "$dialog" _NET_FRAME_EXTENTS)
grep -q "= 0, 0, 0, 0" <<<"$extents" || fail "the window manager decorates the dialog: $extents"
actions=$(xprop -id "$dialog" _NET_WM_ALLOWED_ACTIONS)
for action in MINIMIZE MAXIMIZE_HORZ MAXIMIZE_VERT; do
  grep -q "_NET_WM_ACTION_$action" <<<"$actions" && fail "the dialog allows $action: $actions"
done
# A minimize asked for all the same (by another program) leaves the dialog up: refused, or
# undone by the program at once.
xdotool windowminimize "$dialog"
sleep 0.5
until_ok 5 sh -c 'xprop -id "$0" WM_STATE | grep -q "Normal"' "$dialog" ||
  fail "the minimized dialog did not come back: $(xprop -id "$dialog" WM_STATE)"
say "dialog $dialog: titled Tabulon Emblazer, undecorated, no minimize, up after one"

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
has_other || fail "the dialog went with the resize"

xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
sleep 0.3
xdotool key Return
until_ok 10 no_other || fail "Enter (Paste All) did not end the paste dialog"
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

file_exit
say "passed"
