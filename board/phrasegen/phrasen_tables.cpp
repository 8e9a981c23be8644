// The word tables of the phrase generator. The source is UTF-8; the build
// stores every text as ISO-8859-1 bytes (-fexec-charset), one byte a letter.
#include "phrasen.h"

// Word lists laid out by hand, several entries a line.
// clang-format off

extern "C" {

// Article endings without their first letter: nam_aus puts "D" in front at the start of a
// sentence, accusative_aus puts "d" in front inside it. The first three stand in the order of the
// sex codes, so sex - 1 is the index: "Hexe" has sex 2 and takes art[1], giving "Die" or "die".
// Feminine and neuter articles are the same in nominative and accusative, so only the masculine
// needs the fourth entry, "den". Reordering this array or renumbering the codes breaks the
// agreement in both functions, and a sex of 0 would index before the array.
const char* const art[4] = {"er", "ie", "as", "en"};

// Fictional, legendary and mythological characters and kinds of people:
// each reads correctly as "Der/Die/Das <adj>e X" and "den/die/das <adj>en/e X".
const substantive namen[98] = {
    {"Zeus", 1}, {"Odin", 1}, {"Thor", 1}, {"Rapunzel", 2}, {"Loki", 1}, {"Herkules", 1},
    {"Gretel", 2}, {"Achilles", 1}, {"Odysseus", 1}, {"Siegfried", 1}, {"Loreley", 2}, {"Hagen", 1},
    {"Merlin", 1}, {"Frau Holle", 2}, {"Parzival", 1}, {"Dracula", 1}, {"Hänsel", 1},
    {"Brünhild", 2}, {"Rübezahl", 1}, {"Nussknacker", 1}, {"Kriemhild", 2}, {"Eulenspiegel", 1},
    {"Struwwelpeter", 1}, {"Kasper", 1}, {"Isolde", 2}, {"Pinocchio", 1}, {"Gulliver", 1},
    {"Julia", 2}, {"Sherlock Holmes", 1}, {"Kapitän Nemo", 1}, {"Don Quijote", 1}, {"Ophelia", 2},
    {"Sancho Panza", 1}, {"Faust", 1}, {"Titania", 2}, {"Mephisto", 1}, {"Winnetou", 1},
    {"Old Shatterhand", 1}, {"Aphrodite", 2}, {"Poseidon", 1}, {"Apollo", 1}, {"Athene", 2},
    {"Hermes", 1}, {"Rotkäppchen", 3}, {"Hades", 1}, {"Prometheus", 1}, {"Hera", 2}, {"Orpheus", 1},
    {"Perseus", 1}, {"Artemis", 2}, {"Minotaurus", 1}, {"Aladin", 1}, {"Sindbad", 1}, {"Medusa", 2},
    {"Ali Baba", 1}, {"Hamlet", 1}, {"Pandora", 2}, {"Othello", 1}, {"Romeo", 1}, {"Falstaff", 1},
    {"Kassandra", 2}, {"Oberon", 1}, {"Robinson Crusoe", 1}, {"Helena", 2}, {"Klabautermann", 1},
    {"Sandmann", 1}, {"Weihnachtsmann", 1}, {"Penelope", 2}, {"Froschkönig", 1}, {"Blaubart", 1},
    {"Freya", 2}, {"Däumling", 1}, {"Wolf", 1}, {"Zauberer", 1}, {"Hexe", 2}, {"Ritter", 1},
    {"König", 1}, {"Fee", 2}, {"Zwerg", 1}, {"Räuber", 1}, {"Kobold", 1}, {"Königin", 2},
    {"Lehrer", 1}, {"Bäcker", 1}, {"Prinzessin", 2}, {"Onkel", 1}, {"Schneewittchen", 3},
    {"Opa", 1}, {"Hausmeister", 1}, {"Tante", 2}, {"Briefträger", 1}, {"Schneider", 1}, {"Oma", 2},
    {"Förster", 1}, {"Pfarrer", 1}, {"Zeus", 1}, {"Schwiegermutter", 2}, {"Hausmeister", 1},
};

// Objects for verbs with code 1 or 3, drawn by end_sach_aus. The sex code picks both the article
// and the adjective ending: with "alt", "Hund" (1) gives "den alten Hund", "Katze" (2) "die alte
// Katze" and "Buch" (3) "das alte Buch". The noun is printed unchanged, so an entry must have the
// same form in the accusative as in the nominative; a noun like "Mensch", which becomes
// "Menschen", does not fit. "Mund", "Meer" and "Banane" are listed twice and so come up about
// twice as often as a noun listed once. The bound must match the one in phrasen.h.
const substantive sachen[123] = {
    {"Haus", 3}, {"Buch", 3}, {"Fahrrad", 3}, {"Schule", 2}, {"Auto", 3}, {"Nase", 2}, {"Mund", 1},
    {"Kopf", 1}, {"Kaffee", 1}, {"Telephon", 3}, {"Tasse", 2}, {"Katze", 2}, {"Hund", 1},
    {"Maus", 2}, {"Stuhl", 1}, {"Mann", 1}, {"Frau", 2}, {"Kind", 3}, {"Idiotin", 2}, {"Lampe", 2},
    {"Panzer", 1}, {"Klavier", 3}, {"Gitarre", 2}, {"Straße", 2}, {"Wasser", 3}, {"Luft", 2},
    {"Feuer", 3}, {"Erde", 2}, {"Mond", 1}, {"Sonne", 2}, {"Bild", 3}, {"Stadt", 2}, {"Land", 3},
    {"Fluss", 1}, {"Bundeskanzler", 1}, {"Ball", 1}, {"Hut", 1}, {"Hose", 2}, {"Hemd", 3},
    {"Tod", 1}, {"Geld", 3}, {"Tisch", 1}, {"Hand", 2}, {"Baum", 1}, {"Bier", 3}, {"Ratte", 2},
    {"Esel", 1}, {"Musik", 2}, {"Blech", 3}, {"Dose", 2}, {"Zahn", 1}, {"Humor", 1},
    {"Unterhose", 2}, {"Gift", 3}, {"Gesicht", 3}, {"Fuß", 1}, {"Auge", 3}, {"Warze", 2},
    {"Ohr", 3}, {"Kanone", 2}, {"Milch", 2}, {"Messer", 3}, {"Papier", 3}, {"Haar", 3}, {"Welt", 2},
    {"Motor", 1}, {"Langeweile", 2}, {"Grab", 3}, {"Schnaps", 1}, {"Vogel", 1}, {"Fisch", 1},
    {"Meer", 3}, {"Banane", 2}, {"Brot", 3}, {"Sitzung", 2}, {"Labor", 3}, {"Kurzschluß", 1},
    {"Lüge", 2}, {"Axt", 2}, {"Abstimmung", 2}, {"Toilette", 2}, {"Zigarette", 2}, {"Winter", 1},
    {"Torte", 2}, {"Bahnhof", 1}, {"Sarg", 1}, {"Imbiss", 1}, {"Mund", 1}, {"Seife", 2},
    {"Fernseher", 1}, {"Flasche", 2}, {"Eimer", 1}, {"Uhr", 2}, {"Irrenhaus", 3}, {"Wüste", 2},
    {"Klumpen", 1}, {"Glück", 3}, {"Schiff", 3}, {"Käse", 1}, {"Quark", 1}, {"Sommer", 1},
    {"Witz", 1}, {"Idee", 2}, {"Nacht", 2}, {"Dreck", 1}, {"Meer", 3}, {"Blut", 3}, {"Herz", 3},
    {"Apfel", 1}, {"Banane", 2}, {"Mist", 1}, {"Atom", 3}, {"Note", 2}, {"Gehirn", 3},
    {"Gefühl", 3}, {"Bombe", 2}, {"Vakuum", 3}, {"Zahl", 2}, {"Wort", 3}, {"Programm", 3},
    {"Computer", 1}, {"Orient", 1}, {"Gabelstapler", 1},
};

// Adjective stems, used in two ways. Before a noun the caller adds "e" or "en" directly after the
// stem, so "alt" becomes "alte" or "alten"; after a verb with code 2 or 6 the stem is printed
// bare, as in "ist alt". A new entry has to read correctly both ways and carry no ending or
// trailing space. A word whose stem changes, such as "hoch" with "hohe", does not fit. adj_aus
// draws with the literal 167, so a longer table needs that number raised too; with fewer
// initializers than the bound, the remaining adj pointers would be null.
const adjektive ad[167] = {
    {"schön"}, {"doof"}, {"gut"}, {"schlecht"}, {"gelb"}, {"grün"}, {"rot"}, {"blau"}, {"schnell"},
    {"lang"}, {"kurz"}, {"hell"}, {"düster"}, {"sanft"}, {"hart"}, {"langsam"}, {"bitter"}, {"süß"},
    {"kaputt"}, {"nett"}, {"groß"}, {"klein"}, {"leicht"}, {"schwer"}, {"dick"}, {"dünn"}, {"rund"},
    {"eckig"}, {"heiß"}, {"kalt"}, {"schlau"}, {"elektrisch"}, {"nass"}, {"trocken"}, {"ratlos"},
    {"abartig"}, {"genial"}, {"bestechlich"}, {"irr"}, {"steif"}, {"angespannt"}, {"laut"},
    {"leis"}, {"warm"}, {"wütend"}, {"sauber"}, {"schmutzig"}, {"arm"}, {"ätzend"}, {"langweilig"},
    {"interessant"}, {"erfahren"}, {"abgewählt"}, {"durchgeknallt"}, {"angenehm"}, {"widerwärtig"},
    {"willig"}, {"mutig"}, {"schwach"}, {"stark"}, {"nervend"}, {"spießig"}, {"alt"}, {"neu"},
    {"spitz"}, {"stumpf"}, {"teuflisch"}, {"scharf"}, {"lecker"}, {"übelriechend"}, {"halb"},
    {"ganz"}, {"bleich"}, {"peinlich"}, {"taktlos"}, {"gewieft"}, {"windig"}, {"größenwahnsinnig"},
    {"verrückt"}, {"uralt"}, {"aalglatt"}, {"korrekt"}, {"kompetent"}, {"einfühlsam"}, {"tot"},
    {"schleimig"}, {"gestört"}, {"hohl"}, {"beknackt"}, {"nackt"}, {"barfüßig"}, {"schwitzend"},
    {"laufend"}, {"knackig"}, {"unverschämt"}, {"schläfrig"}, {"wohlgeformt"}, {"kugelförmig"},
    {"rauh"}, {"degeneriert"}, {"ekelhaft"}, {"brutal"}, {"gemein"}, {"aggressiv"},
    {"aufdringlich"}, {"betroffen"}, {"geliebt"}, {"gehasst"}, {"beharrlich"}, {"unmenschlich"},
    {"verblödet"}, {"wichtig"}, {"gigantisch"}, {"winzig"}, {"witzig"}, {"komisch"}, {"pervers"},
    {"fett"}, {"stinkend"}, {"lausig"}, {"wendig"}, {"breit"}, {"locker"}, {"einzigartig"},
    {"sterbend"}, {"munter"}, {"ungepflegt"}, {"eisern"}, {"echt"}, {"besser"}, {"wild"},
    {"ächzend"}, {"frohlockend"}, {"unscheinbar"}, {"nebulös"}, {"skandalös"}, {"obzön"},
    {"beschränkt"}, {"genervt"}, {"hilflos"}, {"unwürdig"}, {"geleckt"}, {"betrunken"},
    {"unwürdig"}, {"bissig"}, {"verkalkt"}, {"senil"}, {"jungfräulich"}, {"ausgeleiert"},
    {"beleibt"}, {"nachtragend"}, {"errötend"}, {"kahl"}, {"würgend"}, {"abwesend"}, {"ruhig"},
    {"albern"}, {"trostlos"}, {"salzig"}, {"lachend"}, {"merkwürdig"}, {"behaart"}, {"leblos"},
    {"aufgeblasen"}, {"frech"}, {"kopflos"}, {"schmierig"},
};

// The code in the third column decides how satz_aus goes on after verb_k: 1 or 3 adds an object
// from sachen, 7 one from namen, 2 or 6 a bare adjective, 4 or 5 an infinitive, and 0, as for
// "betet", nothing. The infinitive comes from a new draw over the whole table, so verb_gr must
// read well after a modal from another row: "muss" can be followed by "sich waschen" or "zertreten
// werden". It gets no object there, which is why phrases such as "es verstehen" bring their own.
// Codes 4 and 5 belong to the modals.
const verben verb[76] = {
    {"geht", "gehen", 6}, {"steht", "stehen", 2}, {"sitzt", "sitzen", 2}, {"spielt", "spielen", 7},
    {"singt", "singen", 2}, {"trinkt", "trinken", 3}, {"redet", "reden", 2}, {"liebt", "lieben", 7},
    {"schläft", "schlafen", 2}, {"ißt", "essen", 3}, {"lacht", "lachen", 2}, {"tötet", "töten", 7},
    {"lügt", "lügen", 2}, {"fliegt", "fliegen", 2}, {"überfährt", "überfahren", 7},
    {"sieht", "sehen", 3}, {"hört", "hören", 3}, {"spricht", "sprechen", 2},
    {"berechnet", "rechnen", 3}, {"schwimmt", "schwimmen", 2},
    {"zerschneidet", "zerschnitten werden", 3}, {"raucht", "rauchen", 3}, {"spaltet", "spalten", 3},
    {"verbrennt", "verbrennen", 2}, {"ist", "sein", 2}, {"hat", "haben", 1},
    {"zerbricht", "zerbrechen", 3}, {"muss", "müssen", 4}, {"kann", "können", 4},
    {"darf", "dürfen", 4}, {"will", "wollen", 5}, {"klaut", "klauen", 1}, {"soll", "sollen", 4},
    {"studiert", "studieren", 3}, {"reibt", "reiben", 3}, {"liest", "lesen", 2},
    {"irrt", "irren", 2}, {"spendiert", "spendieren", 1}, {"schlägt", "schlagen", 3},
    {"fragt", "fragen", 7}, {"zerstört", "zerstören", 1}, {"erschießt", "sich erschießen", 1},
    {"überlegt", "überlegen", 2}, {"trifft", "treffen", 7}, {"leckt", "lecken", 1},
    {"wirft", "werfen", 1}, {"vergiftet", "vergiftet werden", 1}, {"öffnet", "öffnen", 1},
    {"schreit", "schreien", 2}, {"sprengt", "explodieren", 3}, {"erwürgt", "würgen", 7},
    {"arbeitet", "arbeiten", 2}, {"erlegt", "erlegen", 1}, {"putzt", "putzen", 1},
    {"stirbt", "sterben", 2}, {"kauft", "kaufen", 1}, {"brüllt", "brüllen", 2},
    {"versteht", "es verstehen", 7}, {"zertritt", "zertreten werden", 1},
    {"verendet", "verenden", 2}, {"labert", "labern", 2}, {"kratzt", "kratzen", 1},
    {"wird", "nichts werden", 2}, {"entkleidet", "sich entkleiden", 7},
    {"verbiegt", "sich verbiegen", 1}, {"verschenkt", "es verschenken", 7},
    {"vergisst", "es vergessen", 1}, {"ergreift", "greifen", 1}, {"baut", "bauen", 1},
    {"betet", "beten", 0}, {"rollt", "rollen", 3}, {"bleibt", "bleiben", 2},
    {"wäscht", "sich waschen", 1}, {"heiratet", "heiraten", 7}, {"hebt", "heben", 1},
    {"denkt", "nachdenken", 2},
};

}  // extern "C"
// clang-format on
