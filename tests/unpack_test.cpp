// The packed input and bit reader, the decoding tables, the -lh5- block
// decoder and the extraction of one entry, driven through the simulated
// platform with hand-made streams (testkit/lh5_stream_writer.h) and streams of
// the test encoder.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "screen/progress_panel.h"
#include "screen/text_screen.h"
#include "support/progress_record.h"
#include "support/sim_extract.h"
#include "testkit/installer_image.h"
#include "testkit/lh5_stream_writer.h"
#include "unpack/block_decoder.h"
#include "unpack/decoding_tables.h"
#include "unpack/extract.h"
#include "unpack/packed_input.h"

using namespace support;
using namespace testkit;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Items of a hand-made stream, and what they decode to.
struct Item {
    unsigned literal_or_length;  // a byte, or a match length when distance != 0
    unsigned distance = 0;
};
Item lit(uint8_t byte) { return {byte, 0}; }
Item match(unsigned length, unsigned distance) { return {length, distance}; }

void put_items(BitWriter& out, const BlockHeader& header, const std::vector<Item>& items) {
    for (const Item& item : items) {
        if (item.distance == 0)
            put_literal(out, header, static_cast<uint8_t>(item.literal_or_length));
        else
            put_match(out, header, item.literal_or_length, item.distance);
    }
}

// The plain meaning of items: a literal appends its byte, a match copies
// byte by byte from distance back (so it may repeat what it produces).
void expand(Bytes& out, const std::vector<Item>& items) {
    for (const Item& item : items) {
        if (item.distance == 0) {
            out.push_back(static_cast<uint8_t>(item.literal_or_length));
            continue;
        }
        if (item.distance > out.size()) throw std::logic_error("match reaches before the stream's start");
        for (unsigned k = 0; k < item.literal_or_length; ++k) out.push_back(out[out.size() - item.distance]);
    }
}

// A literal/length code in which every symbol has 9 bits, and an offset
// code in which every symbol has 4: valid, incomplete, easy to read.
Code flat_literal_code() { return Code::from_lengths(std::vector<uint8_t>(510, 9)); }
Code flat_offset_code() { return Code::from_lengths(std::vector<uint8_t>(14, 4)); }

BlockHeader flat_block(uint16_t symbols) {
    BlockHeader header;
    header.symbol_count = symbols;
    header.literal = flat_literal_code();
    header.offset = flat_offset_code();
    return header;
}

// One block of the flat codes holding all the items.
Bytes flat_stream(const std::vector<Item>& items) {
    BitWriter out;
    BlockHeader header = flat_block(static_cast<uint16_t>(items.size()));
    write_block_header(out, header);
    put_items(out, header, items);
    return out.bytes();
}

std::vector<Item> literals_of(const Bytes& bytes) {
    std::vector<Item> items;
    for (uint8_t b : bytes) items.push_back(lit(b));
    return items;
}

Extraction run_stream(const Bytes& stream, uint32_t length) { return extract_packed(packed_data(length, stream)); }

// Writes a block of header holding items (filling in its code-length code
// as write_block_header does), and adds what they decode to to expected.
void put_block(BitWriter& out, BlockHeader& header, const std::vector<Item>& items, Bytes& expected) {
    write_block_header(out, header);
    put_items(out, header, items);
    expand(expected, items);
}

// Decodes the one block of header holding items as an entry of exactly
// their length.
void expect_block_decodes(BlockHeader header, const std::vector<Item>& items) {
    BitWriter out;
    Bytes expected;
    put_block(out, header, items, expected);
    EXPECT_EQ(run_stream(out.bytes(), static_cast<uint32_t>(expected.size())).output, expected);
}

// A hand-made stream: build writes it and says what it decodes to.
struct BuiltStream {
    const char* name;
    std::function<void(BitWriter&, Bytes&)> build;
};

// Decodes each stream as an entry of exactly its expected length.
void expect_streams_decode(std::span<const BuiltStream> streams) {
    for (const BuiltStream& stream : streams) {
        SCOPED_TRACE(stream.name);
        BitWriter out;
        Bytes expected;
        stream.build(out, expected);
        const Extraction x = run_stream(out.bytes(), static_cast<uint32_t>(expected.size()));
        EXPECT_EQ(x.output, expected);
    }
}

// Reads the screen text at (column, row) of the simulated screen.
std::string screen_text(int column, int row, int count) {
    const uint8_t* cells = host::screen_cells();
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(static_cast<char>(cells[cell_address(column + i, row)]));
    return s;
}

// The reader and the tables, which the plain decoding path uses directly.
class DecoderParts : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        ASSERT_TRUE(prepare_extraction());
    }
    void TearDown() override { sim::reset(); }
};

// Extraction, over each decoding path of the build.
class Unpack : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        sim::reset();
        select_decoder(GetParam());
        ASSERT_TRUE(prepare_extraction());
    }
    void TearDown() override {
        select_decoder(true);
        sim::reset();
    }
};

// ---------------------------------------------------------------------------
// Packed input and bit reader

class BitReader : public DecoderParts {
  protected:
    // The file holds lead bytes, then the entry's bytes; the input is opened
    // at the entry's bytes with the given allowance.
    void open(const Bytes& entry_bytes, uint32_t packed_size, std::size_t lead = 10) {
        Bytes file(lead + entry_bytes.size(), 0xEE);
        std::copy(entry_bytes.begin(), entry_bytes.end(), file.begin() + static_cast<long>(lead));
        write_host_file(dir_.file("input.bin"), file);
        handle_ = host::open_host_file(dir_.file("input.bin"));
        ASSERT_NE(handle_, no_handle);
        lead_ = static_cast<uint32_t>(lead);
        seek_file(handle_, static_cast<int32_t>(lead), SeekOrigin::start);
        open_packed_input(handle_, packed_size);
    }
    uint32_t position() { return seek_file(handle_, 0, SeekOrigin::current) - lead_; }

    TempDir dir_;
    FileHandle handle_ = no_handle;
    uint32_t lead_ = 0;
};

TEST_F(BitReader, WindowHoldsTheNextSixteenBitsMostSignificantFirst) {
    open({0xA5, 0x0F, 0xC3, 0x99}, 4);
    start_bit_reader();
    EXPECT_EQ(plain_decoder.input.bit_window, 0xA50F);
    EXPECT_EQ(take_bits(4), 0xA);
    // 0x50 in the high byte; 0xF0 ORed with the top four bits of 0xC3 low.
    EXPECT_EQ(plain_decoder.input.bit_window, 0x50FC);
    EXPECT_EQ(take_bits(0), 0);
    EXPECT_EQ(plain_decoder.input.bit_window, 0x50FC);
    EXPECT_EQ(take_bits(16), 0x50FC);
    EXPECT_EQ(plain_decoder.input.bit_window, 0x3990);
}

