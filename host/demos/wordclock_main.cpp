// Announces the local time as raw unsigned 8-bit samples on standard output.
#include <ctime>

#include "wordclock.h"

int main() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = *std::localtime(&now);
    wordclock::unpack();
    wordclock::announce(local);
    return 0;
}
