// The host build's two other decoding paths against the plain one: the
// fast one and the lean one (INSTALL.EXE's), each through the same cases.
// Their CRC-16 gives the plain one's for every count and start.
// For every entry the same result, decoded bytes, CRC-16 and position where
// the reads left the input file, over sound streams (the test encoder's and
// jlha's), damaged and random ones, headers and items across the input's
// piece ends, and runs of entries that share the window, also with the two
// paths taking turns.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "support/lzh_writer.h"
#include "support/peer_tools.h"
#include "support/shell.h"
#include "support/sim_extract.h"
#include "testkit/installer_image.h"
#include "testkit/lh5_stream_writer.h"
#include "testkit/lzh_reader.h"
#include "unpack/block_decoder.h"
#include "unpack/decoding_paths.h"
#include "unpack/extract.h"
#include "unpack/fast_decoder.h"
#include "unpack/lean_decoder.h"

using namespace support;
using namespace testkit;

namespace {

using Bytes = std::vector<uint8_t>;

struct Entry {
    Bytes data;            // as it lies in the file: the length field, then the stream
    uint32_t packed_size;  // what the record says
    std::string what;      // for failure messages
    Bytes original;        // for a sound stream, what it decodes to
};

Entry sound_entry(const Bytes& original, const Bytes& stream, std::string what) {
    Bytes data = packed_data(static_cast<uint32_t>(original.size()), stream);
    const uint32_t size = static_cast<uint32_t>(data.size());
    return {std::move(data), size, std::move(what), original};
}

struct Outcome {
    ExtractResult result;
    uint16_t crc;
    Bytes output;
    uint32_t input_position;  // from the entry's first byte
};

// The path the next entry is decoded on.
enum class Path { plain, fast, lean };

Path taken = Path::fast;

void take(Path path) { taken = path; }

DecoderPath decoder_path(Path path) {
    return path == Path::fast ? DecoderPath::fast : path == Path::lean ? DecoderPath::lean : DecoderPath::plain;
}

const char* name_of(Path path) { return path == Path::fast ? "fast" : path == Path::lean ? "lean" : "plain"; }
void PrintTo(Path path, std::ostream* out) { *out << name_of(path); }

// Which entries the path under test decodes, the plain one the others.
enum Turns { all_plain, all_other, other_first, plain_first };

bool other_for(Turns turns, std::size_t index) {
    switch (turns) {
        case all_plain:
            return false;
        case all_other:
            return true;
        case other_first:
            return index % 2 == 0;
        case plain_first:
            return index % 2 == 1;
    }
    return false;
}

// Extracts the entries in turn from one file, as the installer walks its
// archive: each from its own position onto C:, the window first filled
// with seeded bytes, which each entry's start must blank out.  The
// file ends with tail, so the last entry's allowance may reach past it.
std::vector<Outcome> extract_all(Path other, const std::vector<Entry>& entries, const Bytes& tail, Turns turns,
                                 uint32_t window_seed) {
    sim::reset();
    TempDir drive, source;
    EXPECT_TRUE(host::map_drive('C', drive.path()));
    Bytes file(23, 0x5A);
    std::vector<uint32_t> offsets;
    for (const Entry& e : entries) {
        offsets.push_back(static_cast<uint32_t>(file.size()));
        file.insert(file.end(), e.data.begin(), e.data.end());
    }
    file.insert(file.end(), tail.begin(), tail.end());
    write_host_file(source.file("setup.exe"), file);
    const FileHandle handle = host::open_host_file(source.file("setup.exe"));
    EXPECT_NE(handle, no_handle);

    EXPECT_TRUE(prepare_extraction());
    std::mt19937 window_bytes(window_seed);
    for (uint16_t i = 0; i < window_size; ++i) decoder.window_buffer[i] = static_cast<uint8_t>(window_bytes());
    decoder.window_written = window_size;

    std::vector<Outcome> outcomes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        seek_file(handle, static_cast<int32_t>(offsets[i]), SeekOrigin::start);
        take(other_for(turns, i) ? other : Path::plain);
        Outcome o;
        const Bytes& d = entries[i].data;
        // The record's size repeats the length field, so that the stream is
        // decoded (when the field is there to read).
        const uint32_t original_size =
            d.size() < 4 ? 0 : static_cast<uint32_t>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24);
        const ExtractOutcome extracted = extract_entry_on(decoder_path(taken), handle, "C:\\OUT.BIN",
                                                          entries[i].packed_size, original_size, nullptr);
        o.result = extracted.result;
        o.crc = extracted.crc;
        o.input_position = seek_file(handle, 0, SeekOrigin::current) - offsets[i];
        // An entry refused before it is decoded creates no file.
        const std::string written = host::host_path_of("C:\\OUT.BIN");
        if (std::filesystem::exists(written)) {
            o.output = read_host_file(written);
            std::filesystem::remove(written);
        }
        outcomes.push_back(std::move(o));
    }
    take(Path::fast);  // the host's default
    close_file(handle);
    return outcomes;
}

