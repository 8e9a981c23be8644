// Device registers of the board, addressed through their fixed addresses.
#ifndef BOARD_DEVICES_H
#define BOARD_DEVICES_H

#include <stdint.h>

namespace board {

inline volatile uint32_t& reg(uint32_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }

constexpr uint32_t led_port = 0xa0000000;
constexpr uint32_t gpio_port = 0xa0000004;
constexpr uint32_t timer_usec = 0xa0000008;
constexpr uint32_t timer_sec = 0xa000000c;
constexpr uint32_t uart_data = 0xa0010000;
constexpr uint32_t uart_stat = 0xa0010004;
constexpr uint32_t display_data = 0xa0030004;
constexpr uint32_t display_line = 0xa0030040;

constexpr uint32_t uart_tx_busy = 1u << 0;
constexpr uint32_t uart_rx_ready = 1u << 4;
constexpr uint32_t display_ready = 1u << 0;

}  // namespace board

#endif
