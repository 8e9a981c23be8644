#include "register_use.h"

#include <algorithm>
#include <vector>

namespace boardsim::translator {
namespace {

RegisterSet bit(unsigned reg) { return (reg >= 1 && reg < 32) ? (1u << reg) : 0; }

}  // namespace

RegisterUse register_use(const Decoded& d) {
  using K = HandlerKind;
  RegisterUse u;
  switch (d.kind) {
    case K::sll:
    case K::srl:
    case K::sra:
      u = {bit(d.rt), bit(d.rd)};
      break;
    case K::mfhi:
    case K::mflo:
      u = {0, bit(d.rd)};
      break;
    case K::mthi:
    case K::mtlo:
    case K::jr:
    case K::bltz:
    case K::bgez:
    case K::blez:
    case K::bgtz:
      u = {bit(d.rs), 0};
      break;
    case K::jalr:
      u = {bit(d.rs), bit(d.rd)};
      break;
    case K::bltzal:
    case K::bgezal:
      u = {bit(d.rs), bit(31)};
      break;
    case K::j:
      break;
    case K::jal:
      u = {0, bit(31)};
      break;
    case K::mult:
    case K::multu:
    case K::div:
    case K::divu:
    case K::beq:
    case K::bne:
      u = {bit(d.rs) | bit(d.rt), 0};
      break;
    case K::sllv:
    case K::srlv:
    case K::srav:
    case K::add:
    case K::addu:
    case K::sub:
    case K::subu:
    case K::and_:
    case K::or_:
    case K::xor_:
    case K::nor:
    case K::slt:
    case K::sltu:
      u = {bit(d.rs) | bit(d.rt), bit(d.rd)};
      break;
    case K::addi:
    case K::addiu:
    case K::slti:
    case K::sltiu:
    case K::andi:
    case K::ori:
    case K::xori:
    case K::lb:
    case K::lh:
    case K::lw:
    case K::lbu:
    case K::lhu:
      u = {bit(d.rs), bit(d.rt)};
      break;
    case K::lui:
      u = {0, bit(d.rt)};
      break;
    case K::lwl:
    case K::lwr:
      u = {bit(d.rs) | bit(d.rt), bit(d.rt)};
      break;
    case K::sb:
    case K::sh:
    case K::sw:
    case K::swl:
    case K::swr:
      u = {bit(d.rs) | bit(d.rt), 0};
      break;
    default:
      break;
  }
  return u;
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
