#include "SearchGame.h"

#include <stdio.h>
#include <sys/time.h>

const char builtin_input[] = "45461667\n35333571\n13333111\n\n";

unsigned long nodes;
unsigned long msecs;
int bookply;
int reportply;
int history[2][POSITION_BITS];

namespace {

// The score of a move for the mover, from the opponent's score of the
// resulting position.
constexpr int flip(int score) { return SCORE_LOSS + SCORE_WIN - score; }

// floor(log2(n)), 0 for n of 0 or 1.
int worklog(uint64 n) {
  int work = 0;
  while ((n >>= 1) != 0) work++;
  return work;
}

// Moves the column with the highest history weight among av[i..nav-1] to
// position i, keeping the order of the columns it passes; ties go to the
// earliest.
void selectmove(int* av, int i, int nav, const int* weights) {
  int best = i;
  int bestweight = weights[height[av[i]]];
  for (int j = i + 1; j < nav; j++) {
    int w = weights[height[av[j]]];
    if (w > bestweight) {
      bestweight = w;
      best = j;
    }
  }
  // Carried down by swaps: a plain shifting loop becomes a memmove call,
  // which costs more than the move itself for at most four columns.
  for (; best > i; best--) {
    int passed = av[best - 1];
    av[best - 1] = av[best];
    av[best] = passed;
  }
}

}  // namespace

void inithistory() {
  for (int side = 0; side < 2; side++)
    for (int i = 0; i < (BOARD_WIDTH + 1) / 2; i++)
      for (int h = 0; h < BOARD_HEIGHT / 2; h++) {
        int w = 4 + min(3, i) + max(-1, min(3, h) - max(0, 3 - i)) + min(3, min(i, h)) + min(3, h);
        int mirror = BOARD_WIDTH - 1 - i;
        int flipped = BOARD_HEIGHT - 1 - h;
        history[side][COLUMN_BITS * i + h] = w;
        history[side][COLUMN_BITS * mirror + flipped] = w;
        history[side][COLUMN_BITS * i + flipped] = w;
        history[side][COLUMN_BITS * mirror + h] = w;
      }
}

int ab(int alpha, int beta) {
  nodes++;
  if (nplies == BOARD_CELLS - 1) return SCORE_DRAW;
  int side = nplies & 1;
  bitboard other = color[side ^ 1];

  int av[BOARD_WIDTH];
  int nav = 0;
  for (int i = 0; i < BOARD_WIDTH; i++) {
    bitboard newbrd = other | (bitboard(1) << height[i]);
    if (!islegal(newbrd)) continue;
    int winontop = islegalhaswon(other | (bitboard(2) << height[i]));
    if (haswon(newbrd)) {  // the opponent threatens here: the move is forced
      if (winontop) return SCORE_LOSS;
      for (int j = i + 1; j < BOARD_WIDTH; j++)
        if (islegalhaswon(other | (bitboard(1) << height[j]))) return SCORE_LOSS;
      av[0] = i;
      nav = 1;
      break;
    }
    if (!winontop) av[nav++] = i;
  }
  if (nav == 0) return SCORE_LOSS;
  if (nplies == BOARD_CELLS - 2) return SCORE_DRAW;
  if (nav == 1) {
    makemove(av[0]);
    int score = flip(ab(flip(beta), flip(alpha)));
    backmove();
    return score;
  }

  int ttscore = transpose();
  if (ttscore != SCORE_UNKNOWN) {
    if (ttscore == SCORE_DRAWLOSS) {
      beta = SCORE_DRAW;
      if (beta <= alpha) return ttscore;
    } else if (ttscore == SCORE_DRAWWIN) {
      alpha = SCORE_DRAW;
      if (alpha >= beta) return ttscore;
    } else {
      return ttscore;
    }
  }
  unsigned int hashindx = htindex;
  unsigned int hashlock = lock;
  uint64 poscnt = posed;

  int* weights = history[side];
  int score = SCORE_LOSS;
  for (int i = 0; i < nav; i++) {
    selectmove(av, i, nav, weights);
    makemove(av[i]);
    int val = flip(ab(flip(beta), flip(alpha)));
    backmove();
    if (val > score) {
      score = val;
      if (val > alpha && nplies >= bookply) {
        if (val >= beta) {
          if (score == SCORE_DRAW && i < nav - 1) score = SCORE_DRAWWIN;
          if (i > 0) {
            for (int k = 0; k < i; k++) weights[height[av[k]]]--;
            weights[height[av[i]]] += i;
          }
          break;
        }
        alpha = val;
      }
    }
  }
  // A table bound of at most a draw met by a search result of at least a
  // draw (or the reverse) pins the score to a draw.
  if (score == flip(ttscore)) score = SCORE_DRAW;
  int work = worklog(posed - poscnt);
  transtore(static_cast<int>(hashindx), hashlock, score, work);
  if (nplies <= reportply) {
    printMoves();
    printf("%c%d\n", scorechars[score], work);
  }
  return score;
}

int solve() {
  int side = nplies & 1;
  int otherside = side ^ 1;
  nodes = 0;
  msecs = 1;
  if (haswon(color[otherside])) return SCORE_LOSS;
  for (int i = 0; i < BOARD_WIDTH; i++)
    if (islegalhaswon(color[side] | (bitboard(1) << height[i]))) return SCORE_WIN;
  inithistory();
  reportply = nplies + REPORT_DEPTH;
  bookply = nplies + BOOK_DEPTH;
  msecs = millisecs();
  int score = ab(SCORE_LOSS, SCORE_WIN);
  msecs = 1 + millisecs() - msecs;
  return score;
}

unsigned long millisecs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<unsigned long>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

int runbench(const char* input) {
  trans_init();
  printf("Boardsize = %dx%d\n", BOARD_WIDTH, BOARD_HEIGHT);
  printf("Using %d transposition table entries of size %lu.\n", TABLE_ENTRIES,
         static_cast<unsigned long>(sizeof(hashentry)));
  for (;;) {
    reset();
    for (char c; (c = *input++) != '\n';) {
      if (c == '\0') return 0;
      if (c >= '1' && c <= '5') makemove(c - '1');
    }
    printf("\nSolving %d-ply position after ", nplies);
    printMoves();
    puts(" . . .");

    emptyTT();
    int result = solve();
    int work = worklog(posed);
    printf("score = %d (%c)  work = %d\n", result, scorechars[result], work);
    printf("%lu pos / %lu msec = %.1f Kpos/sec\n", nodes, msecs,
           static_cast<double>(nodes) / static_cast<double>(msecs));
    htstat();
  }
}
