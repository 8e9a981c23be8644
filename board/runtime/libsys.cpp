// Console, clock and system calls of the board: everything newlib needs from
// the machine, by polling the device registers.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>
extern "C" {
#include <sys/resource.h>  // declares getrusage without C linkage of its own
}

#include "devices.h"
#include "libsys.h"

extern "C" char end[];  // first byte after the zero-initialised data

namespace {

using board::reg;

constexpr uint32_t heap_limit = 0x7fffeff0;  // the initial stack pointer

// Null until the first sbrk call, which starts the heap at end.
char* heap_end = nullptr;

// A character goes to a device register as the sign extension of its low 8 bits.
uint32_t character_word(int c) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))); }

void uart_send(int c) {
  // Blocks until the transmitter is free; there is no timeout.
  while (reg(board::uart_stat) & board::uart_tx_busy) {
  }
  // Sign extension turns 0xE4 into the register value 0xFFFFFFE4.
  reg(board::uart_data) = character_word(c);
}

void uart_send_line_end() {
  uart_send('\r');
  uart_send('\n');
}

// The same register is read for the ready flag and written with the value. The wait is the reverse
// of the UART's: it ends when the bit is set, not when it is clear.
void display_send(uint32_t address, uint32_t value) {
  while (!(reg(address) & board::display_ready)) {
  }
  reg(address) = value;
}

struct TimerReading {
  uint32_t seconds;
  uint32_t microseconds;
};

// Seconds, microseconds, then seconds again: a carry between the two reads
// would otherwise make the reading a second off.
TimerReading read_timer() {
  for (;;) {
    uint32_t seconds = reg(board::timer_sec);
    uint32_t microseconds = reg(board::timer_usec);
    // If the seconds go from 5 to 6 after the first read, the microseconds may already have
    // restarted near 0. The second read then returns 6, the pair is dropped and the loop starts
    // over.
    if (reg(board::timer_sec) == seconds) return {seconds, microseconds};
  }
}

// 7 s and 250999 us give 7250; the fraction of a millisecond is cut off.
uint32_t milliseconds(TimerReading t) { return t.seconds * 1000u + t.microseconds / 1000u; }

constexpr char hex_digits[] = "0123456789ABCDEF";

}  // namespace

