// Word tables and sentence builders of the phrase generator.
#ifndef PHRASEN_H
#define PHRASEN_H

extern "C" {

struct substantive {
  const char* subst;
  int sex;  // 1 masculine, 2 feminine, 3 neuter
};

struct adjektive {
  const char* adj;
};

struct verben {
  const char* verb_k;   // third person singular present
  const char* verb_gr;  // infinitive (or infinitive phrase)
  int art;              // what may follow the verb
};

extern const char* const art[4];
extern const substantive namen[98];
extern const substantive sachen[123];
extern const adjektive ad[167];
extern const verben verb[76];

int zufall(int max);
void randomize(void);
char getch(void);
void adj_aus(void);
void nam_aus(void);
int verb_aus_k(void);
void verb_aus_gr(void);
void end_nam_aus(void);
void end_sach_aus(void);
void satz_aus(void);
}

#endif
