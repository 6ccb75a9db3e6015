#!/usr/bin/env bash
# release_build.sh SOURCE_DIR UI_DIST VERSION [JOBS]
# Builds the program as a distribution does: a copy of the source tree with no
# ui/node_modules, configured with -DBUILD_TESTING=OFF and the prebuilt interface
# bundle UI_DIST, with GoogleTest hidden from CMake and npm and node replaced by
# commands that only record that they ran. The build must succeed, run neither,
# write nothing into the source tree, leave out the test server, and install a
# tree that check_install.sh accepts.
set -euo pipefail
src=$1 dist=$2 version=$3 jobs=${4:-4}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
# The build folder sits inside the copy, as in a checkout; with the compiler
# cache's base folder at the temporary folder every run compiles the same
# relative paths, so the cache serves the runs after the first.
build="$tree/build"
mkdir -p "$tree"

# The files of the checkout, committed or not, without what git ignores (the
# builds, ui/node_modules, ui/dist).
if git -C "$src" rev-parse --show-toplevel >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -C "$tree" -xf -
else
  (cd "$src" && tar --exclude='./build*' --exclude=./ui/node_modules --exclude=./ui/dist -cf - .) | tar -C "$tree" -xf -
fi
if [ -e "$tree/ui/node_modules" ]; then
  echo "FAIL: the copy has ui/node_modules" >&2
  exit 1
fi
# Every file with its size and time, and every folder (whose own time only
# follows its entries, which are listed).
snapshot() { (cd "$tree" && find . -path ./build -prune -o -type d -printf '%p/\n' -o -printf '%p %s %T@\n' | sort); }
mkdir -p "$build"
snapshot >"$work/before"

# npm and node that fail and leave a mark.
mkdir -p "$work/fake-bin"
for t in npm npx node; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/ran"\nexit 1\n' "$t" "$work" >"$work/fake-bin/$t"
  chmod +x "$work/fake-bin/$t"
done

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$work"
fi
export PATH="$work/fake-bin:$PATH"
configure() { cmake -S "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "$@"; }

# A folder that is not a whole bundle is refused at configure, naming what it lacks.
mkdir -p "$work/bad/empty" "$work/bad/unlicensed"
cp "$dist/index.html" "$work/bad/unlicensed/"
while read -r bundle expected; do
  if configure -B "$work/bad/build-$bundle" -DOSTREL_UI_DIST="$work/bad/$bundle" >"$work/bad/$bundle.log" 2>&1; then
    echo "FAIL: the bundle '$bundle' was accepted" >&2
    exit 1
  fi
  # (CMake wraps the lines of its messages.)
  if ! tr -s ' \n' '  ' <"$work/bad/$bundle.log" | grep -q "$expected"; then
    cat "$work/bad/$bundle.log" >&2
    echo "FAIL: refusing the bundle '$bundle' does not say '$expected'" >&2
    exit 1
  fi
done <<'EOF'
empty has no index.html
unlicensed has no licenses/ folder
EOF

if ! configure -B "$build" -DOSTREL_UI_DIST="$dist" "${launcher[@]}" >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "FAIL: the release configure failed" >&2
  exit 1
fi
if ! cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log" >&2
  echo "FAIL: the release build failed" >&2
  exit 1
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
if [ -f "$work/ran" ]; then
  fail "the release build ran npm or node: $(cat "$work/ran")"
fi
snapshot >"$work/after"
if ! diff -u "$work/before" "$work/after" >"$work/tree.diff"; then
  fail "the release build changed the source tree:"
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
