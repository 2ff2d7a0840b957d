// The -lh5- encoder of the building tool: turns the bytes of one file into
// the bit stream that the installer's block decoder reads back (LZSS over
// an 8 KiB window, static Huffman codes sent per block).  The installer's
// packed data of an entry is a 4-byte length followed by this stream; the
// caller adds the length.
//
// What every level's streams keep to, so that any -lh5- decoder reads them,
// not only the installer's:
//   - a block's symbol count is 1..65,535 (a count of 0, which the
//     installer takes as 65,536, is refused by other decoders);
//   - code lengths are at most 16 bits, and every code with two or more
//     symbols is complete; a code with a single symbol is sent in the
//     single-symbol form (count 0 and the symbol);
//   - counts are minimal: no trailing zero lengths are sent, and zero runs
//     never reach past the last coded symbol;
//   - matches are 3..256 bytes long, 1..8,192 bytes back, and never reach
//     before the first byte of the data.
// An empty input gives an empty stream; the last partial byte is padded
// with zero bits.  The output depends on the input and the level only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace lh5 {

enum class Level {
    fast,    // lazy matching one byte ahead on short hash chains
    normal,  // lazy matching two bytes ahead on deep chains, blocks split by cost
    best,    // near-optimal parse under an iterated cost model, fine block splits
};

// Safe to call from several threads at once.  Inputs of 2 GiB or more
// are refused with std::length_error (positions are kept in 32 bits).
std::vector<uint8_t> encode_lh5(std::span<const uint8_t> data, Level level);
// The same, calling progress with the count of input bytes parsed so far
// every 64 KiB or so (best: after each of its segments).
std::vector<uint8_t> encode_lh5(std::span<const uint8_t> data, Level level,
                                const std::function<void(std::size_t parsed)>& progress);

}  // namespace lh5
