# The helpers the scripts under Weston share; sourced after lib.sh, never run. start_weston runs
# Weston's X11 back end nested in the script's Xvfb, which gives it a seat that xdotool drives
# (keys reach Weston only while the X pointer is inside its window); start_emblazer_wayland runs
# the program there with its Wayland requests logged, which the toplevel helpers read.

# start_weston WESTON_OPTION...: Weston on a socket of its own, which WAYLAND_DISPLAY then
# names, and compositor its X window; the test is skipped (exit 77) when it cannot start.
start_weston() {
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  socket="emblazer-e2e-$$"
  weston --backend=x11-backend.so --use-pixman "$@" --socket="$socket" \
    --width=900 --height=700 --idle-time=0 >"$work/weston.log" 2>&1 &
  weston_pid=$!
  pids+=($weston_pid)
  started() {
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && xdotool search --classname weston >/dev/null 2>&1
  }
  settled() { started || ! kill -0 "$weston_pid" 2>/dev/null; }
  until_ok 15 settled
  if ! started || ! kill -0 "$weston_pid" 2>/dev/null; then
    say "SKIP: Weston did not start: $(grep -v '^ ' "$work/weston.log" | tail -n 1)"
    exit 77
  fi
  export WAYLAND_DISPLAY="$socket"
  compositor=$(xdotool search --classname weston | head -n 1)
}

# Keys reach Weston only while the X pointer is inside its window; a click at the centre lands
# in the Emblazer's window, which the shell centres (its client area, later the report pane).
pointer_in() { xdotool mousemove --window "$compositor" 450 420; }
click_centre() { pointer_in; xdotool click 1; }

# The program under Wayland with the profile $work/win.ini, in $work/cwd: app is its process,
# log its output with the protocol log.
start_emblazer_wayland() {
  mkdir -p "$work/cwd"
  (cd "$work/cwd" && QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
     EMBLAZER_PROFILE="$work/win.ini" exec "$emblazer") >"$work/emblazer.log" 2>&1 &
  app=$!
  pids+=($app)
  log="$work/emblazer.log"
}

# The program's toplevels (the main window, dialogs and boxes), read from the protocol log in
# order; object ids are reused after a destroy, so each creation starts a new toplevel. One
# line per event: "new T S" (toplevel T on surface S), "gone T", "title T TEXT",
# "size T WxH" (a configure), "focus S" (the keyboard's surface, "-" when none).
events() {
  sed -nE \
    -e 's/.*-> xdg_wm_base@[0-9]+\.get_xdg_surface\(new id xdg_surface@([0-9]+), wl_surface@([0-9]+)\).*/xs \1 \2/p' \
    -e 's/.*-> xdg_surface@([0-9]+)\.get_toplevel\(new id xdg_toplevel@([0-9]+)\).*/tl \2 \1/p' \
    -e 's/.*-> xdg_toplevel@([0-9]+)\.destroy\(\).*/gone \1/p' \
    -e 's/.*-> xdg_toplevel@([0-9]+)\.set_title\("(.*)"\)$/title \1 \2/p' \
    -e 's/.*\] xdg_toplevel@([0-9]+)\.configure\(([0-9]+), ([0-9]+),.*/size \1 \2x\3/p' \
    -e 's/.*\] wl_keyboard@[0-9]+\.enter\([0-9]+, wl_surface@([0-9]+),.*/focus \1/p' \
    -e 's/.*\] wl_keyboard@[0-9]+\.leave\(.*/focus -/p' "$log" |
    awk '$1 == "xs" { surface[$2] = $3; next }
         $1 == "tl" { print "new", $2, surface[$3]; next }
         { print }'
}
# What the newest open toplevel is: "open N", its "title TEXT", each "size WxH" it was sent, and
# "focused" when it has the keyboard.
newest() {
  events | awk '
    $1 == "new" { n++; of[$2] = n; on[n] = $3; live[n] = 1; next }
    $1 == "gone" { live[of[$2]] = 0; next }
    $1 == "title" { t = $0; sub(/^title [0-9]+ /, "", t); title[of[$2]] = t; next }
    $1 == "size" { sizes[of[$2]] = sizes[of[$2]] " " $3; next }
    $1 == "focus" { focus = $2 }
    END {
      for (i = n; i >= 1 && !live[i]; i--) {}
      open = 0; for (j = 1; j <= n; j++) open += live[j]
      print "open", open
      if (i < 1) exit
      print "title", title[i]
      k = split(sizes[i], s, " "); for (j = 1; j <= k; j++) print "size", s[j]
      if (focus == on[i]) print "focused"
    }'
}
open_count() { newest | sed -n 's/^open //p'; }
# A new toplevel is up, over COUNT-1 others, and holds the keyboard: keys now reach it.
up_with_keys() { [ "$(open_count)" -eq "$1" ] && newest | grep -qx focused; }
# Keys go to the newest toplevel once it has the keyboard, KEYS then until CHECK holds, tried
# three times (a key can be lost while a window maps under load).
keys_until() {
  local check=$1; shift
  for _ in 1 2 3; do
    until_ok 20 up_with_keys "$(open_count)" || return 1
    pointer_in
    xdotool key "$@"
    until_ok 8 $check && return 0
  done
  return 1
}
