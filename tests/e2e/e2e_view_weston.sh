#!/usr/bin/env bash
# View under Wayland, with Weston as it comes (no configuration: windows fade as they close).
# As the view dialog fades, the program loses the keyboard and with it the clipboard's offer
# for about a second; the preview must be drawn all the same. Edit, View on LETTER.TBF draws
# exactly what the batch tool's view makes of the logo, at the output's scale; View on
# PLAIN.TBF, which has no logo area, gives its one line in the pane.
#   e2e_view_weston.sh EMBLAZER EMBLAZER_BATCH SAMPLES_DIR FIND_ON_SCREEN SCALE
# Exit 77 (skipped), with one line saying why, only when Xvfb or Weston cannot start.
set -uo pipefail

emblazer=$1 batch=$2 samples=$3 find_on_screen=$4 scale=$5
tag="e2e-view-weston-x$scale"
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wayland.sh"
export XDG_STATE_HOME="$work/state"

need_tools Xvfb xdotool weston wl-copy wl-paste

xvfb_or_skip
# No configuration file at all: the desktop shell's panel, its close and fade animations.
export XDG_CONFIG_HOME="$work/config"
start_weston --no-config --scale="$scale"
say "Weston (no configuration, scale $scale) on $WAYLAND_DISPLAY in $DISPLAY"

put_forms "$work/forms"
printf '[Tabulon]\r\nforms=%s\r\nextension=*.tbf\r\n' "$work/forms" >"$work/win.ini"
(cd "$work/forms" && "$batch" view "$samples/logo.png" LETTER.TBF "$work/expected.png") ||
  fail "the batch tool made no preview of LETTER.TBF"

pointer_in
wl-copy --foreground -t image/png <"$samples/logo.png" 2>"$work/wl-copy.log" &
pids+=($!)
until_ok 10 sh -c 'wl-paste --list-types 2>/dev/null | grep -qx image/png' ||
  fail "wl-copy does not hold the logo: $(cat "$work/wl-copy.log")"

start_emblazer_wayland
until_ok 20 grep -q 'set_title("Tabulon Emblazer ")' "$log" ||
  fail "the main window did not appear: $(grep -v '^\[' "$log" | tail -n 5)"
until_ok 20 up_with_keys 1 || { click_centre; until_ok 10 up_with_keys 1; } ||
  fail "the main window never had the keyboard"

# view FORM: Edit, View (Ctrl+Insert), FORM typed into the list, Enter (View Selection).
view() {
  keys_until "up_with_keys 2" ctrl+Insert || fail "Ctrl+Insert did not open the view dialog"
  pointer_in
  xdotool type --delay 60 "$1"
  sleep 0.3
  xdotool key Return
  until_ok 10 up_with_keys 1 || fail "the view dialog of $1 did not end"
}
shown() { "$find_on_screen" "$work/expected.png" "$scale" "$work/screen.png" >/dev/null; }

view LETTER
until_ok 8 shown || fail "no preview of LETTER.TBF is drawn (the screen is in $work/screen.png)"
say "the preview of LETTER.TBF is drawn at scale $scale"

view PLAIN
shown && fail "the preview of LETTER.TBF is still drawn after the view of PLAIN.TBF"
copied() {
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  wl-paste -n -t text/plain >"$work/pane" 2>/dev/null && grep -q "PLAIN" "$work/pane"
}
until_ok 10 copied || fail "the pane shows no line for PLAIN.TBF: $(cat "$work/pane" 2>/dev/null)"
[ "$(normalise "$work/pane")" = "PLAIN.TBF      has no space for a logo." ] ||
  fail "the pane shows: $(cat "$work/pane")"
say "PLAIN.TBF: has no space for a logo."

# File, Exit; the menu fades in too, so its key is tried again once it has had time.
for _ in 1 2 3; do
  pointer_in
  xdotool key alt+f
  sleep 1
  xdotool key x
  until_ok 3 sh -c '! kill -0 "$0" 2>/dev/null' "$app" && break
  xdotool key Escape
done
ended_with_0
say "PASS"
