/*
 * Checks the kernel operations one at a time, then whole scheduler runs. The kernel lives in
 * globals, so the fixture clears them before and after each test. A packet from newpkt belongs to
 * the fixture's loose list until the test calls delivered; after that it is freed with the task
 * queue it sits in. Tests that call schedule create their tasks in rising priority, because
 * createtask links at the front, and set tcb to tasklist first.
 */
#include "taskbench.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

task* nobody(packet*) { return nullptr; }

// Every test starts from an empty kernel; tasks and packets are freed after.
class Kernel : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    for (task* t : tasktab) {
      if (t == nullptr) continue;
      freelist(t->t_wkq);
      free(t);
    }
    for (packet* p : loose) freelist(p);
    // Comes after the frees, because reset only overwrites the pointers.
    reset();
  }

  static void reset() {
    for (task*& t : tasktab) t = nullptr;
    tasklist = tcb = nullptr;
    taskid = 0;
    v1 = v2 = 0;
    qpktcount = holdcount = 0;
    tracing = layout = 0;
  }

  static void freelist(packet* p) {
    while (p != nullptr) {
      packet* next = p->p_link;
      free(p);
      p = next;
    }
  }

  // A task that is running now, as the scheduler would set it up.
  static void run_as(task* t) {
    // release and qpkt compare priorities through tcb, and qpkt stamps packets with taskid, so
    // both must name the same task.
    tcb = t;
    taskid = t->t_id;
  }

  packet* newpkt(int id) {
    packet* p = pkt(nullptr, id, kind_dev);
    loose.push_back(p);
    return p;
  }

  // The packet now belongs to a task queue, so the queue frees it.
  void delivered(packet* p) { std::erase(loose, p); }

  static std::vector<packet*> queue(const task* t) {
    std::vector<packet*> out;
    for (packet* p = t->t_wkq; p != nullptr; p = p->p_link) out.push_back(p);
    return out;
  }

  static std::string captured() {
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }

  std::vector<packet*> loose;
};

TEST_F(Kernel, FindtcbRejectsIdsOutsideTheTableAndEmptySlots) {
  createtask(3, 10, nullptr, 0, nobody, 0, 0);
  createtask(10, 10, nullptr, 0, nobody, 0, 0);
  EXPECT_EQ(findtcb(3), tasktab[3]);
  EXPECT_EQ(findtcb(10), tasktab[10]) << "10 is the highest valid id";
  // 0, 11 and -1 fail the range check; 4 is in range but its slot is empty.
  for (int id : {0, 11, 4, -1}) {
    ::testing::internal::CaptureStdout();
    task* t = findtcb(id);
    EXPECT_EQ(t, nullptr) << id;
    EXPECT_EQ(captured(), "\nBad task id " + std::to_string(id) + "\n");
  }
}

TEST_F(Kernel, QpktSwitchesOnlyToAHigherPriorityTaskWithAnEmptyQueue) {
  task* low = createtask(1, 100, nullptr, 0, nobody, 0, 0);
  task* self = createtask(2, 200, nullptr, 0, nobody, 0, 0);
  task* high = createtask(3, 300, nullptr, state_wait, nobody, 0, 0);
  run_as(self);

  packet* to_low = newpkt(1);
  EXPECT_EQ(qpkt(to_low), self);
  delivered(to_low);
  EXPECT_EQ(queue(low), std::vector<packet*>{to_low});
  EXPECT_EQ(low->t_state, state_pkt);

  packet* first = newpkt(3);
  EXPECT_EQ(qpkt(first), high);
  delivered(first);
  EXPECT_EQ(high->t_state, state_wait | state_pkt);

  packet* second = newpkt(3);
  // Left in place, this link would close a ring from first to second and back, and the walk in
  // queue would not end.
  second->p_link = first;  // qpkt must clear a stale link
  // Task 3 outranks the sender here too, but its queue already holds a packet, so there is no
  // switch.
  EXPECT_EQ(qpkt(second), self);
  delivered(second);
  EXPECT_EQ(queue(high), (std::vector<packet*>{first, second}));

  EXPECT_EQ(qpktcount, 3);
  for (packet* p : {to_low, first, second})
    EXPECT_EQ(p->p_id, 2) << "the sender's id replaces the destination";
}

TEST_F(Kernel, QpktToAMissingTaskYieldsNoTaskAndCountsNothing) {
  run_as(createtask(2, 200, nullptr, 0, nobody, 0, 0));
  ::testing::internal::CaptureStdout();
  // The lookup fails before the packet is changed or counted. The packet stays in loose, so
  // TearDown frees it.
  EXPECT_EQ(qpkt(newpkt(7)), nullptr);
  EXPECT_EQ(captured(), "\nBad task id 7\n");
  EXPECT_EQ(qpktcount, 0);
}

TEST_F(Kernel, ReleaseClearsTheHeldBitAndSwitchesOnlyToStrictlyHigherPriority) {
  task* self = createtask(1, 500, nullptr, 0, nobody, 0, 0);
  task* equal = createtask(2, 500, nullptr, state_hold | state_wait | state_pkt, nobody, 0, 0);
  task* higher = createtask(3, 501, nullptr, state_hold, nobody, 0, 0);
  run_as(self);

  // State 7 loses the hold bit and becomes 3; priority 500 against 500 is not enough to switch.
  EXPECT_EQ(release(2), self);
  EXPECT_EQ(equal->t_state, state_wait | state_pkt);
  EXPECT_EQ(release(3), higher);
  EXPECT_EQ(higher->t_state, 0);
}

