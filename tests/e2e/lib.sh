# The prologue and helpers the end-to-end scripts share; sourced, never run. The script sets
# $tag (the name its lines start with) before it sources this file; put_forms reads $samples and
# start_emblazer $emblazer, the script's arguments.

# One line of progress on stderr, named by the script.
say() { echo "$tag: $*" >&2; }
# The test fails with a line saying why.
fail() { say "FAIL: $*"; exit 1; }

# The scratch folder, and every process started into pids, go when the script ends, however it
# ends: the processes in the reverse order of their start, each waited for.
work=$(mktemp -d)
pids=()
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

# need_tools TOOL...: a missing tool fails the test (it is not a reason to skip).
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
  done
}

# An X server on a display it picks itself (no clash with a display in use), which DISPLAY
# then names; fails when it has not told its display within 10 seconds.
start_xvfb() {
  Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  until_ok 10 test -s "$work/display" || return 1
  export DISPLAY=":$(head -n 1 "$work/display")"
}
# The same, the test skipped (exit 77) with the server's last words when it cannot start.
xvfb_or_skip() {
  if ! start_xvfb; then
    say "SKIP: Xvfb did not start: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')"
    exit 77
  fi
}

# openbox on $DISPLAY; the test fails when it has not taken the screen within 10 seconds.
# Openbox names itself on the root before its start-up is over, and a window mapped in
# between is never managed (on a busy machine the program's main window stayed unmapped): so
# a probe window is mapped first, and the test goes on once openbox has managed it and it is
# gone again.
start_openbox() {
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  until_ok 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window' \
    || fail "openbox did not start: $(tail -n 3 "$work/openbox.log")"
  local probe managed=0 end=$((SECONDS + 20))
  while [ $managed = 0 ] && [ $SECONDS -lt $end ]; do
    xmessage -name openbox-probe "probe" >/dev/null 2>&1 &
    probe=$!
    until_ok 1 sh -c 'xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q "0x"' && managed=1
    kill "$probe" 2>/dev/null
    wait "$probe" 2>/dev/null
  done
  [ $managed = 1 ] || fail "openbox manages no window: $(tail -n 3 "$work/openbox.log")"
  until_ok 10 sh -c '! xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q "0x"' \
    || fail "openbox still lists the probe window"
}

# put_forms FOLDER...: fresh, writable copies of the sample forms in each folder.
put_forms() {
  local folder
  for folder in "$@"; do
    mkdir -p "$folder"
    cp "$samples"/Tabulon/*.TBF "$folder/"
    chmod u+w "$folder"/*
  done
}

# hold_clipboard FILE TYPE: another program (xclip) holds FILE on the X clipboard, offering
# TYPE alone (and TARGETS), as a program offering one target would; fails when it does not
# within 5 seconds.
hold_clipboard() {
  xclip -quiet -selection clipboard -t "$2" -i "$1" 2>/dev/null &
  pids+=($!)
  until_ok 5 sh -c 'xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx "$0"' "$2"
}

# The program on X with the profile $work/win.ini, in a folder of its own: app is its process,
# main its main window once visible.
start_emblazer() {
  (cd "$work/cwd" && QT_QPA_PLATFORM=xcb EMBLAZER_PROFILE="$work/win.ini" exec "$emblazer") \
    >"$work/emblazer.log" 2>&1 &
  app=$!
  pids+=($app)
  main=$(timeout 20 xdotool search --sync --onlyvisible --name "Tabulon Emblazer" | head -n 1)
  [ -n "$main" ] || fail "the main window did not appear: $(cat "$work/emblazer.log")"
}

# A visible window of the program other than the main window: the paste dialog or a box.
other_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    [ "$w" != "$main" ] && { echo "$w"; return 0; }
  done
  return 1
}
has_other() { other_window >/dev/null; }
no_other() { ! has_other; }

# A report's lines as compared: no carriage returns, no trailing blanks, no empty lines.
normalise() { tr -d '\r' <"$1" | sed -e 's/[[:space:]]*$//' -e '/^$/d'; }

# ended_with_0 [RUN]: the program ends within 5 seconds, with code 0. RUN names the run in the
# failures when a script makes several.
ended_with_0() {
  local what=${1:+$1: } code
  for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "${what}File, Exit did not end the program"
  wait "$app"
  code=$?
  [ "$code" = 0 ] || fail "${what}the program ended with code $code"
}
# file_exit [RUN]: Exit from the File menu, by its keys, to the window that has them; the
# program ends with code 0.
file_exit() {
  xdotool key alt+f
  sleep 0.3
  xdotool key x
  ended_with_0 "$@"
}
