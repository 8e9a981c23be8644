// Random, grammatically agreeing German sentences, one per key press, until
// the user types 'x'.
#include "phrasen.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "libsys.h"

namespace {

constexpr int masculine = 1;

// The bound comes from the array type, so end_nam_aus and end_sach_aus follow the declared table
// sizes; nam_aus, adj_aus and the verb draws hold theirs as literals that must change with the
// tables.
template <int N>
int size_of(const substantive (&)[N]) {
  return N;
}

// "den/die/das <adj>en/e <noun>" for a noun drawn from the table.
void accusative_aus(const substantive* table, int size) {
  const substantive& p = table[zufall(size)];
  printf("d%s", p.sex == masculine ? art[3] : art[p.sex - 1]);
  putchar(' ');
  adj_aus();
  printf(p.sex == masculine ? "en %s" : "e %s", p.subst);
}

}  // namespace

extern "C" {

// Yields 0 to max - 1; max must be above zero because it is the divisor.
int zufall(int max) { return rand() % max; }

void randomize(void) { srand(static_cast<unsigned>(clock())); }

char getch(void) { return static_cast<char>(readchar()); }

void adj_aus(void) { printf("%s", ad[zufall(167)].adj); }

void nam_aus(void) {
  const substantive& p = namen[zufall(98)];
  printf("D%s", art[p.sex - 1]);
  putchar(' ');
  adj_aus();
  printf("e %s ", p.subst);
}

// Prints the verb before returning its code, so the caller can choose a matching ending for the
// verb already on screen.
int verb_aus_k(void) {
  const verben& v = verb[zufall(76)];
  printf("%s ", v.verb_k);
  return v.art;
}

void verb_aus_gr(void) { printf("%s", verb[zufall(76)].verb_gr); }

void end_nam_aus(void) { accusative_aus(namen, size_of(namen)); }

void end_sach_aus(void) { accusative_aus(sachen, size_of(sachen)); }

void satz_aus(void) {
  puts("\n");
  nam_aus();
  // With "liest" (code 2) the sentence ends in an uninflected adjective; with "muss" (code 4) a
  // second, independent draw supplies the infinitive.
  switch (verb_aus_k()) {
    case 1:
    case 3:
      end_sach_aus();
      break;
    case 2:
    case 6:
      adj_aus();
      break;
    case 4:
    case 5:
      verb_aus_gr();
      break;
    case 7:
      end_nam_aus();
      break;
    default:
      break;
  }
  putchar('.');
}

}  // extern "C"

#ifndef PHRASEN_NO_MAIN
int main() {
  setbuf(stdout, nullptr);
  randomize();
  printf("\n\t\t************************");
  printf("\n\t\t* KALAUERKONSTRUKTOMAT *");
  puts("\n\t\t************************");
  puts("\n\n\tFür die Texte ist Ihr Computer verantwortlich :-)");
  puts("\n\tZum beenden des Programmes 'x' eingeben!");
  puts("\n\tWeiter mit beliebiger Taste!");

  if (getch() != 'x') {
    int sentences = 0;
    for (;;) {
      satz_aus();
      if (getch() == 'x') break;
      // The tenth sentence takes two keys, one above and one after the reminder; 'x' at either
      // ends the loop.
      if (++sentences == 10) {
        puts("\n\n\tZum beenden des Programmes 'x' eingeben!");
        if (getch() == 'x') break;
        sentences = 0;
      }
    }
  }
  printf("\n\n\tDas ist das Ende!");
  return 0;
}
#endif