TEST_F(BitReader, MixedWidthsFollowTheStreamBitForBit) {
    const Bytes stream = random_bytes(3000, 99);
    open(stream, static_cast<uint32_t>(stream.size()));
    start_bit_reader();
    auto bit_at = [&](std::size_t i) { return (stream[i / 8] >> (7 - i % 8)) & 1u; };
    std::mt19937 random(5);
    std::size_t consumed = 0;
    while (consumed + 32 < stream.size() * 8) {
        const unsigned n = random() % 17;  // 0..16
        uint32_t expected = 0;
        for (unsigned k = 0; k < n; ++k) expected = expected << 1 | bit_at(consumed + k);
        if (random() % 3 == 0) {
            drop_bits(static_cast<uint16_t>(n));
        } else {
            ASSERT_EQ(take_bits(static_cast<uint16_t>(n)), expected) << "at bit " << consumed << ", n " << n;
        }
        consumed += n;
        uint32_t window = 0;
        for (unsigned k = 0; k < 16; ++k) window = window << 1 | bit_at(consumed + k);
        ASSERT_EQ(plain_decoder.input.bit_window, window) << "at bit " << consumed;
    }
}

TEST_F(BitReader, FileEndingBeforeTheAllowanceReadsFFThenZero) {
    // Three bytes in the file, an allowance of six.
    open({0x11, 0x22, 0x33}, 6);
    start_bit_reader();
    EXPECT_TRUE(plain_decoder.input.failed);  // the refill came up short
    std::vector<unsigned> got;
    for (int i = 0; i < 9; ++i) got.push_back(take_bits(8));
    EXPECT_EQ(got, (std::vector<unsigned>{0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF, 0, 0, 0}));
}

// The window runs 16 bits ahead of the last consumed bit: two zero bytes
// behind the allowance are the reader's look-ahead, a third means the
// decoder consumed bits that the stream does not have.
TEST_F(BitReader, TwoZeroBytesOfLookAheadAreFreeAThirdFails) {
    for (uint32_t allowance : {0u, 1u, 3u}) {
        SCOPED_TRACE(allowance);
        open({0x11, 0x22, 0x33, 0x44, 0x55}, allowance);
        start_bit_reader();
        for (uint32_t i = 0; i < allowance; ++i) take_bits(8);
        EXPECT_FALSE(plain_decoder.input.failed);
        EXPECT_EQ(plain_decoder.input.bit_window, 0u);
        EXPECT_EQ(position(), allowance);  // nothing behind the allowance is read
        take_bits(1);
        EXPECT_TRUE(plain_decoder.input.failed);
        open({0x11}, 1);  // the next entry starts clean
        EXPECT_FALSE(plain_decoder.input.failed);
    }
}

TEST_F(BitReader, FileEndingAtAPieceBoundaryReadsFFThenZero) {
    // The second refill finds the end of the file and delivers nothing.
    const Bytes file_bytes = random_bytes(16000, 2);
    open(file_bytes, 16010);
    start_bit_reader();
    for (std::size_t i = 0; i < 16000; ++i) ASSERT_EQ(take_bits(8), file_bytes[i]) << i;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(take_bits(8), 0xFFu) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(take_bits(8), 0u) << i;
}

TEST_F(BitReader, ExactMultipleOf16000IsRequestedInFullPiecesOnly) {
    // More bytes follow in the file than the allowance lets the reader take.
    const Bytes file_bytes = random_bytes(32000 + 500, 3);
    open(file_bytes, 32000);
    start_bit_reader();
    EXPECT_EQ(position(), 16000u);  // the first fetch refilled with a full piece
    for (std::size_t i = 0; i < 32000; ++i) {
        ASSERT_EQ(take_bits(8), file_bytes[i]) << i;
        ASSERT_EQ(position(), i + 2 < 16000 ? 16000u : 32000u) << i;
    }
    // The allowance is spent: zeros, and the file is not touched again.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(take_bits(8), 0u);
    EXPECT_EQ(position(), 32000u);
}

TEST_F(BitReader, ShortLastPieceIsRequestedForWhatIsLeft) {
    const Bytes file_bytes = random_bytes(16001 + 50, 4);
    open(file_bytes, 16001);
    start_bit_reader();
    for (std::size_t i = 0; i < 16001; ++i) ASSERT_EQ(take_bits(8), file_bytes[i]) << i;
    EXPECT_EQ(position(), 16001u);
    EXPECT_EQ(take_bits(16), 0u);
}

TEST_F(BitReader, FirstFetchOfAnEntryAlwaysRefills) {
    const Bytes file_bytes = random_bytes(20000, 8);
    // After a full piece of which only a few bytes were used.
    open(file_bytes, 20000);
    start_bit_reader();
    EXPECT_EQ(take_bits(8), file_bytes[0]);
    EXPECT_EQ(position(), 16000u);
    seek_file(handle_, static_cast<int32_t>(lead_ + 100), SeekOrigin::start);
    open_packed_input(handle_, 50);
    start_bit_reader();
    EXPECT_EQ(take_bits(8), file_bytes[100]);
    EXPECT_EQ(position(), 150u);

    // After a short refill of 100 bytes, of which a few were used.
    seek_file(handle_, static_cast<int32_t>(lead_), SeekOrigin::start);
    open_packed_input(handle_, 100);
    start_bit_reader();
    EXPECT_EQ(take_bits(8), file_bytes[0]);
    EXPECT_EQ(position(), 100u);
    // Second entry from byte 300: nothing of the buffer's stale bytes, and
    // no 0xFF filler left over from the first entry's short refill.
    seek_file(handle_, static_cast<int32_t>(lead_ + 300), SeekOrigin::start);
    open_packed_input(handle_, 50);
    start_bit_reader();
    EXPECT_EQ(take_bits(8), file_bytes[300]);
    EXPECT_EQ(take_bits(8), file_bytes[301]);
    EXPECT_EQ(position(), 350u);
}

// ---------------------------------------------------------------------------
// Decoding tables

struct Walk {
    uint16_t symbol;
    unsigned steps;
};