// The plain path's outcomes, and checks that the other path and the two
// taking turns give the same.  Stops at the first entry that differs.
std::vector<Outcome> expect_same(Path other, const std::vector<Entry>& entries, const Bytes& tail = {0x02, 0x00},
                                 uint32_t window_seed = 7) {
    const std::vector<Outcome> plain = extract_all(other, entries, tail, all_plain, window_seed);
    for (Turns turns : {all_other, other_first, plain_first}) {
        if (turns != all_other && entries.size() < 2) continue;
        const std::vector<Outcome> got = extract_all(other, entries, tail, turns, window_seed);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i) + ": " + entries[i].what + ", " + name_of(other) +
                         " path, turns " + std::to_string(static_cast<int>(turns)));
            EXPECT_EQ(got[i].result, plain[i].result);
            EXPECT_EQ(got[i].crc, plain[i].crc);
            EXPECT_EQ(got[i].input_position, plain[i].input_position);
            EXPECT_EQ(got[i].output.size(), plain[i].output.size());
            if (got[i].output != plain[i].output) {
                std::size_t k = 0;
                while (k < got[i].output.size() && k < plain[i].output.size() && got[i].output[k] == plain[i].output[k])
                    ++k;
                ADD_FAILURE() << "decoded bytes differ from byte " << k << " on";
                return plain;
            }
            if (::testing::Test::HasFailure()) return plain;
        }
    }
    return plain;
}

// Sound streams decode to their originals (which makes the comparison of
// the paths a comparison with the truth as well).
void expect_originals(const std::vector<Entry>& entries, const std::vector<Outcome>& plain) {
    for (std::size_t i = 0; i < entries.size() && !::testing::Test::HasFailure(); ++i) {
        SCOPED_TRACE(entries[i].what);
        EXPECT_EQ(plain[i].result, ExtractResult::ok);
        EXPECT_TRUE(plain[i].output == entries[i].original);
        EXPECT_EQ(plain[i].crc, crc16_arc(entries[i].original));
    }
}

// Bytes whose values follow a steep distribution, so that the Huffman
// codes of a block reach 13 to 16 bits.
Bytes skewed_bytes(std::size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) {
        unsigned v = 0;
        while (v < 255 && (rng() & 1)) ++v;
        b = static_cast<uint8_t>(v * 37);
    }
    return out;
}

// Text with stretches of noise and of one repeated byte.
Bytes mixed_bytes(std::size_t size, uint32_t seed) {
    Bytes out = text_bytes(size, seed);
    std::mt19937 rng(seed);
    for (int k = 0; k < 6 && size > 0; ++k) {
        std::size_t at = rng() % size, n = std::min<std::size_t>(rng() % 3000, size - at);
        const Bytes noise = random_bytes(n, seed + k);
        if (k % 2)
            std::copy(noise.begin(), noise.end(), out.begin() + static_cast<long>(at));
        else
            std::fill_n(out.begin() + static_cast<long>(at), n, static_cast<uint8_t>(rng()));
    }
    return out;
}

