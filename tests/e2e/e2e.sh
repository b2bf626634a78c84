#!/usr/bin/env bash
# End to end under a real X server: another program holds a black-and-white PNG on the
# clipboard, the Emblazer pastes it into every form of its forms directory from real key
# presses, and the forms' bytes and the report pane's text are checked. Twice: once with the
# profile named by EMBLAZER_PROFILE and a host path, once with nothing configured but a Wine
# prefix in ~/.wine whose WIN.INI names the forms by a DOS path. Then once for each clipboard
# offer of a program that offers no PNG: only PBM (as netpbm's plain writer makes it), only
# TIFF (fax G4), each checked against the batch tool's paste of the same file.
# The main window's WM_CLASS is checked against the desktop entry's StartupWMClass, by which
# docks put the window under its menu entry.
#   e2e.sh EMBLAZER EMBLAZER_BATCH SAMPLES_DIR PICTURES_DIR DESKTOP_ENTRY
# Exit 77 (skipped) only when no X server can be started.
set -uo pipefail

emblazer=$1 batch=$2 samples=$3 pictures=$4 desktop_entry=$5
tag=e2e
. "$(dirname "$0")/lib.sh"
# The undo journals of the pastes stay in the scratch folder, not in the tester's home.
export XDG_STATE_HOME="$work/state"

need_tools Xvfb xdotool xclip xprop

# ---- The X server, on a display it picks itself --------------------------------------------
xvfb_or_skip
unset WAYLAND_DISPLAY
say "X server on $DISPLAY"

