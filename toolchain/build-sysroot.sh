#!/usr/bin/env bash
# Builds the board's sysroot from Debian's source packages:
#   newlib 3.3.0 (newlib-source)  -> include/, lib/libc.a, lib/libm.a
#   libgcc pieces (gcc-12-source) -> lib/libgcc_board.a (soft-float + 64-bit helpers)
#   unwinder (gcc-12-source)      -> lib/libgcc_eh.a
#   libstdc++ (gcc-12-source)     -> include/c++/, lib/libstdc++.a, lib/libsupc++.a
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

# The configure scripts want tools named for their target triplet. They read
# the thread model from `-v`: the board runs a single thread. newlib's headers
# come after the compiler's own; newlib's build brings its own, the C++
# library's build finds the installed ones.
for tool in gcc g++; do
  cat > "$work/bin/mipsel-elf-$tool" <<WRAP
#!/bin/sh
if [ "\$*" = "-v" ]; then
  $cross-$tool -v 2>&1 | sed 's/^Thread model: .*/Thread model: single/' >&2
  exit 0
fi
exec $cross-$tool $flags -nostdinc -isystem "$gcc_include" -isystem "$out/include" "\$@"
WRAP
  chmod +x "$work/bin/mipsel-elf-$tool"
done
ln -s mipsel-elf-gcc "$work/bin/mipsel-elf-cc"
ln -s mipsel-elf-g++ "$work/bin/mipsel-elf-c++"
for t in ar as ld nm objcopy objdump ranlib readelf strip; do
  ln -s "$(command -v $cross-$t)" "$work/bin/mipsel-elf-$t"
done
export PATH="$work/bin:$PATH"

# The libraries' debug information names their sources relative to the
# work folder (removed at the end), not by this machine's absolute paths.
# Headers read from the sysroot itself and from this folder are named
# sysroot/... and toolchain/... (the later map wins for the work folder).
prefix_map="-ffile-prefix-map=$out=sysroot -ffile-prefix-map=$here=toolchain -ffile-prefix-map=$work=."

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
tar -xJf "$gcc_tar" -C "$work" --wildcards '*/libgcc/*' '*/include/*' '*/gcc/config/mips/*' \
  '*/libstdc++-v3/*' '*/libiberty/*' '*/config/*' '*/gcc/BASE-VER' '*/gcc/DATESTAMP' '*/gcc/DEV-PHASE' \
  '*/config.sub' '*/config.guess' '*/install-sh' '*/ltmain.sh' '*/*.m4' '*/missing' '*/mkinstalldirs' \
  '*/move-if-change' '*/config-ml.in' '*/libtool-ldflags' '*/depcomp' '*/compile' '*/test-driver'
gcc_src=$(find "$work" -maxdepth 1 -type d -name 'gcc-*' | head -n 1)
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

echo "sysroot: building the unwinder"
# Compiled as libgcc compiles it (-fbuilding-libgcc predefines the target's
# frame layout), with board stand-ins for the configured headers; the
# board's frame lookup (unwind-board.c) wraps unwind-dw2-fde.c.
eh="$work/eh"
mkdir -p "$eh"
cp "$libgcc/unwind-generic.h" "$eh/unwind.h"
eh_cc="$cc -g $prefix_map -fbuilding-libgcc -fexceptions -fnon-call-exceptions -DIN_LIBGCC2
  -I $here/unwind-config -I $here/libgcc-config -I $eh -I $libgcc -I $gcc_src/include"
(
  cd "$work"
  $eh_cc -c "$libgcc/unwind-dw2.c" -o "$eh/unwind-dw2.o"
  $eh_cc -fno-exceptions -c "$here/unwind-board.c" -o "$eh/unwind-board.o"
)
rm -f "$out/lib/libgcc_eh.a"
$cross-ar rcs "$out/lib/libgcc_eh.a" "$eh"/unwind-dw2.o "$eh"/unwind-board.o

echo "sysroot: building libstdc++"
# Configured alone against the cross compiler, with newlib as its C library:
# static only, no threads, no file-system or stack-trace parts (the board has
# neither files nor a symbol reader). The two link tests that configure
# would run (a bare-metal target cannot link without a start-up) are
# answered from newlib.
mkdir -p "$work/cxx-build"
(
  cd "$work/cxx-build"
  "$gcc_src/libstdc++-v3/configure" --host=mipsel-elf --build="$("$gcc_src/config.guess")" \
    --prefix="$work/cxx-install" --with-gxx-include-dir="$work/cxx-install/include/c++" \
    --with-newlib --disable-multilib --disable-shared --enable-static --disable-nls \
    --disable-libstdcxx-pch --disable-libstdcxx-threads --disable-libstdcxx-filesystem-ts \
    --disable-libstdcxx-backtrace \
    CFLAGS="-O2 -g $prefix_map" CXXFLAGS="-O2 -g $prefix_map" \
    ac_cv_func_fcntl=no ac_cv_func_getexecname=no > configure.log 2>&1
  make -j"$jobs" > make.log 2>&1
  make install > install.log 2>&1
) || { echo "sysroot: libstdc++ build failed, logs in $work/cxx-build" >&2; exit 1; }
cp -r "$work/cxx-install/include/c++" "$out/include/c++"
cp "$work/cxx-install/lib/libstdc++.a" "$work/cxx-install/lib/libsupc++.a" "$out/lib/"
# Threads are not provided: these headers say so instead of failing deep
# inside the library or at link time.
for header in thread mutex; do
  cat > "$out/include/c++/$header" <<HEADER
// <$header> on the board: not provided.
#error "<$header> is not available on the board: board programs run a single thread, so the C++ library has no std::thread, std::mutex or std::condition_variable"
HEADER
done

rm -rf "$work"
echo "sysroot: done in $out"