// Decodes the left-aligned 16-bit pattern with a built structure, as the
// decoders do, counting the branch steps.
Walk walk(uint16_t symbol_count, unsigned lookup_bits, const uint16_t* lookup, uint16_t pattern) {
    uint16_t value = lookup[pattern >> (16 - lookup_bits)];
    unsigned steps = 0;
    for (unsigned bit = 15 - lookup_bits; value >= symbol_count; --bit) {
        if (value >= node_entries || steps == 16 - lookup_bits) return {0xFFFF, steps};
        value = ((pattern >> bit) & 1) ? decoder.one_branch[value] : decoder.zero_branch[value];
        ++steps;
        if (bit == 0 && value >= symbol_count) return {0xFFFF, steps};
    }
    return {value, steps};
}

struct TableCase {
    const char* name;
    uint16_t symbol_count;
    uint16_t lookup_bits;
};
const TableCase table_cases[] = {
    {"literal/length", literal_symbols, literal_lookup_bits},
    {"code-length", code_length_symbols, small_lookup_bits},
    {"offset", offset_symbols, small_lookup_bits},
};

class DecodingTables : public DecoderParts {
  protected:
    std::vector<uint16_t> build(const std::vector<uint8_t>& lengths, uint16_t lookup_bits, uint16_t fill = 0xEEEE) {
        std::vector<uint16_t> lookup(1u << lookup_bits, fill);
        build_lookup(static_cast<uint16_t>(lengths.size()), lookup_bits, lengths.data(), lookup.data());
        return lookup;
    }
    // Every symbol with a code decodes from its canonical code, after
    // max(0, L - T) branch steps.
    void expect_every_code_decodes(const std::vector<uint8_t>& lengths, uint16_t lookup_bits,
                                   const std::vector<uint16_t>& lookup) {
        const std::vector<uint16_t> codes = stream_canonical_codes(lengths);
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] == 0 || lengths[s] > 16) continue;
            const uint16_t pattern = static_cast<uint16_t>(codes[s] << (16 - lengths[s]));
            const Walk w = walk(static_cast<uint16_t>(lengths.size()), lookup_bits, lookup.data(), pattern);
            ASSERT_EQ(w.symbol, s) << "length " << int(lengths[s]);
            ASSERT_EQ(w.steps, lengths[s] > lookup_bits ? lengths[s] - lookup_bits : 0u) << "symbol " << s;
        }
    }
};

TEST_F(DecodingTables, CompleteShortCodeFillsEveryEntryAndMakesNoNode) {
    decoder.zero_branch[code_length_symbols] = 0xBEEF;
    // 2,2,2,3,3 covers the whole code space.
    std::vector<uint8_t> lengths(19, 0);
    lengths[0] = 2, lengths[4] = 2, lengths[7] = 2, lengths[8] = 3, lengths[18] = 3;
    const auto lookup = build(lengths, 8);
    for (unsigned i = 0; i < 256; ++i) {
        const uint16_t expected = i < 64 ? 0 : i < 128 ? 4 : i < 192 ? 7 : i < 224 ? 8 : 18;
        ASSERT_EQ(lookup[i], expected) << i;
    }
    EXPECT_EQ(decoder.zero_branch[code_length_symbols], 0xBEEF);
}

TEST_F(DecodingTables, TwoOneBitCodesSplitTheSmallTableInHalves) {
    std::vector<uint8_t> lengths(14, 0);
    lengths[5] = 1, lengths[9] = 1;
    const auto lookup = build(lengths, 8);
    for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(lookup[i], i < 128 ? 5 : 9) << i;
}

TEST_F(DecodingTables, CodesLongerThanTheLookupHangBelowItAsTrees) {
    // 'a'..'p' with lengths 1..16, symbol 509 with 16: a complete code.
    std::vector<uint8_t> lengths(510, 0);
    for (int k = 0; k < 16; ++k) lengths['a' + k] = static_cast<uint8_t>(k + 1);
    lengths[509] = 16;
    const auto lookup = build(lengths, 12);
    const std::vector<uint16_t> codes = stream_canonical_codes(lengths);
    for (int L = 13; L <= 16; ++L) {
        const uint16_t entry = lookup[codes['a' + L - 1] >> (L - 12)];
        EXPECT_GE(entry, literal_symbols) << "length " << L;
        EXPECT_LT(entry, node_entries) << "length " << L;
    }
    expect_every_code_decodes(lengths, 12, lookup);
}

TEST_F(DecodingTables, IncompleteCodeClearsWhatNoCodeCovers) {
    std::vector<uint8_t> lengths(14, 0);
    lengths[3] = 1, lengths[5] = 2;
    const auto lookup = build(lengths, 8);
    for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(lookup[i], i < 128 ? 3 : i < 192 ? 5 : 0) << i;
}

TEST_F(DecodingTables, RandomCompleteCodesDecodeEveryCodeOverStaleTables) {
    std::mt19937 random(2024);
    for (const TableCase& c : table_cases) {
        // One lookup array reused build after build, as the decoder does.
        std::vector<uint16_t> lookup(1u << c.lookup_bits, 0x7777);
        for (int round = 0; round < 60; ++round) {
            std::vector<uint32_t> frequencies(c.symbol_count, 0);
            const unsigned used = 2 + random() % (c.symbol_count - 1);
            for (unsigned k = 0; k < used; ++k) {
                // Skewed weights give long codes.
                const unsigned s = random() % c.symbol_count;
                frequencies[s] += 1u << (random() % 20);
            }
            const std::vector<uint8_t> lengths = huffman_lengths(frequencies, 16);
            build_lookup(c.symbol_count, c.lookup_bits, lengths.data(), lookup.data());
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            expect_every_code_decodes(lengths, c.lookup_bits, lookup);
            if (std::count_if(lengths.begin(), lengths.end(), [](uint8_t l) { return l != 0; }) > 1) {
                // A complete code reaches every entry: no stale value is left.
                for (uint16_t v : lookup) ASSERT_LT(v, node_entries);
            }
        }
    }
}