# ---- The expected bytes and report --------------------------------------------------------
# "Paste &All" goes down the list, which is sorted without regard to case.
mapfile -t names < <(cd "$samples/Tabulon" && ls -- *.TBF | LC_ALL=C sort -f)
[ ${#names[@]} -ge 3 ] || fail "too few sample forms in $samples/Tabulon"

# expect PICTURE TYPE: the picture the next runs hold on the clipboard as TYPE, and what the
# batch tool makes of the sample forms with the same file.
expect() {
  logo_file=$1 logo_type=$2
  rm -rf "$work/expected"
  put_forms "$work/expected"
  (cd "$work/expected" && "$batch" paste "$logo_file" "${names[@]}") >"$work/expected-report" \
    2>"$work/batch.err"
  [ -s "$work/expected-report" ] || fail "emblazer-batch made no report: $(cat "$work/batch.err")"
  grep -q "now has logo." "$work/expected-report" || fail "no form takes $logo_file"
}

# ---- The picture on the clipboard, held by another program ---------------------------------
# Again before each run: copying the report out of the pane takes the clipboard from xclip.
# xclip offers the one type given (and TARGETS), as a program offering one target would.
hold_logo() {
  hold_clipboard "$logo_file" "$logo_type" ||
    fail "xclip does not hold the logo on the clipboard as $logo_type"
}

# ---- One run of the Emblazer: Paste All, the forms, the report pane, Exit -----------------
# paste_all RUN FORMS [VAR=value...]: starts the program in a folder of its own with the
# environment given, pastes into every form of the folder its lists open on, and checks that
# these are the forms in FORMS.
paste_all() {
  local run=$1 forms=$2
  shift 2
  hold_logo
  mkdir -p "$work/$run/cwd"
  (cd "$work/$run/cwd" && QT_QPA_PLATFORM=xcb exec env "$@" "$emblazer") \
    >"$work/$run/emblazer.log" 2>&1 &
  app=$!
  pids+=($app)
  main=$(timeout 20 xdotool search --sync --onlyvisible --name "Tabulon Emblazer" | head -n 1)
  [ -n "$main" ] || fail "$run: the main window did not appear: $(cat "$work/$run/emblazer.log")"
  say "$run: main window $main"
  local wm_class want_class
  wm_class=$(xprop -id "$main" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
  want_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_entry")
  [ -n "$want_class" ] && [ "$wm_class" = "$want_class" ] ||
    fail "$run: WM_CLASS class \"$wm_class\" is not the desktop entry's \"$want_class\""

  # A key pressed before the window has taken the focus is lost; a second Shift+Insert while
  # the dialog is up does nothing, so trying again is safe.
  local attempt
  for attempt in 1 2 3; do
    xdotool windowfocus --sync "$main"
    sleep 0.3
    xdotool key shift+Insert
    until_ok 4 has_other && break
  done
  has_other || fail "$run: Shift+Insert did not open the paste dialog"
  dialog=$(other_window)
  say "$run: paste dialog $dialog"
  xdotool windowfocus --sync "$dialog"
  sleep 0.3
  xdotool key Return
  until_ok 10 no_other || fail "$run: Enter (Paste All) did not end the paste dialog"

  # Every form holds what the batch tool made of a copy.
  local name changed=0
  for name in "${names[@]}"; do
    cmp "$work/expected/$name" "$forms/$name" || fail "$run: $name differs from the expected paste"
  done
  for name in "${names[@]}"; do
    cmp -s "$samples/Tabulon/$name" "$forms/$name" || { changed=1; break; }
  done
  [ "$changed" = 1 ] || fail "$run: no form was changed"
  say "$run: all ${#names[@]} forms hold the expected bytes"

  # The report pane's text, copied out of the pane.
  xdotool windowfocus --sync "$main"
  xdotool mousemove --window "$main" 200 150 click 1
  sleep 0.2
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  until_ok 5 sh -c 'xclip -o -selection clipboard >"$0" 2>/dev/null && [ -s "$0" ]' \
    "$work/$run/pane" || fail "$run: nothing could be copied out of the report pane"
  if ! diff <(normalise "$work/expected-report") <(normalise "$work/$run/pane") \
    >"$work/$run/report.diff"; then
    cat "$work/$run/report.diff" >&2
    fail "$run: the report pane does not show the expected report"
  fi
  say "$run: report pane shows ${#names[@]} lines as expected"

  # Exit from the File menu: the program ends with code 0.
  xdotool windowfocus --sync "$main"
  file_exit "$run"
}

# ---- The profile named by EMBLAZER_PROFILE, a host path ------------------------------------
expect "$samples/logo.png" image/png
put_forms "$work/forms"
printf '[Tabulon]\r\nforms=%s\r\nextension=*.tbf\r\n' "$work/forms" >"$work/win.ini"
paste_all host "$work/forms" EMBLAZER_PROFILE="$work/win.ini"

# ---- A Wine prefix and nothing configured ---------------------------------------------------
# The prefix as Wine makes it (c: and z:) at its default place, ~/.wine, an old installer's
# WIN.INI as Tabulon leaves it, the forms in folders cased otherwise than the profile writes
# them; no variable names a profile or a prefix.
pfx=$work/home/.wine
mkdir -p "$pfx/dosdevices" "$pfx/drive_c/windows"
ln -s ../drive_c "$pfx/dosdevices/c:"
ln -s / "$pfx/dosdevices/z:"
printf '[mail]\r\nmapi=1\r\n[Tabulon]\r\nforms=C:\\TABULON\\FORMS\r\n' \
  >"$pfx/drive_c/windows/WIN.INI"
put_forms "$pfx/drive_c/Tabulon/Forms"
mkdir -p "$pfx/drive_c/Tabulon/forms.old"  # a near miss that must not be taken
paste_all prefix "$pfx/drive_c/Tabulon/Forms" -u EMBLAZER_PROFILE -u XDG_CONFIG_HOME \
  -u WINEPREFIX HOME="$work/home"

# ---- Offers without PNG -------------------------------------------------------------------
for offer in "p1-packed.pbm image/x-portable-bitmap" "g4.tif image/tiff"; do
  read -r file type <<<"$offer"
  expect "$pictures/$file" "$type"
  put_forms "$work/forms-$file"
  printf '[Tabulon]\r\nforms=%s\r\n' "$work/forms-$file" >"$work/win-$file.ini"
  paste_all "$file" "$work/forms-$file" EMBLAZER_PROFILE="$work/win-$file.ini"
done
say "PASS"
