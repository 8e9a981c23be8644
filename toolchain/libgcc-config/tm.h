/* Empty: the board's libgcc pieces need no target configuration here. */