// Lengths that lie outside the format: what each one decodes as.
TEST_F(DecodingTables, LengthsOutsideTheFormatStayHarmless) {
    {
        SCOPED_TRACE("a length above 16 gives no code");
        std::vector<uint8_t> lengths(14, 0);
        lengths[0] = 1, lengths[1] = 17, lengths[2] = 1;
        const auto lookup = build(lengths, 8);
        for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(lookup[i], i < 128 ? 0 : 2) << i;
    }
    {
        SCOPED_TRACE("over-subscribed lengths decode every pattern as symbol 0");
        std::vector<uint8_t> lengths(19, 0);
        lengths[3] = 1, lengths[4] = 1, lengths[5] = 1, lengths[6] = 14;
        const auto lookup = build(lengths, 8);
        for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(lookup[i], 0) << i;
        std::vector<uint8_t> literal(510, 12);
        literal[0] = literal[1] = literal[2] = 1;  // three halves of the code space, and more
        const auto big = build(literal, 12);
        for (unsigned i = 0; i < 4096; ++i) ASSERT_EQ(big[i], 0) << i;
    }
    {
        SCOPED_TRACE("no code of T bits or fewer: the table is cleared, the trees still decode");
        std::vector<uint8_t> lengths(14, 0);
        lengths[4] = 9, lengths[11] = 10;
        const auto lookup = build(lengths, 8, 0x0005);  // stale values that look like symbols
        expect_every_code_decodes(lengths, 8, lookup);
        for (unsigned i = 1; i < 256; ++i) ASSERT_EQ(lookup[i], 0) << i;
        EXPECT_GE(lookup[0], offset_symbols);
    }
    {
        SCOPED_TRACE("no code at all");
        const auto lookup = build(std::vector<uint8_t>(510, 0), 12);
        for (unsigned i = 0; i < 4096; ++i) ASSERT_EQ(lookup[i], 0) << i;
    }
}

