#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks the tree a Debian desktop relies on: the
# desktop entry, the AppStream data, every icon size, the manual pages, --version and --help
# without a display. Then builds the .deb with CPack, unpacks it with dpkg -x, checks the same
# tree there, its control fields and stripped programs, and runs lintian, which must report no
# error. The package's version must grow with every commit (and be the release's own outside a
# git checkout), so that a package from a later commit installs over one from an earlier.
#   package.sh BUILD_DIR APP_ID VERSION CHANGELOG DEB_VERSION_SCRIPT SOURCE_DIR
set -uo pipefail

build=$1 id=$2 version=$3 changelog=$4 deb_version_script=$5 source=$6
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null || { echo "package.sh: $1 is missing (scripts/install-deps.sh)"; exit 1; }; }
for tool in desktop-file-validate appstreamcli man cpack dpkg-deb lintian readelf; do need "$tool"; done

deb_version() {  # SOURCE [REV]
  cmake -DSOURCE="$1" -DBASE="$version" -DREV="${2:-HEAD}" -P "$deb_version_script"
}
deb_ver=$(deb_version "$source")
mkdir "$scratch/no-git"
[ "$(deb_version "$scratch/no-git")" = "$version" ] ||
  fail "outside a git checkout the version is $(deb_version "$scratch/no-git"), not $version"
if git -C "$source" rev-parse --verify -q HEAD~1 >/dev/null; then
  older=$(deb_version "$source" HEAD~1)
  dpkg --compare-versions "$deb_ver" gt "$older" ||
    fail "the package of HEAD ($deb_ver) does not install over that of HEAD~1 ($older)"
  dpkg --compare-versions "$deb_ver" gt "$version" ||
    fail "the package of HEAD ($deb_ver) does not install over the release ($version)"
fi

# The width and height of a PNG, from its IHDR.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

check_tree() {  # ROOT (a /usr tree below it)
  local root=$1 usr=$1/usr what=$2
  echo "-- $what"
  for f in bin/emblazer bin/emblazer-batch; do [ -x "$usr/$f" ] || fail "$what: $f missing"; done

  local desktop=$usr/share/applications/$id.desktop
  if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" || fail "$what: desktop-file-validate"
    grep -qx "Icon=$id" "$desktop" || fail "$what: the desktop entry's icon is not $id"
    grep -q '^Keywords=.' "$desktop" || fail "$what: the desktop entry has no Keywords"
  else
    fail "$what: $id.desktop missing"
  fi

  local meta=$usr/share/metainfo/$id.metainfo.xml
  if [ -f "$meta" ]; then
    appstreamcli validate --no-net "$meta" || fail "$what: appstreamcli validate"
    grep -q "<id>$id</id>" "$meta" || fail "$what: the AppStream id is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" ||
      fail "$what: the AppStream data does not launch $id.desktop"
    grep -q "<release version=\"$version\"" "$meta" || fail "$what: no AppStream release $version"
  else
    fail "$what: $id.metainfo.xml missing"
  fi

  local icons=$usr/share/icons/hicolor size png
  for size in 16 32 48 64 128 256; do
    png=$icons/${size}x${size}/apps/$id.png
    if [ -f "$png" ]; then
      [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$what: $png is $(png_size "$png")"
    else
      fail "$what: icon ${size}x${size} missing"
    fi
  done
  grep -q '<svg' "$icons/scalable/apps/$id.svg" 2>/dev/null || fail "$what: scalable icon missing"

  local page text
  for page in emblazer emblazer-batch; do
    if [ ! -f "$usr/share/man/man1/$page.1.gz" ]; then fail "$what: $page.1.gz missing"; continue; fi
    # groff's warnings go to stderr: a page must render without any.
    text=$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>"$scratch/man.err")
    [ -s "$scratch/man.err" ] && { fail "$what: $page(1) renders with warnings:"; cat "$scratch/man.err"; }
    for section in NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT "EXIT STATUS" EXAMPLES; do
      grep -q "^$section" <<<"$text" || fail "$what: $page(1) has no $section"
    done
  done

  [ -f "$usr/share/doc/emblazer/copyright" ] || fail "$what: copyright missing"
  [ -f "$usr/share/doc/emblazer/changelog.gz" ] || fail "$what: changelog.gz missing"

  # Print and exit, with no desktop to open a window on.
  local out
  for program in emblazer emblazer-batch; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 20 "$usr/bin/$program" --version 2>&1)
    [ "$out" = "$program $version" ] || fail "$what: $program --version gave: $out"
  done
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 20 "$usr/bin/emblazer" --help 2>&1)
  [ $? -eq 0 ] && grep -q '^Usage: emblazer' <<<"$out" || fail "$what: emblazer --help gave: $out"
}

# 1. cmake --install into a scratch DESTDIR.
DESTDIR="$scratch/tree" cmake --install "$build" --prefix /usr >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install"; }
check_tree "$scratch/tree" "installed tree"

# 2. The .deb, unpacked as dpkg would put it.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/pkg/emblazer_"$deb_ver"_*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
  fail "no emblazer_${deb_ver}_*.deb"
else
  echo "-- $(basename "$deb")"
  dpkg -x "$deb" "$scratch/root"
  check_tree "$scratch/root" "unpacked .deb"
  depends=$(dpkg-deb -f "$deb" Depends)
  for dep in qt6-image-formats-plugins libqt6gui6 libqt6widgets6 libc6; do
    grep -q "\\b$dep\\b" <<<"$depends" || fail "Depends lacks $dep: $depends"
  done
  [ "$(dpkg-deb -f "$deb" Recommends)" = qt6-wayland ] ||
    fail "Recommends is not qt6-wayland: $(dpkg-deb -f "$deb" Recommends)"
  [ "$(dpkg-deb -f "$deb" Version)" = "$deb_ver" ] ||
    fail "the package's version is $(dpkg-deb -f "$deb" Version), not $deb_ver"
  zcat "$scratch/root/usr/share/doc/emblazer/changelog.gz" | cmp -s - "$changelog" ||
    fail "the package's changelog is not $changelog"
  [ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$(dpkg-deb -f "$deb" Version)" ] ||
    fail "the changelog's version is not the package's"
  for program in emblazer emblazer-batch; do
    readelf -S "$scratch/root/usr/bin/$program" | grep -qE '\.(symtab|debug_info)' &&
      fail "$program is not stripped"
  done
  lintian --fail-on error "$deb" 2>&1 | grep -v '^running with root privileges' | tee "$scratch/lintian.log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports an error"
fi

[ "$failures" -eq 0 ] && echo "package: all checks passed" || { echo "package: $failures check(s) failed"; exit 1; }
