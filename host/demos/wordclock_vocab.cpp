#include "wordclock_vocab.h"

#include <stdexcept>
#include <string>

// Tables laid out by hand.
// clang-format off

namespace wordclock_vocab {

namespace {

// Sound fragments. At 8000 samples a second one level lasts 1/4000 s, so a
// period of 4 levels is a 1000 Hz tone and one of 16 levels 250 Hz.
enum Fragments { five, one, teen, tens_one, tens_five, tick, zero, ding, dong };

}  // namespace

const std::vector<Fragment>& fragments() {
    using enum Shape;
    static const std::vector<Fragment> table = {
        {"five: long high tone", {{square, 400, 6, 5, 5}}},
        {"one: short high pip", {{square, 200, 6, 4, 4}}},
        {"teen: rising chirp", {{triangle, 280, 6, 14, 4}}},
        {"one ten: short low hum", {{triangle, 190, 6, 16, 16}}},
        {"five tens: long low buzz", {{square, 400, 6, 14, 14}}},
        {"tick: noise burst", {{noise, 90, 5, 0, 0, true}}},
        {"zero: warbling buzz", {{square, 160, 6, 10, 6}, {square, 160, 6, 6, 10}}},
        {"ding: falling pair", {{square, 120, 6, 6, 6}, {square, 130, 6, 9, 9}}},
        {"dong: rising pair", {{square, 120, 6, 9, 9}, {square, 140, 6, 6, 6}}},
    };
    return table;
}

// A number is told by its tens and units: units as long high tones (five)
// and short pips (one), tens as long and short low hums; a rising chirp
// turns the tens word of a teen number into "-teen".
const std::vector<std::vector<int>>& words() {
    static const std::vector<std::vector<int>> table = {
        {zero},                              // 0
        {one},                               // 1
        {one, one},                          // 2
        {one, one, one},                     // 3
        {one, one, one, one},                // 4
        {five},                              // 5
        {five, one},                         // 6
        {five, one, one},                    // 7
        {five, one, one, one},               // 8
        {five, one, one, one, one},          // 9
        {five, five},                        // 10
        {five, five, one},                   // 11
        {five, five, one, one},              // 12
        {tens_one, tens_one},                // 13: twenty
        {tens_one, tens_one, tens_one},      // 14: thir-
        {tens_one, tens_one, tens_one, tens_one},  // 15: four-
        {tens_five},                         // 16: fif-
        {tens_five, tens_one},               // 17: six-
        {tens_five, tens_one, tens_one},     // 18: seven-
        {tens_five, tens_one, tens_one, tens_one},            // 19: eigh-
        {tens_five, tens_one, tens_one, tens_one, tens_one},  // 20: nine-
        {ding, dong, ding, dong},            // 21: opening, "the time is"
        {ding},                              // 22: hours
        {dong},                              // 23: minutes
        {tick, tick},                        // 24: seconds
        {tick},                              // 25: and
        {teen},                              // 26: -teen
    };
    return table;
}

namespace {

// Small generator of our own so that the noise is the same on every build.
struct Noise {
    std::uint32_t state = 12345;
    int next(int amplitude) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
    }
};

constexpr int phase_one = 1 << 16;  // one full period of the phase accumulator

int wave(Shape shape, int phase, int amplitude) {
    if (shape == Shape::square) return phase < phase_one / 2 ? amplitude : -amplitude;
    // Triangle: -amplitude at phase 0, +amplitude at half a period.
    const int rise = phase < phase_one / 2 ? phase : phase_one - phase;  // 0 .. phase_one/2
    return (amplitude * (4 * rise - phase_one) + phase_one / 2) / phase_one;
}

void add_segment(std::vector<int>& out, const Segment& segment, Noise& noise) {
    int phase = 0;
    for (int k = 0; k < segment.levels; ++k) {
        int amplitude = segment.amplitude;
        if (segment.fade) amplitude = (amplitude * (segment.levels - k) + segment.levels / 2) / segment.levels;
        int value = 0;
        if (segment.shape == Shape::noise) {
            value = noise.next(amplitude);
        } else if (segment.shape != Shape::silence) {
            value = wave(segment.shape, phase, amplitude);
            // Period in 1/16 levels, gliding linearly across the segment.
            const int period16 = 16 * segment.period_from +
                                 16 * (segment.period_to - segment.period_from) * k / segment.levels;
            phase = (phase + 16 * phase_one / period16) % phase_one;
        }
        out.push_back(silent_level + value);
    }
}

}  // namespace

std::vector<int> fragment_sound(int f) {
    std::vector<int> out;
    Noise noise;
    for (const Segment& segment : fragments().at(f).segments) add_segment(out, segment, noise);
    if (static_cast<int>(out.size()) > fragment_levels(f))
        throw std::length_error("fragment " + std::to_string(f) + " is longer than its room");
    out.resize(fragment_levels(f), silent_level);
    for (int level : out)
        if (level < lowest_level || level > highest_level)
            throw std::range_error("fragment " + std::to_string(f) + " leaves the level range");
    return out;
}

}  // namespace wordclock_vocab
// clang-format on
