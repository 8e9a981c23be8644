#!/usr/bin/env bash
# Checks that every object, archive member and image under the given folders
# is 32-bit little-endian MIPS-I, o32, soft-float and not position-independent.
# Usage: check_board_abi.sh DIR...
set -uo pipefail
readelf=mipsel-linux-gnu-readelf
checked=0
bad=0

check_one() {   # $1 = a file, $2 = a name to report
  local headers flags fp
  headers=$($readelf -h -A "$1" 2>/dev/null) || { echo "unreadable: $2"; return 1; }
  # Archives print one block per member; check each Flags and FP ABI line.
  flags=$(grep -E '^ *Flags:' <<<"$headers")
  fp=$(grep -E 'FP ABI:' <<<"$headers")
  [ -n "$flags" ] || { echo "no ELF header: $2"; return 1; }
  if grep -vqE 'o32, mips1$' <<<"$flags" || grep -qE 'pic' <<<"$flags"; then
    echo "wrong ABI in $2:"; grep -vE 'o32, mips1$' <<<"$flags" | sort -u | head -3; return 1
  fi
  if [ "$(grep -c 'Flags:' <<<"$flags")" -ne "$(grep -c 'Soft float' <<<"$fp")" ]; then
    echo "not soft-float throughout: $2"; return 1
  fi
}

for dir in "$@"; do
  [ -d "$dir" ] || continue
  while IFS= read -r -d '' f; do
    checked=$((checked + 1))
    check_one "$f" "${f#"$dir"/}" || bad=$((bad + 1))
  done < <(find "$dir" -type f \( -name '*.a' -o -name '*.o' -o -name '*.obj' -o -name '*.elf' \) \
             ! -path '*/CMakeFiles/CMake*' -print0)
done

echo "$checked files checked, $bad with the wrong ABI"
[ "$checked" -gt 0 ] && [ "$bad" -eq 0 ]
