/* Says hello over the UART, blinks the LEDs and returns the number of
 * blinks, which boardsim gives back as its exit status. */
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "devices.h"

static void set_leds(uint32_t pattern) { BOARD_REG(BOARD_LED_PORT) = pattern; }

/* The board's clock() counts milliseconds of the board's timer. */
static void wait_ms(clock_t ms) {
  const clock_t start = clock();
  while ((clock() - start) * 1000 / CLOCKS_PER_SEC < ms) {
  }
}

int main(void) {
  const int blinks = 3;
  printf("Hello from the board!\n");
  for (int i = 1; i <= blinks; ++i) {
    set_leds(0xff);
    wait_ms(100);
    set_leds(0x00);
    wait_ms(100);
    printf("blink %d\n", i);
  }
  printf("%d blinks, goodbye.\n", blinks);
  return blinks;
}
