#!/usr/bin/env bash
# End to end under Wayland: Weston's X11 back end runs nested in a private Xvfb, which gives it a
# seat that xdotool drives (keys reach Weston only while the X pointer is inside its window).
# wl-copy holds a black-and-white PNG on the Wayland clipboard, the Emblazer (Qt's wayland
# platform) pastes it into every form from real key presses, and the forms' bytes, the report
# pane's text and the window's app_id are checked. LOGO and TYPE, when given, are the picture
# and the one type wl-copy offers instead (the batch tool's paste of LOGO is then expected).
#   e2e_weston.sh EMBLAZER EMBLAZER_BATCH SAMPLES_DIR APP_ID WESTON_INI [LOGO TYPE]
# Exit 77 (skipped), with one line saying why, only when Xvfb or Weston cannot start.
set -uo pipefail

emblazer=$1 batch=$2 samples=$3 app_id=$4 weston_ini=$5
logo=${6:-$samples/logo.png} type=${7:-image/png}
work=$(mktemp -d)
pids=()

say() { echo "e2e-weston: $*" >&2; }
fail() { say "FAIL: $*"; exit 1; }
skip() { echo "e2e-weston: SKIP: $*"; exit 77; }
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
# The undo journals of the pastes stay in the scratch folder, not in the tester's home.
export XDG_STATE_HOME="$work/state"

until_ok() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

for tool in Xvfb xdotool weston wl-copy wl-paste; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

# ---- Xvfb, and Weston inside it --------------------------------------------------------------
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
until_ok 10 test -s "$work/display" || skip "Xvfb did not start: $(tail -n 1 "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket="emblazer-e2e-$$"
weston --backend=x11-backend.so --use-pixman --config="$weston_ini" --socket="$socket" \
  --width=900 --height=700 --idle-time=0 >"$work/weston.log" 2>&1 &
weston_pid=$!
pids+=($weston_pid)
started() { [ -S "$XDG_RUNTIME_DIR/$socket" ] && xdotool search --classname weston >/dev/null 2>&1; }
settled() { started || ! kill -0 "$weston_pid" 2>/dev/null; }
until_ok 15 settled
if ! started || ! kill -0 "$weston_pid" 2>/dev/null; then
  skip "Weston did not start: $(grep -v '^ ' "$work/weston.log" | tail -n 1)"
fi
export WAYLAND_DISPLAY="$socket"
compositor=$(xdotool search --classname weston | head -n 1)
say "Weston on $WAYLAND_DISPLAY in $DISPLAY (X window $compositor)"
# Keys reach Weston only while the X pointer is inside its window; a click at the centre lands
# in the Emblazer's window, which the shell centres (its client area, later the report pane).
pointer_in() { xdotool mousemove --window "$compositor" 450 420; }
click_centre() { pointer_in; xdotool click 1; }

# ---- The forms, the expected bytes and report, the profile ---------------------------------
mkdir -p "$work/forms" "$work/expected"
cp "$samples"/Tabulon/*.TBF "$work/forms/"
cp "$samples"/Tabulon/*.TBF "$work/expected/"
chmod u+w "$work"/forms/* "$work"/expected/*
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
mkdir -p "$work/cwd"
(cd "$work/cwd" && QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client EMBLAZER_PROFILE="$work/win.ini" \
   exec "$emblazer") >"$work/emblazer.log" 2>&1 &
app=$!
pids+=($app)
log="$work/emblazer.log"
until_ok 20 grep -q 'set_title("Tabulon Emblazer ")' "$log" ||
  fail "the main window did not appear: $(grep -v '^\[' "$log" | tail -n 5)"
grep -q "set_app_id(\"$app_id\")" "$log" ||
  fail "the app_id is not $app_id: $(grep -o 'set_app_id([^)]*)' "$log")"
# Qt's own messages are the lines that are not the protocol log's time-stamped ones.
warnings() { grep -v '^\[' "$log"; }
sleep 0.5
[ -z "$(warnings)" ] || fail "the program started with warnings: $(warnings)"
say "main window mapped with app_id $app_id"

# Open toplevels (the main window, dialogs and boxes), from the protocol log.
toplevels() {
  echo $(($(grep -c 'get_toplevel(new id' "$log") - $(grep -cE 'xdg_toplevel@[0-9]+\.destroy\(\)' "$log")))
}
has_dialog() { [ "$(toplevels)" -ge 2 ]; }
no_dialog() { [ "$(toplevels)" -eq 1 ]; }

for attempt in 1 2 3; do
  click_centre
  sleep 0.5
  xdotool key shift+Insert
  until_ok 4 has_dialog && break
done
has_dialog || fail "Shift+Insert did not open the paste dialog"
say "paste dialog up"
sleep 0.5
pointer_in
xdotool key Return
until_ok 10 no_dialog || fail "Enter (Paste All) did not end the paste dialog"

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
normalise() { tr -d '\r' <"$1" | sed -e 's/[[:space:]]*$//' -e '/^$/d'; }
if ! diff <(normalise "$work/expected-report") <(normalise "$work/pane") >"$work/report.diff"; then
  cat "$work/report.diff" >&2
  fail "the report pane does not show the expected report"
fi
say "report pane shows ${#names[@]} lines as expected"

# ---- Exit from the File menu: the program ends with code 0 ---------------------------------
pointer_in
xdotool key alt+f
sleep 0.3
xdotool key x
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "File, Exit did not end the program"
wait "$app"
code=$?
[ "$code" = 0 ] || fail "the program ended with code $code"
[ -z "$(warnings)" ] || say "Qt's messages during the run: $(warnings | sort -u | tr '\n' ' ')"
say "PASS"
