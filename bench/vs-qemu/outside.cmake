# Workloads shaped like code written elsewhere (the suite "outside" of run.py):
# the kinds of program a new user brings, each written here from scratch and
# checking its own result (SELF_CHECK: a failed check is status 1, which
# run.py reports). Same form as workloads.cmake; FULL sizes take about 5e8
# guest instructions, SMOKE sizes a few million. The generated ones come from
# outside/generate/ at build time.
set(vs_qemu_outside ${CMAKE_CURRENT_LIST_DIR}/outside)
set(vs_qemu_generate ${vs_qemu_outside}/generate)

vs_qemu_workload(sha256 SOURCE ${vs_qemu_outside}/sha256.cpp INCLUDES ${vs_qemu_outside} SELF_CHECK
                 FULL BENCH_SIZE=7100 SMOKE BENCH_SIZE=4)
vs_qemu_workload(aes SOURCE ${vs_qemu_outside}/aes.cpp INCLUDES ${vs_qemu_outside} SELF_CHECK
                 FULL BENCH_SIZE=2800 SMOKE BENCH_SIZE=4)
vs_qemu_workload(crc32 SOURCE ${vs_qemu_outside}/crc32.cpp INCLUDES ${vs_qemu_outside} SELF_CHECK
                 FULL BENCH_SIZE=12000 SMOKE BENCH_SIZE=4)
vs_qemu_workload(huffman SOURCE ${vs_qemu_outside}/huffman.cpp INCLUDES ${vs_qemu_outside} SELF_CHECK
                 FULL BENCH_SIZE=320 SMOKE BENCH_SIZE=2)
vs_qemu_workload(matmul SOURCE ${vs_qemu_outside}/matmul.cpp INCLUDES ${vs_qemu_outside} SELF_CHECK
                 FULL BENCH_SIZE=1300 SMOKE BENCH_SIZE=2)
vs_qemu_workload(idct SOURCE ${vs_qemu_outside}/idct.cpp INCLUDES ${vs_qemu_outside} SELF_CHECK
                 FULL BENCH_SIZE=340 SMOKE BENCH_SIZE=2)
vs_qemu_workload(reedsolomon SOURCE ${vs_qemu_outside}/reedsolomon.cpp INCLUDES ${vs_qemu_outside} SELF_CHECK
                 FULL BENCH_SIZE=8500 SMOKE BENCH_SIZE=16)
vs_qemu_workload(listsort SOURCE ${vs_qemu_outside}/listsort.cpp INCLUDES ${vs_qemu_outside} SELF_CHECK
                 FULL BENCH_SIZE=510 SMOKE BENCH_SIZE=2)
vs_qemu_workload(treesort SOURCE ${vs_qemu_outside}/treesort.cpp INCLUDES ${vs_qemu_outside} SELF_CHECK
                 FULL BENCH_SIZE=970 SMOKE BENCH_SIZE=2)
vs_qemu_workload(regex SOURCE ${vs_qemu_outside}/regex.cpp INCLUDES ${vs_qemu_outside} SELF_CHECK
                 FULL BENCH_SIZE=140 SMOKE BENCH_SIZE=2)
vs_qemu_workload(montgomery SOURCE ${vs_qemu_outside}/montgomery.cpp INCLUDES ${vs_qemu_outside} SELF_CHECK
                 FULL BENCH_SIZE=580 SMOKE BENCH_SIZE=2)
# Generated: a state machine of 600 states, a switch of 2048 Petri-net
# transitions, and 3400 functions of about 1.2 KiB each (about 4 MiB of code,
# compiled at -O1 in eight parts to keep the build short), each called twice a
# pass.
vs_qemu_workload(statemachine GENERATOR ${vs_qemu_generate}/statemachine.py INCLUDES ${vs_qemu_outside} SELF_CHECK
                 FULL_GENERATE 600 SMOKE_GENERATE 600 FULL BENCH_SIZE=10000 SMOKE BENCH_SIZE=10)
vs_qemu_workload(petrinet GENERATOR ${vs_qemu_generate}/petrinet.py INCLUDES ${vs_qemu_outside} SELF_CHECK
                 FULL_GENERATE 2048 SMOKE_GENERATE 2048 FULL BENCH_SIZE=21000 SMOKE BENCH_SIZE=10)
vs_qemu_workload(bigcode GENERATOR ${vs_qemu_generate}/bigcode.py INCLUDES ${vs_qemu_outside} SELF_CHECK FLAGS -O1
                 FULL_GENERATE 3400 8 FULL_PARTS 8 SMOKE_GENERATE 64 1 SMOKE_PARTS 1
                 FULL BENCH_SIZE=6 SMOKE BENCH_SIZE=2)
