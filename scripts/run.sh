#!/usr/bin/env bash
# Starts the Emblazer on a fresh copy of the sample forms (make run).
#   scripts/run.sh BUILD_DIR
# The samples are copied into ./run/ (emptied first) and the program starts there, so that the
# default forms directory "Tabulon" lists samples/Tabulon's forms and the committed samples
# never change. Unless EMBLAZER_PROFILE is already set, it names run/win.ini, which does not
# exist: the profile's defaults apply whatever ~/.config/win.ini says.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: run.sh BUILD_DIR}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
program="$build/ui/emblazer"

if [ ! -x "$program" ]; then
  echo "run.sh: the Emblazer is not built yet ($program)" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no desktop to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)" >&2
  exit 1
fi

scratch="$root/run"
rm -rf "$scratch"
mkdir -p "$scratch"
cp -R "$root/samples/." "$scratch/"
chmod -R u+w "$scratch"
export EMBLAZER_PROFILE="${EMBLAZER_PROFILE:-$scratch/win.ini}"

cd "$scratch"
echo "Emblazer: forms in $scratch/Tabulon, profile $EMBLAZER_PROFILE"
echo "Put a black-and-white logo on the clipboard, e.g.:"
echo "  xclip -selection clipboard -t image/png -i $root/samples/logo.png"
exec "$program"
