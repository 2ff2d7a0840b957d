// The building tool's -lh5- encoder (encoder): every level's streams
// must decode to the input through the installer's decoder (both host
// paths), keep to the limits that other decoders rely on, and come back
// byte for byte from lhasa, 7-Zip, bsdtar and jlha when wrapped into .lzh
// archives.
//
// The stream rules checked here, block by block, by a decoder of the
// test's own that reads every field:
//   - a block's symbol count is 1..65,535, and the stream holds exactly
//     the items that make the input: the last block ends with the last
//     byte, and the padding of the last byte is zero bits;
//   - every code with two or more symbols is complete (Kraft sum 1), has
//     lengths of at most 16 and codes only symbols the block uses (but
//     see the last rule); a code with one symbol goes in the single-symbol
//     form;
//   - no count sends trailing zero lengths, and no zero run reaches past
//     the count;
//   - the 2-bit zero run after the code-length code's third entry skips as
//     many zeros as follow there (up to 3);
//   - each zero run of the literal/length lengths is sent in the cheapest
//     way the block's code-length code allows;
//   - matches reach 1..8,192 bytes back, never before the first byte;
//   - the last block spans 64 bits or more to the end of the stream, and
//     leaves a padding bit where its items take none (libarchive and jlha
//     need it); a code that no item of a block uses, sent in place of a
//     single-symbol form, appears only there and only where that needs it.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoder/lh5_encoder.h"
#include "support/lzh_writer.h"
#include "support/peer_tools.h"
#include "support/sim_extract.h"
#include "testkit/installer_image.h"
#include "testkit/lzh_reader.h"
#include "unpack/extract.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lh5::Level;

constexpr Level all_levels[] = {Level::fast, Level::normal, Level::best};

const char* level_name(Level level) {
    switch (level) {
        case Level::fast:
            return "fast";
        case Level::normal:
            return "normal";
        case Level::best:
            return "best";
    }
    return "?";
}

// --- inputs -------------------------------------------------------------------

// Records of a made-up executable: little-endian counters, small opcodes
// and some noise, so that matches are short and offsets vary.
Bytes binary_bytes(std::size_t size, uint32_t seed) {
    Bytes random = testkit::random_bytes(size, seed);
    Bytes out;
    out.reserve(size + 16);
    uint32_t counter = 0x1000;
    for (std::size_t i = 0; out.size() < size; ++i) {
        counter += 4 + random[i % random.size()] % 3;
        const uint8_t record[] = {0x8B,
                                  0x46,
                                  static_cast<uint8_t>(counter),
                                  static_cast<uint8_t>(counter >> 8),
                                  0xE8,
                                  random[(i * 7) % random.size()],
                                  0x00,
                                  0x50};
        out.insert(out.end(), record, record + sizeof record);
    }
    out.resize(size);
    return out;
}

// Bytes in which no three-byte string recurs within the window, so that
// no match exists: every byte must go as a literal.
Bytes matchless_bytes(std::size_t size, uint32_t seed) {
    std::vector<int32_t> last_seen(1 << 24, -1 - 8192);
    Bytes out;
    out.reserve(size);
    uint32_t state = seed;
    while (out.size() < size) {
        state = state * 1664525u + 1013904223u;
        const uint8_t b = static_cast<uint8_t>(state >> 24);
        const std::size_t n = out.size();
        if (n >= 2) {
            const uint32_t trigram = uint32_t(out[n - 2]) << 16 | uint32_t(out[n - 1]) << 8 | b;
            if (static_cast<int32_t>(n) - last_seen[trigram] <= 8192) continue;
            last_seen[trigram] = static_cast<int32_t>(n);
        }
        out.push_back(b);
    }
    return out;
}