// A pool of sound streams from the test encoder, of many shapes.
std::vector<Entry> encoder_streams() {
    struct Case {
        const char* what;
        Bytes data;
        EncodeOptions options;
    };
    const Case cases[] = {
        {"one byte", Bytes{0x41}, {}},
        {"short text", text_bytes(100, 1), {}},
        {"text, one chunk", text_bytes(8191, 2), {}},
        {"text, 8,192", text_bytes(8192, 3), {}},
        {"text, 8,193", text_bytes(8193, 4), {}},
        {"text, small blocks", text_bytes(70000, 5), {.block_symbols = 777}},
        {"text, one-symbol blocks", text_bytes(3000, 6), {.block_symbols = 1}},
        {"text, 65,536-symbol blocks", text_bytes(150000, 7), {.block_symbols = 65536}},
        {"random, several pieces", random_bytes(90000, 8), {}},
        {"a block of 65,536 symbols (count 0)", random_bytes(70000, 14), {.block_symbols = 65536}},
        {"literals only", mixed_bytes(40000, 9), {.find_matches = false}},
        {"long codes", skewed_bytes(60000, 10), {.block_symbols = 20000}},
        {"long codes, no matches", skewed_bytes(30000, 11), {.find_matches = false}},
        {"codes of at most 12 bits", mixed_bytes(50000, 12), {.max_code_length = 12}},
        {"runs of one byte", Bytes(70000, 0x00), {}},
        {"mixed", mixed_bytes(123457, 13), {.block_symbols = 5000}},
    };
    std::vector<Entry> entries;
    for (const Case& c : cases) entries.push_back(sound_entry(c.data, encode_greedy(c.data, c.options), c.what));
    return entries;
}

// Every case runs once for each of the paths that must agree with the
// plain one.
class DecodingPath : public ::testing::TestWithParam<Path> {
  protected:
    void SetUp() override {
        sim::reset();
        ASSERT_TRUE(prepare_extraction());
    }
    void TearDown() override {
        take(Path::fast);
        sim::reset();
    }

    std::vector<Outcome> expect_same(const std::vector<Entry>& entries, const Bytes& tail = {0x02, 0x00},
                                     uint32_t window_seed = 7) const {
        return ::expect_same(GetParam(), entries, tail, window_seed);
    }
    std::vector<Outcome> extract_all(const std::vector<Entry>& entries, const Bytes& tail, Turns turns,
                                     uint32_t window_seed) const {
        return ::extract_all(GetParam(), entries, tail, turns, window_seed);
    }
};

// Before an entry's first byte the window holds blanks on every path, as
// in LHA's own readers: a stream whose matches reach back there decodes to
// the same bytes whatever the window held (another entry's bytes, or
// anything else), and to lhasa's bytes.
TEST(DecodingPaths, MatchesBeforeTheStreamsStartCopyBlanks) {
    const ReachingStream reaching = stream_reaching_before_start();
    ASSERT_GT(reaching.decoded.size(), 8192u);
    const Entry before = sound_entry(random_bytes(9000, 3), encode_greedy(random_bytes(9000, 3)), "noise first");
    const Entry entry = sound_entry(reaching.decoded, reaching.stream, "reaching before its start");
    for (Path path : {Path::plain, Path::fast, Path::lean})
        for (uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(std::string(name_of(path)) + " path, window seed " + std::to_string(seed));
            for (const std::vector<Entry>& entries : {std::vector<Entry>{entry}, std::vector<Entry>{before, entry}}) {
                const std::vector<Outcome> got = extract_all(path, entries, {0x02, 0x00}, all_other, seed);
                EXPECT_EQ(got.back().result, ExtractResult::ok);
                EXPECT_TRUE(got.back().output == reaching.decoded);
                EXPECT_EQ(got.back().crc, crc16_arc(reaching.decoded));
            }
        }

    if (!support::have_program("lhasa")) SKIP_WITHOUT_PEER("lhasa is not installed");
    TempDir work;
    LzhEntry member;
    member.name = "reach.txt";
    member.packed = reaching.stream;
    member.original_size = static_cast<uint32_t>(reaching.decoded.size());
    member.crc16 = crc16_arc(reaching.decoded);
    write_host_file(work.file("reach.lzh"), write_lzh({member}));
    EXPECT_EQ(support::shell("lhasa tq " + support::quoted(work.file("reach.lzh"))), 0);
    EXPECT_TRUE(support::bytes_of(support::output_of("lhasa pq " + support::quoted(work.file("reach.lzh")))) ==
                reaching.decoded);
}

INSTANTIATE_TEST_SUITE_P(Paths, DecodingPath, ::testing::Values(Path::fast, Path::lean),
                         [](const ::testing::TestParamInfo<Path>& info) { return std::string(name_of(info.param)); });

