// A writer for hand-made -lh5- streams, for tests.
//
// This is not a product encoder: it writes exactly the bits it is told,
// so that a test can spell out a block header field by field (odd counts,
// single-symbol sections, 16-bit codes, zero runs) and then the items.
// The codes are canonical prefix codes computed from the given lengths, as
// the decoder expects: shorter codes first, within a length in increasing
// symbol order, the first code all zeros.
//
// The stream it writes is the one unpack/lh5_format.h describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testkit {

// Bits are appended most significant first; bytes() pads the last byte
// with zero bits.
class BitWriter {
  public:
    // The low `count` bits of value (count 0..32), highest first.
    void put(uint32_t value, unsigned count);
    void put_bit(bool bit) { put(bit ? 1 : 0, 1); }
    std::size_t bit_count() const { return bits_; }
    std::vector<uint8_t> bytes() const;

  private:
    std::vector<uint8_t> bytes_;
    std::size_t bits_ = 0;
};

// A prefix code as the decoder sees it: either lengths per symbol (0 = no
// code), or the single-symbol form that a count of 0 sends, which
// decodes its symbol without consuming bits.
struct Code {
    std::vector<uint8_t> lengths;  // per symbol; the count sent is lengths.size()
    int single = -1;               // >= 0: the single-symbol form
    std::vector<uint16_t> codes;   // canonical code values (right-aligned)

    static Code from_lengths(std::vector<uint8_t> lengths);
    static Code single_symbol(int symbol);
    bool has(unsigned symbol) const;
    // Writes the code of symbol; nothing for a single-symbol code.  Throws
    // std::logic_error when the symbol has no code.
    void put(BitWriter& out, unsigned symbol) const;
};

// Canonical code values for the lengths (0 for symbols without a code).
std::vector<uint16_t> stream_canonical_codes(const std::vector<uint8_t>& lengths);

// Code lengths of at most max_length bits for the frequencies (0 = unused
// symbol, length 0).  One used symbol gets length 1.
std::vector<uint8_t> huffman_lengths(const std::vector<uint32_t>& frequencies, unsigned max_length);

// The small-length form of one length.
void put_small_length(BitWriter& out, unsigned length);

// The three codes of one block.  A code-length code left empty (no lengths
// and no single symbol) is derived from what the literal/length lengths
// need when the header is written.
struct BlockHeader {
    uint16_t symbol_count = 0;  // as sent: 0 stands for 65,536
    Code code_length;
    Code literal;
    Code offset;
    // The 2-bit zero run after the code-length code's third entry: -1
    // sends the zeros that follow (at most 3), any other value is sent as
    // it stands and skips that many entries of code_length.lengths.
    int zero_run = -1;
};

// Writes the whole header (symbol count and the three codes).  Fills in
// header.code_length when it was left empty.
void write_block_header(BitWriter& out, BlockHeader& header);
// The sections one by one, for streams that bend a single field.
void write_code_length_code(BitWriter& out, const Code& code, int zero_run = -1);
void write_literal_code(BitWriter& out, const Code& literal, const Code& code_length);
void write_offset_code(BitWriter& out, const Code& offset);
// A code-length code that covers the entries write_literal_code needs for
// these literal/length lengths.
Code code_length_code_for(const std::vector<uint8_t>& literal_lengths);

// Items of a block.
void put_literal(BitWriter& out, const BlockHeader& header, uint8_t byte);
// length 3..256, distance 1..8,192.
void put_match(BitWriter& out, const BlockHeader& header, unsigned length, unsigned distance);
// The offset symbol of a distance and its extra bits.
unsigned stream_offset_symbol(unsigned distance);

// A plain greedy LZSS encoder with Huffman codes per block, for test data
// of any size: every item and every header follows the format, so the
// decoder must reproduce the input exactly.
struct EncodeOptions {
    unsigned block_symbols = 16384;  // literal/length symbols per block (1..65,536)
    unsigned max_code_length = 16;   // longest literal/length code
    bool find_matches = true;
};
std::vector<uint8_t> encode_greedy(const std::vector<uint8_t>& data, const EncodeOptions& options = {});

// One item of a stream: a literal byte (symbol 0..255, distance unused) or
// a match of symbol - 253 bytes from distance back.
struct Lh5Item {
    uint16_t symbol;
    uint16_t distance;
};
// The items in blocks of options.block_symbols, each with Huffman codes
// from its own frequencies.
std::vector<uint8_t> write_lh5_items(const std::vector<Lh5Item>& items, const EncodeOptions& options = {});

// A stream whose matches reach back before its first byte, the first of
// them at once: such a match copies blanks (0x20) where the window has not
// been written yet, as LHA's own readers and lhasa fill it.  decoded is
// what the stream decodes to under that rule, 8,335 bytes across two
// chunks, the last match across the first chunk's end.
struct ReachingStream {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> decoded;
};
ReachingStream stream_reaching_before_start();

}  // namespace testkit
