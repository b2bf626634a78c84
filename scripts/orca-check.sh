#!/usr/bin/env bash
# A manual check, not a test: what the Orca screen reader speaks of the Emblazer's question
# boxes, its progress and stop, and its report pane. Needs the orca package (not installed by
# install-deps.sh) besides what the end-to-end tests need, and FUSE for a slow folder of forms.
# Brings up Xvfb, openbox, a D-Bus session with the accessibility bus and Orca logging its speech
# with no audio, drives the program from the keyboard alone and prints, for each step, the
# lines Orca would have spoken:
#   1. Paste All over a slow folder (one form failing): the progress and its Cancel button;
#      Escape stops it; the report pane, read from its end, with its closing lines.
#   2. Edit > Undo: the question box that names the paste; Yes.
#   3. The long Undo's progress; Escape stops it; the pane's closing line.
#   4. A paste whose journal cannot be written: the box that offers to paste without Undo.
#   scripts/orca-check.sh [BUILD_DIR]   (default: build)
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
emblazer=$build/ui/emblazer passfs=$build/tests/support/passfs samples=$root/samples
tag=orca-check
. "$root/tests/e2e/lib.sh"

need_tools Xvfb xdotool xclip xprop openbox dbus-launch dbus-send orca fusermount3
[ -x "$emblazer" ] && [ -x "$passfs" ] || fail "build $build first (emblazer, tests/support/passfs)"

forms=900         # enough, at delay_us a request, for the progress to stay up for seconds
delay_us=15000

# ---- X server, window manager, D-Bus session and accessibility bus --------------------------
start_xvfb || fail "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
unset WAYLAND_DISPLAY AT_SPI_BUS_ADDRESS
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$HOME"
eval "$(dbus-launch --sh-syntax)" || fail "no D-Bus session could be started"
pids+=("$DBUS_SESSION_BUS_PID")
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
  >/dev/null || fail "the accessibility bus did not start"
start_openbox
say "X server on $DISPLAY with openbox and the accessibility bus"