// The path's own CRC-16 against the plain one.  The fast one goes by
// tables for short counts and by folding for longer ones (on most hosts),
// the lean one two bytes a step with an odd byte at the end: every count up
// to a few folding steps and whole chunks, from many starts and alignments.
TEST_P(DecodingPath, CrcIsThePlainCrcForEveryLengthAndStart) {
    const auto crc = GetParam() == Path::fast ? fast_crc16_update : lean_crc16_update;
    const Bytes data = random_bytes(9000, 21);
    std::mt19937 rng(22);
    for (uint16_t count = 0; count <= 400; ++count)
        for (int k = 0; k < 4; ++k) {
            const uint16_t start = static_cast<uint16_t>(rng());
            const uint8_t* p = data.data() + rng() % 64;
            ASSERT_EQ(crc(start, p, count), crc16_update(start, p, count)) << count;
        }
    for (int k = 0; k < 200; ++k) {
        const uint16_t start = static_cast<uint16_t>(rng());
        const uint16_t count = static_cast<uint16_t>(rng() % 8193);
        const uint8_t* p = data.data() + rng() % 700;
        ASSERT_EQ(crc(start, p, count), crc16_update(start, p, count)) << count;
    }
    const Bytes ones(8192, 0xFF);
    EXPECT_EQ(crc(0, ones.data(), 8192), crc16_arc(ones));
    EXPECT_EQ(crc(0, data.data(), 8192), crc16_arc(data.data(), 8192));
}

TEST_P(DecodingPath, SoundStreamsOfTheTestEncoder) {
    for (const Entry& e : encoder_streams()) {
        SCOPED_TRACE(e.what);
        expect_originals({e}, expect_same({e}));
        if (HasFailure()) return;
    }
}

TEST_P(DecodingPath, SoundStreamsOfJlha) {
    if (!support::have_program("jlha")) SKIP_WITHOUT_PEER("jlha is not installed");
    TempDir work;
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"text.txt", text_bytes(300000, 31)},
        {"mixed.bin", mixed_bytes(100000, 32)},
        {"skewed.bin", skewed_bytes(50000, 33)},
        {"zeros.bin", Bytes(40000, 0)},
        {"small.txt", text_bytes(777, 34)},
        {"noise.bin", random_bytes(20000, 35)},  // may be stored, then left out
    };
    std::string command = "cd '" + work.path() + "' && jlha ao5 test.lzh";
    for (const auto& [name, bytes] : files) {
        write_host_file(work.file(name), bytes);
        command += " " + name;
    }
    // jlha's exit status says nothing; the archive is checked by reading it.
    std::system((command + " >/dev/null 2>&1").c_str());
    std::vector<Entry> entries;
    for (const LzhMember& m : read_lzh_file(work.file("test.lzh")))
        if (m.method == "-lh5-")
            entries.push_back(sound_entry(read_host_file(work.file(m.name)), m.packed, "jlha " + m.name));
    ASSERT_GE(entries.size(), 5u);
    expect_originals(entries, expect_same(entries));
}

// The file's pieces of 16,000 bytes: the other path takes bits ahead inside
// a piece but must read the next one neither before nor after the plain
// reader, whose 16-bit window reaches it at some point of the stream.
// Many streams cross piece ends at every bit position; and as a length
// field of random data (literals of about 8 bits) grows byte by byte, the
// end of decoding passes the first piece's end, so that the second piece
// is read from one length on, the same one on both paths.
TEST_P(DecodingPath, PiecesAreReadWhereThePlainReaderReadsThem) {
    for (uint32_t seed = 0; seed < 16 && !HasFailure(); ++seed) {
        const Bytes data = mixed_bytes(60000 + 997 * seed, 100 + seed);
        const Entry e = sound_entry(data, encode_greedy(data, {.block_symbols = 2000 + 500 * seed}), "mixed");
        SCOPED_TRACE("seed " + std::to_string(seed));
        expect_originals({e}, expect_same({e}));
    }

    const Bytes data = random_bytes(30000, 81);
    const Bytes stream = encode_greedy(data);
    ASSERT_GT(stream.size(), 20000u);
    auto entry_of_length = [&](uint32_t length) {
        return Entry{packed_data(length, stream), static_cast<uint32_t>(4 + stream.size()),
                     "length " + std::to_string(length)};
    };
    auto plain_position = [&](uint32_t length) {
        return extract_all({entry_of_length(length)}, {}, all_plain, 1)[0].input_position;
    };
    ASSERT_EQ(plain_position(1000), 4u + 16000u);
    uint32_t below = 1000, above = 29000;  // reads one piece, and two
    ASSERT_GT(plain_position(above), 4u + 16000u);
    while (above - below > 1) {
        const uint32_t middle = (below + above) / 2;
        (plain_position(middle) > 4u + 16000u ? above : below) = middle;
    }
    for (uint32_t length = above - 6; length <= above + 6 && !HasFailure(); ++length)
        expect_same({entry_of_length(length)}, {}, 1);
}

