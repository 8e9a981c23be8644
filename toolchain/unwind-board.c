/* Frame lookup for the unwinder on a board image.
 *
 * A board image has no dynamic loader and no start files that register
 * .eh_frame: the link layout marks where it starts, and this object both
 * registers it on the unwinder's first lookup and ends it with the zero word
 * the unwinder stops at (its .eh_frame_end section is laid out right after
 * every .eh_frame). Images that never unwind pull in none of this. */
#include "coretypes.h"
#include "dwarf2.h"
#include "libgcc_tm.h"
#include "tconfig.h"
#include "tm.h"
#include "tsystem.h"
#include "unwind.h"
#define NO_BASE_OF_ENCODED_VALUE
#include "gthr.h"
#include "unwind-dw2-fde.h"
#include "unwind-pe.h"

#define _Unwind_Find_FDE board_find_registered_fde
#include "unwind-dw2-fde.c"
#undef _Unwind_Find_FDE

extern const char __eh_frame_start[];

static struct object image_frames;
static int image_frames_registered;

const fde* _Unwind_Find_FDE(void* pc, struct dwarf_eh_bases* bases) {
  if (!image_frames_registered) {
    __register_frame_info(__eh_frame_start, &image_frames);
    image_frames_registered = 1;
  }
  return board_find_registered_fde(pc, bases);
}

__asm__(
    ".section .eh_frame_end,\"a\",@progbits\n"
    "\t.p2align 2\n"
    "\t.4byte 0\n"
    "\t.previous\n");
