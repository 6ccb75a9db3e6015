#!/usr/bin/env bash
# check_install.sh BUILD_DIR SOURCE_DIR VERSION
# Installs BUILD_DIR into a temporary DESTDIR with the prefix /usr, as a
# distribution's package build does, and reads the tree as a packager would:
# the program on the PATH finds its window module, tells its name and version
# and says in one line that it needs a display when there is none, every file
# the desktop entry and the AppStream metadata name is there, the icons have
# the sizes their folders say, the licences are there and the test server is
# not; a Release or MinSizeRel build is hardened and installed stripped, other
# build types keep their symbols.
set -euo pipefail
build=$1 src=$2 version=$3
app_id=zid.uvovadivedarod.ozuviro

stage=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$stage" "$log"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
root="$stage/usr"

# --- the program on the PATH and its modules ---
bin="$root/bin/ostrel-vizovide"
if [ ! -L "$bin" ] && [ ! -f "$bin" ]; then
  fail "no bin/ostrel-vizovide"
else
  if [ -L "$bin" ]; then
    case "$(readlink "$bin")" in
      /*) fail "bin/ostrel-vizovide links to an absolute path ($(readlink "$bin")): it leaves DESTDIR" ;;
    esac
  fi
  real=$(readlink -f "$bin")
  case "$real" in
    "$stage"/*) ;;
    *) fail "bin/ostrel-vizovide resolves outside the installed tree: $real" ;;
  esac
  [ -x "$real" ] || fail "bin/ostrel-vizovide does not lead to an executable file"
  [ -f "$(dirname "$real")/ostrel-window.so" ] || fail "no ostrel-window.so beside the program ($(dirname "$real"))"
  # The installed program answers a command (its settings in a folder of the test's own).
  if ! out=$(HOME="$stage/home" XDG_CONFIG_HOME="$stage/home/.config" "$bin" invoke vizovide_info 2>&1); then
    fail "the installed program does not answer vizovide_info: $out"
  elif ! grep -q "\"$version\"" <<<"$out"; then
    fail "the installed program does not report version $version: $out"
  fi
fi
# Asked for help and the version as it was started, by the installed name.
if [ -e "$bin" ]; then
  if ! help=$("$bin" --help 2>&1); then
    fail "ostrel-vizovide --help does not exit 0: $help"
  elif ! grep -q '^usage: ostrel-vizovide ' <<<"$help"; then
    fail "ostrel-vizovide --help does not name the program as started: $help"
  fi
  v=$("$bin" --version 2>&1) || fail "ostrel-vizovide --version does not exit 0: $v"
  [ "$v" = "ostrel-vizovide $version" ] || fail "ostrel-vizovide --version prints '$v', not 'ostrel-vizovide $version'"
  # No display: one line and exit 1, never an abort (its language is the interface's, Russian by default).
  code=0
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$stage/home" XDG_CONFIG_HOME="$stage/home/.config" "$bin" 2>&1 </dev/null) || code=$?
  if [ "$code" -ne 1 ]; then
    fail "without a display the program exits $code, not 1: $said"
  elif [ "$(wc -l <<<"$said")" -ne 1 ] || ! grep -q 'дисплея' <<<"$said"; then
    fail "without a display the program does not say so in one line: $said"
  fi
fi

found=$(find "$stage" -name 'ostrel-serve-ui*' -print)
[ -z "$found" ] || fail "the test server is installed: $found"

# --- the desktop entry ---
desktop="$root/share/applications/$app_id.desktop"
icon=""
if [ ! -f "$desktop" ]; then
  fail "no share/applications/$app_id.desktop"
else
  key() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
  exec_line=$(key Exec)
  exec_cmd=${exec_line%% *}
  case "$exec_cmd" in
    */*) fail "Exec= is a path fixed at build time ($exec_cmd), not a command on the PATH" ;;
    "") fail "the desktop entry has no Exec=" ;;
    *) [ -e "$root/bin/$exec_cmd" ] || fail "Exec=$exec_cmd is not installed in bin/" ;;
  esac
  icon=$(key Icon)
  [ -n "$icon" ] || fail "the desktop entry has no Icon="
  [ "$(key StartupWMClass)" = "$app_id" ] || fail "StartupWMClass is not $app_id"
fi

