# The workloads of the side-by-side benchmark, in the order of its table. Both
# builds include this file: the board sub-build makes board images of them,
# the host build static Linux programs, each from the same source with the
# same definitions. Before including it, define
#   vs_qemu_workload(NAME SOURCE file [INCLUDES dir...] FULL defs... SMOKE defs...
#                    [MASK regex])
# FULL sizes take about 1e9 guest instructions; SMOKE sizes a few million
# (fourbench: one solve, 1.3e8), for the test that keeps the benchmark building
# and agreeing. MASK: output that
# may differ between the two runs (a host-clock reading), blanked before the
# outputs are compared.
set(vs_qemu_root ${CMAKE_CURRENT_LIST_DIR}/../..)
set(vs_qemu_workloads ${CMAKE_CURRENT_LIST_DIR}/workloads)

vs_qemu_workload(intloop SOURCE ${vs_qemu_workloads}/intloop.cpp
                 FULL BENCH_SIZE=45000000 SMOKE BENCH_SIZE=100000)
vs_qemu_workload(alu_chain SOURCE ${vs_qemu_workloads}/alu_chain.cpp
                 FULL BENCH_SIZE=45000000 SMOKE BENCH_SIZE=100000)
vs_qemu_workload(memwalk SOURCE ${vs_qemu_workloads}/memwalk.cpp
                 FULL BENCH_SIZE=40000000 SMOKE BENCH_SIZE=100000)
vs_qemu_workload(calls SOURCE ${vs_qemu_workloads}/calls.cpp
                 FULL BENCH_SIZE=2400 SMOKE BENCH_SIZE=5)
vs_qemu_workload(switch SOURCE ${vs_qemu_workloads}/switch.cpp
                 FULL BENCH_SIZE=15000 SMOKE BENCH_SIZE=40)
vs_qemu_workload(muldiv SOURCE ${vs_qemu_workloads}/muldiv.cpp
                 FULL BENCH_SIZE=40000000 SMOKE BENCH_SIZE=100000)
# The board programs' own sources: taskbench as shipped (the smoke size makes
# it report "incorrect" counts, on both engines alike); fourbench's modules
# under a driver that solves its positions ten times.
vs_qemu_workload(taskbench SOURCE ${vs_qemu_root}/board/taskbench/taskbench.cpp
                 FULL TASKBENCH_IDLE_COUNT=10000000 SMOKE TASKBENCH_IDLE_COUNT=10000)
vs_qemu_workload(fourbench SOURCE ${vs_qemu_workloads}/fourbench.cpp
                 INCLUDES ${vs_qemu_root}/board/fourbench
                 FULL FOURBENCH_REPEAT=10 SMOKE FOURBENCH_REPEAT=1
                 MASK "[0-9]+ msec = [0-9.]+ Kpos/sec")
