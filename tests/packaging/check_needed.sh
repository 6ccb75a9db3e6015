#!/usr/bin/env bash
# check_needed.sh PROGRAM
# dpkg-shlibdeps reads a program's dependencies from its NEEDED entries: every
# library the program needs at start or at its first request must be one.
set -euo pipefail
program=$1
command -v readelf >/dev/null || { echo "skipped: readelf is not installed (binutils)"; exit 77; }
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
missing=()
# libssl comes with libcurl, which the program asks for TLS; it calls none of it itself.
for lib in libcurl libcrypto; do
  grep -q "^$lib\.so" <<<"$needed" || missing+=("$lib")
done
echo "NEEDED: $(tr '\n' ' ' <<<"$needed")"
if [ ${#missing[@]} -ne 0 ]; then
  echo "$program has no NEEDED entry for: ${missing[*]}"
  exit 1
fi