// Items across the first piece's end.  With 9-bit literal/length codes, a
// 1-bit offset code for distance 1 and an 8-bit one for far distances (12
// extra bits), matches take 10 or 29 bits; behind 0 to 28 literals one of
// them begins its offset code at any bit position near the piece's end,
// where the fast path has to take it bit by bit and the lean one byte by
// byte.  Decoding stops at every length around there, so that the last item
// read ends at every position too, which decides whether the second piece
// is read.
TEST_P(DecodingPath, ItemsAcrossAPieceEndDecodeAlike) {
    const Code flat_literal = Code::from_lengths(std::vector<uint8_t>(510, 9));
    const Code offset = Code::from_lengths({1, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8});
    constexpr unsigned pairs = 3400;
    for (unsigned lead = 0; lead < 29 && !HasFailure(); ++lead) {
        BitWriter out;
        BlockHeader header;
        header.symbol_count = static_cast<uint16_t>(lead + 2 * pairs);
        header.literal = flat_literal;
        header.offset = offset;
        write_block_header(out, header);
        const std::size_t header_bits = out.bit_count();
        for (unsigned k = 0; k < lead; ++k) put_literal(out, header, static_cast<uint8_t>('a' + k));
        for (unsigned k = 0; k < pairs; ++k) {
            put_match(out, header, 3, 5000);
            put_match(out, header, 3, 1);
        }
        const Bytes stream = out.bytes();
        const double bits_to_piece_end = 8.0 * 16000 - static_cast<double>(header_bits) - 9.0 * lead;
        const uint32_t at_piece_end = lead + static_cast<uint32_t>(bits_to_piece_end / 39 * 6);
        for (uint32_t length = at_piece_end - 12; length <= at_piece_end + 12 && !HasFailure(); ++length) {
            SCOPED_TRACE("lead " + std::to_string(lead) + ", length " + std::to_string(length));
            expect_same({Entry{packed_data(length, stream), static_cast<uint32_t>(4 + stream.size()), "crafted"}}, {},
                        lead);
        }
    }
}

// A block header across the first piece's end: a first block of literals
// (9 bits) and distance-1 matches (10 bits) puts the second block's header
// at every bit position in the last 330 bits of the piece.  That header's
// lengths alternate single codes and zero runs of five, so the piece ends
// among entries of every kind.
TEST_P(DecodingPath, HeadersAcrossAPieceEndDecodeAlike) {
    const Code flat_literal = Code::from_lengths(std::vector<uint8_t>(510, 9));
    std::vector<uint8_t> sparse(510, 9);
    for (unsigned s = 0; s < 256; ++s)
        if (s % 6 != 0) sparse[s] = 0;
    const Code sparse_literal = Code::from_lengths(sparse);
    const Code offset = Code::from_lengths({1, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8});
    for (unsigned back = 0; back <= 330 && !HasFailure(); ++back) {
        BitWriter out;
        BlockHeader first;
        first.literal = flat_literal;
        first.offset = offset;
        BitWriter measure;
        write_block_header(measure, first);
        // 9 literals + 10 matches' bits end the first block `back` bits
        // before the piece's end.
        const std::size_t items_bits = 8 * 16000 - back - measure.bit_count();
        const unsigned matches = static_cast<unsigned>(items_bits % 9);
        const unsigned literals = static_cast<unsigned>((items_bits - 10 * matches) / 9);
        first.symbol_count = static_cast<uint16_t>(literals + matches);
        write_block_header(out, first);
        for (unsigned k = 0; k < literals; ++k) put_literal(out, first, static_cast<uint8_t>(k * 7));
        for (unsigned k = 0; k < matches; ++k) put_match(out, first, 3, 1);
        BlockHeader second;
        second.symbol_count = 300;
        second.literal = sparse_literal;
        second.offset = offset;
        write_block_header(out, second);
        for (unsigned k = 0; k < 300; ++k) {
            if (k % 3 == 2)
                put_match(out, second, 4 + k % 50, 1 + k * 13);
            else
                put_literal(out, second, static_cast<uint8_t>(6 * (k % 42)));
        }
        const Bytes stream = out.bytes();
        SCOPED_TRACE("header " + std::to_string(back) + " bits before the piece's end");
        expect_same({Entry{packed_data(literals + 3 * matches + 5000, stream), static_cast<uint32_t>(4 + stream.size()),
                           "crafted"}},
                    {}, back);
    }
}