Bytes repeated(std::size_t size, const std::string& pattern) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(pattern[i % pattern.size()]);
    return out;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Case {
    std::string name;
    Bytes data;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = [] {
        std::vector<Case> c;
        const Bytes random8k = testkit::random_bytes(8192, 7);
        Bytes every_byte(256);
        for (unsigned i = 0; i < 256; ++i) every_byte[i] = static_cast<uint8_t>(i);
        c.push_back({"empty", {}});
        c.push_back({"one byte", {0x41}});
        c.push_back({"two bytes", {0x00, 0xFF}});
        c.push_back({"three equal bytes", {0x61, 0x61, 0x61}});
        c.push_back({"every byte value once", every_byte});
        c.push_back({"text", testkit::text_bytes(30000, 1)});
        c.push_back({"binary", binary_bytes(30000, 2)});
        c.push_back({"random", testkit::random_bytes(30000, 3)});
        c.push_back({"one long run", Bytes(70000, 0)});
        // All matches after one literal (or two), into segments whose one
        // block has single-symbol codes alone: a few bits for 128 KB.
        c.push_back({"one byte 1 MiB", Bytes(1 << 20, 'x')});
        c.push_back({"two-byte pattern 1 MiB", repeated(1 << 20, "ab")});
        c.push_back({"short period", repeated(50000, "abc")});
        c.push_back({"period of the window", joined({random8k, random8k, random8k})});
        c.push_back({"text 8191", testkit::text_bytes(8191, 4)});
        c.push_back({"text 8192", testkit::text_bytes(8192, 5)});
        c.push_back({"text 8193", testkit::text_bytes(8193, 6)});
        c.push_back({"binary 16000", binary_bytes(16000, 8)});
        c.push_back({"binary 16384", binary_bytes(16384, 9)});
        c.push_back({"random 65536", testkit::random_bytes(65536, 10)});
        // 65,535 literals fill a block; 65,536 are one more than it holds.
        c.push_back({"65535 literals", matchless_bytes(65535, 18)});
        c.push_back({"65536 literals", matchless_bytes(65536, 15)});
        c.push_back({"mixed 300000",
                     joined({testkit::text_bytes(90000, 11), binary_bytes(80000, 12), testkit::random_bytes(40000, 13),
                             Bytes(20000, 0xF6), testkit::text_bytes(70000, 14)})});
        // Segments of every level (the fast level's are the longest), joined
        // at bit offsets that are not byte boundaries.
        c.push_back({"across segments", joined({testkit::text_bytes(lh5::segment_bytes(Level::fast) - 3000, 16),
                                                binary_bytes(12000, 17)})});
        return c;
    }();
    return all;
}

// --- a checking decoder ----------------------------------------------------

[[noreturn]] void violated(const std::string& what) { throw std::runtime_error(what); }

struct Bits {
    const Bytes& s;
    std::size_t at = 0;  // bits consumed
    unsigned get(unsigned n) {
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i, ++at) {
            if (at / 8 >= s.size()) violated("the stream ends inside a block");
            v = v << 1 | ((s[at / 8] >> (7 - at % 8)) & 1u);
        }
        return v;
    }
};

// A code as sent: per-symbol lengths, or the single-symbol form.
struct Code {
    std::vector<uint8_t> lengths;
    int single = -1;
    std::vector<unsigned> uses;

    void check(const std::string& what) const {
        if (single >= 0) return;
        unsigned coded = 0;
        uint64_t kraft = 0;  // in units of 2^-16
        for (uint8_t l : lengths) {
            if (l == 0) continue;
            if (l > 16) violated(what + ": a code longer than 16 bits");
            ++coded;
            kraft += uint64_t(1) << (16 - l);
        }
        if (coded < 2) violated(what + ": fewer than two coded symbols outside the single-symbol form");
        if (kraft != (uint64_t(1) << 16)) violated(what + ": an incomplete or over-full code");
    }
    // Canonical codes: shorter first, within a length by symbol.  Per
    // length: the first code, how many, where their symbols start.
    unsigned first[17] = {}, count[17] = {}, start[17] = {};
    std::vector<uint16_t> sorted;
    void prepare() {
        unsigned code = 0;
        for (unsigned len = 1; len <= 16; ++len) {
            first[len] = code;
            start[len] = static_cast<unsigned>(sorted.size());
            for (unsigned s = 0; s < lengths.size(); ++s)
                if (lengths[s] == len) sorted.push_back(static_cast<uint16_t>(s));
            count[len] = static_cast<unsigned>(sorted.size()) - start[len];
            code = (code + count[len]) << 1;
        }
    }
    unsigned read(Bits& in) {
        unsigned s = 0;
        if (single >= 0) {
            s = static_cast<unsigned>(single);
        } else {
            unsigned code = 0, len = 1;
            for (;; ++len) {
                if (len > 16) violated("a bit pattern that no code has");
                code = code << 1 | in.get(1);
                if (code - first[len] < count[len]) break;
            }
            s = sorted[start[len] + code - first[len]];
        }
        if (uses.size() <= s) uses.resize(s + 1, 0);
        ++uses[s];
        return s;
    }
    void check_all_used(const std::string& what) const {
        if (single >= 0) return;
        for (unsigned s = 0; s < lengths.size(); ++s)
            if (lengths[s] != 0 && (s >= uses.size() || uses[s] == 0))
                violated(what + ": a coded symbol the block never uses");
    }
};

