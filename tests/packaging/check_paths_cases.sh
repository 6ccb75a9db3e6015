#!/usr/bin/env bash
# check_paths_cases.sh CHECKER
# The checker of paths outside the checkout, on small trees of one file each:
# what it must refuse and what it must let pass. (check-paths: examples)
set -euo pipefail
checker=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# FILE <TAB> LINE <TAB> refused|passes. @BESIDE@ stands for the data folder
# checkouts once had beside them, so that this file itself names no such path.
while IFS=$'\t' read -r file line verdict; do
  line=${line//@BESIDE@/shared}
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" >"$tree/$file"
  if "$checker" "$tree" >"$work/out" 2>&1; then got=passes; else got=refused; fi
  if [ "$got" != "$verdict" ]; then
    echo "FAIL: $file: '$line' $got, expected $verdict:" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  elif [ "$got" = refused ] && ! grep -qF "$file:1:" "$work/out"; then
    echo "FAIL: refusing $file does not name the file and line: $(cat "$work/out")" >&2
    failures=$((failures + 1))
  fi
done <<'EOF_CASES'
CMakeLists.txt	set(D "${CMAKE_SOURCE_DIR}/../@BESIDE@/fixtures/real")	refused
CMakeLists.txt	set(D "${CMAKE_SOURCE_DIR}/../data")	refused
CMakeLists.txt	set(D "${CMAKE_SOURCE_DIR}/tests/fixtures/real")	passes
tests/a/CMakeLists.txt	add_test(NAME x COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/../support/x.sh")	passes
tests/a/CMakeLists.txt	add_test(NAME x COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/../../../x.sh")	refused
cmake/x.cmake	include("${CMAKE_CURRENT_LIST_DIR}/../../y.cmake")	refused
ui/test/harness/x.js	export const f = new URL('../../../../@BESIDE@/fixtures/real/' + rel, import.meta.url);	refused
ui/test/harness/x.js	export const f = new URL('../../../data/x.json', import.meta.url);	passes
ui/test/harness/x.js	export const f = new URL('../../../../data/x.json', import.meta.url);	refused
ui/test/harness/x.js	const real = path.resolve(repoDir, '..', 'shared', 'fixtures', 'real');	refused
ui/test/x.test.js	const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');	passes
ui/test/x.test.js	const up = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');	refused
scripts/x	cd "$(dirname "$0")/.."	passes
scripts/x	cd "$(dirname "$0")/../.."	refused
.ci/run	exec ../@BESIDE@/run	refused
tests/game/x_test.cpp	EXPECT_EQ(r.error(), "Недопустимый путь: ../../../../../etc");	passes
src/x.cpp	const char* d = "../@BESIDE@/x";	passes
EOF_CASES

[ "$failures" -eq 0 ] || exit 1
echo "the path checker refuses and passes as expected"
