#!/usr/bin/env bash
# Every tracked C and C++ file of the tree is in the form the tree's
# .clang-format gives it. Lists the files that are not, with the command
# that formats them.
set -uo pipefail
cd "$1" || exit 1
command -v clang-format > /dev/null || { echo "clang-format is not installed: check skipped"; exit 77; }
git rev-parse --git-dir > /dev/null 2>&1 || { echo "not a git checkout: check skipped"; exit 77; }
bad=()
while IFS= read -r f; do
  clang-format --dry-run -Werror "$f" > /dev/null 2>&1 || bad+=("$f")
done < <(git ls-files '*.c' '*.cpp' '*.h')
[ ${#bad[@]} -eq 0 ] && { echo "every C and C++ file is formatted"; exit 0; }
echo "not formatted (clang-format -i FILE): ${bad[*]}"
exit 1