unsigned small_length(Bits& in) {
    unsigned c = in.get(3);
    if (c == 7)
        while (in.get(1)) {
            if (++c > 16) violated("a small-length entry above 16");
        }
    return c;
}

// The cheapest cover of each zero-run length under a code-length code,
// by plain dynamic programming over the run (independent of the
// encoder's own reasoning).
std::vector<uint64_t> cheapest_runs(const Code& t) {
    constexpr uint64_t none = UINT64_MAX / 4;
    uint64_t c[3];
    for (unsigned s = 0; s < 3; ++s) {
        const bool coded = t.single >= 0 ? t.single == static_cast<int>(s) : s < t.lengths.size() && t.lengths[s] != 0;
        const unsigned code_bits = t.single >= 0 ? 0 : (coded ? t.lengths[s] : 0);
        c[s] = coded ? code_bits + (s == 1 ? 4 : s == 2 ? 9 : 0) : none;
    }
    std::vector<uint64_t> best(511, none);
    best[0] = 0;
    for (unsigned r = 1; r <= 510; ++r) {
        best[r] = std::min(best[r], best[r - 1] + c[0]);
        for (unsigned k = 3; k <= 18 && k <= r; ++k) best[r] = std::min(best[r], best[r - k] + c[1]);
        for (unsigned k = 20; k <= 531 && k <= r; ++k) best[r] = std::min(best[r], best[r - k] + c[2]);
    }
    return best;
}

struct StreamFacts {
    Bytes output;
    unsigned blocks = 0;
    uint64_t final_extra = 0;  // bits the last block's header takes for other decoders
    bool silent_end = false;   // the last read takes no bits
    unsigned longest_code = 0;
    unsigned farthest = 0;
};

