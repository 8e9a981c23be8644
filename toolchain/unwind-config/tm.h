/* The one target default the unwinder needs that the compiler does not
 * predefine under -fbuilding-libgcc: DWARF columns are register numbers. */
#define DWARF_REG_TO_UNWIND_COLUMN(regno) (regno)
