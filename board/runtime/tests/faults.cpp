// Ends in the exception report of the fault chosen at build time.
extern "C" void fault_misaligned_load();
extern "C" void fault_in_delay_slot();
extern "C" void fault_misaligned_fetch();

#if defined(FAULT_DIVIDE)
namespace {

[[gnu::noinline]] int divide(volatile int a, volatile int b) { return a / b; }

}  // namespace
#endif

int main() {
#if defined(FAULT_LOAD)
  fault_misaligned_load();
#elif defined(FAULT_DELAY_SLOT)
  fault_in_delay_slot();
#elif defined(FAULT_FETCH)
  fault_misaligned_fetch();
#elif defined(FAULT_DIVIDE)
  return divide(10, 0);
#endif
  return 0;
}
