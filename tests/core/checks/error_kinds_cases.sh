#!/usr/bin/env bash
# error_kinds_cases.sh CHECKER
# The checker of failures that lose their kind, on small trees of one source
# file each: what it must refuse and what it must let pass.
set -euo pipefail
checker=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# LINE <TAB> refused|passes
while IFS=$'\t' read -r line verdict; do
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/src/m"
  printf '%s\n' "$line" >"$tree/src/m/x.cpp"
  if "$checker" "$tree" >"$work/out" 2>&1; then got=passes; else got=refused; fi
  if [ "$got" != "$verdict" ]; then
    echo "FAIL: '$line' $got, expected $verdict:" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  elif [ "$got" = refused ] && ! grep -qF "src/m/x.cpp:1:" "$work/out"; then
    echo "FAIL: refusing does not name the file and line: $(cat "$work/out")" >&2
    failures=$((failures + 1))
  fi
done <<'EOF_CASES'
if (!r) return fail("Modrinth недоступен: " + r.error());	refused
if (!r) return fail(r.error());	refused
for (auto o : owners) on_job(o, fail(run->error()));	refused
return fail("нет списка (" + fetched.error() + ")");	refused
return fail(arg_error(key, cmd, checked.error()));	refused
return fail("a: " + scrub_text(j.error(), sent));	refused
return fail("скин не скачался: " + status_failure(url, 404).message);	refused
if (!r) return r.prefixed("Modrinth недоступен: ");	passes
if (!r) return std::move(r).take_error();	passes
return fetched.reworded("нет списка (" + fetched.error() + ")");	passes
return fail(ErrorKind::Io, opened.error());	passes
return fail(cause.kind, "Не удалось скачать " + url + ": " + cause.message);	passes
return prefixed("скин не скачался: ", status_failure(url, 404));	passes
if (in.error()) return fail(io_error_text(path, in.error()));	passes
if (n < 0) return fail(platform::os_error_text(in.error()));	passes
return fail("не обычный файл: " + name);	passes
return fail("сказано \"r.error()\" в тексте");	passes
EOF_CASES

[ "$failures" -eq 0 ] || exit 1
echo "the error-kind checker refuses and passes as expected"
