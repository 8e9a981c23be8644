// Direct console and display calls of the board runtime. They bypass newlib's
// buffering and wait for the device before each character.
#ifndef BOARD_LIBSYS_H
#define BOARD_LIBSYS_H

#ifdef __cplusplus
extern "C" {
#endif

int readchar(void);
void writechar(int c);
void _putchar(int c);
void cg_writechar(int c);
void cg_clr_line(void);
void _cg_putchar(int c);
int sputs(const char* s);
void print_byte(unsigned value);
void print_word(unsigned value);
void PrintBuffer8(const void* data, int width, int length);

#ifdef __cplusplus
}
#endif

#endif
