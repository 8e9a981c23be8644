#!/usr/bin/env bash
# scripts/install-deps.sh with stand-ins for dpkg-query, apt-get and sudo
# that report every package missing and print package-manager noise: one
# line per step when the steps succeed, the full log when one fails, and
# the log under build/ of the tree the script lies in.
# Usage: install_deps_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/tree/scripts" "$tmp/bin"
cp "$source_dir/scripts/install-deps.sh" "$tmp/tree/scripts/"
cat > "$tmp/bin/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat > "$tmp/bin/apt-get" <<'STUB'
#!/bin/sh
for i in $(seq 500); do echo "Unpacking package $i ..."; done
[ "$1" = install ] && [ -n "${FAIL_INSTALL:-}" ] && { echo "E: the install went wrong"; exit 100; }
exit 0
STUB
cat > "$tmp/bin/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
chmod +x "$tmp/bin/"*
failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

out=$(PATH="$tmp/bin:$PATH" bash "$tmp/tree/scripts/install-deps.sh" 2>&1)
status=$?
[ $status -eq 0 ] || fail "succeeding steps: status $status"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 2 ] || fail "succeeding steps: not one line per step: $out"
printf '%s\n' "$out" | grep -q "^install-deps: installing .*cmake.* \.\.\. done$" || fail "no install line: $out"
grep -q "Unpacking package 500" "$tmp/tree/build/install-deps.log" || fail "the log under build/ lacks the output"

out=$(PATH="$tmp/bin:$PATH" FAIL_INSTALL=1 bash "$tmp/tree/scripts/install-deps.sh" 2>&1)
status=$?
[ $status -eq 100 ] || fail "failing step: status $status, not the package manager's"
printf '%s\n' "$out" | grep -q "failed (status 100)" || fail "failing step not named: $out"
printf '%s\n' "$out" | grep -q "E: the install went wrong" || fail "the log is not shown on failure"

[ $failures -eq 0 ] && echo ok
exit $((failures > 0))
