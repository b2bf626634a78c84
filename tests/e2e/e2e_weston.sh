#!/usr/bin/env bash
# End to end under Wayland: Weston's X11 back end runs nested in a private Xvfb, which gives it a
# seat that xdotool drives (keys reach Weston only while the X pointer is inside its window).
# wl-copy holds a black-and-white PNG on the Wayland clipboard, the Emblazer (Qt's wayland
# platform) pastes it into every form from real key presses, and the forms' bytes, the report
# pane's text and the window's app_id are checked. On the way the About box and a message box
# open and close, Weston's own key maximizes the paste dialog (the program must live on, put
# the dialog back and still take Enter), and every toplevel's title is read from the protocol
# log: the product's name on each dialog and box, never the binary's. LOGO and TYPE, when given,
# are the picture and the one type wl-copy offers instead (the batch tool's paste of LOGO is then
# expected).
#   e2e_weston.sh EMBLAZER EMBLAZER_BATCH SAMPLES_DIR APP_ID WESTON_INI [LOGO TYPE]
# Exit 77 (skipped), with one line saying why, only when Xvfb or Weston cannot start.
set -uo pipefail

emblazer=$1 batch=$2 samples=$3 app_id=$4 weston_ini=$5
logo=${6:-$samples/logo.png} type=${7:-image/png}
tag=e2e-weston
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wayland.sh"
skip() { echo "e2e-weston: SKIP: $*"; exit 77; }
# The undo journals of the pastes stay in the scratch folder, not in the tester's home.
export XDG_STATE_HOME="$work/state"

need_tools Xvfb xdotool weston wl-copy wl-paste

# ---- Xvfb, and Weston inside it --------------------------------------------------------------
start_xvfb || skip "Xvfb did not start: $(tail -n 1 "$work/xvfb.log")"

start_weston --config="$weston_ini"
say "Weston on $WAYLAND_DISPLAY in $DISPLAY (X window $compositor)"

# ---- The forms, the expected bytes and report, the profile ---------------------------------
put_forms "$work/forms" "$work/expected"
mapfile -t names < <(cd "$work/forms" && ls | LC_ALL=C sort -f)
(cd "$work/expected" && "$batch" paste "$logo" "${names[@]}") >"$work/expected-report" \
  2>/dev/null
grep -q "now has logo." "$work/expected-report" || fail "no form takes the sample logo"
printf '[Tabulon]\r\nforms=%s\r\nextension=*.tbf\r\n' "$work/forms" >"$work/win.ini"

# ---- The picture on the Wayland clipboard, held by wl-copy ---------------------------------
pointer_in
wl-copy --foreground -t "$type" <"$logo" 2>"$work/wl-copy.log" &
pids+=($!)
until_ok 10 sh -c 'wl-paste --list-types 2>/dev/null | grep -qx "$0"' "$type" ||
  fail "wl-copy does not hold the logo on the clipboard as $type: $(cat "$work/wl-copy.log")"

# ---- The Emblazer, its Wayland requests logged -----------------------------------------------
start_emblazer_wayland
until_ok 20 grep -q 'set_title("Tabulon Emblazer ")' "$log" ||
  fail "the main window did not appear: $(grep -v '^\[' "$log" | tail -n 5)"
grep -q "set_app_id(\"$app_id\")" "$log" ||
  fail "the app_id is not $app_id: $(grep -o 'set_app_id([^)]*)' "$log")"
# Qt's own messages are the lines that are not the protocol log's time-stamped ones.
warnings() { grep -v '^\[' "$log"; }
sleep 0.5
[ -z "$(warnings)" ] || fail "the program started with warnings: $(warnings)"
say "main window mapped with app_id $app_id"

# ---- The About box, from the File menu; Enter ("&Ok") closes it ----------------------------
about_up() { up_with_keys 2; }
click_centre
keys_until about_up alt+f b || fail "File, About did not open the About box"
keys_until "up_with_keys 1" Return || fail "Enter did not close the About box"
say "About box up and closed"

# ---- The paste dialog; Paste Selections with nothing selected gives a box --------------------
for attempt in 1 2 3; do
  click_centre
  sleep 0.5
  xdotool key shift+Insert
  until_ok 4 up_with_keys 2 && break
done
up_with_keys 2 || fail "Shift+Insert did not open the paste dialog"
say "paste dialog up"
keys_until "up_with_keys 3" alt+s || fail "Paste Selections with nothing selected gave no box"
keys_until "up_with_keys 2" Return || fail "Enter did not close the box"
say "box up and closed"

# ---- Weston's own maximize (desktop-shell's Super+Shift+M) of the paste dialog -------------
# A maximize is a configure with the output's size; the dialog is put back when a later
# configure leaves the size to the program again (0x0). It must outlive it and still answer.
maximized() { newest | grep -E '^size [1-9]' >/dev/null; }
restored() { maximized && [ "$(newest | grep '^size ' | tail -n 1)" = "size 0x0" ]; }
keys_until maximized super+shift+m || fail "the compositor's maximize never reached the dialog"
until_ok 10 restored || fail "the dialog was left maximized: $(newest | grep '^size ' | tr '\n' ' ')"
kill -0 "$app" 2>/dev/null || fail "the program ended when the dialog was maximized: $(warnings)"
say "dialog maximized by Weston and put back"
keys_until "up_with_keys 1" Return || fail "Enter (Paste All) did not end the paste dialog"

# ---- The titles: the product's name on every dialog and box, never the binary's -------------
all_titles() {
  events | awk '$1 == "new" { n++; of[$2] = n; title[n] = "(no title)"; next }
                $1 == "title" { t = $0; sub(/^title [0-9]+ /, "", t); title[of[$2]] = t }
                END { for (i = 1; i <= n; i++) print title[i] }'
}
mapfile -t titles < <(all_titles)
[ "${#titles[@]}" -eq 4 ] ||
  fail "expected 4 toplevels (main window, About, dialog, box), got ${#titles[@]}: ${titles[*]}"
for title in "${titles[@]}"; do
  [ "${title,,}" != emblazer ] || fail "a toplevel is titled \"$title\": ${titles[*]}"
done
for title in "${titles[@]:1}"; do
  [ "$title" = "Tabulon Emblazer" ] || fail "a dialog or box is titled \"$title\""
done
say "titles: $(printf '"%s" ' "${titles[@]}")"

# ---- Every form holds what the batch tool made of a copy -----------------------------------
for name in "${names[@]}"; do
  cmp "$work/expected/$name" "$work/forms/$name" || fail "$name differs from the expected paste"
done
changed=0
for name in "${names[@]}"; do cmp -s "$samples/Tabulon/$name" "$work/forms/$name" || changed=1; done
[ "$changed" = 1 ] || fail "no form was changed"
say "all ${#names[@]} forms hold the expected bytes"

# ---- The report pane's text, copied out of the pane ----------------------------------------
copied() {
  click_centre
  sleep 0.3
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  wl-paste -n -t text/plain >"$work/pane" 2>/dev/null && grep -q . "$work/pane"
}
until_ok 10 copied || fail "nothing could be copied out of the report pane"
if ! diff <(normalise "$work/expected-report") <(normalise "$work/pane") >"$work/report.diff"; then
  cat "$work/report.diff" >&2
  fail "the report pane does not show the expected report"
fi
say "report pane shows ${#names[@]} lines as expected"

# ---- Exit from the File menu: the program ends with code 0 ---------------------------------
pointer_in
file_exit
[ -z "$(warnings)" ] || say "Qt's messages during the run: $(warnings | sort -u | tr '\n' ' ')"
say "PASS"
