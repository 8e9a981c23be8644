/*
 * Simulates six tasks that pass packets to each other and checks two totals at the end.
 * createtasks builds the tasks and their first packets; schedule then calls one task body at a
 * time, and the task pointer that body returns decides who is looked at next. A body sees its own
 * registers as the globals v1 and v2, which schedule loads before the call and stores after it.
 * The current task and the counters are globals too, so tcb must point at the head of the list
 * before schedule starts.
 */
#include "taskbench.h"

#include <stdio.h>
#include <stdlib.h>

#ifndef TASKBENCH_IDLE_COUNT
#define TASKBENCH_IDLE_COUNT 10000000
#endif

// Number of steps the idle task runs; the expected counts below belong to it.
constexpr reg idle_count = TASKBENCH_IDLE_COUNT;
constexpr int expected_qpktcount = 23263894;
constexpr int expected_holdcount = 9305557;

task* tasktab[max_task_id + 1];
task* tasklist;
task* tcb;
int taskid;
reg v1;
reg v2;
int qpktcount;
int holdcount;
int tracing;
int layout;
char alphabet[28] = "0ABCDEFGHIJKLMNOPQRSTUVWXYZ";

packet* as_list(reg value) { return value == 0 ? nullptr : reinterpret_cast<packet*>(value); }

reg from_list(packet* head) { return head == nullptr ? 0 : reinterpret_cast<reg>(head); }

// ---- kernel operations ----------------------------------------------------

task* Wait() {
  // Returning tcb makes the scheduler look at this task again: with a packet queued the state is
  // now 3 and the packet is taken, with none it is 2 and the walk moves on.
  tcb->t_state |= state_wait;
  return tcb;
}

task* holdself() {
  ++holdcount;
  tcb->t_state |= state_hold;
  return tcb->t_link;
}

task* release(int id) {
  task* t = findtcb(id);
  if (t == nullptr) return nullptr;
  t->t_state &= 0xFFFB;
  return t->t_pri > tcb->t_pri ? t : tcb;
}

task* qpkt(packet* p) {
  task* t = findtcb(p->p_id);
  if (t == nullptr) return nullptr;
  ++qpktcount;
  p->p_link = nullptr;
  // The sender's id replaces the destination, so the receiver returns the packet by calling qpkt
  // on it with the id unchanged.
  p->p_id = taskid;
  if (t->t_wkq == nullptr) {
    t->t_wkq = p;
    t->t_state |= state_pkt;
    if (t->t_pri > tcb->t_pri) return t;
  } else {
    append(p, &t->t_wkq);
  }
  return tcb;
}

// ---- helpers --------------------------------------------------------------

void append(packet* p, packet** head) {
  p->p_link = nullptr;
  while (*head != nullptr) head = &(*head)->p_link;
  *head = p;
}

task* findtcb(int id) {
  task* t = (id >= 1 && id <= max_task_id) ? tasktab[id] : nullptr;
  if (t == nullptr) printf("\nBad task id %d\n", id);
  return t;
}

packet* pkt(packet* link, int id, int kind) {
  auto* p = static_cast<packet*>(malloc(sizeof(packet)));
  if (p == nullptr) return nullptr;
  p->p_link = link;
  p->p_id = id;
  p->p_kind = kind;
  p->p_a1 = 0;
  for (char& c : p->p_a2) c = 0;
  return p;
}

// Links the new task in front of tasklist, so tasks must be created in rising priority for the
// list to start with the highest. The id indexes tasktab unchecked; findtcb accepts 1 to
// max_task_id.
task* createtask(int id, int pri, packet* wkq, int state, taskfn fn, reg r1, reg r2) {
  auto* t = static_cast<task*>(malloc(sizeof(task)));
  if (t == nullptr) return nullptr;
  tasktab[id] = t;
  t->t_link = tasklist;
  t->t_id = id;
  t->t_pri = pri;
  t->t_wkq = wkq;
  t->t_state = state;
  t->t_fn = fn;
  t->t_v1 = r1;
  t->t_v2 = r2;
  tasklist = t;
  return t;
}

void trace(char a) {
  // From layout 0 the first call starts a line and sets 50; 49 more calls bring it down to 1, and
  // the next one breaks the line.
  if (--layout <= 0) {
    putchar('\n');
    layout = 50;
  }
  putchar(a);
}

// ---- scheduler ------------------------------------------------------------

void schedule() {
  while (tcb != nullptr) {
    const int state = tcb->t_state;
    if (state >= state_stop) return;
    if (state == state_wait || (state & state_hold) != 0) {
      tcb = tcb->t_link;
      continue;
    }
    packet* p = nullptr;
    // A packet is handed over only in state 3, after the task has waited. In state 1 the body runs
    // with null and the queue is left alone until it calls Wait.
    if (state == (state_wait | state_pkt)) {
      p = tcb->t_wkq;
      // The packet taken still links to the rest of this queue; append and qpkt clear that link
      // before it joins another list.
      tcb->t_wkq = p->p_link;
      tcb->t_state = tcb->t_wkq != nullptr ? state_pkt : 0;
    }
    taskid = tcb->t_id;
    v1 = tcb->t_v1;
    v2 = tcb->t_v2;
    if (tracing == 1) trace(static_cast<char>('0' + taskid));
    task* next = tcb->t_fn(p);
    // Saved while tcb is still the task that ran, also when next is null and the loop is about to
    // end.
    tcb->t_v1 = v1;
    tcb->t_v2 = v2;
    tcb = next;
  }
}

