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
//     never reach past the last coded symbol (but the last block may send
//     a code that no item uses, or zero lengths after the code-length
//     code's last one, for the last rule);
//   - matches are 3..256 bytes long, 1..8,192 bytes back, and never reach
//     before the first byte of the data;
//   - the last block spans 64 bits or more to the end of the stream, and
//     where its last code read takes no bits the stream ends with a
//     padding bit (libarchive's and jlha's readers need both: see
//     fit_final_block); so a non-empty stream has 8 bytes at least.
// An empty input gives an empty stream; the last partial byte is padded
// with zero bits.  The output depends on the input and the level only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace lh5 {

enum class Level {
    fast,    // lazy matching one byte ahead on short hash chains
    normal,  // one near-optimal pass on a shallow match tree, weighed by a fast parse
    best,    // near-optimal parse under an iterated cost model, fine block splits
};

// The input is cut into segments of this many bytes (the last one
// shorter), each parsed on its own, primed with the window of bytes before
// it, and ending its last block; their bits follow one another in one
// stream.  So memory stays bounded whatever the input's size, segments can
// be packed on several threads, and the stream is the same whatever their
// number.  The near-optimal parses of the normal and best levels need the
// most memory per byte and time per segment, so their segments are the
// shorter: those keep many threads busy on a file of a few hundred KB.
constexpr std::size_t segment_bytes(Level level) {
    return level == Level::fast ? std::size_t(1) << 19 : std::size_t(1) << 17;
}

// Packs the whole input in memory (threads as encode_streams takes them).
// Safe to call from several threads at once.
std::vector<uint8_t> encode_lh5(std::span<const uint8_t> data, Level level, unsigned threads = 1);

// What encode_streams reads from and writes to; every call comes from the
// thread that called encode_streams, and an exception thrown by one ends
// the packing (the workers are stopped) and leaves encode_streams.
struct StreamIo {
    // Up to size bytes of input number `input` into buffer; fewer only at
    // the input's end (0 once it is reached).
    std::function<std::size_t(std::size_t input, uint8_t* buffer, std::size_t size)> read;
    // The next bytes of that input's stream.
    std::function<void(std::size_t input, const uint8_t* bytes, std::size_t size)> write;
    // That input's stream is complete (its last bytes were written).
    std::function<void(std::size_t input)> end;
    // Input bytes whose packing was finished since the last call
    // (optional): moves a progress display along within a file.
    std::function<void(std::size_t input, uint64_t bytes)> progress;
};

// Packs inputs 0..count-1 into one stream each, in order, reading each
// one segment at a time: segments of several inputs are packed at once on
// `threads` threads (0: as many as the machine has, 1: on the calling
// thread alone).  Memory stays within a few segments per thread.  The
// streams are those encode_lh5 gives.  std::bad_alloc in a worker comes
// out of encode_streams as well.
void encode_streams(std::size_t count, Level level, unsigned threads, const StreamIo& io);

}  // namespace lh5
