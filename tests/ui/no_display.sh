#!/bin/bash
# Started with no window system named, the program says so in one line and ends with 1,
# before Qt can abort with a message of its own.
set -u
program=$1
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1 >/dev/null)
code=$?
expected="emblazer: cannot open a display; is DISPLAY or WAYLAND_DISPLAY set?"
if [ "$code" != 1 ] || [ "$err" != "$expected" ]; then
  echo "exit $code, standard error:"
  printf '%s\n' "$err"
  exit 1
fi
# An empty variable names no display either; --help still needs none.
err=$(env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY= "$program" 2>&1 >/dev/null)
[ $? = 1 ] && [ "$err" = "$expected" ] || { echo "empty WAYLAND_DISPLAY: $err"; exit 1; }
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help >/dev/null ||
  { echo "--help failed without a display"; exit 1; }
echo "ok"
