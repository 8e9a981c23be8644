/*
 * A fixed table of atomic slots holds the fault targets, and a process-wide SIGSEGV handler asks
 * them in turn whether the faulting instruction is one of their stores. The first to name an exit
 * has the saved instruction pointer rewritten, so returning from the handler resumes there.
 * Registration and lookup share only the slots, so the handler takes no lock.
 */
#include "store_faults.h"

#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <mutex>

namespace boardsim::translator {
namespace {

constexpr unsigned kMaxTargets = 256;  // machines with host code at one time
std::atomic<const FaultTarget*> g_targets[kMaxTargets];
struct sigaction g_previous;

void on_fault(int, siginfo_t*, void* context) {
  if (redirect_store_fault(context)) return;
  // Not a store of translated code: the instruction faults again on return,
  // and the handler that was there before sees it.
  sigaction(SIGSEGV, &g_previous, nullptr);
}

void install() {
  struct sigaction action {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &g_previous);
}

}  // namespace

bool redirect_store_fault(void* context) {
#if defined(__x86_64__) && defined(__linux__)
  auto* uc = static_cast<ucontext_t*>(context);
  const auto pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  for (const auto& slot : g_targets) {
    const FaultTarget* t = slot.load(std::memory_order_acquire);
    if (!t) continue;
    if (const void* exit = t->store_fault_exit(pc)) {
      uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(reinterpret_cast<uintptr_t>(exit));
      return true;
    }
  }
#else
  (void)context;
#endif
  return false;
}

bool watch_store_faults(const FaultTarget* target) {
  static std::once_flag installed;
  // A second install would save on_fault itself as g_previous, and a fault outside translated code
  // would then repeat forever.
  std::call_once(installed, install);
  for (auto& slot : g_targets) {
    // A failed exchange writes the slot's occupant into `empty`, so it must be null again for each
    // slot.
    const FaultTarget* empty = nullptr;
    if (slot.compare_exchange_strong(empty, target, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void unwatch_store_faults(const FaultTarget* target) {
  for (auto& slot : g_targets) {
    const FaultTarget* expected = target;
    if (slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) return;
  }
}

}  // namespace boardsim::translator