// Whatever the lengths, every value left in the table or the trees is a
// symbol or a node inside the node arrays, and every walk ends.
TEST_F(DecodingTables, ArbitraryLengthsKeepEveryValueInRange) {
    std::mt19937 random(77);
    for (const TableCase& c : table_cases) {
        std::vector<uint16_t> lookup(1u << c.lookup_bits, 0);
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> lengths(c.symbol_count, 0);
            const unsigned top = round % 3 == 0 ? 21 : 17;
            for (auto& l : lengths) l = random() % 4 == 0 ? 0 : static_cast<uint8_t>(random() % top);
            if (round % 5 == 0)  // many long codes, few short ones
                for (auto& l : lengths) l = static_cast<uint8_t>(l == 0 ? 0 : 13 + random() % 4);
            build_lookup(c.symbol_count, c.lookup_bits, lengths.data(), lookup.data());
            for (unsigned i = 0; i < lookup.size(); ++i) {
                ASSERT_LT(lookup[i], node_entries) << c.name << " round " << round;
                for (unsigned low = 0; low < (1u << (16 - c.lookup_bits)); low += 7) {
                    const uint16_t pattern = static_cast<uint16_t>(i << (16 - c.lookup_bits) | low);
                    const Walk w = walk(c.symbol_count, c.lookup_bits, lookup.data(), pattern);
                    ASSERT_TRUE(w.symbol < c.symbol_count || w.symbol == 0xFFFF);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Block decoder: hand-made streams

TEST_P(Unpack, BlockSymbolCountZeroMeans65536Symbols) {
    BitWriter out;
    BlockHeader first;
    first.symbol_count = 0;
    first.literal = Code::single_symbol('A');
    first.offset = Code::single_symbol(0);
    write_block_header(out, first);
    BlockHeader second;
    second.symbol_count = 1;
    second.literal = Code::single_symbol('B');
    second.offset = Code::single_symbol(0);
    write_block_header(out, second);

    Bytes expected(65536, 'A');
    expected.push_back('B');
    const Extraction x = run_stream(out.bytes(), static_cast<uint32_t>(expected.size()));
    EXPECT_EQ(x.output, expected);
    EXPECT_EQ(x.crc, crc16_arc(expected));
}

TEST_P(Unpack, SingleSymbolSectionsConsumeNoBits) {
    const BuiltStream cases[] = {
        {"code-length code: every literal/length entry is symbol 11, a 9-bit length",
         [](BitWriter& out, Bytes& expected) {
             BlockHeader h = flat_block(0);
             h.code_length = Code::single_symbol(11);
             const std::vector<Item> items = {lit('H'), lit('E'), lit('L'),    lit('L'),    lit('O'),
                                              lit(','), lit(' '), match(5, 7), match(12, 7)};
             h.symbol_count = static_cast<uint16_t>(items.size());
             put_block(out, h, items, expected);
         }},
        {"literal/length code of one literal: the block is a run of that byte",
         [](BitWriter& out, Bytes& expected) {
             BlockHeader h;
             h.symbol_count = 1000;
             h.literal = Code::single_symbol('x');
             h.offset = flat_offset_code();
             write_block_header(out, h);
             expected.insert(expected.end(), 1000, 'x');
             // The next block begins right behind the header.
             const std::vector<Item> tail = {lit('e'), lit('n'), lit('d'), match(4, 5)};
             BlockHeader next = flat_block(static_cast<uint16_t>(tail.size()));
             put_block(out, next, tail, expected);
         }},
        {"literal/length code of one match symbol and offset code of one symbol",
         [](BitWriter& out, Bytes& expected) {
             BlockHeader first;
             first.symbol_count = 1;
             first.literal = Code::single_symbol('q');
             first.offset = Code::single_symbol(0);
             write_block_header(out, first);
             BlockHeader runs;
             runs.symbol_count = 3;
             runs.literal = Code::single_symbol(256 + 44);  // matches of 47 bytes
             runs.offset = Code::single_symbol(0);          // at distance 1
             write_block_header(out, runs);
             expected.assign(1 + 3 * 47, 'q');
         }},
        {"offset code of one symbol with extra bits",
         [](BitWriter& out, Bytes& expected) {
             std::vector<Item> items = literals_of(random_bytes(40, 17));
             items.push_back(match(3, 17));  // symbol 5: offsets 16..31, 4 extra bits
             items.push_back(match(9, 20));
             items.push_back(match(30, 32));
             BlockHeader h = flat_block(static_cast<uint16_t>(items.size()));
             h.offset = Code::single_symbol(5);
             put_block(out, h, items, expected);
         }},
    };
    expect_streams_decode(cases);
}

TEST_P(Unpack, SixteenBitCodesInAllThreeCodesWalkTheirTrees) {
    BlockHeader h;
    // Literal/length: 'a'..'p' with lengths 1..16, symbol 509 (length 256)
    // with 16.  Offset: lengths 1..13 and 13.  Code-length code: 1..11 and
    // eight of 14 bits.  All three complete, all three with trees.
    std::vector<uint8_t> literal(510, 0);
    for (int k = 0; k < 16; ++k) literal['a' + k] = static_cast<uint8_t>(k + 1);
    literal[509] = 16;
    h.literal = Code::from_lengths(literal);
    std::vector<uint8_t> offset;
    for (int s = 0; s < 13; ++s) offset.push_back(static_cast<uint8_t>(s + 1));
    offset.push_back(13);
    h.offset = Code::from_lengths(offset);
    h.code_length = Code::from_lengths({14, 14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 14, 14, 14, 14, 14});

    std::vector<Item> items;
    for (int i = 0; i < 700; ++i) items.push_back(lit(static_cast<uint8_t>('a' + (i * 7 + i / 16) % 16)));
    std::size_t produced = 700;
    const unsigned distances[] = {1, 2, 3, 5, 9, 17, 33, 65, 129, 257, 513, 1025, 2049, 4097, 8192, 6000, 4, 700};
    for (int round = 0; round < 3; ++round)
        for (unsigned d : distances) {
            if (d > produced) continue;
            items.push_back(match(256, d));
            produced += 256;
            items.push_back(lit('p'));  // the 16-bit literal
            ++produced;
        }
    ASSERT_GT(produced, 8192u + 256u);
    h.symbol_count = static_cast<uint16_t>(items.size());
    expect_block_decodes(h, items);
}

TEST_P(Unpack, MatchesAtWindowAndChunkEdges) {
    struct Case {
        const char* name;
        std::vector<Item> items;
    };
    auto with_prefix = [](std::size_t n, std::vector<Item> tail) {
        std::vector<Item> items = literals_of(random_bytes(n, static_cast<uint32_t>(n)));
        items.insert(items.end(), tail.begin(), tail.end());
        return items;
    };
    const Case cases[] = {
        {"a match running past a chunk goes on at position 0 from the same source",
         with_prefix(8190, {match(10, 300), lit('Z'), match(40, 5)})},
        {"a match whose source lies across the chunk boundary", with_prefix(8185, {match(20, 4), match(30, 12)})},
        {"distance 8,192 copies what the same position held one window earlier",
         with_prefix(8192, {match(256, 8192), match(3, 8192), match(100, 8192)})},
        {"length 256 at distance 1 repeats the last byte", {lit('z'), match(256, 1), lit('y'), match(256, 1)}},
        {"length above distance repeats the bytes just produced", {lit('a'), lit('b'), match(255, 2)}},
        {"a 256-byte match ending exactly at a chunk's end", with_prefix(8192 - 256, {match(256, 1000), lit('k')})},
        {"matches across several chunk boundaries",
         with_prefix(8300, {match(256, 4000), match(256, 8192), match(256, 1), match(256, 8000), match(256, 7),
                            match(256, 3000), match(256, 256), match(256, 8192), match(256, 8191), match(256, 9),
                            match(256, 8100), match(256, 2), match(256, 8192), match(256, 1)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes expected;
        expand(expected, c.items);
        const Extraction x = run_stream(flat_stream(c.items), static_cast<uint32_t>(expected.size()));
        EXPECT_EQ(x.output, expected);
        EXPECT_EQ(x.crc, crc16_arc(expected));
    }
}

TEST_P(Unpack, CodeLengthCountOfThreeStillCarriesItsZeroRun) {
    BitWriter out;
    BlockHeader h;
    h.symbol_count = 5;
    // Symbols 0, 1, 2 only, so every literal/length length is 0 and every
    // symbol of the block decodes as the literal 0 without bits.  The zero
    // run of 3 takes the count past 3, which ends the list.
    h.code_length = Code::from_lengths({1, 2, 2});
    h.zero_run = 3;
    h.literal = Code::from_lengths(std::vector<uint8_t>(40, 0));
    h.offset = Code::single_symbol(0);
    write_block_header(out, h);
    BlockHeader next;
    next.symbol_count = 2;
    next.literal = Code::single_symbol('Q');
    next.offset = Code::single_symbol(0);
    write_block_header(out, next);
    const Bytes expected = {0, 0, 0, 0, 0, 'Q', 'Q'};
    EXPECT_EQ(run_stream(out.bytes(), 7).output, expected);
}

TEST_P(Unpack, OffsetCountOf15ReadsAFifteenthLength) {
    std::vector<uint8_t> offset(14, 4);
    offset.push_back(9);  // no symbol 14; longer than the rest, so it moves no code
    std::vector<Item> items = literals_of(bytes_of("fifteen lengths for fourteen symbols"));
    for (unsigned d : {1u, 2u, 3u, 7u, 30u, 36u}) items.push_back(match(5, d));
    BlockHeader h = flat_block(static_cast<uint16_t>(items.size()));
    h.offset = Code::from_lengths(offset);
    expect_block_decodes(h, items);
}

TEST_P(Unpack, DecodingStopsAtTheLengthFieldInsideABlockOrAMatch) {
    std::vector<Item> items = literals_of(bytes_of("abc"));
    items.push_back(match(100, 3));
    const auto more = literals_of(random_bytes(9000, 1));
    items.insert(items.end(), more.begin(), more.end());
    Bytes full;
    expand(full, items);
    const Bytes stream = flat_stream(items);
    for (uint32_t length : {1u, 3u, 50u, 103u, 104u, 8192u, 8195u}) {
        SCOPED_TRACE(length);
        const Extraction x = run_stream(stream, length);
        EXPECT_EQ(x.output, Bytes(full.begin(), full.begin() + length));
    }
}

// Streams outside the format: the choices the decoder makes for them.
TEST_P(Unpack, HeadersOutsideTheFormatDecodeAsChosen) {
    const std::vector<Item> sample = [] {
        std::vector<Item> items = literals_of(bytes_of("out of the format, "));
        items.push_back(match(12, 19));
        items.push_back(match(3, 1));
        return items;
    }();
    const BuiltStream cases[] = {
        {"a single literal/length symbol beyond 509 decodes as the literal 0",
         [](BitWriter& out, Bytes& expected) {
             BlockHeader h;
             h.symbol_count = 4;
             h.literal = Code::single_symbol(511);
             h.offset = Code::single_symbol(0);
             write_block_header(out, h);
             expected.assign(4, 0);
         }},
        {"a single code-length symbol beyond 18 decodes as symbol 0: all literal lengths 0",
         [](BitWriter& out, Bytes& expected) {
             out.put(3, 16);  // three symbols
             write_code_length_code(out, Code::single_symbol(25));
             out.put(30, 9);  // 30 entries, each a zero without bits
             write_offset_code(out, Code::single_symbol(0));
             expected.assign(3, 0);
         }},
        {"a single offset symbol beyond 13 decodes as offset 0",
         [&](BitWriter& out, Bytes& expected) {
             std::vector<Item> items = literals_of(bytes_of("xy"));
             items.push_back(match(6, 1));
             BlockHeader h = flat_block(static_cast<uint16_t>(items.size()));
             h.offset = Code::single_symbol(0);  // what the decoder will use
             out.put(h.symbol_count, 16);
             h.code_length = code_length_code_for(h.literal.lengths);
             write_code_length_code(out, h.code_length);
             write_literal_code(out, h.literal, h.code_length);
             write_offset_code(out, Code::single_symbol(15));
             put_items(out, h, items);
             expand(expected, items);
         }},
        {"code-length entries beyond 19 are read and dropped",
         [&](BitWriter& out, Bytes& expected) {
             BlockHeader h = flat_block(static_cast<uint16_t>(sample.size()));
             Code real = code_length_code_for(h.literal.lengths);
             std::vector<uint8_t> lengths = real.lengths;
             lengths.resize(19, 0);
             for (uint8_t extra : {15, 0, 12, 9, 16, 20}) lengths.push_back(extra);  // 25 entries
             h.code_length = Code::from_lengths(lengths);  // the extras sort after every real code
             put_block(out, h, sample, expected);
         }},
        {"literal/length entries and zero runs beyond 509 are read and dropped",
         [&](BitWriter& out, Bytes& expected) {
             std::vector<uint8_t> lengths(511, 9);
             for (int s = 480; s < 510; ++s) lengths[s] = 0;  // a run of 30 zeros past symbol 509
             lengths[510] = 0;
             BlockHeader h;
             h.literal = Code::from_lengths(lengths);
             h.offset = flat_offset_code();
             h.symbol_count = static_cast<uint16_t>(sample.size());
             put_block(out, h, sample, expected);
             // And an entry of a length for symbol 510 in a second block.
             std::vector<uint8_t> second(511, 9);
             second[510] = 12;  // longer than the rest: moves no code
             BlockHeader h2;
             h2.literal = Code::from_lengths(second);
             h2.offset = flat_offset_code();
             h2.symbol_count = static_cast<uint16_t>(sample.size());
             put_block(out, h2, sample, expected);
         }},
        {"small-length entries above 16 give no code",
         [&](BitWriter& out, Bytes& expected) {
             std::vector<uint8_t> offset(14, 4);
             offset[13] = 20;  // 7 in three bits, thirteen 1 bits
             offset[12] = 17;
             BlockHeader h = flat_block(static_cast<uint16_t>(sample.size()));
             h.offset = Code::from_lengths(offset);
             put_block(out, h, sample, expected);
         }},
    };
    expect_streams_decode(cases);
}

// ---------------------------------------------------------------------------
// Entry extraction

TEST_P(Unpack, EntriesOfEverySizeExtractByteForByte) {
    const std::size_t sizes[] = {1, 2, 3, 8191, 8192, 8193, 16000, 16383, 16384, 24576, 32000, 65536, 100003};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        Bytes data = text_bytes(size, static_cast<uint32_t>(size));
        // Some incompressible stretches, so that matches and literals mix.
        const Bytes noise = random_bytes(size / 3, 9);
        std::copy(noise.begin(), noise.end(), data.begin() + static_cast<long>(size / 3));
        const Extraction x = run_stream(encode_greedy(data, {.block_symbols = 3000}), static_cast<uint32_t>(size));
        EXPECT_EQ(x.result, ExtractResult::ok);
        ASSERT_TRUE(x.written);
        EXPECT_EQ(x.output, data);
        EXPECT_EQ(x.crc, crc16_arc(data));
        EXPECT_EQ(x.bytes_done, size);
        // The last update shows a full bar and 99.
        EXPECT_EQ(screen_text(30, 10, 2), "99");
        EXPECT_EQ(screen_text(36, 10, 30), std::string(30, static_cast<char>(219)));
    }
}

TEST_P(Unpack, EmptyEntryMakesAnEmptyFileAndNoProgressUpdate) {
    const Extraction x = run_stream({}, 0);
    EXPECT_EQ(x.result, ExtractResult::ok);
    EXPECT_TRUE(x.written);
    EXPECT_TRUE(x.output.empty());
    EXPECT_EQ(x.crc, 0);
    EXPECT_EQ(x.bytes_done, ProgressRecord::untouched);  // no chunk, no report
    EXPECT_EQ(screen_text(30, 10, 2), "  ");
    EXPECT_EQ(screen_text(36, 10, 30), std::string(30, ' '));
}

TEST_P(Unpack, StreamsOfWhole16000PiecesDecodeInFull) {
    for (uint32_t stream_size : {16000u, 32000u, 48000u}) {
        SCOPED_TRACE(stream_size);
        const uint32_t packed_size = stream_size + 4;
        // Incompressible data fills the pieces; filler after the stream
        // brings it to the exact multiple.
        Bytes data = random_bytes(stream_size * 7 / 8 - 200, stream_size);
        Bytes stream = encode_greedy(data);
        ASSERT_LT(stream.size(), stream_size);
        stream.resize(stream_size, 0x5A);
        ExtractSetup setup;
        setup.after = random_bytes(300, 1);
        TempDir drive, source;
        const Extraction x =
            extract_packed(drive, source, packed_data(static_cast<uint32_t>(data.size()), stream), packed_size, setup);
        EXPECT_EQ(x.output, data);
        EXPECT_EQ(x.crc, crc16_arc(data));
        // Only whole pieces were requested, within the packed data.
        EXPECT_EQ(x.result, ExtractResult::ok);
        EXPECT_EQ((x.input_position - 4) % 16000, 0u);
        EXPECT_LE(x.input_position, packed_size);
    }
}

// The length field must repeat the record's size, arrive whole and lie
// within the packed data; otherwise nothing is decoded and the target is
// neither created nor, when it exists, cut.
TEST_P(Unpack, LengthFieldThatIsNotTheRecordsSizeIsDamage) {
    const Bytes data = text_bytes(20000, 4);
    const Bytes packed = packed_data(20000, encode_greedy(data));
    struct Case {
        const char* what;
        Bytes data;
        uint32_t packed_size;
        uint32_t original_size;
        bool file_ends = false;
    };
    const Case cases[] = {
        {"a record of 0 bytes", packed, static_cast<uint32_t>(packed.size()), 0},
        {"a record one byte short", packed, static_cast<uint32_t>(packed.size()), 19999},
        {"a record one byte more", packed, static_cast<uint32_t>(packed.size()), 20001},
        {"a record of 4 GB", packed, static_cast<uint32_t>(packed.size()), 0xFFFFFFFFu},
        {"a file that ends inside the field", {0x03, 0x00}, 200, 3, true},
        {"packed data too short for the field", {0x03, 0x00, 0x00, 0x00}, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir drive, source;
        write_host_file(drive.file("OUT.BIN"), {'o', 'l', 'd'});
        ExtractSetup setup;
        setup.original_size = c.original_size;
        if (c.file_ends) setup.after = {};
        const Extraction x = extract_packed(drive, source, c.data, c.packed_size, setup);
        EXPECT_EQ(x.result, ExtractResult::damaged);
        EXPECT_EQ(x.output, (Bytes{'o', 'l', 'd'}));
        EXPECT_LE(x.input_position, 4u);
    }
    ExtractSetup setup;
    setup.original_size = 20000;
    EXPECT_EQ(extract_packed(packed, setup).output, data);
}

// Packed data relabelled with a larger size (17 bytes of packed zeros
// called 4 GB) or cut short: the stream runs out, the chunk that noticed
// it is not written, and nothing more is decoded.
TEST_P(Unpack, StreamThatNeedsMoreThanItHoldsIsDamage) {
    Bytes data = text_bytes(30000, 31);
    const Bytes noise = random_bytes(10000, 32);
    data.insert(data.end(), noise.begin(), noise.end());
    const Bytes sound = encode_greedy(data, {.block_symbols = 2000});
    const Bytes zeros = encode_greedy(Bytes(100000, 0));
    struct Case {
        const char* what;
        Bytes stream;
        uint32_t length;
        uint32_t at_most_written;
    };
    const Case cases[] = {
        // The stream holds 100,000 bytes: twelve whole chunks.
        {"zeros called 4 GB", zeros, 0xFFFFFFFFu, 12 * 8192},
        {"zeros called 16 MB", zeros, 16u << 20, 12 * 8192},
        {"a sound stream called longer", sound, static_cast<uint32_t>(data.size() + 1), 32768},
        {"a sound stream cut by its last byte", Bytes(sound.begin(), sound.end() - 1),
         static_cast<uint32_t>(data.size()), 32768},
        {"a sound stream cut in half", Bytes(sound.begin(), sound.begin() + static_cast<long>(sound.size() / 2)),
         static_cast<uint32_t>(data.size()), 32768},
        {"an empty stream", {}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExtractSetup setup;
        setup.after = random_bytes(300, 33);  // the next record: never read
        TempDir drive, source;
        const Bytes packed = packed_data(c.length, c.stream);
        const Extraction x = extract_packed(drive, source, packed, static_cast<uint32_t>(packed.size()), setup);
        EXPECT_EQ(x.result, ExtractResult::damaged);
        ASSERT_TRUE(x.written);
        EXPECT_EQ(x.output.size() % 8192, 0u);
        EXPECT_LE(x.output.size(), c.at_most_written);
        if (c.stream.size() == sound.size() || c.stream.size() + 1 == sound.size())
            EXPECT_EQ(x.output, Bytes(data.begin(), data.begin() + static_cast<long>(x.output.size())));
        EXPECT_EQ(x.crc, crc16_arc(x.output));
        EXPECT_LE(x.input_position, packed.size());
    }
    // A file that ends before the packed data does: the read comes up short.
    ExtractSetup setup;
    setup.after = {};
    TempDir drive, source;
    const Bytes packed = packed_data(static_cast<uint32_t>(data.size()), sound);
    const Extraction x = extract_packed(drive, source, packed, static_cast<uint32_t>(packed.size() + 10), setup);
    EXPECT_EQ(x.result, ExtractResult::damaged);
    EXPECT_LT(x.output.size(), data.size());
    EXPECT_EQ(x.output.size() % 8192, 0u);
}

TEST_F(DecoderParts, Crc16IsCrc16Arc) {
    struct Case {
        const char* text;
        uint16_t crc;
    };
    const Case cases[] = {{"", 0x0000}, {"123456789", 0xBB3D}, {"A", 0x30C0}, {"abc", 0x9738}};
    for (const Case& c : cases) {
        const Bytes b = bytes_of(c.text);
        EXPECT_EQ(crc16_update(0, b.data(), static_cast<uint16_t>(b.size())), c.crc) << c.text;
        EXPECT_EQ(crc16_arc(b), c.crc) << c.text;
    }
    // Folding in pieces gives the same as folding at once.
    const Bytes b = random_bytes(5000, 6);
    const uint16_t part = crc16_update(0, b.data(), 1234);
    EXPECT_EQ(crc16_update(part, b.data() + 1234, 5000 - 1234), crc16_arc(b));
    // The table is filled once; a second preparation keeps it.
    for (unsigned i = 0; i < 256; ++i) {
        const uint8_t byte = static_cast<uint8_t>(i);
        ASSERT_EQ(decoder.crc16_table[i], crc16_arc(&byte, 1)) << i;
    }
    const uint16_t* table = decoder.crc16_table;
    const uint16_t* lookup = decoder.literal_lookup;
    EXPECT_TRUE(prepare_extraction());
    EXPECT_EQ(decoder.crc16_table, table);
    EXPECT_EQ(decoder.literal_lookup, lookup);
    EXPECT_EQ(decoder.crc16_table[0xFF], 0x4040);
}

// Nothing is decoded for a file that cannot be created: no chunk is
// reported, and the input stops behind the length field.
TEST_P(Unpack, TargetThatCannotBeCreatedStopsAtOnce) {
    const Bytes data = text_bytes(30000, 12);
    const Bytes packed = packed_data(30000, encode_greedy(data));
    for (const char* target : {"C:\\SUB", "C:\\NODIR\\FILE.BIN", "Q:\\FILE.BIN"}) {
        SCOPED_TRACE(target);
        TempDir drive, source;
        std::filesystem::create_directory(drive.file("SUB"));
        ExtractSetup setup;
        setup.target = target;
        const Extraction x = extract_packed(drive, source, packed, static_cast<uint32_t>(packed.size()), setup);
        EXPECT_EQ(x.result, ExtractResult::create_failed);
        EXPECT_EQ(x.bytes_done, 0xFFFFFFFFu) << "a chunk was reported";
        EXPECT_EQ(x.input_position, 4u);
    }
}

TEST_P(Unpack, NullTargetOnlyDecodes) {
    const Bytes data = text_bytes(10000, 13);
    ExtractSetup setup;
    setup.target = "";
    const Extraction x = extract_packed(packed_data(10000, encode_greedy(data)), setup);
    EXPECT_EQ(x.result, ExtractResult::ok);
    EXPECT_EQ(x.crc, crc16_arc(data));
}

// A full disk: the process's file size limit cuts the writes short, which
// works for root as well, where permissions would not.
TEST_P(Unpack, WriteThatComesUpShortIsReported) {
    const Bytes data = text_bytes(40000, 14);
    const Bytes packed = packed_data(40000, encode_greedy(data));
    TempDir drive, source;
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Limit first, file writes after: extract_packed writes the installer
    // file itself, so limit only around the extraction.
    struct Restore {
        rlimit limit;
        void (*old_handler)(int);
        ~Restore() {
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, old_handler);
        }
    } restore{old_limit, std::signal(SIGXFSZ, SIG_IGN)};

    sim::reset();
    ASSERT_TRUE(host::map_drive('C', drive.path()));
    Bytes file(10, 0);
    file.insert(file.end(), packed.begin(), packed.end());
    write_host_file(source.file("installer.exe"), file);
    rlimit small = old_limit;
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    FileHandle handle = host::open_host_file(source.file("installer.exe"));
    ASSERT_NE(handle, no_handle);
    seek_file(handle, 10, SeekOrigin::start);
    ProgressRecord record;
    const ExtractProgress progress = record.progress();
    const ExtractOutcome extracted =
        extract_selected(handle, "C:\\FULL.BIN", static_cast<uint32_t>(packed.size()), 40000, &progress);
    const ExtractResult result = extracted.result;
    close_file(handle);
    EXPECT_EQ(result, ExtractResult::write_failed);
    // The entry ended with the chunk that came up short, the third: the
    // CRC covers it as decoded, not as it reached the disk.
    EXPECT_EQ(extracted.crc, crc16_arc(data.data(), 3 * 8192));
    EXPECT_EQ(record.bytes_done, 2u * 8192);
    EXPECT_EQ(std::filesystem::file_size(drive.file("FULL.BIN")), 20000u);
}

// Damaged packed data either decodes to exactly its length or runs out of
// stream and ends at a chunk boundary; every write stays inside the
// decoder's arrays.
TEST_P(Unpack, DamagedStreamsYieldTheEntrysLengthOrEndAsDamaged) {
    Bytes data = text_bytes(30000, 21);
    const Bytes noise = random_bytes(6000, 22);
    data.insert(data.end(), noise.begin(), noise.end());
    const Bytes sound = encode_greedy(data, {.block_symbols = 1500});

    enum class Damage { flip_bits, overwrite_run, cut_short, all_zero, all_ff, random_stream };
    struct Case {
        Damage damage;
        uint32_t seed;
    };
    std::vector<Case> cases;
    for (uint32_t seed = 1; seed <= 12; ++seed)
        for (Damage d : {Damage::flip_bits, Damage::overwrite_run, Damage::cut_short}) cases.push_back({d, seed});
    cases.push_back({Damage::all_zero, 0});
    cases.push_back({Damage::all_ff, 0});
    for (uint32_t seed = 100; seed < 106; ++seed) cases.push_back({Damage::random_stream, seed});

    int mismatches = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("damage " + std::to_string(static_cast<int>(c.damage)) + " seed " + std::to_string(c.seed));
        std::mt19937 random(c.seed);
        Bytes stream = sound;
        uint32_t packed_size = static_cast<uint32_t>(stream.size() + 4);
        switch (c.damage) {
            case Damage::flip_bits:
                for (unsigned k = 0; k < 1 + random() % 8; ++k)
                    stream[random() % stream.size()] ^= 1u << (random() % 8);
                break;
            case Damage::overwrite_run: {
                const std::size_t at = random() % stream.size();
                for (std::size_t k = at; k < stream.size() && k < at + 1 + random() % 64; ++k)
                    stream[k] = static_cast<uint8_t>(random());
                break;
            }
            case Damage::cut_short:  // the record still claims the whole size
                stream.resize(random() % stream.size());
                break;
            case Damage::all_zero:
                std::fill(stream.begin(), stream.end(), 0);
                break;
            case Damage::all_ff:
                std::fill(stream.begin(), stream.end(), 0xFF);
                break;
            case Damage::random_stream:
                stream = random_bytes(stream.size(), c.seed);
                break;
        }
        ExtractSetup setup;
        setup.after = {};  // a cut stream runs into the end of the file
        TempDir drive, source;
        const Extraction x =
            extract_packed(drive, source, packed_data(static_cast<uint32_t>(data.size()), stream), packed_size, setup);
        if (x.result == ExtractResult::damaged) {
            EXPECT_LT(x.output.size(), data.size());
            EXPECT_EQ(x.output.size() % 8192, 0u);
            ++mismatches;
        } else {
            EXPECT_EQ(x.result, ExtractResult::ok);
            EXPECT_EQ(x.output.size(), data.size());
            if (x.crc != crc16_arc(data)) ++mismatches;
        }
        EXPECT_EQ(x.crc, crc16_arc(x.output));
    }
    // The CRC or the end of the stream reports the damage.
    EXPECT_GE(mismatches, static_cast<int>(cases.size()) - 3);
}

INSTANTIATE_TEST_SUITE_P(DecoderPaths, Unpack, ::testing::ValuesIn(decoder_paths()),
                         [](const ::testing::TestParamInfo<bool>& info) { return decoder_name(info.param); });

// ---------------------------------------------------------------------------
// Decoder memory: obtained once, 38,013 bytes.  Each case runs in a fresh
// process, where the decoder has not yet obtained anything.

class DecoderMemory : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Exit codes: 0 when every step went as it should, else the failing step.
void obtain_decoder_memory_within_budgets() {
    sim::reset();
    sim::set_memory_budget(38012);
    if (prepare_extraction()) std::exit(1);
    if (decoder.literal_lookup != nullptr) std::exit(2);
    // What was obtained before the lack was given back.
    void* all = obtain_block(38012);
    if (all == nullptr) std::exit(3);
    release_block(all);
    sim::set_memory_budget(38013);
    if (!prepare_extraction()) std::exit(4);
    // A second call obtains nothing more.
    if (!prepare_extraction()) std::exit(5);
    if (obtain_block(1) != nullptr) std::exit(6);
    std::exit(0);
}

void extract_without_memory() {
    sim::reset();
    sim::set_memory_budget(20000);
    TempDir drive;
    TempDir source;
    write_host_file(source.file("i.bin"), packed_data(9, encode_greedy(bytes_of("no memory"))));
    host::map_drive('C', drive.path());
    const FileHandle handle = host::open_host_file(source.file("i.bin"));
    const ExtractResult result = extract_selected(handle, "C:\\X.BIN", 20, 9, nullptr).result;
    std::exit(result == ExtractResult::no_memory ? 0 : 1);
}

TEST_F(DecoderMemory, NeedsExactly38013Bytes) {
    EXPECT_EXIT(obtain_decoder_memory_within_budgets(), ::testing::ExitedWithCode(0), "");
}

TEST_F(DecoderMemory, ExtractionWithoutMemoryReportsIt) {
    EXPECT_EXIT(extract_without_memory(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
