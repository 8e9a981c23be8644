// taskbench: a deterministic simulation of a small priority-scheduled task
// kernel. Six tasks pass packets through per-task queues; the scheduler walks
// the task list from the highest priority down and runs every ready task.
//
// The module is plain C++ on top of the C library (stdio, stdlib), so it
// builds for the board and for the host alike.
#ifndef TASKBENCH_H
#define TASKBENCH_H

#include <stdint.h>

struct packet;
struct task;

// A task register holds either an integer or the head of a packet list.
// A pointer-sized integer keeps the task switch at one load and one store per
// register; as_list/from_list are the only conversions, and the round trip
// pointer -> intptr_t -> pointer is exact.
typedef intptr_t reg;

packet* as_list(reg value);
reg from_list(packet* head);

enum : int {
  kind_dev = 1000,
  kind_work = 1001,
};

enum : int {
  state_pkt = 1,   // a packet is queued
  state_wait = 2,  // waiting for a packet
  state_hold = 4,  // held
  state_stop = 8,  // this value or more stops the scheduler
};

struct packet {
  packet* p_link;
  int p_id;
  int p_kind;
  int p_a1;
  char p_a2[4];
};

typedef task* (*taskfn)(packet*);

struct task {
  task* t_link;
  int t_id;
  int t_pri;
  packet* t_wkq;
  int t_state;
  taskfn t_fn;
  reg t_v1;
  reg t_v2;
};

constexpr int max_task_id = 10;

extern task* tasktab[max_task_id + 1];
extern task* tasklist;
extern task* tcb;
extern int taskid;
extern reg v1;
extern reg v2;
extern int qpktcount;
extern int holdcount;
extern int tracing;
extern int layout;
extern char alphabet[28];

// Kernel operations: each returns the task that is to run next.
task* Wait();
task* holdself();
task* release(int id);
task* qpkt(packet* p);

// Helpers.
void append(packet* p, packet** head);
task* findtcb(int id);
packet* pkt(packet* link, int id, int kind);
task* createtask(int id, int pri, packet* wkq, int state, taskfn fn, reg r1, reg r2);
void trace(char a);
void schedule();

// Task bodies.
task* idlefn(packet* p);
task* workfn(packet* p);
task* handlerfn(packet* p);
task* devfn(packet* p);

// Creates the six tasks and their initial packets; the idle task runs
// idle_steps steps. Returns false if an allocation failed.
bool createtasks(reg idle_steps);

#endif
