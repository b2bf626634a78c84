#!/usr/bin/env bash
# Under a real window manager (openbox) on Xvfb: what each dialog and box tells the window
# manager it allows, and what openbox then offers, and a preview that stays. The view and paste
# dialogs and a message box allow moving and closing only, the About box (which a close does not
# end) moving only: never minimize, maximize, resize or full screen, which the program would
# undo. The preview of LETTER.TBF is
# still drawn after the main window was minimized and restored and after another window
# covered it.
#   e2e_desktop_openbox.sh EMBLAZER EMBLAZER_BATCH SAMPLES_DIR FIND_ON_SCREEN
# Exit 77 (skipped) only when no X server or window manager can be started.
set -uo pipefail

emblazer=$1 batch=$2 samples=$3 find_on_screen=$4
tag=e2e-desktop-openbox
. "$(dirname "$0")/lib.sh"
export XDG_STATE_HOME="$work/state" HOME="$work/home"
mkdir -p "$HOME" "$work/cwd"
unset WAYLAND_DISPLAY

need_tools Xvfb xdotool xclip xprop xmessage openbox

xvfb_or_skip
start_openbox
put_forms "$work/forms"
printf '[Tabulon]\r\nforms=%s\r\n' "$work/forms" >"$work/win.ini"
(cd "$work/forms" && "$batch" view "$samples/logo.png" LETTER.TBF "$work/expected.png") ||
  fail "the batch tool made no preview of LETTER.TBF"
hold_clipboard "$samples/logo.png" image/png || fail "xclip does not hold the logo"
start_emblazer

to_main() {
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
}
# open KEYS...: the keys to the main window until a dialog or box is up; dialog is its window.
open() {
  for _ in 1 2 3; do
    to_main
    sleep 0.3
    xdotool key "$@"
    until_ok 4 has_other && break
  done
  dialog=$(other_window) || fail "$* opened no window"
  until_ok 5 sh -c 'xprop -id "$0" _NET_WM_ALLOWED_ACTIONS | grep -q ACTION' "$dialog" ||
    fail "openbox tells no allowed actions of the window of $*"
}
# allows WHAT FUNCTIONS: the Motif hints of the dialog (WHAT) allow FUNCTIONS (0x4 move, 0x20
# close) and no decorations, and what openbox offers (from its type: openbox reads neither
# minimize nor close from those hints) is moving, and closing where the hints allow it; never
# minimize, maximize, resize, full screen or shade, which the program would undo.
allows() {
  local hints actions offered
  hints=$(xprop -id "$dialog" _MOTIF_WM_HINTS)
  [ "${hints#*= }" = "0x3, $2, 0x0, 0x0, 0x0" ] || fail "$1 has $hints, not functions $2"
  actions=$(xprop -id "$dialog" _NET_WM_ALLOWED_ACTIONS)
  for action in MINIMIZE RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT FULLSCREEN SHADE; do
    grep -q "_NET_WM_ACTION_$action\b" <<<"$actions" && fail "$1 allows $action: $actions"
  done
  grep -q "_NET_WM_ACTION_MOVE\b" <<<"$actions" || fail "$1 cannot be moved: $actions"
  offered=no
  grep -q "_NET_WM_ACTION_CLOSE\b" <<<"$actions" && offered=yes
  [ "$offered" = "$( (($2 & 0x20)) && echo yes || echo no)" ] ||
    fail "$1 offers closing: $offered, its hints $2: $actions"
  say "$1: $hints; ${actions#*= }"
}
# close_with KEYS...: the keys to the dialog until it is gone.
close_with() {
  for _ in 1 2 3; do
    xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
    sleep 0.2
    xdotool key "$@"
    until_ok 4 no_other && return 0
  done
  fail "$* did not close the window"
}

open alt+f b
allows "the About box" 0x4
close_with Return
open shift+Insert
allows "the paste dialog" 0x24
xdotool key alt+s  # Paste Selections with nothing selected: a box
until_ok 5 sh -c '[ "$(xdotool search --onlyvisible --pid "$0" | wc -l)" -ge 3 ]' "$app" ||
  fail "Paste Selections with nothing selected gave no box"
paste_dialog=$dialog
for w in $(xdotool search --onlyvisible --pid "$app"); do
  [ "$w" != "$main" ] && [ "$w" != "$paste_dialog" ] && dialog=$w
done
allows "a message box" 0x24
xdotool key Return
sleep 0.5
dialog=$paste_dialog
close_with Escape
open ctrl+Insert
allows "the view dialog" 0x24

# The preview of LETTER.TBF, then the window minimized and restored, then covered.
xdotool type --delay 50 LETTER
sleep 0.3
xdotool key Return
until_ok 5 no_other || fail "the view dialog did not end"
shown() { "$find_on_screen" "$work/expected.png" 1 "$work/screen.png" >/dev/null 2>&1; }
until_ok 5 shown || fail "no preview of LETTER.TBF is drawn"
say "the preview is drawn"
xdotool windowminimize --sync "$main"
sleep 0.5
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowmap --sync "$main"
until_ok 5 sh -c 'xprop -id "$0" WM_STATE | grep -q Normal' "$main" ||
  fail "the window stayed minimized"
until_ok 5 shown || fail "the preview went with the minimize and restore"
say "the preview stays after a minimize and restore"
eval "$(xdotool getwindowgeometry --shell "$main")"
xmessage "over the preview" 2>/dev/null &
pids+=($!)
cover=$(timeout 10 xdotool search --sync --onlyvisible --class xmessage | head -n 1)
[ -n "$cover" ] || fail "no window to cover the preview with"
xdotool windowsize --sync "$cover" 600 400 windowmove --sync "$cover" "$X" "$Y" \
  windowactivate --sync "$cover"
sleep 0.5
shown && fail "the covering window does not cover the preview"
kill "$!" 2>/dev/null
until_ok 5 shown || fail "the preview went when another window covered it"
say "the preview stays after another window covered it"

to_main
file_exit
say "PASS"