# --- the icons: one per cube picture of ui/icons, at its size ---
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
sizes=0
for f in "$src"/ui/icons/cube-*.png; do
  n=$(basename "$f" .png)
  n=${n#cube-}
  sizes=$((sizes + 1))
  installed="$root/share/icons/hicolor/${n}x${n}/apps/${icon:-$app_id}.png"
  if [ ! -f "$installed" ]; then
    fail "no icon at share/icons/hicolor/${n}x${n}/apps/${icon:-$app_id}.png"
  elif [ "$(png_size "$installed")" != "${n}x${n}" ]; then
    fail "share/icons/hicolor/${n}x${n}/apps holds a $(png_size "$installed") picture"
  fi
done
[ "$sizes" -gt 0 ] || fail "ui/icons has no cube pictures"

# --- the AppStream metadata ---
meta="$root/share/metainfo/$app_id.metainfo.xml"
if [ ! -f "$meta" ]; then
  fail "no share/metainfo/$app_id.metainfo.xml"
else
  tag() { sed -n "s:.*<$1[^>]*>\([^<]*\)</$1>.*:\1:p" "$meta"; }
  [ "$(tag id)" = "$app_id" ] || fail "the metadata's id is '$(tag id)', not $app_id"
  for t in name summary metadata_license project_license; do
    [ -n "$(tag "$t")" ] || fail "the metadata has no <$t>"
  done
  grep -q '<description>' "$meta" || fail "the metadata has no <description>"
  launchable=$(tag launchable)
  [ -f "$root/share/applications/$launchable" ] || fail "the metadata launches '$launchable', which is not installed"
  stock=$(tag icon)
  [ -z "$stock" ] || [ "$stock" = "$icon" ] || fail "the metadata's icon '$stock' is not the desktop entry's '$icon'"
  for b in $(tag binary); do
    [ -e "$root/bin/$b" ] || fail "the metadata provides the command '$b', which is not installed"
  done
  # The screenshots are files of this repository at the release's tag.
  shots=$(tag image)
  [ -n "$shots" ] || fail "the metadata has no screenshot"
  for url in $shots; do
    case "$url" in
      https://raw.githubusercontent.com/*/*/v"$version"/*)
        rel=$(sed 's,^https://raw.githubusercontent.com/[^/]*/[^/]*/[^/]*/,,' <<<"$url")
        [ -f "$src/$rel" ] || fail "the screenshot $url names $rel, which is not in the source tree" ;;
      *) fail "the screenshot $url is not a file of the repository at tag v$version" ;;
    esac
  done
  # A content rating that says something (an empty one is not a rating).
  grep -q '<content_attribute id="[a-z-]*">[a-z]*</content_attribute>' "$meta" ||
    fail "the metadata's content rating has no content attribute"
  newest=$(sed -n 's:.*<release [^>]*version="\([^"]*\)".*:\1:p' "$meta" | head -n 1)
  [ "$newest" = "$version" ] || fail "the newest release in the metadata is '$newest', the project is $version"
fi

# --- the licences ---
doc="$root/share/doc/ostrel-vizovide"
grep -q 'MIT License' "$doc/LICENSE" 2>/dev/null || fail "no MIT LICENSE in share/doc/ostrel-vizovide"
for l in onest unbounded jetbrains-mono; do
  grep -q 'SIL Open Font License' "$doc/licenses/$l-LICENSE.txt" 2>/dev/null ||
    fail "no font licence share/doc/ostrel-vizovide/licenses/$l-LICENSE.txt"
done
grep -q 'MIT License' "$doc/licenses/preact-LICENSE.txt" 2>/dev/null || fail "no licenses/preact-LICENSE.txt"

# --- hardening and stripping, as lintian reads them ---
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
if ! command -v readelf >/dev/null; then
  echo "note: readelf is not installed (binutils); hardening and stripping not checked"
elif [ -e "$bin" ]; then
  program=$(readlink -f "$bin")
  module="$(dirname "$program")/ostrel-window.so"
  for f in "$program" "$module"; do
    [ -f "$f" ] || continue
    n=$(basename "$f")
    if readelf -S "$f" | grep -q ' \.symtab\| \.debug_info'; then stripped=no; else stripped=yes; fi
    case "$build_type" in
      Release | MinSizeRel)
        [ "$stripped" = yes ] || fail "$n is installed with its symbols from a $build_type build (unstripped-binary-or-object)"
        readelf -lW "$f" | grep -q 'GNU_RELRO' || fail "$n has no read-only relocations (hardening-no-relro)"
        readelf -dW "$f" | grep -q 'BIND_NOW\|FLAGS_1.*NOW' || fail "$n is not bound at start (hardening-no-bindnow)"
        syms=$(readelf --dyn-syms -W "$f")
        grep -q '__stack_chk_fail' <<<"$syms" || fail "$n has no stack protector (hardening-no-stackprotector)"
        # As lintian: plain forms of the checked functions and not one checked form.
        if ! grep -q '__[a-z]*_chk@' <<<"$syms" &&
          grep -Eq ' (printf|fprintf|sprintf|snprintf|vsnprintf|memcpy|memmove|memset|strcpy|strcat|read|fgets)@' <<<"$syms"; then
          fail "$n uses the C library's buffer functions unchecked (hardening-no-fortify-functions)"
        fi
        ;;
      *) [ "$stripped" = no ] || fail "$n is installed stripped from a ${build_type:-plain} build, which asks for its symbols" ;;
    esac
  done
  case "$build_type" in
    Release | MinSizeRel)
      readelf -hW "$program" | grep -q 'Type: *DYN' || fail "the program is not position independent (hardening-no-pie)" ;;
  esac
fi

# --- the validators of the distributions, where the machine has them ---
if command -v desktop-file-validate >/dev/null; then
  [ ! -f "$desktop" ] || desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
else
  echo "note: desktop-file-validate is not installed (desktop-file-utils); not run"
fi
if command -v appstreamcli >/dev/null; then
  [ ! -f "$meta" ] || appstreamcli validate --no-net --explain "$meta" || fail "appstreamcli rejects the metadata"
else
  echo "note: appstreamcli is not installed (appstream); not run"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures problem(s) in the installed tree" >&2
  exit 1
fi
echo "installed tree of $build: ok"
