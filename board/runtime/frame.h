/* Byte offsets of the exception frame for the assembly entry and return code.
 * C++ sees the frame as struct xcpt_frame (include/xcpt.h); xcpt.cpp checks
 * with static_assert that the struct has exactly this layout. */
#ifndef BOARD_RUNTIME_FRAME_H
#define BOARD_RUNTIME_FRAME_H

#define XCPT_FRAME_WORDS 38
#define XCPT_FRAME_GAP 1024 /* frame lies this far below the interrupted sp */
#define XCPT_STATUS 0
#define XCPT_CAUSE 4
#define XCPT_EPC 8
#define XCPT_BADVADDR 12
#define XCPT_REG(n) (16 + 4 * (n))
#define XCPT_LO (36 * 4)
#define XCPT_HI (37 * 4)

#endif