TEST_F(Kernel, SchedulerRunsReadyTasksInPriorityOrderAndStopsOnNull) {
  // Each body records its id and the packet it got, then holds itself.
  static std::vector<std::pair<int, packet*>> runs;
  runs.clear();
  // A lambda without captures converts to the plain function pointer taskfn. That is why runs is
  // static, and why it is cleared first in case the test is repeated.
  auto body = [](packet* p) -> task* {
    runs.emplace_back(taskid, p);
    v1 = v1 + 1;
    return holdself();
  };
  createtask(1, 10, nullptr, 0, body, 40, 0);
  createtask(2, 20, nullptr, state_wait, body, 0, 0);              // waiting: skipped
  createtask(3, 30, nullptr, state_hold | state_pkt, body, 0, 0);  // held: skipped
  packet* a = newpkt(0);
  packet* b = newpkt(0);
  a->p_link = b;
  delivered(a);
  delivered(b);
  task* withpkt = createtask(4, 40, a, state_wait | state_pkt, body, 0, 0);
  tcb = tasklist;

  schedule();

  EXPECT_EQ(tcb, nullptr);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], std::make_pair(4, a));
  EXPECT_EQ(runs[1], std::make_pair(1, static_cast<packet*>(nullptr)));
  EXPECT_EQ(queue(withpkt), std::vector<packet*>{b});
  // Task 4 starts in state 3 and takes a; b remains, so the scheduler sets state 1 and holdself
  // makes it 5.
  EXPECT_EQ(withpkt->t_state, state_pkt | state_hold);
  EXPECT_EQ(tasktab[1]->t_v1, 41) << "registers are saved after the body";
  EXPECT_EQ(holdcount, 2);
  // a has left both the task queue and loose, so TearDown no longer reaches it.
  free(a);
}

TEST_F(Kernel, APacketToABadIdStopsTheSchedulerWithTheRegistersSaved) {
  static int lower_runs;
  static packet* stray;
  lower_runs = 0;
  // 11 is one above max_task_id, so findtcb returns null, qpkt passes that on and the scheduler
  // ends.
  stray = newpkt(11);
  auto lower = [](packet*) -> task* {
    ++lower_runs;
    return holdself();
  };
  auto sender_body = [](packet*) -> task* {
    v1 = 99;
    return qpkt(stray);
  };
  createtask(1, 10, nullptr, 0, lower, 0, 0);
  task* sender = createtask(2, 20, nullptr, 0, sender_body, 0, 0);
  tcb = tasklist;

  ::testing::internal::CaptureStdout();
  schedule();

  EXPECT_EQ(captured(), "\nBad task id 11\n");
  EXPECT_EQ(tcb, nullptr);
  EXPECT_EQ(sender->t_v1, 99) << "registers are saved before stopping";
  EXPECT_EQ(lower_runs, 0) << "no other task runs";
}

TEST_F(Kernel, SchedulerStopsAtAStateOfEightOrMore) {
  createtask(1, 10, nullptr, 0, nobody, 0, 0);
  task* stopper = createtask(2, 20, nullptr, state_stop, nobody, 0, 0);
  tcb = tasklist;
  schedule();
  // The stop leaves tcb on the task it met; an end through a body that returns null would leave
  // tcb null.
  EXPECT_EQ(tcb, stopper);
}

TEST_F(Kernel, ShortRunProducesTheCountsOfTenThousandIdleSteps) {
  ASSERT_TRUE(createtasks(10000));
  ASSERT_EQ(tasklist->t_id, 6);
  tcb = tasklist;
  schedule();
  EXPECT_EQ(qpktcount, 23246);
  EXPECT_EQ(holdcount, 9297);
}

TEST_F(Kernel, TraceBreaksTheOutputIntoLinesOfFiftyCharacters) {
  ASSERT_TRUE(createtasks(200));
  tcb = tasklist;
  tracing = 1;
  layout = 0;
  ::testing::internal::CaptureStdout();
  schedule();
  const std::string out = captured();

  // Enough for two full lines and part of a third: the newlines and characters before the third
  // line come to 1 + 50 + 1 + 50 + 1 = 103.
  ASSERT_GT(out.size(), 120u);
  ASSERT_EQ(out[0], '\n');
  size_t start = 1;
  while (true) {
    const size_t end = out.find('\n', start);
    // On the last line end is npos, and substr cuts the oversized length at the end of the string.
    const std::string line = out.substr(start, end - start);
    for (char c : line) EXPECT_TRUE((c >= '1' && c <= '6') || (c >= 'A' && c <= 'Z')) << int(c);
    if (end == std::string::npos) {
      EXPECT_GE(line.size(), 1u);
      EXPECT_LE(line.size(), 50u);
      break;
    }
    EXPECT_EQ(line.size(), 50u);
    start = end + 1;
  }
  // The devices wait, so the handlers take their device packets first; the
  // worker's first packet goes to handler B, which hands 'A' to device B.
  EXPECT_EQ(out.substr(1, 12), "444333246A44");
}

}  // namespace
