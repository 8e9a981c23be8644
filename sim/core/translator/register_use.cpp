#include "register_use.h"

#include <algorithm>
#include <vector>

namespace boardsim::translator {
RegisterUse register_use(const Decoded& d) {
  if (d.kind >= HandlerKind::nop) return {};
  const RegisterEffect e = register_effect(static_cast<Op>(d.kind), d.rs, d.rt, d.rd);
  return {e.reads, e.writes};
}

int global_slot(unsigned reg) {
  for (unsigned i = 0; i < kGlobalCount; ++i)
    if (kGlobalRegisters[i] == reg) return static_cast<int>(i);
  return kInMemory;
}

RegisterMap allocate_registers(const BlockPlan& plan) {
  std::array<unsigned, 32> uses{};
  RegisterSet written = 0, read_first = 0;
  for (const Decoded* d : plan.body) {
    const RegisterUse u = register_use(*d);
    read_first |= u.reads & ~written;
    written |= u.writes;
    for (unsigned r = 1; r < 32; ++r) uses[r] += ((u.reads >> r) & 1) + ((u.writes >> r) & 1);
  }
  std::array<unsigned, 31> order;
  for (unsigned i = 0; i < 31; ++i) order[i] = i + 1;
  std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return uses[a] > uses[b]; });
  RegisterMap map;
  map.slot.fill(kInMemory);
  for (unsigned i = 0; i < kGlobalCount; ++i) map.slot[kGlobalRegisters[i]] = static_cast<int>(i);
  unsigned next = kGlobalCount;
  // Globals to lend, the last one first. A block that branches to itself
  // pays for a lent global once per entry, not per round: it lends the ones
  // it uses least too, and keeps those in memory meanwhile.
  const bool loops = loops_to_itself(plan);
  std::vector<unsigned> lendable;
  for (unsigned g : kGlobalRegisters)
    if (uses[g] == 0 || loops) lendable.push_back(g);
  std::stable_sort(lendable.begin(), lendable.end(),
                   [&](unsigned a, unsigned b) { return uses[a] > uses[b]; });
  for (unsigned i = 0; i < 31 && uses[order[i]] > 0; ++i) {
    const unsigned r = order[i];
    if ((kGlobalSet >> r) & 1) continue;
    int slot = kInMemory;
    const auto worth_lending = [&](unsigned g) {
      return uses[g] == 0 ? uses[r] >= 3  // worth a store and a load per exit
                          : uses[r] > uses[g];
    };
    if (next < kHostRegisters) {
      slot = static_cast<int>(next++);
    } else if (!lendable.empty() && worth_lending(lendable.back())) {
      const unsigned g = lendable.back();
      lendable.pop_back();
      slot = map.slot[g];
      map.slot[g] = kInMemory;
      map.evicted |= 1u << g;
    } else {
      break;
    }
    map.slot[r] = slot;
    map.local |= 1u << r;
  }
  map.live_in = read_first & map.local;
  return map;
}

}  // namespace boardsim::translator