// ---- task bodies ----------------------------------------------------------

// v1: state of the pseudo-random generator, v2: steps left.
task* idlefn(packet*) {
  if (--v2 == 0) return holdself();
  // The bit shifted out picks the device. From 1, an odd value, v1 becomes 0 ^ 0xD008 and 6 is
  // released; 0xD008 is even, so the next step gives 0x6804 and releases 5.
  if ((v1 & 1) == 0) {
    v1 = (v1 >> 1) & 0x7FFF;
    return release(5);
  }
  v1 = ((v1 >> 1) & 0x7FFF) ^ 0xD008;
  return release(6);
}

// v1: the handler sent to last, v2: position in the alphabet.
task* workfn(packet* p) {
  if (p == nullptr) return Wait();
  v1 = 7 - v1;
  p->p_id = static_cast<int>(v1);
  p->p_a1 = 0;
  for (char& c : p->p_a2) {
    if (++v2 > 26) v2 = 1;
    c = alphabet[v2];
  }
  return qpkt(p);
}

// v1: work packets held, v2: device packets held.
task* handlerfn(packet* p) {
  if (p != nullptr) {
    reg& list = p->p_kind == kind_work ? v1 : v2;
    packet* head = as_list(list);
    append(p, &head);
    list = from_list(head);
  }
  packet* workpkt = as_list(v1);
  if (workpkt != nullptr) {
    const int count = workpkt->p_a1;
    // p_a1 counts the characters already passed on: at 4 all of p_a2 is used and the packet goes
    // back to the worker. The register moves on first, because qpkt clears p_link.
    if (count > 3) {
      v1 = from_list(workpkt->p_link);
      return qpkt(workpkt);
    }
    packet* devpkt = as_list(v2);
    if (devpkt != nullptr) {
      v2 = from_list(devpkt->p_link);
      devpkt->p_a1 = static_cast<signed char>(workpkt->p_a2[count]);
      workpkt->p_a1 = count + 1;
      return qpkt(devpkt);
    }
  }
  return Wait();
}

// v1: the packet the device holds, or 0.
task* devfn(packet* p) {
  // Once released, the device runs without a packet and sends back the one it held. It outranks
  // the handler, so it runs again, finds v1 empty and waits.
  if (p == nullptr) {
    packet* held = as_list(v1);
    if (held == nullptr) return Wait();
    v1 = 0;
    return qpkt(held);
  }
  v1 = from_list(p);
  if (tracing == 1) trace(static_cast<char>(p->p_a1));
  return holdself();
}

// ---- start-up -------------------------------------------------------------

// Builds a queue of count packets, each linked in front of the previous one.
static bool packetqueue(packet*& head, int count, int id, int kind) {
  head = nullptr;
  for (int i = 0; i < count; ++i) {
    packet* p = pkt(head, id, kind);
    if (p == nullptr) return false;
    head = p;
  }
  return true;
}

bool createtasks(reg idle_steps) {
  packet* wkq = nullptr;
  if (createtask(1, 0, nullptr, 0, idlefn, 1, idle_steps) == nullptr) return false;
  if (!packetqueue(wkq, 2, 0, kind_work) ||
      createtask(2, 1000, wkq, state_wait | state_pkt, workfn, 3, 0) == nullptr)
    return false;
  // Device packets start with the id of their handler's device, so the first qpkt sends them
  // there. Work packets start with 0 because workfn sets the id before sending.
  if (!packetqueue(wkq, 3, 5, kind_dev) ||
      createtask(3, 2000, wkq, state_wait | state_pkt, handlerfn, 0, 0) == nullptr)
    return false;
  if (!packetqueue(wkq, 3, 6, kind_dev) ||
      createtask(4, 3000, wkq, state_wait | state_pkt, handlerfn, 0, 0) == nullptr)
    return false;
  return createtask(5, 4000, nullptr, state_wait, devfn, 0, 0) != nullptr &&
         createtask(6, 5000, nullptr, state_wait, devfn, 0, 0) != nullptr;
}

#ifndef TASKBENCH_NO_MAIN
int main() {
  puts("Bench mark starting");
  if (!createtasks(idle_count)) {
    puts("Out of memory: cannot create the tasks and packets");
    return 2;
  }
  tcb = tasklist;
  holdcount = 0;
  qpktcount = 0;
  puts("Starting");
  tracing = 0;
  layout = 0;

  schedule();

  puts("finished");
  printf("qpkt count = %d  holdcount = %d\n", qpktcount, holdcount);
  printf("These results are ");
  int result;
  if (qpktcount == expected_qpktcount && holdcount == expected_holdcount) {
    printf("correct");
    result = 0;
  } else {
    printf("incorrect");
    result = 1;
  }
  puts("\nend of run");
  return result;
}
#endif
