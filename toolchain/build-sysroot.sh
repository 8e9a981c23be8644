#!/usr/bin/env bash
# Builds the board's sysroot from Debian's source packages:
#   newlib 3.3.0 (newlib-source)  -> include/, lib/libc.a, lib/libm.a
#   libgcc pieces (gcc-12-source) -> lib/libgcc_board.a (soft-float + 64-bit helpers)
# Usage: build-sysroot.sh OUTDIR
# Everything is compiled MIPS-I, little-endian, soft-float, non-PIC.
set -euo pipefail

out=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
flags=$(cat "$here/board-flags.txt")
jobs=$(nproc)
newlib_tar=/usr/src/newlib/newlib-3.3.0.tar.xz
gcc_tar=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
cross=mipsel-linux-gnu
gcc_include=$($cross-gcc -print-file-name=include)

work="$out/work"
rm -rf "$work" "$out/include" "$out/lib"
mkdir -p "$work/bin" "$out/lib"

# newlib's configure wants tools named for its target triplet.
cat > "$work/bin/mipsel-elf-gcc" <<WRAP
#!/bin/sh
exec $cross-gcc $flags -nostdinc -isystem "$gcc_include" "\$@"
WRAP
chmod +x "$work/bin/mipsel-elf-gcc"
ln -s mipsel-elf-gcc "$work/bin/mipsel-elf-cc"
for t in ar as ld nm objcopy objdump ranlib readelf strip; do
  ln -s "$(command -v $cross-$t)" "$work/bin/mipsel-elf-$t"
done
export PATH="$work/bin:$PATH"

# The libraries' debug information names their sources relative to the
# work folder (removed at the end), not by this machine's absolute paths.
prefix_map="-ffile-prefix-map=$work=."

echo "sysroot: building newlib"
tar -xJf "$newlib_tar" -C "$work"
src=$(find "$work" -maxdepth 1 -type d -name 'newlib-*' | head -n 1)
mkdir -p "$work/newlib-build"
(
  cd "$work/newlib-build"
  "$src/configure" --target=mipsel-elf --prefix="$work/newlib-install" \
    --disable-multilib --disable-newlib-supplied-syscalls --disable-libgloss \
    --enable-newlib-io-float --disable-nls CFLAGS_FOR_TARGET="-O2 -g $prefix_map" > configure.log 2>&1
  make -j"$jobs" all-target-newlib > make.log 2>&1
  make install-target-newlib > install.log 2>&1
) || { echo "sysroot: newlib build failed, logs in $work/newlib-build" >&2; exit 1; }
cp -r "$work/newlib-install/mipsel-elf/include" "$out/include"
cp "$work/newlib-install/mipsel-elf/lib/libc.a" "$work/newlib-install/mipsel-elf/lib/libm.a" "$out/lib/"

echo "sysroot: building libgcc pieces"
tar -xJf "$gcc_tar" -C "$work" --wildcards '*/libgcc/*' '*/include/*' '*/gcc/config/mips/*'
libgcc=$(find "$work" -maxdepth 2 -type d -name libgcc | head -n 1)
objs="$work/libgcc-objs"
mkdir -p "$objs"
cc="$cross-gcc $flags -O2 -nostdinc -isystem $gcc_include -isystem $out/include"

softfp="adddf3 subdf3 muldf3 divdf3 negdf2 eqdf2 gedf2 ledf2 unorddf2
  fixdfsi fixunsdfsi floatsidf floatunsidf fixdfdi fixunsdfdi floatdidf floatundidf
  addsf3 subsf3 mulsf3 divsf3 negsf2 eqsf2 gesf2 lesf2 unordsf2
  fixsfsi fixunssfsi floatsisf floatunsisf fixsfdi fixunssfdi floatdisf floatundisf
  extendsfdf2 truncdfsf2"
int64="udivdi3 divdi3 moddi3 umoddi3 udivmoddi4 muldi3 lshrdi3 ashldi3 ashrdi3
  cmpdi2 ucmpdi2 negdi2 clzsi2 ctzsi2 ffssi2 popcountsi2 paritysi2 bswapsi2
  clzdi2 ctzdi2 ffsdi2 popcountdi2 paritydi2 bswapdi2 powidf2 powisf2 clz"

pids=()
for f in $softfp; do
  (cd "$libgcc" && $cc -I config/mips -I soft-fp -I . -I ../include -c "soft-fp/$f.c" -o "$objs/$f.o") &
  pids+=($!)
done
for f in $int64; do
  (cd "$libgcc" && $cc -I "$here/libgcc-config" -I . -I ../include -I ../gcc \
     -DIN_LIBGCC2 -DMIN_UNITS_PER_WORD=4 -DUNITS_PER_WORD=4 -DL_$f -c libgcc2.c -o "$objs/_$f.o") &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
rm -f "$out/lib/libgcc_board.a"
$cross-ar rcs "$out/lib/libgcc_board.a" "$objs"/*.o

rm -rf "$work"
echo "sysroot: done in $out"