// Decodes a whole stream of an input of `size` bytes, checking every rule
// above; throws std::runtime_error naming the first one broken.
StreamFacts check_stream(const Bytes& stream, std::size_t size) {
    StreamFacts facts;
    Bits in{stream};
    // Of the block last read: where it began; the bits its header spends
    // beyond the shortest form the rules allow (see the end); whether its
    // last read took no bits, and would take none in that shortest form.
    std::size_t block_start = 0;
    uint64_t extra_bits = 0;
    bool silent_end = false, silent_end_without = false;
    while (facts.output.size() < size) {
        const std::string block = "block " + std::to_string(facts.blocks);
        if (extra_bits != 0) violated("block " + std::to_string(facts.blocks - 1) + ": a longer header, not last");
        ++facts.blocks;
        block_start = in.at;
        const unsigned count = in.get(16);
        if (count == 0) violated(block + ": symbol count 0");

        // The code-length code.
        extra_bits = 0;
        Code t;
        const std::size_t t_start = in.at;
        unsigned n = in.get(5);
        if (n == 0) {
            t.single = static_cast<int>(in.get(5));
            if (t.single >= 19) violated(block + ": code-length single symbol out of range");
        } else {
            if (n > 19) violated(block + ": code-length count above 19");
            t.lengths.assign(19, 0);
            unsigned zero_run = 0;
            for (unsigned i = 0; i < n;) {
                t.lengths[i++] = static_cast<uint8_t>(small_length(in));
                if (i == 3) {
                    zero_run = in.get(2);
                    if (3 + zero_run > n) violated(block + ": the code-length zero run passes the count");
                    i += zero_run;
                }
            }
            // Zero lengths after the last one lengthen a last block's
            // header (where the list has four entries or more, out of the
            // zero run's reach); elsewhere the count is minimal.
            unsigned sent = n;
            while (sent > 0 && t.lengths[sent - 1] == 0) --sent;
            if (sent < n && sent < 4) violated(block + ": code-length count not minimal");
            extra_bits = 3 * (n - sent);
            if (n > 3 && zero_run < 3 && 3 + zero_run < n && t.lengths[3 + zero_run] == 0)
                violated(block + ": the code-length zero run skips fewer zeros than follow");
            t.check(block + " code-length code");
            t.prepare();
        }

        const std::size_t t_bits = in.at - t_start;

        // The literal/length code.
        Code c;
        n = in.get(9);
        if (n == 0) {
            c.single = static_cast<int>(in.get(9));
            if (c.single >= 510) violated(block + ": literal single symbol out of range");
        } else {
            if (n > 510) violated(block + ": literal count above 510");
            const std::vector<uint64_t> cheapest = cheapest_runs(t);
            c.lengths.assign(510, 0);
            unsigned run = 0;
            uint64_t run_bits = 0;
            auto end_run = [&]() {
                if (run != 0 && run_bits != cheapest[run])
                    violated(block + ": a run of " + std::to_string(run) + " zero lengths sent in " +
                             std::to_string(run_bits) + " bits, " + std::to_string(cheapest[run]) + " would do");
                run = 0;
                run_bits = 0;
            };
            for (unsigned i = 0; i < n;) {
                const std::size_t before = in.at;
                const unsigned s = t.read(in);
                unsigned zeros = 0;
                if (s == 0)
                    zeros = 1;
                else if (s == 1)
                    zeros = in.get(4) + 3;
                else if (s == 2)
                    zeros = in.get(9) + 20;
                if (zeros != 0) {
                    run += zeros;
                    run_bits += in.at - before;
                    i += zeros;
                    if (i > n) violated(block + ": a zero run passes the literal count");
                    continue;
                }
                end_run();
                c.lengths[i++] = static_cast<uint8_t>(s - 2);
            }
            if (c.lengths[n - 1] == 0) violated(block + ": literal count not minimal");
            t.check_all_used(block + " code-length code");
            c.check(block + " literal/length code");
            c.prepare();
        }

        // The offset code.
        Code p;
        const std::size_t p_start = in.at;
        n = in.get(4);
        if (n == 0) {
            p.single = static_cast<int>(in.get(4));
            if (p.single >= 14) violated(block + ": offset single symbol out of range");
        } else {
            if (n > 14) violated(block + ": offset count above 14");
            p.lengths.assign(14, 0);
            for (unsigned i = 0; i < n; ++i) p.lengths[i] = static_cast<uint8_t>(small_length(in));
            if (p.lengths[n - 1] == 0) violated(block + ": offset count not minimal");
            p.check(block + " offset code");
            p.prepare();
        }
        for (const Code* code : {&t, &c, &p})
            for (uint8_t l : code->lengths) facts.longest_code = std::max<unsigned>(facts.longest_code, l);

        const std::size_t p_bits = in.at - p_start;

        // The items.
        unsigned matches = 0;
        std::size_t offset_code_bits = 0;  // spent on the offset codes of the items
        std::size_t last_read = 0;         // bits of the last code read, extra bits included
        unsigned last_offset = 0;          // the last offset symbol
        bool last_literal = false;
        for (unsigned k = 0; k < count; ++k) {
            if (facts.output.size() >= size) violated(block + ": items beyond the end of the input");
            std::size_t before = in.at;
            const unsigned s = c.read(in);
            if (s < 256) {
                last_read = in.at - before;
                last_literal = true;
                facts.output.push_back(static_cast<uint8_t>(s));
                continue;
            }
            ++matches;
            before = in.at;
            const unsigned o = p.read(in);
            offset_code_bits += in.at - before;
            const unsigned distance = (o == 0 ? 0 : (1u << (o - 1)) + in.get(o - 1)) + 1;
            last_read = in.at - before;
            last_literal = false;
            last_offset = o;
            if (distance > facts.output.size()) violated(block + ": a match before the first byte");
            facts.farthest = std::max(facts.farthest, distance);
            const unsigned length = s - 253;
            if (facts.output.size() + length > size) violated(block + ": a match past the end of the input");
            for (unsigned j = 0; j < length; ++j) facts.output.push_back(facts.output[facts.output.size() - distance]);
        }
        c.check_all_used(block + " literal/length code");
        // A code that codes nothing of the block, in place of a
        // single-symbol form: the code-length code of a single-symbol
        // literal/length code, the offset code of a block without matches,
        // or a two-symbol offset code of which the matches use one, 0 or
        // 1 (a code of no bits in the single form).  These lengthen a last
        // block's header only (checked below).
        silent_end = last_read == 0;
        silent_end_without = silent_end;
        if (c.single >= 0 && t.single < 0) extra_bits += t_bits - 10;
        unsigned offsets_used = 0;
        for (unsigned u : p.uses) offsets_used += u != 0;
        if (matches == 0 && p.single < 0) {
            extra_bits += p_bits - 8;
        } else if (p.single < 0 && offsets_used == 1 && last_offset <= 1 && p.uses[last_offset] != 0) {
            extra_bits += p_bits - 8 + offset_code_bits;
            silent_end_without = !last_literal;
        } else {
            p.check_all_used(block + " offset code");
        }
        if (c.single >= 0 && (c.uses.empty() || c.uses[static_cast<unsigned>(c.single)] != count))
            violated(block + ": single-symbol literal code");
    }
    if ((in.at + 7) / 8 != stream.size()) violated("bytes after the last block");
    if (facts.blocks > 0) {
        // The last block spans 64 bits or more up to the end of the stream,
        // and where its last read takes no bits, the stream ends with a
        // padding bit; a longer header is only there for that.
        const auto too_short = [&](std::size_t end, bool silent) {
            return (end + 7) / 8 * 8 - block_start < 64 || (silent && end % 8 == 0);
        };
        if (too_short(in.at, silent_end)) violated("a last block too short for other decoders");
        if (extra_bits != 0 && !too_short(in.at - extra_bits, silent_end_without))
            violated("a longer header in a last block long enough without it");
        facts.final_extra = extra_bits;
        facts.silent_end = silent_end_without;
    }
    while (in.at % 8 != 0)
        if (in.get(1) != 0) violated("padding bits that are not zero");
    return facts;
}

