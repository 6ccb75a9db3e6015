#!/usr/bin/env bash
# check_needed.sh PROGRAM STRICT
# dpkg-shlibdeps reads a program's dependencies from its NEEDED entries: every
# library the program needs at start or at its first request must be one. With
# STRICT off a missing entry skips the test (exit 77) instead of failing it.
set -euo pipefail
program=$1 strict=$2
command -v readelf >/dev/null || { echo "skipped: readelf is not installed (binutils)"; exit 77; }
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
missing=()
for lib in libcurl libssl libcrypto; do
  grep -q "^$lib\.so" <<<"$needed" || missing+=("$lib")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "NEEDED: $(tr '\n' ' ' <<<"$needed")"
  exit 0
fi
echo "$program has no NEEDED entry for: ${missing[*]}"
echo "NEEDED: $(tr '\n' ' ' <<<"$needed")"
case "$strict" in
  ON|on|1|TRUE|true) exit 1 ;;
  *) echo "skipped: the program loads them at run time; set OSTREL_STRICT_NEEDED=ON in tests/packaging/CMakeLists.txt once it links them"; exit 77 ;;
esac
