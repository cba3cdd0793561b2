// The constants in which the two PPMd variant I profiles differ. The system profile is
// what this program writes and reads; the published profile reproduces the public var.I
// (revision 1) encoder bit for bit, so our model can be checked against other tools.
#pragma once

#include <cstdint>

namespace ppmd {

struct Profile {
    unsigned bin_bits;         // scale of the binary-context probabilities: 1 << bin_bits
    unsigned bin_freq_limit;   // a binary context's symbol frequency grows while below this
    uint8_t escape_table[16];  // initial escape of a new context, by probability >> 10
    bool end_marker;           // an escape out of the order-0 context ends the stream
};

inline constexpr Profile kSystemProfile{
    15, 128, {50, 28, 18, 14, 10, 10, 8, 8, 8, 6, 6, 6, 4, 4, 4, 4}, false};

inline constexpr Profile kPublishedProfile{14, 196, {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2}, true};

}  // namespace ppmd
