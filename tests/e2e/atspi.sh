#!/usr/bin/env bash
# What a screen reader hears, over the real accessibility bus: the Emblazer under a real X
# server and window manager, on a D-Bus session with the accessibility bus, driven from the
# keyboard alone (Alt+E, P, then Enter for Paste All; Alt+E, V, Space, Enter for a view).
# atspi_read.py reads the paste dialog's name, its list's name and folder and where the focus
# is, then the report pane, focused after the batch, with its text, then the preview's name and
# description, focused as it appears.
#   atspi.sh EMBLAZER EMBLAZER_BATCH SAMPLES_DIR
# Exit 77 (skipped) when no X server or no accessibility bus can be started.
set -uo pipefail

emblazer=$1 batch=$2 samples=$3
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3  # Debian's, which has the accessibility bindings
tag=atspi
. "$(dirname "$0")/lib.sh"

need_tools Xvfb xdotool xclip openbox dbus-launch dbus-send
"$python" -c 'import pyatspi' 2>/dev/null \
  || fail "python3-pyatspi is missing (scripts/install-deps.sh installs it)"

# ---- X server, window manager, D-Bus session and accessibility bus --------------------------
xvfb_or_skip
unset WAYLAND_DISPLAY AT_SPI_BUS_ADDRESS
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$HOME"

eval "$(dbus-launch --sh-syntax)" || { say "SKIP: no D-Bus session could be started"; exit 77; }
pids+=("$DBUS_SESSION_BUS_PID")
if ! dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
  >"$work/a11y-address" 2>&1; then
  say "SKIP: the accessibility bus did not start: $(tr '\n' ' ' <"$work/a11y-address")"
  exit 77
fi

start_openbox
say "X server on $DISPLAY with openbox and the accessibility bus"

# ---- Forms, expected report, profile, the picture on the clipboard ------------------------
mkdir -p "$work/cwd"
put_forms "$work/forms" "$work/expected"
mapfile -t names < <(cd "$work/expected" && ls | LC_ALL=C sort -f)
(cd "$work/expected" && "$batch" paste "$samples/logo.png" "${names[@]}") >"$work/expected-report" \
  2>"$work/batch.err"
[ -s "$work/expected-report" ] || fail "emblazer-batch made no report: $(cat "$work/batch.err")"
printf '[Tabulon]\r\nforms=%s\r\nextension=*.tbf\r\n' "$work/forms" >"$work/win.ini"

xclip -quiet -selection clipboard -t image/png -i "$samples/logo.png" 2>/dev/null &
pids+=($!)
until_ok 5 sh -c 'xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -q image/png' \
  || fail "xclip does not hold the logo on the clipboard"

# ---- The Emblazer, and what the reader reads of it -----------------------------------------
(cd "$work/cwd" && QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  EMBLAZER_PROFILE="$work/win.ini" exec "$emblazer") >"$work/emblazer.log" 2>&1 &
app=$!
pids+=($app)

"$python" "$here/atspi_read.py" "$app" "$work/forms" "$work/expected-report" "${names[@]}" \
  || fail "see above; the program said: $(tail -n 5 "$work/emblazer.log" | tr '\n' ' ')"
ended_with_0
say "PASS"
