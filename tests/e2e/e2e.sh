#!/usr/bin/env bash
# End to end under a real X server: another program holds a black-and-white PNG on the
# clipboard, the Emblazer pastes it into every form of its forms directory from real key
# presses, and the forms' bytes and the report pane's text are checked.
#   e2e.sh EMBLAZER EMBLAZER_BATCH SAMPLES_DIR
# Exit 77 (skipped) only when no X server can be started.
set -uo pipefail

emblazer=$1 batch=$2 samples=$3
work=$(mktemp -d)
pids=()

say() { echo "e2e: $*" >&2; }
fail() { say "FAIL: $*"; exit 1; }
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a command for up to $1 seconds.
until_ok() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

for tool in Xvfb xdotool xclip; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

# ---- The X server, on a display it picks itself --------------------------------------------
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
if ! until_ok 10 test -s "$work/display"; then
  say "SKIP: Xvfb did not start: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')"
  exit 77
fi
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY
say "X server on $DISPLAY"

# ---- The forms, the expected bytes and report, the profile ---------------------------------
mkdir -p "$work/forms" "$work/expected"
cp "$samples"/Tabulon/*.TBF "$work/forms/"
cp "$samples"/Tabulon/*.TBF "$work/expected/"
chmod u+w "$work"/forms/* "$work"/expected/*
# "Paste &All" goes down the list, which is sorted without regard to case.
mapfile -t names < <(cd "$work/forms" && ls | LC_ALL=C sort -f)
[ ${#names[@]} -ge 3 ] || fail "too few sample forms in $samples/Tabulon"
(cd "$work/expected" && "$batch" paste "$samples/logo.png" "${names[@]}") >"$work/expected-report" \
  2>"$work/batch.err"
[ -s "$work/expected-report" ] || fail "emblazer-batch made no report: $(cat "$work/batch.err")"
grep -q "now has logo." "$work/expected-report" || fail "no form takes the sample logo"
printf '[Tabulon]\r\nforms=%s\r\nextension=*.tbf\r\n' "$work/forms" >"$work/win.ini"

# ---- The picture on the clipboard, held by another program ---------------------------------
xclip -quiet -selection clipboard -t image/png -i "$samples/logo.png" 2>/dev/null &
pids+=($!)
until_ok 5 sh -c 'xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -q image/png' \
  || fail "xclip does not hold the logo on the clipboard"

# ---- The Emblazer ----------------------------------------------------------------------------
mkdir -p "$work/cwd"
(cd "$work/cwd" && QT_QPA_PLATFORM=xcb EMBLAZER_PROFILE="$work/win.ini" exec "$emblazer") \
  >"$work/emblazer.log" 2>&1 &
app=$!
pids+=($app)
main=$(timeout 20 xdotool search --sync --onlyvisible --name "Tabulon Emblazer" | head -n 1)
[ -n "$main" ] || fail "the main window did not appear: $(cat "$work/emblazer.log")"
say "main window $main"

# A visible window of the program other than the main window: the paste dialog.
dialog_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    [ "$w" != "$main" ] && { echo "$w"; return 0; }
  done
  return 1
}
has_dialog() { dialog_window >/dev/null; }
no_dialog() { ! has_dialog; }

# A key pressed before the window has taken the focus is lost; a second Shift+Insert while the
# dialog is up does nothing, so trying again is safe.
for attempt in 1 2 3; do
  xdotool windowfocus --sync "$main"
  sleep 0.3
  xdotool key shift+Insert
  until_ok 4 has_dialog && break
done
has_dialog || fail "Shift+Insert did not open the paste dialog"
dialog=$(dialog_window)
say "paste dialog $dialog"
xdotool windowfocus --sync "$dialog"
sleep 0.3
xdotool key Return
until_ok 10 no_dialog || fail "Enter (Paste All) did not end the paste dialog"

# ---- Every form holds what the batch tool made of a copy -----------------------------------
for name in "${names[@]}"; do
  cmp "$work/expected/$name" "$work/forms/$name" || fail "$name differs from the expected paste"
done
for name in "${names[@]}"; do
  cmp -s "$samples/Tabulon/$name" "$work/forms/$name" || { changed=1; break; }
done
[ "${changed:-0}" = 1 ] || fail "no form was changed"
say "all ${#names[@]} forms hold the expected bytes"

# ---- The report pane's text, copied out of the pane ----------------------------------------
xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" 200 150 click 1
sleep 0.2
xdotool key ctrl+a ctrl+c
sleep 0.3
until_ok 5 sh -c 'xclip -o -selection clipboard >"$0" 2>/dev/null && [ -s "$0" ]' "$work/pane" \
  || fail "nothing could be copied out of the report pane"
normalise() { tr -d '\r' <"$1" | sed -e 's/[[:space:]]*$//' -e '/^$/d'; }
if ! diff <(normalise "$work/expected-report") <(normalise "$work/pane") >"$work/report.diff"; then
  cat "$work/report.diff" >&2
  fail "the report pane does not show the expected report"
fi
say "report pane shows ${#names[@]} lines as expected"

# ---- Exit from the File menu: the program ends with code 0 ---------------------------------
xdotool windowfocus --sync "$main"
xdotool key alt+f
sleep 0.3
xdotool key x
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "File, Exit did not end the program"
wait "$app"
code=$?
[ "$code" = 0 ] || fail "the program ended with code $code"
say "PASS"