// The fillers: a file that ends at some byte of the stream (0xFF from
// there) and an allowance a few bytes longer than the file (0 from there),
// with the file's end in headers and items alike (blocks of 50 symbols).
TEST_P(DecodingPath, FillersDecodeAlike) {
    const Bytes data = text_bytes(3000, 91);
    const Entry sound = sound_entry(data, encode_greedy(data, {.block_symbols = 50}), "text");
    for (std::size_t kept = 0; kept <= sound.data.size() - 4 && !HasFailure(); kept += 3)
        for (uint32_t beyond : {0u, 2u, 5u, 17u}) {
            Entry e = sound;
            e.data.resize(4 + kept);
            e.packed_size = static_cast<uint32_t>(4 + kept + beyond);
            e.what = std::to_string(kept) + " bytes kept, allowance " + std::to_string(beyond) + " beyond";
            SCOPED_TRACE(e.what);
            expect_same({e}, {}, 3);
            if (HasFailure()) return;
        }
}

// One way of damaging an entry of the pool, chosen and shaped by rng.
Entry damaged(const Entry& sound, std::mt19937& rng, bool* last_in_file) {
    Entry e = sound;
    *last_in_file = false;
    const std::size_t stream_bytes = e.data.size() - 4;
    switch (rng() % 7) {
        case 0: {  // bit flips in the stream
            const unsigned flips = 1 + rng() % 12;
            for (unsigned k = 0; k < flips && stream_bytes > 0; ++k)
                e.data[4 + rng() % stream_bytes] ^= static_cast<uint8_t>(1u << (rng() % 8));
            e.what += ", bits flipped";
            break;
        }
        case 1: {  // a stretch overwritten with noise
            const std::size_t at = 4 + rng() % stream_bytes;
            const std::size_t n = std::min<std::size_t>(1 + rng() % 64, e.data.size() - at);
            for (std::size_t k = 0; k < n; ++k) e.data[at + k] = static_cast<uint8_t>(rng());
            e.what += ", overwritten";
            break;
        }
        case 2: {  // the file ends before the allowance, often near a piece's end
            std::size_t cut = rng() % 2 ? rng() % e.data.size() : 4 + 16000 * (1 + rng() % 3) + (rng() % 9) - 4;
            if (cut > e.data.size()) cut = e.data.size() / 2;
            e.data.resize(cut);
            *last_in_file = true;
            e.what += ", file cut at " + std::to_string(cut);
            break;
        }
        case 3: {  // a small allowance: zeros soon after its end
            const uint32_t sizes[] = {0, 1, 4, 5, 6, 7, 9, 16, 33, 100, 16004, 32004};
            e.packed_size = rng() % 3 ? sizes[rng() % 12] : static_cast<uint32_t>(rng() % e.data.size());
            e.what += ", allowance " + std::to_string(e.packed_size);
            break;
        }
        case 4: {  // the length field asks for more than the stream holds
            const uint32_t extra = 1 + rng() % 40000;
            const uint32_t length = (e.data[0] | e.data[1] << 8 | e.data[2] << 16) + extra;
            for (int k = 0; k < 4; ++k) e.data[k] = static_cast<uint8_t>(length >> (8 * k));
            e.what += ", length field +" + std::to_string(extra);
            break;
        }
        case 5: {  // the record's size counts bytes behind the entry
            e.packed_size += 1 + rng() % 40;
            e.what += ", allowance past the entry";
            break;
        }
        default: {  // several kinds at once
            bool ignored;
            e = damaged(damaged(e, rng, &ignored), rng, last_in_file);
            break;
        }
    }
    return e;
}

TEST_P(DecodingPath, DamagedStreamsDecodeAlike) {
    const std::vector<Entry> pool = encoder_streams();
    std::mt19937 rng(41);
    for (int round = 0; round < 150 && !HasFailure(); ++round) {
        bool last_in_file = false;
        const Entry e = damaged(pool[rng() % pool.size()], rng, &last_in_file);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + e.what);
        expect_same({e}, last_in_file ? Bytes{} : Bytes{0x02, 0x00}, round);
    }
}

