#include "encoder/block_coder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "encoder/huffman.h"

namespace lh5 {

void Histogram::clear() { std::memset(this, 0, sizeof(*this)); }

void Histogram::add(const Histogram& other) {
    for (unsigned s = 0; s < literal_symbols; ++s) literal[s] += other.literal[s];
    for (unsigned s = 0; s < offset_symbols; ++s) offset[s] += other.offset[s];
    symbols += other.symbols;
    extra_bits += other.extra_bits;
}

namespace {

constexpr uint32_t unusable = 0x3FFFFFFF;

// Bits of one length in the small-length form.
constexpr unsigned small_length_bits(unsigned length) { return length <= 6 ? 3 : length - 3; }

// Extra bits after the code-length symbols 0, 1 and 2 (zero runs).
constexpr unsigned run_extra_bits(unsigned symbol) { return symbol == 1 ? 4 : symbol == 2 ? 9 : 0; }

unsigned used_symbols(const uint8_t* lengths, unsigned count, int* only) {
    unsigned used = 0;
    *only = 0;
    for (unsigned s = 0; s < count; ++s)
        if (lengths[s] != 0) {
            ++used;
            *only = static_cast<int>(s);
        }
    return used;
}

unsigned sent_count(const uint8_t* lengths, unsigned count) {
    while (count > 0 && lengths[count - 1] == 0) --count;
    return count;
}

// Zeros sent by the 2-bit run after the code-length code's third entry:
// those that follow it, at most 3, never past the last sent entry.
unsigned code_length_zero_run(const uint8_t* lengths, unsigned sent) {
    unsigned run = 0;
    while (run < 3 && 3 + run < sent && lengths[3 + run] == 0) ++run;
    return run;
}

// Bits of the code-length code section.
uint64_t length_code_bits(const uint8_t* lengths, bool single) {
    if (single) return 5 + 5;
    const unsigned sent = sent_count(lengths, code_length_symbols);
    uint64_t bits = 5;
    for (unsigned i = 0; i < sent; ++i) bits += small_length_bits(lengths[i]);
    if (sent >= 3) {
        const unsigned run = code_length_zero_run(lengths, sent);
        bits += 2;
        bits -= 3 * run;
    }
    return bits;
}

// The tokens that send the literal/length lengths.
struct Tokens {
    unsigned count = 0;
    uint8_t symbol[literal_symbols];
    uint16_t extra[literal_symbols];
    void push(unsigned s, unsigned e) {
        symbol[count] = static_cast<uint8_t>(s);
        extra[count] = static_cast<uint16_t>(e);
        ++count;
    }
};

// How a run of zeros goes: `zeros` single zeros and `shorts` short runs
// (3..18 each), or one long run (20..531); zeros_first puts the single
// zeros before the short runs.
struct RunCover {
    unsigned zeros, shorts;
    bool long_run, zeros_first;
};

// A run of r zeros (1..510) in LHA's own way: one or two zeros one by
// one, 3..18 as one short run, 19 as a zero and a run of 18, longer runs
// as one long run.
RunCover classic_cover(unsigned r) {
    if (r <= 2) return {r, 0, false, true};
    if (r <= 18) return {0, 1, false, false};
    if (r == 19) return {1, 1, false, true};
    return {0, 0, true, false};
}

// The cheapest cover of a run of r zeros (1..510), given the cost in bits
// of a single zero (c[0]), a short run of 3..18 (c[1], extra bits
// included) and a long run of 20..531 (c[2]).  One long run covers any run
// of 20 or more alone, and nothing added to it pays; otherwise b short runs
// and a single zeros, where more short runs than ceil(r / 18) never pay.
// The short runs go first.  False where no cover has a cost.
bool cheapest_cover(unsigned r, const uint32_t* c, RunCover& cover) {
    uint64_t best = UINT64_MAX;
    unsigned best_a = 0, best_b = 0;
    bool best_long = false;
    const unsigned most_b = c[1] < unusable ? (r + 17) / 18 : 0;
    for (unsigned b = 0; b <= most_b && 3 * b <= r; ++b) {
        const unsigned a = r > 18 * b ? r - 18 * b : 0;
        if (a > 0 && c[0] >= unusable) continue;
        const uint64_t cost = uint64_t(a) * c[0] + uint64_t(b) * c[1];
        if (cost < best) {
            best = cost;
            best_a = a;
            best_b = b;
            best_long = false;
        }
    }
    if (r >= 20 && c[2] < best) {
        best = c[2];
        best_long = true;
    }
    if (best == UINT64_MAX) return false;
    cover = best_long ? RunCover{0, 0, true, false} : RunCover{best_a, best_b, false, false};
    return true;
}

// With costs, each zero run takes its cheapest cover; without them LHA's
// rule.
RunCover cover_of(unsigned r, const uint32_t* costs) {
    RunCover cover;
    if (!costs || !cheapest_cover(r, costs, cover)) cover = classic_cover(r);
    return cover;
}

void push_cover(Tokens& t, unsigned r, const RunCover& cover) {
    if (cover.long_run) {
        t.push(2, r - 20);
        return;
    }
    if (cover.zeros_first)
        for (unsigned i = 0; i < cover.zeros; ++i) t.push(0, 0);
    unsigned rest = r - cover.zeros;
    for (unsigned i = cover.shorts; i > 0; --i) {
        const unsigned take = std::min(18u, rest - 3 * (i - 1));
        t.push(1, take - 3);
        rest -= take;
    }
    if (!cover.zeros_first)
        for (unsigned i = 0; i < cover.zeros; ++i) t.push(0, 0);
}

// Tokens for the sent literal/length lengths, the zero runs covered as
// cover_of has them.
void tokenize(const uint8_t* lengths, unsigned sent, const uint32_t* costs, Tokens& t) {
    t.count = 0;
    unsigned i = 0;
    while (i < sent) {
        if (lengths[i] != 0) {
            t.push(lengths[i] + 2u, 0);
            ++i;
            continue;
        }
        unsigned r = 0;
        while (i + r < sent && lengths[i + r] == 0) ++r;
        push_cover(t, r, cover_of(r, costs));
        i += r;
    }
}

// The sent literal/length lengths as far as the tokens' numbers go: how
// many lengths of each value, and the zero runs between them, those of
// one length together.  Choosing how to send the lengths weighs many
// covers of the same runs, and the runs are few.
struct LengthRuns {
    uint32_t of_length[longest_code + 1];
    unsigned kinds;
    uint16_t run[literal_symbols];    // a run's length
    uint16_t times[literal_symbols];  // how many runs have it
};

void runs_of(const uint8_t* lengths, unsigned sent, LengthRuns& runs) {
    std::memset(runs.of_length, 0, sizeof(runs.of_length));
    runs.kinds = 0;
    unsigned i = 0;
    while (i < sent) {
        if (lengths[i] != 0) {
            ++runs.of_length[lengths[i]];
            ++i;
            continue;
        }
        unsigned r = 0;
        while (i + r < sent && lengths[i + r] == 0) ++r;
        unsigned k = 0;
        while (k < runs.kinds && runs.run[k] != r) ++k;
        if (k == runs.kinds) {
            runs.run[k] = static_cast<uint16_t>(r);
            runs.times[k] = 0;
            ++runs.kinds;
        }
        ++runs.times[k];
        i += r;
    }
}

// How often each code-length symbol comes in the tokens that tokenize
// gives for the costs.
void count_tokens(const LengthRuns& runs, const uint32_t* costs, uint32_t* frequency) {
    std::memset(frequency, 0, code_length_symbols * sizeof(uint32_t));
    for (unsigned length = 1; length <= longest_code; ++length) frequency[length + 2] = runs.of_length[length];
    for (unsigned k = 0; k < runs.kinds; ++k) {
        const RunCover cover = cover_of(runs.run[k], costs);
        frequency[0] += cover.zeros * runs.times[k];
        frequency[1] += cover.shorts * runs.times[k];
        frequency[2] += cover.long_run * runs.times[k];
    }
}

struct LengthCode {
    uint8_t lengths[code_length_symbols];
    bool single;
    int only;
    uint64_t bits;  // the code-length code and the literal/length section, count fields included
};

// Bits of both sections where the code sends tokens of these numbers.
uint64_t section_bits(const LengthCode& code, const uint32_t* frequency) {
    uint64_t bits = length_code_bits(code.lengths, code.single) + 9;
    for (unsigned s = 0; s < code_length_symbols; ++s)
        bits += uint64_t(frequency[s]) * ((code.single ? 0 : code.lengths[s]) + run_extra_bits(s));
    return bits;
}

// The code-length code for tokens of these numbers and the bits of both
// sections.
void code_for_tokens(const uint32_t* frequency, LengthCode& code) {
    limited_code_lengths(frequency, code_length_symbols, longest_code, code.lengths);
    code.single = used_symbols(code.lengths, code_length_symbols, &code.only) == 1;
    code.bits = section_bits(code, frequency);
}

// What each code-length symbol costs under the code, zero runs' extra
// bits included; unusable for a symbol the code lacks.
void token_costs(const LengthCode& code, uint32_t* costs) {
    for (unsigned s = 0; s < 3; ++s) {
        const bool coded = code.single ? code.only == static_cast<int>(s) : code.lengths[s] != 0;
        costs[s] = !coded ? unusable : (code.single ? 0 : code.lengths[s]) + run_extra_bits(s);
    }
}

// Chooses how to send the literal/length lengths (two or more used
// symbols): the tokens and the code-length code together.  The code
// depends on the tokens and the best tokens on the code, so the two are
// refined in turn from two starts (LHA's rule, and single zeros cheap),
// keeping the cheapest seen.  Tokens are weighed by their numbers alone;
// write_block makes them.  Sets header_bits.
void plan_literal_section(LiteralCode& code, bool thorough) {
    const unsigned sent = sent_count(code.lengths, literal_symbols);
    LengthRuns runs;
    runs_of(code.lengths, sent, runs);
    // A cover: LHA's rule (classic) or the cheapest under costs.
    struct Cover {
        bool classic;
        uint32_t costs[3];
        const uint32_t* costs_or_rule() const { return classic ? nullptr : costs; }
    };
    Cover best_cover{true, {}}, cover{true, {}};
    uint32_t frequency[code_length_symbols];
    LengthCode best{}, trial{};
    best.bits = UINT64_MAX;
    const unsigned starts = thorough ? 2 : 1;
    const unsigned rounds = thorough ? 4 : 0;
    for (unsigned start = 0; start < starts; ++start) {
        // Single zeros cheap: short runs go as single zeros.
        cover = start == 0 ? Cover{true, {}} : Cover{false, {2, 2 + 4, 2 + 9}};
        count_tokens(runs, cover.costs_or_rule(), frequency);
        for (unsigned round = 0;; ++round) {
            code_for_tokens(frequency, trial);
            const bool better = trial.bits < best.bits;
            if (better) {
                best = trial;
                best_cover = cover;
            }
            if (round == rounds || !better) break;
            cover.classic = false;
            token_costs(trial, cover.costs);
            count_tokens(runs, cover.costs, frequency);
        }
    }
    // What is sent must be the cheapest tokens under the code that is sent,
    // which the last round's tokens need not be: cover the runs once more
    // under the chosen code.  Should that leave a symbol of the code
    // unused, the code follows the tokens again.  (Weighing blocks, the
    // quick effort goes without.)
    for (unsigned round = 0; thorough; ++round) {
        cover.classic = false;
        token_costs(best, cover.costs);
        count_tokens(runs, cover.costs, frequency);
        const uint64_t bits = section_bits(best, frequency);
        bool all_used = true;
        for (unsigned s = 0; s < code_length_symbols; ++s)
            if (best.lengths[s] != 0 && frequency[s] == 0) all_used = false;
        if (all_used || round == 3) {
            best.bits = bits;
            best_cover = cover;
            break;
        }
        code_for_tokens(frequency, best);
    }
    std::memcpy(code.length_lengths, best.lengths, sizeof(best.lengths));
    code.length_single = best.single ? best.only : -1;
    code.classic_runs = best_cover.classic;
    std::memcpy(code.run_costs, best_cover.costs, sizeof(code.run_costs));
    code.header_bits = best.bits;
}

uint64_t symbol_bits(const uint32_t* frequencies, const uint8_t* lengths, unsigned count) {
    uint64_t bits = 0;
    for (unsigned s = 0; s < count; ++s) bits += uint64_t(frequencies[s]) * lengths[s];
    return bits;
}

// Lengths for the literal/length code with two or more used symbols, and
// how to send them.
void choose_literal_code(const Histogram& h, unsigned used, LiteralCode& code, HeaderEffort effort) {
    const bool thorough = effort != HeaderEffort::quick;
    code.single = -1;
    // Every variant's lengths come from the symbols in one order.
    SymbolOrder order;
    order_symbols(h.literal, literal_symbols, order);
    limited_code_lengths(order, 0, longest_code, code.lengths);
    code.item_bits = symbol_bits(h.literal, code.lengths, literal_symbols);
    plan_literal_section(code, thorough);
    if (!thorough) return;
    uint8_t huffman[literal_symbols];
    std::memcpy(huffman, code.lengths, sizeof(huffman));

    LiteralCode trial;
    trial.single = -1;
    auto keep_if_better = [&]() {
        trial.item_bits = symbol_bits(h.literal, trial.lengths, literal_symbols);
        plan_literal_section(trial, true);
        if (trial.header_bits + trial.item_bits >= code.header_bits + code.item_bits) return false;
        code = trial;
        return true;
    };
    // Flatter codes (a pseudo-count added to every used symbol) and
    // shorter longest codes send their lengths with fewer distinct values,
    // which the code-length code then sends cheaply; on small blocks that
    // outweighs the items' extra bits.
    static constexpr struct {
        uint8_t limit, added;
    } variants[] = {{16, 1}, {9, 0}, {16, 2}, {10, 0}, {11, 0}, {8, 0}, {12, 0}, {16, 4}, {7, 0}, {9, 1}, {10, 1}};
    const unsigned tried = effort == HeaderEffort::best ? std::size(variants) : 2;
    for (unsigned v = 0; v < tried; ++v) {
        if ((1u << variants[v].limit) < used) continue;
        limited_code_lengths(order, variants[v].added, variants[v].limit, trial.lengths);
        // Huffman's own lengths again (a limit they are within) cost what
        // they did, which the code kept costs no more than.
        if (std::memcmp(trial.lengths, huffman, sizeof(huffman)) == 0) continue;
        keep_if_better();
    }
    // Lengths that minimise items and header together, pricing each length
    // by its code in the current code-length code; the code then follows
    // the new lengths, so a few rounds.  Its cost grows with the square of
    // the used symbols.
    if (effort != HeaderEffort::best || used > 512) return;
    for (unsigned round = 0; round < 3; ++round) {
        uint32_t price[longest_code + 1];
        for (unsigned length = 1; length <= longest_code; ++length) {
            const unsigned s = length + 2;
            const bool coded =
                code.length_single >= 0 ? code.length_single == static_cast<int>(s) : code.length_lengths[s] != 0;
            // A length the code-length code lacks would need a code of its own.
            price[length] = !coded ? 12 : code.length_single >= 0 ? 0 : code.length_lengths[s];
        }
        header_aware_lengths(h.literal, literal_symbols, longest_code, price, trial.lengths, code.lengths);
        if (!keep_if_better()) break;
    }
}

void choose_offset_code(const Histogram& h, OffsetCode& code, HeaderEffort effort) {
    int only = 0;
    unsigned used = 0;
    for (unsigned s = 0; s < offset_symbols; ++s)
        if (h.offset[s]) {
            ++used;
            only = static_cast<int>(s);
        }
    code.item_bits = 0;
    if (used <= 1) {
        code.single = only;  // 0 when the block has no match
        std::memset(code.lengths, 0, sizeof(code.lengths));
        code.header_bits = 4 + 4;
        return;
    }
    code.single = -1;
    if (effort == HeaderEffort::quick) {
        limited_code_lengths(h.offset, offset_symbols, longest_code, code.lengths);
    } else {
        // The offset lengths go in the small-length form, whose price per
        // length is fixed: the best lengths are exact.
        uint32_t price[longest_code + 1];
        for (unsigned length = 1; length <= longest_code; ++length) price[length] = small_length_bits(length);
        header_aware_lengths(h.offset, offset_symbols, longest_code, price, code.lengths);
    }
    const unsigned sent = sent_count(code.lengths, offset_symbols);
    code.header_bits = 4;
    for (unsigned s = 0; s < sent; ++s) code.header_bits += small_length_bits(code.lengths[s]);
    code.item_bits = symbol_bits(h.offset, code.lengths, offset_symbols);
}

void put_small_length(BitWriter& out, unsigned length) {
    if (length <= 6) {
        out.put(length, 3);
    } else {
        // 7 in three bits, then length - 7 one bits and a zero bit.
        const unsigned ones = length - 7;
        out.put(7, 3);
        out.put(((1u << ones) - 1) << 1, ones + 1);
    }
}

}  // namespace

void choose_block_code(const Histogram& histogram, BlockCode& code, HeaderEffort effort) {
    LiteralCode& literal = code.literal;
    unsigned used = 0;
    for (unsigned s = 0; s < literal_symbols; ++s) used += histogram.literal[s] != 0;
    if (used == 1) {
        unsigned only = 0;
        while (histogram.literal[only] == 0) ++only;
        // Count 0 and the symbol; the code-length code, which nothing
        // then uses, goes as count 0 and symbol 0.
        std::memset(literal.lengths, 0, sizeof(literal.lengths));
        std::memset(literal.length_lengths, 0, sizeof(literal.length_lengths));
        literal.single = static_cast<int>(only);
        literal.length_single = 0;
        literal.classic_runs = true;
        literal.header_bits = 5 + 5 + 9 + 9;
        literal.item_bits = 0;
    } else {
        choose_literal_code(histogram, used, literal, effort);
    }
    literal.length_zeros = 0;
    choose_offset_code(histogram, code.offset, effort);
    code.header_bits = 16 + literal.header_bits + code.offset.header_bits;
    code.item_bits = literal.item_bits + code.offset.item_bits + histogram.extra_bits;
}

namespace {

// What choose_block_code gives with quick effort, worked out from the used
// symbols alone: splitting a parse into blocks weighs many candidate
// blocks of a few hundred items, most of whose 510 literal/length symbols
// are unused.
uint64_t quick_block_bits(const Histogram& h) {
    uint64_t bits = 16 + h.extra_bits;
    uint16_t used[literal_symbols + 1];
    unsigned m = 0;
    for (unsigned s = 0; s < literal_symbols; ++s) {
        used[m] = static_cast<uint16_t>(s);
        m += h.literal[s] != 0;
    }
    if (m == 1) {
        bits += 5 + 5 + 9 + 9;
    } else {
        uint8_t lengths[literal_symbols];
        limited_code_lengths_of(h.literal, used, m, longest_code, lengths);
        // The tokens of the lengths, LHA's zero runs between the used
        // symbols, counted as they come.
        uint32_t tokens[code_length_symbols] = {};
        unsigned next = 0;
        for (unsigned i = 0; i < m; ++i) {
            const unsigned s = used[i];
            if (s > next) {
                const RunCover cover = classic_cover(s - next);
                tokens[0] += cover.zeros;
                tokens[1] += cover.shorts;
                tokens[2] += cover.long_run;
            }
            bits += uint64_t(h.literal[s]) * lengths[s];
            ++tokens[lengths[s] + 2u];
            next = s + 1;
        }
        LengthCode length_code;
        code_for_tokens(tokens, length_code);
        bits += length_code.bits;
    }
    unsigned offsets_used = 0;
    for (unsigned s = 0; s < offset_symbols; ++s) offsets_used += h.offset[s] != 0;
    if (offsets_used <= 1) {
        bits += 4 + 4;
    } else {
        uint8_t lengths[offset_symbols];
        limited_code_lengths(h.offset, offset_symbols, longest_code, lengths);
        const unsigned sent = sent_count(lengths, offset_symbols);
        bits += 4;
        for (unsigned s = 0; s < sent; ++s) bits += small_length_bits(lengths[s]);
        bits += symbol_bits(h.offset, lengths, offset_symbols);
    }
    return bits;
}

}  // namespace

uint64_t block_bits(const Histogram& histogram, HeaderEffort effort) {
    if (effort == HeaderEffort::quick) return quick_block_bits(histogram);
    BlockCode code;
    choose_block_code(histogram, code, effort);
    return code.bits();
}

namespace {

// f * log2(f) for every frequency a block can have, in 1/16 bit.
struct EntropyTable {
    std::vector<uint32_t> f_log_f;
    EntropyTable() : f_log_f(max_block_symbols + 2) {
        for (std::size_t f = 1; f < f_log_f.size(); ++f)
            f_log_f[f] = static_cast<uint32_t>(std::lround(16.0 * double(f) * std::log2(double(f))));
    }
};
const EntropyTable& entropy_table() {
    static const EntropyTable table;
    return table;
}

}  // namespace

namespace {

// estimated_block_bits of the sum of the histograms that frequency(s)
// and offset_frequency(s) read.
template <typename Literal, typename Offset>
uint64_t estimate(Literal frequency, Offset offset_frequency, uint64_t extra_bits) {
    const std::vector<uint32_t>& flf = entropy_table().f_log_f;
    // Items: N log2 N - sum f log2 f, per code.
    uint64_t sixteenths = 0;
    uint32_t total = 0, used = 0, gaps = 0, last = 0;
    int64_t sum = 0;
    for (unsigned s = 0; s < literal_symbols; ++s) {
        const uint32_t f = frequency(s);
        if (f == 0) continue;
        total += f;
        sum += flf[f];
        if (used != 0 && s != last + 1) ++gaps;
        ++used;
        last = s;
    }
    if (used > 1) sixteenths += static_cast<uint64_t>(int64_t(flf[total]) - sum);
    uint32_t matches = 0, offsets_used = 0;
    sum = 0;
    for (unsigned s = 0; s < offset_symbols; ++s) {
        const uint32_t f = offset_frequency(s);
        if (f == 0) continue;
        matches += f;
        sum += flf[f];
        ++offsets_used;
    }
    if (offsets_used > 1) sixteenths += static_cast<uint64_t>(int64_t(flf[matches]) - sum);
    // The header: counts and the code-length code, about 4 bits a used
    // literal/length symbol, 7 a gap, 3 an offset length.
    const uint64_t header = 16 + 5 + 9 + 4 + (used > 1 ? 45 + 4 * uint64_t(used) + 7 * uint64_t(gaps) : 18) +
                            (offsets_used > 1 ? 3 * uint64_t(offset_symbols) : 4);
    return header + extra_bits + (sixteenths + 8) / 16;
}

}  // namespace

uint64_t estimated_block_bits(const Histogram& h) {
    return estimate([&](unsigned s) { return h.literal[s]; }, [&](unsigned s) { return h.offset[s]; }, h.extra_bits);
}

uint64_t estimated_block_bits(const Histogram& a, const Histogram& b) {
    return estimate([&](unsigned s) { return a.literal[s] + b.literal[s]; },
                    [&](unsigned s) { return a.offset[s] + b.offset[s]; }, a.extra_bits + b.extra_bits);
}

namespace {

// A complete code of n symbols (2..19) with lengths of at most 5 bits: the
// lengths differ by one at most.  Each length goes in 3 bits of the
// small-length form.
void filler_lengths(unsigned n, uint8_t* lengths) {
    const unsigned k = static_cast<unsigned>(std::bit_width(n)) - 1;  // 2^k <= n < 2^(k + 1)
    const unsigned longer = 2 * (n - (1u << k));                      // symbols of length k + 1
    for (unsigned i = 0; i < n; ++i) lengths[i] = static_cast<uint8_t>(i < n - longer ? k : k + 1);
}

// Bits a filler code of n symbols adds to the single-symbol form of its
// section (n = 0: none).  The code-length code's single form takes 5 + 5
// bits, the offset code's 4 + 4; a list takes its count and 3 bits a
// length, and the code-length code's list of three or more its 2-bit
// zero run (of no zeros: no filler length is 0).
unsigned code_length_filler_bits(unsigned n) { return n == 0 ? 0 : n == 2 ? 1 : 3 * n - 3; }
unsigned offset_filler_bits(unsigned n) { return n == 0 ? 0 : 3 * n - 4; }

}  // namespace

void fit_final_block(BlockCode& code, const Histogram& histogram, const Item& last, unsigned start_bit) {
    LiteralCode& literal = code.literal;
    OffsetCode& offset = code.offset;
    const uint32_t matches = histogram.symbols - [&] {
        uint32_t literals = 0;
        for (unsigned s = 0; s < 256; ++s) literals += histogram.literal[s];
        return literals;
    }();
    // Ways to lengthen the header, each of a few sizes (0: not taken):
    //   filler codes for a code that no item uses (n symbols);
    //   zero lengths after the last length of the code-length code, sent
    //   as 3-bit entries (where its list has four or more entries, the
    //   2-bit zero run after the third entry never reaches them);
    //   for a block whose matches all take the one offset symbol 0 or 1
    //   in the single-symbol form, a two-symbol offset code: a bit more
    //   per match, but the last read takes a bit (the last resort).
    const unsigned most_length_filler = literal.single >= 0 ? code_length_symbols : 0;
    const unsigned most_offset_filler = matches == 0 ? offset_symbols : 0;
    const unsigned length_sent =
        literal.length_single >= 0 ? 0 : sent_count(literal.length_lengths, code_length_symbols);
    const unsigned most_length_zeros = length_sent >= 4 ? code_length_symbols - length_sent : 0;
    const bool silent_offsets = matches > 0 && offset.single >= 0 && offset.single <= 1;
    // Whether the block's last read (the last item's literal/length code,
    // or its offset code) takes no bits.
    const bool silent_end = last.distance == 0 ? literal.single >= 0 : silent_offsets;
    struct Choice {
        unsigned length_filler, offset_filler, length_zeros;
        bool two_offsets;
        uint64_t extra;
    };
    uint64_t best_end = UINT64_MAX;
    Choice best{0, 0, 0, false, 0};
    for (unsigned t = 0; t <= most_length_filler; t = t == 0 ? 2 : t + 1)
        for (unsigned o = 0; o <= most_offset_filler; o = o == 0 ? 2 : o + 1)
            for (unsigned z = 0; z <= most_length_zeros; ++z)
                for (unsigned two = 0; two <= (silent_offsets ? 1u : 0u); ++two) {
                    const uint64_t extra =
                        code_length_filler_bits(t) + offset_filler_bits(o) + 3 * z + (two ? 2 + uint64_t(matches) : 0);
                    const uint64_t end = start_bit + code.bits() + extra;
                    const uint64_t padded = (end + 7) / 8 * 8;
                    if (padded - start_bit < shortest_final_span) continue;
                    if (silent_end && !two && end % 8 == 0) continue;
                    if (padded < best_end || (padded == best_end && extra < best.extra)) {
                        best_end = padded;
                        best = {t, o, z, two != 0, extra};
                    }
                }
    if (best_end == UINT64_MAX || best.extra == 0) return;
    if (best.length_filler != 0) {
        std::memset(literal.length_lengths, 0, sizeof(literal.length_lengths));
        filler_lengths(best.length_filler, literal.length_lengths);
        literal.length_single = -1;
        literal.header_bits += code_length_filler_bits(best.length_filler);
    }
    literal.length_zeros = best.length_zeros;
    literal.header_bits += 3 * best.length_zeros;
    if (best.offset_filler != 0) {
        std::memset(offset.lengths, 0, sizeof(offset.lengths));
        filler_lengths(best.offset_filler, offset.lengths);
        offset.single = -1;
        offset.header_bits += offset_filler_bits(best.offset_filler);
    }
    if (best.two_offsets) {
        std::memset(offset.lengths, 0, sizeof(offset.lengths));
        offset.lengths[0] = offset.lengths[1] = 1;
        offset.single = -1;
        offset.header_bits += 2;
        offset.item_bits += matches;
        code.item_bits += matches;
    }
    code.header_bits += best.extra - (best.two_offsets ? matches : 0);
}

void write_block(BitWriter& out, const BlockCode& code, const Item* items, std::size_t count) {
    const LiteralCode& literal = code.literal;
    const OffsetCode& offset = code.offset;
    uint16_t literal_codes[literal_symbols], offset_codes[offset_symbols], length_codes[code_length_symbols];
    if (literal.single < 0) canonical_codes(literal.lengths, literal_symbols, literal_codes);
    if (literal.length_single < 0) canonical_codes(literal.length_lengths, code_length_symbols, length_codes);
    if (offset.single < 0) canonical_codes(offset.lengths, offset_symbols, offset_codes);
    out.put(static_cast<uint32_t>(count), 16);

    // The code-length code: in a block of one literal/length symbol it
    // codes nothing and goes as count 0 and symbol 0, unless the block is
    // the stream's last and needs the bits (fit_final_block).
    if (literal.length_single >= 0) {
        out.put(0, 5);
        out.put(static_cast<uint32_t>(literal.length_single), 5);
    } else {
        const unsigned sent = sent_count(literal.length_lengths, code_length_symbols) + literal.length_zeros;
        out.put(sent, 5);
        for (unsigned i = 0; i < sent; ++i) {
            put_small_length(out, literal.length_lengths[i]);
            if (i == 2) {
                const unsigned run = code_length_zero_run(literal.length_lengths, sent);
                out.put(run, 2);
                i += run;
            }
        }
    }
    if (literal.single >= 0) {
        out.put(0, 9);
        out.put(static_cast<uint32_t>(literal.single), 9);
    } else {
        const unsigned sent = sent_count(literal.lengths, literal_symbols);
        out.put(sent, 9);
        Tokens tokens;
        tokenize(literal.lengths, sent, literal.classic_runs ? nullptr : literal.run_costs, tokens);
        for (unsigned i = 0; i < tokens.count; ++i) {
            const unsigned s = tokens.symbol[i];
            if (literal.length_single < 0) out.put(length_codes[s], literal.length_lengths[s]);
            out.put(tokens.extra[i], run_extra_bits(s));
        }
    }

    if (offset.single >= 0) {
        out.put(0, 4);
        out.put(static_cast<uint32_t>(offset.single), 4);
    } else {
        const unsigned sent = sent_count(offset.lengths, offset_symbols);
        out.put(sent, 4);
        for (unsigned i = 0; i < sent; ++i) put_small_length(out, offset.lengths[i]);
    }

    const bool literal_coded = literal.single < 0;
    const bool offset_coded = offset.single < 0;
    // A match's literal/length code and offset code go as one put (16
    // bits each at most), its extra bits as another.
    for (std::size_t i = 0; i < count; ++i) {
        const Item& item = items[i];
        const unsigned s = literal_symbol(item);
        uint32_t bits = literal_coded ? literal_codes[s] : 0;
        unsigned length = literal_coded ? literal.lengths[s] : 0;
        if (item.distance == 0) {
            out.put(bits, length);
            continue;
        }
        const unsigned o = offset_symbol(item.distance);
        if (offset_coded) {
            bits = bits << offset.lengths[o] | offset_codes[o];
            length += offset.lengths[o];
        }
        out.put(bits, length);
        if (o >= 2) out.put(item.distance - 1u - (1u << (o - 1)), o - 1);
    }
}

}  // namespace lh5
