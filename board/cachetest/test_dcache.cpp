// Exercises the byte lanes of the LED and GPIO ports, then sweeps RAM for
// ever. Its only output is the LED port.
#include <stdint.h>

extern "C" [[noreturn]] void _dcache_rw(void);

namespace {

volatile uint32_t* const pLED = reinterpret_cast<volatile uint32_t*>(0xa0000000);
volatile uint8_t* const pLED8 = reinterpret_cast<volatile uint8_t*>(0xa0000000);
volatile uint8_t* const pGPIO = reinterpret_cast<volatile uint8_t*>(0xa0000004);

}  // namespace

int main() {
  pLED8[0] = 0x12;
  pLED8[1] = 0x34;
  pLED8[2] = 0x56;
  pLED8[3] = 0x78;

  uint8_t buf8[4];
  for (int i = 0; i < 4; ++i) buf8[i] = pLED8[i];
  for (int i = 0; i < 4; ++i) pGPIO[i] = buf8[i];

  *pLED = *reinterpret_cast<volatile uint32_t*>(pGPIO);

  _dcache_rw();
}