// A stream of noise whose bits are 1 with the given chance (in 1/16), for
// headers of every odd shape: over-subscribed, incomplete, single-symbol
// and out-of-range sections, long zero runs, trees without leaves.
Bytes noise_stream(std::size_t size, unsigned ones_in_16, std::mt19937& rng) {
    Bytes out(size);
    for (auto& b : out) {
        unsigned v = 0;
        for (int bit = 0; bit < 8; ++bit) v = v << 1 | ((rng() & 15) < ones_in_16 ? 1u : 0u);
        b = static_cast<uint8_t>(v);
    }
    return out;
}

TEST_P(DecodingPath, RandomStreamsDecodeAlike) {
    std::mt19937 rng(51);
    const unsigned chances[] = {1, 3, 8, 8, 8, 13, 15};
    for (int round = 0; round < 250 && !HasFailure(); ++round) {
        const unsigned chance = chances[rng() % 7];
        const std::size_t size = rng() % 4 ? rng() % 3000 : rng() % 40000;
        const uint32_t length = rng() % 3 ? rng() % 20000 : rng() % 120000;
        Entry e;
        e.data = packed_data(length, noise_stream(size, chance, rng));
        e.packed_size = rng() % 5 ? static_cast<uint32_t>(e.data.size()) : static_cast<uint32_t>(rng() % 40);
        e.what = "noise of " + std::to_string(size) + " bytes, ones " + std::to_string(chance) + "/16, length " +
                 std::to_string(length);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + e.what);
        expect_same({e}, rng() % 2 ? Bytes{} : Bytes{0x02, 0x00}, round);
    }
}

// A sound header followed by noise: real codes, then items of every kind,
// long matches reaching back before the stream's start included.
TEST_P(DecodingPath, SoundHeaderThenNoiseDecodesAlike) {
    std::mt19937 rng(61);
    for (int round = 0; round < 60 && !HasFailure(); ++round) {
        BitWriter out;
        BlockHeader header;
        header.symbol_count = static_cast<uint16_t>(rng());
        std::vector<uint8_t> literal(510, 9), offset(14, 4);
        if (round % 3 == 1) {  // codes up to 16 bits in all three codes
            for (unsigned s = 0; s < 510; ++s) literal[s] = static_cast<uint8_t>(s < 256 ? 9 : s < 400 ? 10 : 16);
            for (unsigned s = 0; s < 14; ++s) offset[s] = static_cast<uint8_t>(s < 7 ? 3 : s < 13 ? 6 : 16);
        }
        header.literal = Code::from_lengths(literal);
        header.offset = Code::from_lengths(offset);
        write_block_header(out, header);
        Bytes stream = out.bytes();
        const Bytes noise = noise_stream(2000 + rng() % 30000, 8, rng);
        stream.insert(stream.end(), noise.begin(), noise.end());
        Entry e;
        e.data = packed_data(1 + rng() % 100000, stream);
        e.packed_size = static_cast<uint32_t>(e.data.size());
        e.what = "sound header and noise";
        SCOPED_TRACE("round " + std::to_string(round));
        expect_same({e}, {0x02, 0x00}, round);
    }
}

