#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the package and the benchmarks need,
# skipping those already present. Runs apt-get as root, or through sudo for a normal user.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-wayland libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libfuzzer-14-dev libclang-rt-14-dev
  xvfb xdotool xclip x11-utils
  openbox dbus-x11 at-spi2-core python3-pyatspi
  libfuse3-dev fuse3
  qt6-image-formats-plugins
  weston wl-clipboard
  librsvg2-bin dpkg-dev desktop-file-utils appstream lintian man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
