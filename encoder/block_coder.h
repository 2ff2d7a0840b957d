// Blocks of the -lh5- stream: the codes of a block chosen from its symbol
// frequencies, the exact size in bits of its header and items, and writing
// it out.
//
// A block is laid out as unpack/lh5_format.h describes; this coder sends
// symbol counts of 1..65,535 only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/format.h"

namespace lh5 {

// Appends bits most significant first; finish() pads the last byte with
// zero bits.
class BitWriter {
  public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // The low `count` bits of value, count 0..32.
    void put(uint32_t value, unsigned count) {
        if (count == 0) return;
        held_ = (held_ << count) | (value & (count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1)));
        held_bits_ += count;
        if (held_bits_ >= 32) {
            held_bits_ -= 32;
            const uint32_t word = static_cast<uint32_t>(held_ >> held_bits_);
            const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                                      static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            out_.insert(out_.end(), bytes, bytes + 4);
        }
    }
    // Bits put so far (before finish).
    uint64_t bit_count() const { return uint64_t(out_.size()) * 8 + held_bits_; }
    void finish() {
        while (held_bits_ >= 8) {
            held_bits_ -= 8;
            out_.push_back(static_cast<uint8_t>(held_ >> held_bits_));
        }
        if (held_bits_ > 0) out_.push_back(static_cast<uint8_t>(held_ << (8 - held_bits_)));
        held_bits_ = 0;
    }

  private:
    std::vector<uint8_t>& out_;
    uint64_t held_ = 0;
    unsigned held_bits_ = 0;  // below 32 between calls
};

struct Histogram {
    uint32_t literal[literal_symbols];
    uint32_t offset[offset_symbols];
    uint32_t symbols;     // literal/length symbols (items) counted
    uint64_t extra_bits;  // offset extra bits of the matches counted

    void clear();
    void add(const Item& item) {
        ++literal[literal_symbol(item)];
        ++symbols;
        if (item.distance != 0) {
            const unsigned s = offset_symbol(item.distance);
            ++offset[s];
            extra_bits += offset_extra_bits(s);
        }
    }
    void add(const Item* items, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) add(items[i]);
    }
    // Takes back an item counted before.
    void remove(const Item& item) {
        --literal[literal_symbol(item)];
        --symbols;
        if (item.distance != 0) {
            const unsigned s = offset_symbol(item.distance);
            --offset[s];
            extra_bits -= offset_extra_bits(s);
        }
    }
    void add(const Histogram& other);
};

// The literal/length code of a block and how its header sends it: the
// lengths as tokens of the code-length code, the zero runs between them
// covered in LHA's way or in the cheapest way under run_costs (the bits
// of a single zero, a short run and a long run).
struct LiteralCode {
    uint8_t lengths[literal_symbols];
    int single;                                   // >= 0: the single-symbol form (the symbol costs no bits)
    uint8_t length_lengths[code_length_symbols];  // the code-length code
    int length_single;
    unsigned length_zeros;  // zero lengths sent after its last length (fit_final_block)
    bool classic_runs;
    uint32_t run_costs[3];
    uint64_t header_bits;  // both sections, count fields included
    uint64_t item_bits;    // the block's literal/length symbols
};

struct OffsetCode {
    uint8_t lengths[offset_symbols];
    int single;
    uint64_t header_bits;
    uint64_t item_bits;  // offset symbols, extra bits not included
};

struct BlockCode {
    LiteralCode literal;
    OffsetCode offset;
    uint64_t header_bits;  // symbol count and the three codes
    uint64_t item_bits;    // the items, extra bits included
    uint64_t bits() const { return header_bits + item_bits; }
};

// How hard to look for the codes that make the block shortest, header
// included.  Huffman's lengths are best for the items alone; lengths that
// cost a few item bits more can cost more header bits less.
enum class HeaderEffort {
    quick,     // Huffman's lengths, LHA's zero runs (for weighing blocks, not for sending)
    thorough,  // also a few flattened and shortened variants of the lengths
    best,      // also lengths chosen for header and items together
};

// Chooses the codes for the frequencies (symbols must be 1..65,535) and
// works out the block's size in bits.
void choose_block_code(const Histogram& histogram, BlockCode& code, HeaderEffort effort);
// The size in bits that choose_block_code would give.
uint64_t block_bits(const Histogram& histogram, HeaderEffort effort);

// What the last block of a stream needs beyond the format, for decoders
// that look ahead:
//   - libarchive's (bsdtar's) takes a block that begins fewer than 64 bits
//     before the end of the stream (its padding included) for a stream
//     that ends in stray bits, and refuses it: so a stream is never
//     shorter than 8 bytes, and a last block of few bits, a one-byte file
//     or a run packed into single-symbol codes, must be longer;
//   - jlha's takes a code read with no bit left in the stream for the
//     stream's end, even a code of no bits: where the last item's last
//     code takes none (a single-symbol code), the stream must end with a
//     padding bit or more.
// Both are met by lengthening the header by a few bits: with a code that
// no item uses, in place of its single-symbol form (the code-length code
// of a block of one literal/length symbol, the offset code of a block
// without matches), or with zero lengths after the code-length code's last
// one.  A block with matches and two or more literal/length symbols has
// 66 bits at least, so only the second rule can apply to it.
inline constexpr unsigned shortest_final_span = 64;

// Makes the code, chosen for the frequencies, fit the stream's last block,
// whose last item is `last`, when its first bit is bit start_bit (0..7,
// from the most significant) of a byte: adds the fewest bits that keep the
// stream shortest, and none where none are needed.
void fit_final_block(BlockCode& code, const Histogram& histogram, const Item& last, unsigned start_bit);

// A quick estimate of block_bits: the items at their information content
// (which Huffman's lengths come near), the header at a price per used
// symbol and per gap between them.  Some ten times cheaper than
// block_bits with quick effort; it orders the merges of split_blocks.
uint64_t estimated_block_bits(const Histogram& histogram);
// estimated_block_bits of the two histograms' sum.
uint64_t estimated_block_bits(const Histogram& first, const Histogram& second);

// Writes one block: count items (those the histogram counted).
void write_block(BitWriter& out, const BlockCode& code, const Item* items, std::size_t count);

}  // namespace lh5