// Headers of the shapes the lookups must decode as build_lookup's
// structures do, each followed by noise for items: complete, incomplete
// and over-subscribed codes, codes of 13 to 16 bits that hang in trees
// (as many tree nodes as lengths can ask for), single-symbol codes in
// range and beyond it, and small codes with lengths beyond 16 bits, which
// give no code but are what symbol 0 stands for where no code begins.
TEST_P(DecodingPath, HeadersOfEveryShapeDecodeAlike) {
    using Lengths = std::vector<uint8_t>;
    // Lengths from (first symbol, length) runs, each up to the next run.
    const auto runs = [](std::size_t size, std::initializer_list<std::pair<unsigned, uint8_t>> from) {
        Lengths lengths(size, 0);
        for (const auto& [first, length] : from)
            for (std::size_t s = first; s < size; ++s) lengths[s] = length;
        return lengths;
    };
    // One code of each length from 1 to longest, then one more of the
    // longest: a complete code.
    const auto complete = [](std::size_t size, unsigned first, uint8_t longest) {
        Lengths lengths(size, 0);
        for (uint8_t length = 1; length <= longest; ++length) lengths[first + length - 1] = length;
        lengths[first + longest] = longest;
        return lengths;
    };
    struct Case {
        const char* what;
        Code literal;
        Code offset;
        Code code_length;  // empty: the one the literal lengths need
    };
    const Case cases[] = {
        {"every literal/length 9 bits", Code::from_lengths(Lengths(510, 9)), Code::from_lengths({1, 1})},
        {"complete codes up to 12 bits", Code::from_lengths(complete(510, 60, 12)),
         Code::from_lengths(complete(14, 0, 12))},
        {"complete codes up to 16 bits", Code::from_lengths(complete(510, 250, 16)),
         Code::from_lengths(complete(14, 0, 13))},
        {"trees of every depth, incomplete",
         Code::from_lengths(runs(510, {{0, 0}, {65, 12}, {66, 13}, {67, 0}, {300, 16}, {302, 0}})),
         Code::from_lengths({0, 3, 9, 16})},
        {"the most tree nodes", Code::from_lengths(runs(510, {{0, 13}, {100, 14}, {200, 15}, {350, 16}})),
         Code::from_lengths(Lengths(14, 16))},
        {"over-subscribed", Code::from_lengths(runs(510, {{0, 1}, {3, 0}})), Code::from_lengths({1, 1, 1})},
        {"symbol 0 without a code", Code::from_lengths(runs(510, {{0, 0}, {1, 2}, {3, 0}})),
         Code::from_lengths({0, 2})},
        {"single symbols", Code::single_symbol(300), Code::single_symbol(13)},
        {"single symbols beyond the codes", Code::single_symbol(511), Code::single_symbol(15)},
        {"offset lengths beyond 16 bits", Code::from_lengths(Lengths(510, 9)), Code::from_lengths({17, 1, 2})},
        {"offset lengths beyond 16 bits and trees", Code::from_lengths(Lengths(510, 9)),
         Code::from_lengths({18, 1, 9, 10, 16})},
        {"offset lengths beyond 16 bits only", Code::from_lengths(Lengths(510, 9)),
         Code::from_lengths({20, 17, 19})},
        {"code-length lengths beyond 16 bits", Code::from_lengths(runs(510, {{0, 8}, {200, 9}})),
         Code::from_lengths({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17}), Code::from_lengths({18, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
    };
    std::mt19937 rng(81);
    std::vector<Entry> entries;
    for (const Case& c : cases) {
        BitWriter out;
        BlockHeader header;
        header.symbol_count = static_cast<uint16_t>(2000 + rng() % 3000);
        header.literal = c.literal;
        header.offset = c.offset;
        header.code_length = c.code_length;
        write_block_header(out, header);
        Bytes stream = out.bytes();
        const Bytes noise = noise_stream(6000, 8, rng);
        stream.insert(stream.end(), noise.begin(), noise.end());
        Entry e;
        e.data = packed_data(3000 + rng() % 20000, stream);
        e.packed_size = static_cast<uint32_t>(e.data.size());
        e.what = c.what;
        entries.push_back(e);
    }
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.what);
        expect_same({e});
    }
    expect_same(entries);  // one after another, sharing the window
}

TEST_P(DecodingPath, EntriesSharingTheWindowDecodeAlikeInAnyTurns) {
    const std::vector<Entry> pool = encoder_streams();
    std::mt19937 rng(71);
    for (int round = 0; round < 25 && !HasFailure(); ++round) {
        std::vector<Entry> entries;
        const unsigned count = 2 + rng() % 5;
        bool last_in_file = false;
        for (unsigned k = 0; k < count; ++k) {
            last_in_file = false;
            switch (rng() % 3) {
                case 0:
                    entries.push_back(pool[rng() % pool.size()]);
                    break;
                case 1:
                    entries.push_back(damaged(pool[rng() % pool.size()], rng, &last_in_file));
                    break;
                default: {
                    // Noise reads before its own start: blanks, not the previous entry's bytes.
                    Entry e;
                    e.data = packed_data(rng() % 30000, noise_stream(rng() % 5000, 8, rng));
                    e.packed_size = static_cast<uint32_t>(e.data.size());
                    e.what = "noise";
                    entries.push_back(e);
                }
            }
            // Only the last entry may be cut by the file's end.
            if (last_in_file && k + 1 < count) entries.back() = pool[rng() % pool.size()];
        }
        SCOPED_TRACE("round " + std::to_string(round));
        expect_same(entries, last_in_file ? Bytes{} : Bytes{0x02, 0x00}, round);
    }
}

}  // namespace
