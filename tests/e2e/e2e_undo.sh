#!/usr/bin/env bash
# Undo end to end under a real X server and window manager: two pastes through the real
# clipboard (Paste All from the keyboard, two pictures), then Edit > Undo by its accelerator
# twice, each answered Yes when it names the paste and asks. Each Undo must give the forms back
# byte-exact as they were before that paste, and the pane must show the same lines as
# `emblazer-batch undo` does (after its first line) for the same two pastes. With
# nothing left, Undo is grayed: its key and the menu do nothing. Last, a journal that others
# may write is refused with a box, set aside, and no form is touched.
#   e2e_undo.sh EMBLAZER EMBLAZER_BATCH SAMPLES_DIR PICTURES_DIR
# Exit 77 (skipped) only when no X server can be started.
set -uo pipefail

emblazer=$1 batch=$2 samples=$3 pictures=$4
tag=e2e-undo
. "$(dirname "$0")/lib.sh"

need_tools Xvfb xdotool xclip xprop openbox

# ---- X server on a display it picks itself, and a window manager ----------------------------
xvfb_or_skip
unset WAYLAND_DISPLAY
export HOME="$work/home"
mkdir -p "$HOME"
start_openbox
say "X server on $DISPLAY with openbox"

# ---- What the batch tool makes of the same two pastes and two undos -------------------------
logo1=$samples/logo.png type1=image/png
logo2=$pictures/p1-packed.pbm type2=image/x-portable-bitmap
mkdir -p "$work/tool"
put_forms "$work/original"
cp "$work"/original/* "$work/tool/"
mapfile -t names < <(cd "$work/original" && ls | LC_ALL=C sort -f)
[ ${#names[@]} -ge 3 ] || fail "too few sample forms in $samples/Tabulon"

tool() { (cd "$work/tool" && XDG_STATE_HOME="$work/tool-state" "$batch" "$@") 2>>"$work/batch.err"; }
tool paste "$logo1" "${names[@]}" >/dev/null
cp -r "$work/tool" "$work/after1"
tool paste "$logo2" "${names[@]}" >/dev/null
cp -r "$work/tool" "$work/after2"
# Each undo's first line names the paste; the form lines follow, as the pane shows them.
for n in 2 1; do
  tool undo >"$work/undo$n-full" || fail "emblazer-batch undo failed: $(cat "$work/batch.err")"
  head -n 1 "$work/undo$n-full" | grep -q '^Undo of the paste of [0-9]* forms in ' \
    || fail "emblazer-batch undo did not name the paste: $(head -n 1 "$work/undo$n-full")"
  tail -n +2 "$work/undo$n-full" >"$work/undo$n-report"
done
diff -r "$work/tool" "$work/original" >/dev/null || fail "emblazer-batch undo did not restore the forms"
diff -r "$work/after1" "$work/after2" >/dev/null && fail "the two pictures give the same forms"
diff -r "$work/after1" "$work/original" >/dev/null && fail "no form takes $logo1"
[ "$(wc -l <"$work/undo1-report")" -ge 3 ] || fail "too few forms were pasted: $(cat "$work/undo1-report")"

# ---- The Emblazer --------------------------------------------------------------------------
forms=$work/forms
mkdir -p "$forms" "$work/cwd"
cp "$work"/original/* "$forms/"
printf '[Tabulon]\r\nforms=%s\r\nextension=*.tbf\r\n' "$forms" >"$work/win.ini"
export XDG_STATE_HOME="$work/state"
start_emblazer

# forms_are FOLDER: every form holds the bytes of FOLDER's form of that name.
forms_are() {
  local name
  for name in "${names[@]}"; do cmp -s "$1/$name" "$forms/$name" || return 1; done
}
focus_main() { xdotool windowfocus --sync "$main"; sleep 0.3; }

# paste LOGO TYPE: another program holds LOGO on the clipboard as TYPE; Shift+Insert, then
# Enter for Paste All.
paste() {
  hold_clipboard "$1" "$2" || fail "xclip does not hold $1 on the clipboard as $2"
  # A key pressed before the window has the focus is lost; a second Shift+Insert while the
  # dialog is up does nothing, so trying again is safe.
  local attempt
  for attempt in 1 2 3; do
    focus_main
    xdotool key shift+Insert
    until_ok 4 has_other && break
  done
  has_other || fail "Shift+Insert did not open the paste dialog"
  xdotool windowfocus --sync "$(other_window)"
  sleep 0.3
  xdotool key Return
  until_ok 10 no_other || fail "Enter (Paste All) did not end the paste dialog"
}

# copy_pane WHAT: the pane's text, copied out of it, into $work/pane.
copy_pane() {
  focus_main
  xdotool mousemove --window "$main" 200 150 click 1
  sleep 0.2
  rm -f "$work/pane"
  xdotool key ctrl+a ctrl+c
  until_ok 5 sh -c 'xclip -o -selection clipboard >"$0" 2>/dev/null && [ -s "$0" ]' "$work/pane" \
    || fail "$1: nothing could be copied out of the report pane"
}

# pane_is REPORT WHAT: the pane shows REPORT's lines.
pane_is() {
  copy_pane "$2"
  if ! diff <(normalise "$1") <(normalise "$work/pane") >"$work/pane.diff"; then
    cat "$work/pane.diff" >&2
    fail "$2: the report pane does not show the expected lines"
  fi
}

undo_key() { focus_main; xdotool key alt+BackSpace; }
# Undo, then Yes (Enter) in the box that names the paste and asks.
undo_confirmed() {
  undo_key
  until_ok 5 has_other || fail "Undo did not ask before it acted"
  xdotool windowfocus --sync "$(other_window)"
  sleep 0.3
  xdotool key Return
  until_ok 5 no_other || fail "Enter did not answer Undo's question"
}

paste "$logo1" "$type1"
forms_are "$work/after1" || fail "the first paste does not give what the batch tool gives"
paste "$logo2" "$type2"
forms_are "$work/after2" || fail "the second paste does not give what the batch tool gives"
say "two pastes done"

undo_confirmed
until_ok 10 forms_are "$work/after1" || fail "the first Undo did not give back the forms of the first paste"
pane_is "$work/undo2-report" "first Undo"
say "first Undo: every form as after the first paste, ${#names[@]} forms, $(wc -l <"$work/undo2-report") lines"

undo_confirmed
until_ok 10 forms_are "$work/original" || fail "the second Undo did not give back the original forms"
pane_is "$work/undo1-report" "second Undo"
say "second Undo: every form byte-exact as before the pastes"

# Nothing left: the key and the grayed menu item do nothing, and no box comes up.
cp "$work/pane" "$work/pane-before"
undo_key
sleep 1.5
has_other && fail "a third Undo with nothing left opened a window"
focus_main
xdotool key alt+e
sleep 0.5
xdotool key u
sleep 1
xdotool key Escape
sleep 0.5
has_other && fail "Edit > Undo with nothing left opened a window"
forms_are "$work/original" || fail "an Undo with nothing left changed a form"
pane_is "$work/pane-before" "Undo with nothing left"
say "Undo with nothing left: grayed, nothing happens"

# A journal that others may write is never applied: a box comes up, the journal is set aside
# as damaged, the forms stay as pasted and the pane as it was. (A box's text cannot be read
# here: the box texts are checked by the program's own tests.)
paste "$logo1" "$type1"
forms_are "$work/after1" || fail "the third paste does not give what the batch tool gives"
copy_pane "third paste"
cp "$work/pane" "$work/pane-before"
journal=$(ls "$XDG_STATE_HOME"/emblazer/*.journal 2>/dev/null | tail -n 1)
[ -n "$journal" ] || fail "the third paste left no journal in $XDG_STATE_HOME/emblazer"
chmod g+w "$journal"
undo_key
until_ok 5 has_other || fail "Undo of a journal that others may write brought up no box"
[ -e "${journal%.journal}.damaged" ] || fail "the refused journal was not set aside: $(ls "$XDG_STATE_HOME"/emblazer)"
xdotool windowfocus --sync "$(other_window)"
sleep 0.3
xdotool key Return
until_ok 5 no_other || fail "Enter did not close the box"
forms_are "$work/after1" || fail "a refused journal changed a form"
pane_is "$work/pane-before" "refused journal"
say "a journal that others may write: a box, set aside, no form touched"

# Exit from the File menu: the program ends with code 0.
focus_main
file_exit
say "PASS"