extern "C" {

// ---- direct console and display calls --------------------------------------

int readchar(void) {
  while (!(reg(board::uart_stat) & board::uart_rx_ready)) {
  }
  // Bytes from 0x80 up come back negative: 0xE4 is returned as -28.
  return static_cast<int8_t>(reg(board::uart_data) & 0xff);
}

void writechar(int c) { uart_send(c); }

// Unlike writechar, puts a carriage return before each newline.
void _putchar(int c) {
  if (c == '\n') uart_send('\r');
  uart_send(c);
}

void cg_writechar(int c) { display_send(board::display_data, character_word(c)); }

void cg_clr_line(void) { display_send(board::display_line, 1); }

void _cg_putchar(int c) {
  if (c == '\n') {
    cg_writechar('\r');
    cg_writechar('\n');
    // Starting a new display line takes a third step besides the two characters: a write to the
    // line register.
    cg_clr_line();
  } else {
    cg_writechar(c);
  }
}

// The count is that of the characters in s; carriage returns added by _putchar are not included.
int sputs(const char* s) {
  int count = 0;
  for (; s[count] != '\0'; ++count) _putchar(s[count]);
  return count;
}

void print_byte(unsigned value) {
  uart_send(hex_digits[(value >> 4) & 0xf]);
  uart_send(hex_digits[value & 0xf]);
}

void print_word(unsigned value) {
  // Highest byte first: 0x1234ABCD comes out as 12 34 AB CD. print_byte masks its argument, so the
  // higher bits left by the shift do no harm.
  for (int shift = 24; shift >= 0; shift -= 8) print_byte(value >> shift);
}

// Prints rows of offset, hex bytes and the same bytes as text. width must be positive and length
// must not be negative, since the loop ends only when the count reaches exactly 0. A length of 0
// still prints one row with the offset.
void PrintBuffer8(const void* data, int width, int length) {
  auto row = static_cast<const unsigned char*>(data);
  unsigned offset = 0;
  // Each half of a row has its own countdown over the same bytes, so both stop at the same place.
  // With width 8 and length 10, the second row stops after two bytes in either half.
  int hex_left = length;
  int chars_left = length;
  do {
    print_word(offset);
    sputs(": ");
    for (int column = 0; column < width; ++column, --hex_left) {
      if (hex_left == 0) {
        sputs("   ");
        break;
      }
      print_byte(row[column]);
      uart_send(' ');
    }
    sputs("   ");
    for (int column = 0; column < width; ++column, --chars_left) {
      if (chars_left == 0) {
        uart_send(' ');
        break;
      }
      unsigned char c = row[column];
      uart_send(c >= 0x20 && c <= 0x7f ? c : '.');
    }
    uart_send_line_end();
    row += width;
    offset += static_cast<unsigned>(width);
  } while (hex_left != 0);
}

// ---- system calls ------------------------------------------------------------

_READ_WRITE_RETURN_TYPE read(int, void* buffer, size_t nbyte) {
  auto bytes = static_cast<char*>(buffer);
  const int n = static_cast<int>(nbyte);
  int i = 0;
  while (i < n) {
    int c = readchar();
    if (c == '\r' || c == '\n') {
      uart_send_line_end();
      if (i == 0) continue;  // an empty line is not returned
      // The line end is stored as received, though the echo is always CR LF. "ab" and Enter sent
      // as CR return 3 bytes, the last one '\r'.
      bytes[i] = static_cast<char>(c);
      return i + 1;
    }
    bytes[i++] = static_cast<char>(c);
    uart_send(c);
  }
  return n;
}

_READ_WRITE_RETURN_TYPE write(int fd, const void* buffer, size_t nbyte) {
  const int n = static_cast<int>(nbyte);
  // Only standard output and standard error reach the UART; for other descriptors nothing is sent
  // and 0 is returned.
  if (fd != 1 && fd != 2) return 0;
  if (n <= 0) return 0;
  auto bytes = static_cast<const char*>(buffer);
  for (int i = 0; i < n; ++i) {
    if (bytes[i] == '\n') uart_send('\r');
    uart_send(bytes[i]);
  }
  // Added carriage returns are not counted: "a\n" sends three characters and returns 2.
  return n;
}

int open(const char*, int, ...) {
  errno = EIO;
  return -1;
}

int close(int) { return 0; }

off_t lseek(int, off_t, int) {
  errno = ESPIPE;
  return -1;
}

int fstat(int, struct stat* st) {
  // Every descriptor is reported as a character device. Together with isatty returning 1, this
  // makes newlib treat its streams as terminals and buffer them by line.
  st->st_mode = S_IFCHR;
  st->st_blksize = 0;
  return 0;
}

int isatty(int) { return 1; }

// Moves the heap end by increment and returns the old end, so an increment of 0 just reports it.
// Growth past heap_limit ends the program with status 1 instead of returning an error.
void* sbrk(ptrdiff_t increment) {
  if (heap_end == nullptr) heap_end = end;
  char* new_end = heap_end + increment;
  if (reinterpret_cast<uintptr_t>(new_end) > heap_limit) exit(1);
  char* old_end = heap_end;
  heap_end = new_end;
  return old_end;
}

// Spins on itself with the status left in a0, where a debugger or simulator
// watching the board can read it.
void _exit(int status) {
  // Binds the variable to register $4, which is a0; naming it as an input of the asm makes the
  // compiler load it before the loop.
  register int a0 asm("$4") = status;
  // With noreorder the assembler leaves the branch delay slot alone, so the nop has to fill it
  // explicitly.
  asm volatile(
      ".set push\n\t.set noreorder\n"
      "1:\tb 1b\n\tnop\n\t.set pop"
      :
      : "r"(a0));
  __builtin_unreachable();
}

clock_t times(struct tms* buffer) {
  TimerReading now = read_timer();
  if (buffer != nullptr) {
    // Elapsed time in milliseconds stands in for processor time. newlib's clock() adds up the four
    // fields, so with the others at 0 it counts milliseconds too.
    buffer->tms_utime = milliseconds(now);
    buffer->tms_stime = 0;
    buffer->tms_cutime = 0;
    buffer->tms_cstime = 0;
  }
  // The return value is in whole seconds, unlike the fields of the buffer.
  return static_cast<clock_t>(now.seconds);
}

int gettimeofday(struct timeval* tv, void*) {
  if (tv != nullptr) {
    TimerReading now = read_timer();
    tv->tv_sec = now.seconds;
    tv->tv_usec = now.microseconds;
  }
  return 0;
}

int settimeofday(const struct timeval* tv, const struct timezone*) {
  if (tv != nullptr) {
    const int32_t usec = static_cast<int32_t>(tv->tv_usec);
    // Whole seconds contained in tv_usec are carried over: 10 s with 1500000 us sets the timer to
    // 11 s and 500000 us.
    reg(board::timer_usec) = static_cast<uint32_t>(usec % 1000000);
    reg(board::timer_sec) = static_cast<uint32_t>(static_cast<int32_t>(tv->tv_sec) + usec / 1000000);
  }
  return 0;
}

int getrusage(int, struct rusage* usage) {
  TimerReading now = read_timer();
  usage->ru_utime.tv_sec = now.seconds;
  usage->ru_utime.tv_usec = now.microseconds;
  // There is no separate accounting, so user and system time both hold the timer reading.
  usage->ru_stime = usage->ru_utime;
  return 0;
}

// Counts milliseconds, not seconds.
unsigned sleep(unsigned n) {
  struct tms t;
  times(&t);
  // Uses the field and not the return value of times, which only has a resolution of seconds.
  const uint32_t start = static_cast<uint32_t>(t.tms_utime);
  do {
    times(&t);
  } while (static_cast<uint32_t>(t.tms_utime) < start + n);
  return 0;
}

// abort() reaches these through raise(); there is no other process.
pid_t getpid(void) { return 1; }

// Always fails and returns to the caller, so newlib's abort() goes on from raise() to _exit.
int kill(pid_t, int) {
  errno = EINVAL;
  return -1;
}

// The names newlib's reentrant layer and some libraries call.
_READ_WRITE_RETURN_TYPE _read(int, void*, size_t) __attribute__((alias("read")));
// An alias is a second symbol for the same code, and its target must be defined in the same
// translation unit.
_READ_WRITE_RETURN_TYPE _write(int, const void*, size_t) __attribute__((alias("write")));
int _open(const char*, int, ...) __attribute__((alias("open")));
int _close(int) __attribute__((alias("close")));
off_t _lseek(int, off_t, int) __attribute__((alias("lseek")));
int _fstat(int, struct stat*) __attribute__((alias("fstat")));
int _isatty(int) __attribute__((alias("isatty")));
void* _sbrk(ptrdiff_t) __attribute__((alias("sbrk")));
clock_t _times(struct tms*) __attribute__((alias("times")));
int _gettimeofday(struct timeval*, void*) __attribute__((alias("gettimeofday")));
pid_t _getpid(void) __attribute__((alias("getpid")));
int _kill(pid_t, int) __attribute__((alias("kill")));

}  // extern "C"
