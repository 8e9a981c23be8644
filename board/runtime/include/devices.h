// Device registers of the board, addressed through their fixed addresses.
#ifndef BOARD_DEVICES_H
#define BOARD_DEVICES_H

#include <stdint.h>

// For C and C++ alike: the addresses, and BOARD_REG(address) as the register.
#define BOARD_LED_PORT 0xa0000000u
#define BOARD_GPIO_PORT 0xa0000004u
#define BOARD_TIMER_USEC 0xa0000008u
#define BOARD_TIMER_SEC 0xa000000cu
#define BOARD_UART_DATA 0xa0010000u
#define BOARD_UART_STAT 0xa0010004u
#define BOARD_DISPLAY_DATA 0xa0030004u
#define BOARD_DISPLAY_LINE 0xa0030040u
#define BOARD_REG(address) (*(volatile uint32_t*)(address))

#ifdef __cplusplus
namespace board {

inline volatile uint32_t& reg(uint32_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }

constexpr uint32_t led_port = BOARD_LED_PORT;
constexpr uint32_t gpio_port = BOARD_GPIO_PORT;
constexpr uint32_t timer_usec = BOARD_TIMER_USEC;
constexpr uint32_t timer_sec = BOARD_TIMER_SEC;
constexpr uint32_t uart_data = BOARD_UART_DATA;
constexpr uint32_t uart_stat = BOARD_UART_STAT;
constexpr uint32_t display_data = BOARD_DISPLAY_DATA;
constexpr uint32_t display_line = BOARD_DISPLAY_LINE;

constexpr uint32_t uart_tx_busy = 1u << 0;
constexpr uint32_t uart_rx_ready = 1u << 4;
constexpr uint32_t display_ready = 1u << 0;

}  // namespace board
#endif

#endif
