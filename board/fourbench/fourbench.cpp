// The board program: the board, table and search modules are compiled as one
// translation unit so that the search inlines the operations it runs at
// every node.
#include "Game.cpp"
#include "SearchGame.cpp"
#include "TransGame.cpp"

#include <string.h>

int main() {
  char input[sizeof builtin_input];
  memcpy(input, builtin_input, sizeof input);
  return runbench(input);
}