// --- tests ------------------------------------------------------------------

class Lh5EncoderTest : public ::testing::TestWithParam<Level> {};

INSTANTIATE_TEST_SUITE_P(Levels, Lh5EncoderTest, ::testing::ValuesIn(all_levels),
                         [](const ::testing::TestParamInfo<Level>& info) {
                             return std::string(level_name(info.param));
                         });

TEST_P(Lh5EncoderTest, RoundTripsThroughTheInstallersDecoder) {
    for (const Case& c : cases()) {
        const Bytes stream = lh5::encode_lh5(c.data, GetParam());
        const Bytes packed = support::packed_data(static_cast<uint32_t>(c.data.size()), stream);
        for (bool fast : support::decoder_paths()) {
            SCOPED_TRACE(c.name + ", " + support::decoder_name(fast) + " decoder");
            support::select_decoder(fast);
            const support::Extraction x = support::extract_packed(packed);
            EXPECT_EQ(x.result, ExtractResult::ok);
            EXPECT_TRUE(x.written);
            EXPECT_EQ(x.crc, testkit::crc16_arc(c.data));
            EXPECT_TRUE(x.output == c.data) << "decoded " << x.output.size() << " bytes of " << c.data.size();
        }
    }
    support::select_decoder(true);
}

TEST_P(Lh5EncoderTest, StreamsKeepTheFormatsLimits) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Bytes stream = lh5::encode_lh5(c.data, GetParam());
        try {
            const StreamFacts facts = check_stream(stream, c.data.size());
            EXPECT_TRUE(facts.output == c.data);
            EXPECT_LE(facts.longest_code, 16u);
            EXPECT_LE(facts.farthest, 8192u);
            if (c.name == "65536 literals") {
                EXPECT_GE(facts.blocks, 2u);
            }
            if (c.name == "period of the window") {
                EXPECT_EQ(facts.farthest, 8192u);  // the whole window back: offset 8,191
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST_P(Lh5EncoderTest, SmallAndDegenerateInputs) {
    EXPECT_TRUE(lh5::encode_lh5({}, GetParam()).empty());
    // One byte: a block of one symbol, the code-length and literal codes in
    // their single-symbol form (16 + (5 + 5) + (9 + 9) bits), and as the
    // stream must span 64 bits, an offset code of three symbols that no
    // match uses (4 + 3 * 3 bits) in place of the 8 bits of the single
    // form: 57 bits, in 8 bytes.
    const Bytes one = lh5::encode_lh5(Bytes{0x41}, GetParam());
    const Bytes expected = {0x00, 0x01, 0x00, 0x00, 0x04, 0x13, 0x29, 0x00};
    EXPECT_EQ(one, expected);
    // A long run costs a few bytes per 256 bytes at most.
    const Bytes run = lh5::encode_lh5(Bytes(70000, 0), GetParam());
    EXPECT_LT(run.size(), 70000u / 256 * 4);
    // Incompressible data grows by little.
    const Bytes random = testkit::random_bytes(30000, 3);
    EXPECT_LT(lh5::encode_lh5(random, GetParam()).size(), random.size() + random.size() / 50);
}

// Runs of each byte value in turn after a few bytes of noise: each run is
// a literal and a match 1 byte back, so every stream's last read is the
// offset code of a match in its single-symbol form, of no bits, and some
// of the streams would end on a byte boundary, where zero lengths after
// the code-length code's last one leave a padding bit.
TEST_P(Lh5EncoderTest, ALastReadOfNoBitsLeavesAPaddingBit) {
    unsigned lengthened = 0;
    for (unsigned noise = 0; noise < 40; ++noise) {
        SCOPED_TRACE(noise);
        Bytes runs = testkit::random_bytes(noise, noise);
        for (unsigned i = 0; i < 256; ++i) runs.insert(runs.end(), 4 + (i * 37) % 50, static_cast<uint8_t>(i));
        try {
            const StreamFacts facts = check_stream(lh5::encode_lh5(runs, GetParam()), runs.size());
            EXPECT_TRUE(facts.output == runs);
            EXPECT_TRUE(facts.silent_end);
            if (facts.final_extra != 0) ++lengthened;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    EXPECT_GT(lengthened, 0u);
}

TEST_P(Lh5EncoderTest, OutputDependsOnTheInputOnly) {
    const Bytes& data = cases().back().data;
    const Bytes first = lh5::encode_lh5(data, GetParam());
    // Another input in between must leave no trace in the next stream.
    (void)lh5::encode_lh5(testkit::random_bytes(50000, 99), GetParam());
    EXPECT_EQ(lh5::encode_lh5(data, GetParam()), first);
}

TEST(Lh5Encoder, HigherLevelsPackSmaller) {
    for (const char* name : {"text", "binary", "mixed 300000"}) {
        SCOPED_TRACE(name);
        const Bytes* data = nullptr;
        for (const Case& c : cases())
            if (c.name == name) data = &c.data;
        ASSERT_NE(data, nullptr);
        const std::size_t fast = lh5::encode_lh5(*data, Level::fast).size();
        const std::size_t normal = lh5::encode_lh5(*data, Level::normal).size();
        const std::size_t best = lh5::encode_lh5(*data, Level::best).size();
        EXPECT_LT(normal, fast);
        EXPECT_LT(best, normal);
    }
}

// --- other decoders -----------------------------------------------------------

// Every input at one level as one archive with 8.3 names.
Bytes archive_of(Level level) {
    std::vector<support::LzhEntry> entries;
    int serial = 0;
    for (const Case& c : cases()) {
        support::LzhEntry e;
        const std::string number = std::to_string(++serial);
        e.name = "CASE" + std::string(2 - std::min<std::size_t>(2, number.size()), '0') + number + ".BIN";
        e.packed = lh5::encode_lh5(c.data, level);
        e.original_size = static_cast<uint32_t>(c.data.size());
        e.crc16 = testkit::crc16_arc(c.data);
        entries.push_back(std::move(e));
    }
    return support::write_lzh(entries);
}

TEST(Lh5EncoderPeers, ArchivesReadBackWithOurReader) {
    const Bytes archive = archive_of(Level::normal);
    const std::vector<testkit::LzhMember> members = testkit::read_lzh(archive);
    ASSERT_EQ(members.size(), cases().size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(members[i].method, "-lh5-");
        EXPECT_EQ(members[i].level, 0);
        EXPECT_EQ(members[i].original_size, cases()[i].data.size());
        EXPECT_EQ(members[i].crc16, testkit::crc16_arc(cases()[i].data));
        EXPECT_EQ(members[i].packed, lh5::encode_lh5(cases()[i].data, Level::normal));
    }
}

// Every case at every level, in one archive, extracted byte for byte by
// each LHA reader.
TEST_P(Lh5EncoderTest, EveryLhaReaderExtractsEveryCase) {
    testkit::TempDir dir;
    testkit::write_host_file(dir.file("t.lzh"), archive_of(GetParam()));
    std::map<std::string, Bytes> expected;
    for (const testkit::LzhMember& m : testkit::read_lzh_file(dir.file("t.lzh")))
        expected[m.name] = cases()[static_cast<std::size_t>(std::stoi(m.name.substr(4, 2))) - 1].data;
    ASSERT_EQ(expected.size(), cases().size());
    const int ran = support::with_each_lha_reader([&](const support::LhaReader& reader) {
        EXPECT_EQ(support::lha_extraction_faults(reader, dir.file("t.lzh"), dir.file(reader.program), expected), "");
    });
    if (ran == 0) SKIP_WITHOUT_PEER("no LHA reader is installed");
}

}  // namespace
