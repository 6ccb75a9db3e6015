#!/usr/bin/env bash
# release_build.sh SOURCE_DIR UI_DIST VERSION [JOBS]
# Builds the program as a distribution does, from the source tarball that
# scripts/dist makes (with the prebuilt interface bundle UI_DIST inside):
# unpacked, configured with -DBUILD_TESTING=OFF and nothing else about the
# interface, with GoogleTest hidden from CMake, npm and node replaced by
# commands that only record that they ran, and no network (a namespace of its
# own, where the machine allows one). The build must succeed, run neither,
# write nothing into the unpacked tree, leave out the test server, and install
# a tree that check_install.sh accepts (hardened and stripped).
# Before that, configuring a copy of the checkout without ui/node_modules must
# refuse a folder that is not a bundle, and, given no bundle at all, stop with
# the sentence that names the two ways out.
set -euo pipefail
src=$1 dist=$2 version=$3 jobs=${4:-4}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name="ostrel-vizovide-$version"

# npm and node that fail and leave a mark.
mkdir -p "$work/fake-bin"
for t in npm npx node; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/ran"\nexit 1\n' "$t" "$work" >"$work/fake-bin/$t"
  chmod +x "$work/fake-bin/$t"
done
configure() { PATH="$work/fake-bin:$PATH" cmake -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "$@"; }
# (CMake wraps the lines of its messages.)
says() { tr -s ' \n' '  ' <"$1" | grep -qF -- "$2"; }

# --- configuring a checkout that has no interface packages ---
copy="$work/copy"
mkdir -p "$copy"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -C "$copy" -xf -
if [ -e "$copy/ui/node_modules" ]; then
  echo "FAIL: the copy has ui/node_modules" >&2
  exit 1
fi
mkdir -p "$work/bad/empty" "$work/bad/unlicensed"
cp "$dist/index.html" "$work/bad/unlicensed/"
while read -r bundle expected; do
  args=()
  [ "$bundle" = none ] || args=(-DOSTREL_UI_DIST="$work/bad/$bundle")
  if configure -S "$copy" -B "$work/bad/build-$bundle" "${args[@]}" >"$work/bad/$bundle.log" 2>&1; then
    echo "FAIL: the configure with the bundle '$bundle' was accepted" >&2
    exit 1
  fi
  if ! says "$work/bad/$bundle.log" "$expected"; then
    cat "$work/bad/$bundle.log" >&2
    echo "FAIL: refusing the bundle '$bundle' does not say '$expected'" >&2
    exit 1
  fi
done <<'EOF'
empty has no index.html
unlicensed has no licenses/ folder
none run ./scripts/setup first, or configure with -DOSTREL_UI_DIST=<folder> naming a prebuilt interface bundle.
EOF
if grep -q 'vite' "$work/ran" 2>/dev/null; then
  echo "FAIL: a configure ran the interface build: $(cat "$work/ran")" >&2
  exit 1
fi
rm -rf "$copy" "$work/bad" "$work/ran"

# --- the tarball ---
OSTREL_UI_DIST="$dist" "$src/scripts/dist" "$work/out" >"$work/dist.log" 2>&1 || { cat "$work/dist.log" >&2; exit 1; }
tarball="$work/out/$name.tar.gz"
[ -f "$tarball" ] || { echo "FAIL: scripts/dist made no $name.tar.gz: $(ls "$work/out")" >&2; exit 1; }
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
listing=$(tar -tzf "$tarball")
for f in CMakeLists.txt ui-dist/index.html ui-dist/licenses/preact-LICENSE.txt ui/package-lock.json \
         tests/fixtures/real/SOURCES.md packaging/screenshots/play.png LICENSE; do
  grep -qx "$name/$f" <<<"$listing" || fail "the tarball has no $name/$f"
done
outside=$(grep -v "^$name/" <<<"$listing" || true)
[ -z "$outside" ] || fail "the tarball has entries outside $name/: $(head -n 3 <<<"$outside")"
junk=$(grep -E "^$name/(build[^/]*|ui/node_modules|ui/dist|\.git)/" <<<"$listing" | head -n 3 || true)
[ -z "$junk" ] || fail "the tarball carries what a build or git leaves: $junk"
[ "$failures" -eq 0 ] || exit 1

# --- its build, offline ---
tar -C "$work" -xzf "$tarball"
tree="$work/$name"
# The build folder sits inside the tree, as a packager's does; with the compiler
# cache's base folder at the temporary folder every run compiles the same
# relative paths, so the cache serves the runs after the first.
build="$tree/build"
snapshot() { (cd "$tree" && find . -path ./build -prune -o -type d -printf '%p/\n' -o -printf '%p %s %T@\n' | sort); }
snapshot >"$work/before"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$work"
fi
offline=()
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  offline=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  offline=(unshare -rn)
else
  echo "note: no network namespace here (unshare); the build runs with the network, npm and node still replaced"
fi
if ! "${offline[@]}" env PATH="$work/fake-bin:$PATH" cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "${launcher[@]}" >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "FAIL: the release configure of the unpacked tarball failed" >&2
  exit 1
fi
if ! "${offline[@]}" env PATH="$work/fake-bin:$PATH" cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log" >&2
  echo "FAIL: the release build of the unpacked tarball failed" >&2
  exit 1
fi

if [ -f "$work/ran" ]; then
  fail "the release build ran npm or node: $(cat "$work/ran")"
fi
says "$work/configure.log" "Interface bundle: $tree/ui-dist (prebuilt)" || fail "the release build did not take the tarball's ui-dist/"
snapshot >"$work/after"
if ! diff -u "$work/before" "$work/after" >"$work/tree.diff"; then
  fail "the release build changed the unpacked tree:"
  cat "$work/tree.diff" >&2
fi
[ -x "$build/ostrel" ] || fail "no program in the release build"
[ -f "$build/ostrel-window.so" ] || fail "no window module in the release build"
[ ! -e "$build/ostrel-serve-ui.so" ] || fail "the release build has the test server"
[ ! -e "$build/tests" ] || fail "the release build has tests"
if [ -x "$build/ostrel" ]; then
  if "$build/ostrel" serve-ui --help >/dev/null 2>&1; then
    fail "the release program knows serve-ui"
  fi
  answer=$(HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$build/ostrel" invoke vizovide_info 2>&1) ||
    fail "the release program does not answer: $answer"
fi
[ "$failures" -eq 0 ] || exit 1

"$here/check_install.sh" "$build" "$tree" "$version"
