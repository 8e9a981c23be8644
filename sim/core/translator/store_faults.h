// Stores of translated code into pages with predecoded code fault (those
// pages are read-only for the host, see Ram::protect_page). The SIGSEGV
// handler installed here finds the translator whose code faulted and sends
// the code to the store's side exit, which leaves for the interpreter with
// the exact state; the interpreter then drops the page's predecoded code,
// which makes the page writable, and stores. A fault outside translated code
// goes to the handler that was there before.
#pragma once

#include <cstdint>

namespace boardsim::translator {

// What a translator tells the handler.
class FaultTarget {
 public:
  virtual ~FaultTarget() = default;
  // Where translated code faulting at `pc` goes on, or null when it is no
  // store of this translator's code.
  virtual const void* store_fault_exit(uintptr_t pc) const = 0;
};

// Installs the handler on first use; false when no more targets fit.
bool watch_store_faults(const FaultTarget* target);
void unwatch_store_faults(const FaultTarget* target);

// For a SIGSEGV handler installed after a machine was made (which replaces
// this one): call with the handler's ucontext_t first. True when the fault
// was a translated store, which then goes on at its side exit on return.
bool redirect_store_fault(void* context);

}  // namespace boardsim::translator