# ---- A slow folder of forms: passfs over copies of the samples, the first one failing --------
mkdir -p "$work/backing" "$work/share" "$work/cwd" "$work/state"
i=0
while [ $i -lt $forms ]; do
  for form in "$samples"/Tabulon/*.TBF; do
    [ $i -lt $forms ] && cp "$form" "$(printf '%s/F%04d.TBF' "$work/backing" $i)"
    i=$((i + 1))
  done
done
chmod u+w "$work"/backing/*
"$passfs" --delay-us "$delay_us" --fail open:/F0000.TBF "$work/backing" "$work/share" \
  2>"$work/passfs.log" &
pids+=($!)
trap 'fusermount3 -u -z "$work/share" 2>/dev/null; cleanup' EXIT
until_ok 10 test -e "$work/share/F0001.TBF" || fail "passfs did not mount: $(cat "$work/passfs.log")"
printf '[Tabulon]\r\nforms=%s\r\nextension=*.tbf\r\n' "$work/share" >"$work/win.ini"
export XDG_STATE_HOME="$work/state"

# ---- Orca, speaking into a log ----------------------------------------------------------------
# Orca's speech log (each line it would speak, as "SPEECH OUTPUT: '...'") goes to a file,
# written as it speaks, and so is its debug log; nothing is sent to a speech server. No
# --replace: an Orca already running for this user is not ours to end.
# (Debian's python3, which has the accessibility bindings Orca needs)
/usr/bin/python3 -c '
import logging, runpy, sys
handler = logging.FileHandler(sys.argv[1])
handler.setFormatter(logging.Formatter("%(message)s"))
logging.getLogger("speech").addHandler(handler)
from orca import debug
println = debug.println
def flushed(*args, **kwargs):
    println(*args, **kwargs)
    if debug.debugFile:
        debug.debugFile.flush()
debug.println = flushed
from orca import speech
speech.init = lambda: None  # no speech server: speech-dispatcher hangs with no sound card
sys.argv = ["orca"] + sys.argv[2:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
' "$work/speech.log" --debug-file="$work/orca.log" >"$work/orca.out" 2>&1 &
orca=$!
pids+=($orca)
until_ok 30 grep -q 'Screen reader on' "$work/speech.log" 2>/dev/null \
  || fail "Orca did not start: $(tail -n 5 "$work/orca.out")"

# spoken HEADING [SECONDS]: after SECONDS (1.5), the lines Orca spoke since the last call.
mark=0
spoken() {
  sleep "${2:-1.5}"
  echo "---- $1"
  local lines
  lines=$(wc -l <"$work/speech.log")
  # Without the voice a key's name is told in.
  sed -n "$((mark + 1)),${lines}p" "$work/speech.log" \
    | sed -e "s/^SPEECH OUTPUT: //" -e "s/' {'established': False}$/'/" -e 's/^/  /'
  mark=$lines
}

# ---- The Emblazer ------------------------------------------------------------------------------
hold_clipboard "$samples/logo.png" image/png || fail "xclip does not hold the logo"
(cd "$work/cwd" && QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  EMBLAZER_PROFILE="$work/win.ini" exec "$emblazer") >"$work/emblazer.log" 2>&1 &
app=$!
pids+=($app)
main=$(timeout 20 xdotool search --sync --onlyvisible --name "Tabulon Emblazer" | head -n 1)
[ -n "$main" ] || fail "the main window did not appear: $(cat "$work/emblazer.log")"
xdotool windowfocus --sync "$main"
spoken "the main window" 2

key() { xdotool key --clearmodifiers "$@"; }
# open_paste HEADING: Alt+E, P until the paste dialog shows (a key pressed before the window
# has the focus is lost).
open_paste() {
  local attempt
  for attempt in 1 2 3; do
    xdotool windowfocus --sync "$main"
    sleep 0.5
    key alt+e
    sleep 0.7
    key p
    until_ok 4 has_other && break
    key Escape
  done
  has_other || fail "Alt+E, P did not open the paste dialog"
  spoken "$1" 2
}

# 1. Paste All, its progress, Escape, the report pane.
open_paste "the paste dialog"
key Return
spoken "Paste All: the progress, 3 seconds in" 3
key Escape
until_ok 30 no_other || fail "Escape did not stop the paste"
spoken "the paste stopped: the report pane focused" 2
key ctrl+End
spoken "Ctrl+End in the pane"
key Up
spoken "Up"
key Up
spoken "Up"

# 2. Undo's question.
key alt+BackSpace
until_ok 10 has_other || fail "Undo did not ask"
spoken "Edit > Undo: the question box" 2

# 3. Yes, the long Undo's progress, Escape, the pane.
key Return
spoken "Undo: the progress, 1.2 seconds in" 1.2
key Escape
sleep 3
spoken "the undo stopped: the report pane"
key ctrl+End
spoken "Ctrl+End in the pane"
key Up
spoken "Up"

# 4. A paste with no journal: the state folder cannot be made.
rm -rf "$XDG_STATE_HOME/emblazer"
touch "$XDG_STATE_HOME/emblazer"
open_paste "the paste dialog again"
key Return
until_ok 40 sh -c '[ "$(xdotool search --onlyvisible --pid "$0" | wc -l)" -ge 3 ]' "$app" \
  || say "no box over the paste dialog"
spoken "Paste All with no journal: the box" 2
key Escape
sleep 1
key Escape
spoken "Cancel, then Escape out of the dialog"

key alt+f
sleep 0.3
key x
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
# Orca's whole debug log, for a closer look, where ORCA_CHECK_LOG names a file.
kill "$orca" 2>/dev/null
wait "$orca" 2>/dev/null
[ -n "${ORCA_CHECK_LOG:-}" ] && cp "$work/orca.log" "$ORCA_CHECK_LOG"
say "done"
