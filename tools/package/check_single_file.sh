#!/usr/bin/env bash
# Checks that a built single file keeps its promises to the machines it is handed to:
#   - it needs no glibc symbol newer than 2.31, and no C++ runtime (GLIBCXX_, CXXABI_) at all
#   - the only libraries it names are glibc's own (X11, fontconfig and libsystemd are loaded when
#     present, never required)
#   - no RPATH or RUNPATH (nothing is loaded from its own folder or the current one)
#   - it fits the download budget of 8 MiB
#   check_single_file.sh FILE
set -euo pipefail
file=$1
glibc_floor=2.31
budget=$((8 * 1024 * 1024))
status=0
fail() { echo "check_single_file: $*" >&2; status=1; }

symbols=$(objdump -T "$file")
newest=$(grep -oE 'GLIBC_[0-9]+(\.[0-9]+)+' <<<"$symbols" | sed 's/GLIBC_//' | sort -uV | tail -n 1)
if [ "$(printf '%s\n%s\n' "$newest" "$glibc_floor" | sort -V | tail -n 1)" != "$glibc_floor" ]; then
  fail "needs glibc $newest (newer than $glibc_floor):"
  grep -E "GLIBC_$newest" <<<"$symbols" | head -5 >&2
fi
if grep -qE 'GLIBCXX_|CXXABI_' <<<"$symbols"; then
  fail "needs the machine's C++ runtime:"
  grep -E 'GLIBCXX_|CXXABI_' <<<"$symbols" | head -5 >&2
fi

dynamic=$(readelf -d "$file")
allowed='^(libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|ld-linux-x86-64\.so\.2)$'
while read -r needed; do
  [[ $needed =~ $allowed ]] || fail "names a library that is not glibc's: $needed"
done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
if grep -qE '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then fail "has an RPATH or RUNPATH"; fi

size=$(stat -c %s "$file")
[ "$size" -le "$budget" ] || fail "is $size bytes, over the budget of $budget"

[ $status -eq 0 ] && echo "check_single_file: glibc $newest at most, no C++ runtime, glibc libraries only, $size bytes"
exit $status
