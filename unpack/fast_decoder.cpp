#include "unpack/fast_decoder.h"

#include "unpack/code_reading.h"
#include "unpack/decoding_tables.h"
#include "unpack/extract.h"
#include "unpack/packed_input.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// ------------------------------------------------------------------ input
//
// The byte source is the plain reader's: byte k of the stream (k counted
// from the byte after the length field) is the file's byte while k is below
// the allowance and the file has delivered it, 0xFF while k is below the
// allowance and the file has delivered no more, and 0 from the allowance
// on.  The file is read in the plain reader's pieces: min(unread, 16,000)
// bytes each, and none after a piece that came back short.
//
// The plain reader holds the 16 bits after the last consumed one, so after
// consuming C bits it has fetched the bytes up to bit C + 15, and it reads
// a piece when that reaches the piece's first byte.  Here bits are fetched
// ahead freely inside a piece that has been read, but a new piece is read
// only for bits that the plain reader holds by then (at most 20 beyond the
// last consumed bit, fewer than 16 left), and the end of every chunk tops
// the buffer up to 16 bits: the file sees the same reads as on the plain
// path.
//
// The plain reader marks the stream as failed when a read comes up short
// and when it fetches a third zero byte past the allowance, which happens
// exactly when more bits have been consumed than the stream holds.  Here
// short reads are noted as they happen, and the zero filler bytes taken
// into the buffer are counted: at the end of a chunk the consumed bits lie
// past the stream when those fillers make up more than the bits still in
// the buffer.

struct BitReader {
    // The next stream bits from bit 63 down.  The top `count` bits are
    // valid; below them are zeros or the stream bits that follow, which a
    // wide load takes in early (fetching them again ORs in the same bits).
    uint64_t bits;
    uint32_t count;
    const uint8_t* next;  // the next byte of the current piece
    const uint8_t* end;   // the end of the bytes the current piece delivered
};

// The fast path's state, in one static instance (the tables and history
// are described where they are made and used).
constexpr uint16_t literal_sub_bits = 16 - literal_lookup_bits;
constexpr uint16_t small_sub_bits = 16 - small_lookup_bits;
constexpr uint32_t copy_slack = 16;  // see the output below

struct FastDecoder {
    BitReader reader;  // between calls
    PieceReader pieces;
    uint32_t allowance_beyond;  // allowance left once the current piece is taken
    uint32_t zero_fillers;      // zero bytes past the allowance taken into the buffer

    uint32_t block_left;  // symbols left in the block; a count of 0 read is 65,536
    uint32_t carry_left;  // bytes of a match still to copy into the next chunk
    uint32_t carry_distance;

    // A subtable per pattern that begins long codes, so no more of them
    // than symbols.
    uint16_t literal_table[1u << literal_lookup_bits];
    uint16_t literal_sub[literal_symbols << literal_sub_bits];
    uint16_t small_table[1u << small_lookup_bits];
    uint16_t small_sub[code_length_symbols << small_sub_bits];
    // The literal/length symbols that have a length of 1 to 16, in order.
    uint16_t coded_symbols[literal_symbols];
    uint16_t coded_count;
    uint64_t offset_table[1u << small_lookup_bits];

    alignas(64) uint8_t history[2 * window_size + copy_slack];
    // The window part of history holds blanks: a stream's start blanked it
    // and no whole chunk has been taken into it since.
    bool history_blank;

    uint16_t crc_slices[8][256];
    bool crc_ready;
    bool crc_folding;
    uint64_t fold_512[2];  // the two constants for carrying 512 bits on, low half first
    uint64_t fold_128[2];
};
FastDecoder fast_decoder = {};

inline uint8_t* chunk_start() { return fast_decoder.history + window_size; }

inline uint64_t load_big_endian64(const uint8_t* p) {
    uint64_t value;
    __builtin_memcpy(&value, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    return value;
}

inline uint64_t load_little_endian64(const uint8_t* p) {
    uint64_t value;
    __builtin_memcpy(&value, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    return value;
}

// Every piece lies inside the allowance: when piece j is due the previous
// ones were full, so unread and allowance_beyond are both packed_size less
// 16,000 j, and a piece brings at most what it requests.
void read_next_piece(BitReader& r) {
    FastDecoder& d = fast_decoder;
    const uint16_t fill = read_piece(d.pieces);
    d.allowance_beyond -= fill;
    r.next = decoder.packed_buffer;
    r.end = decoder.packed_buffer + fill;
}

// The next byte once the current piece is used up.
uint8_t byte_beyond_piece(BitReader& r) {
    FastDecoder& d = fast_decoder;
    if (d.allowance_beyond == 0) {
        ++d.zero_fillers;
        return 0;
    }
    if (d.pieces.full) {
        read_next_piece(r);
        if (r.next != r.end) return *r.next++;
    }
    --d.allowance_beyond;
    return 0xFF;
}

// Byte by byte up to n bits (n at most 20), reading a piece if need be.
[[gnu::noinline]] BitReader fetch_until(BitReader r, uint32_t n) {
    while (r.count < n) {
        const uint8_t byte = r.next != r.end ? *r.next++ : byte_beyond_piece(r);
        r.bits |= static_cast<uint64_t>(byte) << (56 - r.count);
        r.count += 8;
    }
    return r;
}

// Fills the buffer past 56 bits as far as no new piece is needed, and
// reads one only when fewer than 16 bits are left: at least 16 bits
// afterwards.  Once next reaches end nothing below count is set, so zero
// filler needs only the count.
[[gnu::noinline]] BitReader top_up(BitReader r) {
    FastDecoder& d = fast_decoder;
    while (r.count <= 56) {
        if (r.next != r.end) {
            r.bits |= static_cast<uint64_t>(*r.next++) << (56 - r.count);
        } else if (d.allowance_beyond == 0) {
            ++d.zero_fillers;
        } else if (d.pieces.full) {
            if (r.count >= 16) break;
            read_next_piece(r);
            continue;
        } else {
            --d.allowance_beyond;
            r.bits |= static_cast<uint64_t>(0xFF) << (56 - r.count);
        }
        r.count += 8;
    }
    return r;
}

// Eight bytes, of which 7 - count / 8 are taken; count below 64.
inline void load_wide(BitReader& r) {
    r.bits |= load_big_endian64(r.next) >> r.count;
    r.next += (63 - r.count) >> 3;
    r.count |= 56;
}

inline bool wide_load_possible(const BitReader& r) { return r.end - r.next >= 8; }

// At least n bits (at most 20): what the plain reader holds once it has
// consumed them, so this never reads ahead of it.
inline void need(BitReader& r, uint32_t n) {
    if (r.count >= n) return;
    if (wide_load_possible(r))
        load_wide(r);
    else
        r = fetch_until(r, n);
}

// At least 16 bits, more where the piece has them (see top_up).
inline void refill(BitReader& r) {
    if (wide_load_possible(r))
        load_wide(r);
    else
        r = top_up(r);
}

inline uint16_t peek16(BitReader& r) {
    need(r, 16);
    return static_cast<uint16_t>(r.bits >> 48);
}

inline void drop(BitReader& r, uint32_t n) {
    need(r, n);
    r.bits <<= n;
    r.count -= n;
}

// take_bits: n at most 16, 0 gives 0.
inline uint16_t take(BitReader& r, uint32_t n) {
    if (n == 0) return 0;
    need(r, n);
    const uint16_t value = static_cast<uint16_t>(r.bits >> (64 - n));
    r.bits <<= n;
    r.count -= n;
    return value;
}

// ------------------------------------------------------------------ codes
//
// One table load per code of up to 12 bits (literal/length) or 8 bits (the
// small codes).  An entry is one of
//   length << 9 | symbol   literal/length: the symbol and the bits it takes
//   length << 5 | symbol   the same for the small codes
//   sub_entry | k          the pattern begins longer codes: subtable k, by
//                          the window's remaining 4 (8) bits
//
// The tables decode what build_lookup's structures decode.  Lengths that
// over-subscribe the code space decode every window as symbol 0.  Other
// lengths give prefix-free canonical codes (lengths above 16 give no code),
// and then build_lookup's lookup and trees yield for each 16-bit window
// the symbol whose code begins it, or symbol 0 where no code does; either
// way decode_symbol consumes that symbol's length.  Its node arrays never
// run out: a node stands for a d-bit beginning (d from 12 to 15) of the
// codes longer than d, and these lie side by side in the code space, so a
// code of length L > 12 needs at most 2^(d - L) of a node at depth d, and
// two more per depth cover the ends: at most 510 * (1 - 1/16) + 8 = 486
// nodes of the 509 there are.

constexpr uint16_t sub_entry = 0x8000;
constexpr uint16_t literal_symbol_bits = 9;
constexpr uint16_t small_symbol_bits = 5;

// The offset code once more, with the extra bits taken in: for a pattern
// of the next 8 bits whose code it holds,
//   bits 0-7    the bits that code and extra bits take together, t
//   bits 8-15   32 - t
//   bits 32-63  the distance less the top t bits read as a number
// so that the distance is one shift and one add away.  offset_resolve
// marks patterns that begin longer codes.
constexpr uint64_t offset_resolve = 1u << 16;

// n entries of value; n is a power of two.
inline void fill(uint16_t* p, uint32_t n, uint16_t value) {
    if (n >= 8) {
        const uint64_t four = 0x0001000100010001ull * value;
        const uint64_t eight[2] = {four, four};
        uint32_t k = 0;
        for (; k + 32 <= n; k += 32) {
            __builtin_memcpy(p + k, eight, 16);
            __builtin_memcpy(p + k + 8, eight, 16);
            __builtin_memcpy(p + k + 16, eight, 16);
            __builtin_memcpy(p + k + 24, eight, 16);
        }
        for (; k < n; k += 8) __builtin_memcpy(p + k, eight, 16);
    } else {
        for (uint32_t k = 0; k < n; ++k) p[k] = value;
    }
}

inline void fill_any(uint16_t* p, uint32_t n, uint16_t value) {
    uint32_t k = n & ~7u;
    fill(p, k, value);
    for (; k < n; ++k) p[k] = value;
}

// The table for the lengths of the listed symbols (those of the code with
// a length of 1 to 16, in order; lengths[0] may be anything).
void build_table(uint16_t lookup_bits, uint16_t symbol_bits, const uint8_t* lengths, const uint16_t* symbols,
                 uint16_t symbols_listed, uint16_t* table, uint16_t* sub) {
    const uint32_t sub_bits = 16 - lookup_bits;
    const uint32_t table_size = 1u << lookup_bits;
    uint32_t count[longest_code + 1] = {};
    for (uint16_t k = 0; k < symbols_listed; ++k) ++count[lengths[symbols[k]]];
    // cursor[l]: the first left-aligned code of length l; the codes of
    // length l and more fill [cursor[l], space) without a gap.
    uint32_t cursor[longest_code + 2];
    cursor[1] = 0;
    for (uint32_t l = 1; l <= longest_code; ++l) cursor[l + 1] = cursor[l] + (count[l] << (16 - l));
    const uint32_t space = cursor[longest_code + 1];
    const uint16_t nothing = static_cast<uint16_t>(lengths[0] << symbol_bits);  // no code begins the window
    if (space > 0x10000u) {
        fill(table, table_size, nothing);
        return;
    }
    const uint32_t long_start = cursor[lookup_bits + 1];
    const uint32_t short_end = long_start >> sub_bits;
    const uint32_t long_end = space == long_start ? short_end : ((space - 1) >> sub_bits) + 1;
    fill_any(table + long_end, table_size - long_end, nothing);
    for (uint32_t p = short_end; p < long_end; ++p) {
        table[p] = static_cast<uint16_t>(sub_entry | (p - short_end));
        fill(sub + ((p - short_end) << sub_bits), 1u << sub_bits, nothing);
    }
    for (uint16_t k = 0; k < symbols_listed; ++k) {
        const uint16_t s = symbols[k];
        const uint32_t l = lengths[s];
        const uint16_t entry = static_cast<uint16_t>(l << symbol_bits | s);
        const uint32_t code = cursor[l];
        cursor[l] += 1u << (16 - l);
        if (l <= lookup_bits)
            fill(table + (code >> sub_bits), 1u << (lookup_bits - l), entry);
        else
            fill(sub + ((code >> sub_bits) - short_end) * (1u << sub_bits) + (code & ((1u << sub_bits) - 1)),
                 1u << (16 - l), entry);
    }
}

// A small code's table from its lengths.
void build_small_table(uint16_t symbol_count) {
    FastDecoder& d = fast_decoder;
    uint16_t symbols[code_length_symbols];
    uint16_t listed = 0;
    for (uint16_t s = 0; s < symbol_count; ++s)
        if (decoder.small_lengths[s] - 1u < longest_code) symbols[listed++] = s;
    build_table(small_lookup_bits, small_symbol_bits, decoder.small_lengths, symbols, listed, d.small_table,
                d.small_sub);
}

// The symbol entry for a window whose table entry is a subtable's.
uint16_t resolve_literal(uint16_t entry, uint16_t window) {
    return fast_decoder
        .literal_sub[(entry & ~sub_entry) << literal_sub_bits | (window & ((1u << literal_sub_bits) - 1))];
}

inline uint16_t small_entry(uint16_t window) {
    FastDecoder& d = fast_decoder;
    const uint16_t entry = d.small_table[window >> small_sub_bits];
    if (entry < sub_entry) return entry;
    return d.small_sub[(entry & ~sub_entry) << small_sub_bits | (window & ((1u << small_sub_bits) - 1))];
}

// The offset entry of a small table entry: the same for every pattern
// that holds the same code, so it is worked out once per run of them.
uint64_t offset_entry(uint32_t index, uint16_t entry) {
    if (entry >= sub_entry) return offset_resolve;
    const uint32_t s = entry & ((1u << small_symbol_bits) - 1);
    const uint32_t length = entry >> small_symbol_bits;
    // Distance 1 whatever the bits; length may exceed 8 here (a pattern
    // that no code begins).
    if (s == 0) return 1ull << 32 | 32u << 8 | length;
    // A code of s >= 1 is at most 8 bits long, so the pattern holds it.
    const uint32_t extra = s - 1;
    const uint32_t t = length + extra;
    const uint32_t code = length == 0 ? 0 : index >> (small_lookup_bits - length);
    const uint32_t base = (1u << extra) + 1 - (code << extra);
    return static_cast<uint64_t>(base) << 32 | (32 - t) << 8 | t;
}

void build_offset_table() {
    FastDecoder& d = fast_decoder;
    uint16_t last = d.small_table[0];
    uint64_t value = offset_entry(0, last);
    for (uint32_t i = 0; i < (1u << small_lookup_bits); i += 4) {
        uint64_t four;
        __builtin_memcpy(&four, d.small_table + i, 8);
        if (four != 0x0001000100010001ull * last) {
            for (uint32_t k = i; k < i + 4; ++k) {
                if (d.small_table[k] != last) {
                    last = d.small_table[k];
                    value = offset_entry(k, last);
                }
                d.offset_table[k] = value;
            }
            continue;
        }
        const uint64_t two[2] = {value, value};
        __builtin_memcpy(d.offset_table + i, two, 16);
        __builtin_memcpy(d.offset_table + i + 2, two, 16);
    }
}

// ------------------------------------------------------------------ headers
//
// read_small_code and read_literal_code step by step, with the lengths in
// the plain arrays.

inline uint16_t decode_small(BitReader& r) {
    const uint16_t entry = small_entry(peek16(r));
    drop(r, entry >> small_symbol_bits);
    return entry & ((1u << small_symbol_bits) - 1);
}

inline uint16_t consume(BitReader& r, uint32_t n) {
    const uint16_t value = n == 0 ? 0 : static_cast<uint16_t>(r.bits >> (64 - n));
    r.bits <<= n;
    r.count -= n;
    return value;
}

// read_literal_code's steps with the lengths in the plain array, and the
// symbols that have one listed as they come; while the buffer holds 32
// bits an entry is read without a check per field.
inline void read_literal_lengths(BitReader& r) {
    // Every length starts as 0, so that a zero run only moves on.
    __builtin_memset(decoder.literal_lengths, 0, literal_symbols);
    uint16_t n = take(r, 9);
    fast_decoder.coded_count = 0;
    if (n == 0) {
        uint16_t single = take(r, 9);
        if (single >= literal_symbols) single = 0;
        fill(fast_decoder.literal_table, 1u << literal_lookup_bits, single);
        return;
    }
    uint16_t i = 0;
    while (i < n) {
        // An entry takes at most 29 bits: a code of up to 20 and 9 more.
        uint16_t c, run = 1;
        if (r.count < 32) refill(r);
        if (r.count >= 32) {
            const uint16_t entry = small_entry(static_cast<uint16_t>(r.bits >> 48));
            consume(r, entry >> small_symbol_bits);
            c = entry & ((1u << small_symbol_bits) - 1);
            if (c == 1)
                run = consume(r, 4) + 3;
            else if (c == 2)
                run = consume(r, 9) + 20;
        } else {
            c = decode_small(r);
            if (c == 1)
                run = take(r, 4) + 3;
            else if (c == 2)
                run = take(r, 9) + 20;
        }
        if (c <= 2) {
            i += run;
        } else {
            if (i < literal_symbols) {
                decoder.literal_lengths[i] = static_cast<uint8_t>(c - 2);
                fast_decoder.coded_symbols[fast_decoder.coded_count++] = i;
            }
            ++i;
        }
    }
    build_table(literal_lookup_bits, literal_symbol_bits, decoder.literal_lengths, fast_decoder.coded_symbols,
                fast_decoder.coded_count, fast_decoder.literal_table, fast_decoder.literal_sub);
}

// The fast reader as code_reading.h reads the small codes through it, on
// the reader of the state, and their tables made of the lengths.
struct FastBits {
    static uint16_t take(uint16_t n) { return ::take(fast_decoder.reader, n); }
    static uint16_t peek16() { return ::peek16(fast_decoder.reader); }
    static void drop(uint16_t n) { ::drop(fast_decoder.reader, n); }
    static uint16_t decode_small(uint16_t) { return ::decode_small(fast_decoder.reader); }
    static void small_code_single(uint16_t symbol) { fill(fast_decoder.small_table, 1u << small_lookup_bits, symbol); }
    static void small_code_read(uint16_t symbol_count) { build_small_table(symbol_count); }
    static void coded(uint16_t, uint16_t) {}
};

[[gnu::noinline]] BitReader read_block_header(BitReader r) {
    FastDecoder& d = fast_decoder;
    uint16_t count = take(r, 16);
    d.block_left = count == 0 ? 65536u : count;
    d.reader = r;
    read_small_code_with<FastBits>(code_length_symbols, 5, 3);
    read_literal_lengths(fast_decoder.reader);
    read_small_code_with<FastBits>(offset_symbols, 4, no_zero_run);
    build_offset_table();
    return d.reader;
}

// ------------------------------------------------------------------ output
//
// history holds the window's 8,192 bytes, then the chunk being decoded:
// stream byte q of the chunk is at chunk_start + q, and a match distance d
// back at chunk_start + q - d, inside the window part when q < d.  Copies
// may write up to 15 bytes past their end: positions still to be decoded,
// or the slack behind a full chunk (copy_slack).

inline void copy8(uint8_t* dst, const uint8_t* src) { __builtin_memcpy(dst, src, 8); }
inline void copy16(uint8_t* dst, const uint8_t* src) { __builtin_memcpy(dst, src, 16); }

// length bytes (at least 1) from distance back, as the byte-by-byte copy
// gives them.  Eight or sixteen bytes at a time once the distance is at
// least that; a shorter distance first spreads its pattern over eight
// bytes, after which the copy goes on eight at a time from a distance that
// is a multiple of the pattern's (8, 8, 9, 8, 10, 12 and 14 for distances
// 1 to 7).
[[gnu::always_inline]] inline void copy_match(uint8_t* dst, uint32_t length, uint32_t distance) {
    const uint8_t* src = dst - distance;
    uint8_t* const stop = dst + length;
    if (distance >= 16) {
        do {
            copy16(dst, src);
            dst += 16;
            src += 16;
        } while (dst < stop);
        return;
    }
    if (distance < 8) {
        static const uint8_t forward[8] = {0, 1, 2, 1, 4, 4, 4, 4};
        static const uint8_t back[8] = {8, 8, 8, 7, 8, 9, 10, 11};
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = src[3];
        src += forward[distance];
        __builtin_memcpy(dst + 4, src, 4);
        src -= back[distance];
    } else {
        copy8(dst, src);
    }
    dst += 8;
    src += 8;
    while (dst < stop) {
        copy8(dst, src);
        dst += 8;
        src += 8;
    }
}

// The literal/length entry for the next bits (at least 16 of them).
[[gnu::always_inline]] inline uint32_t literal_entry(const BitReader& r) {
    const uint32_t entry = fast_decoder.literal_table[r.bits >> (64 - literal_lookup_bits)];
    if (entry < sub_entry) return entry;
    return resolve_literal(static_cast<uint16_t>(entry), static_cast<uint16_t>(r.bits >> 48));
}

// The distance of a match whose literal/length code has been consumed.  An
// offset code and its extra bits take up to 32 bits (20 for the lengths
// that damaged small codes carry, 12 extra); where the buffer cannot be
// topped up to 32 without reading ahead of the plain reader, the offset is
// read in steps, each with the bits it needs.
[[gnu::always_inline]] inline uint32_t match_distance(BitReader& r) {
    if (r.count < 32) refill(r);
    const uint64_t offset = fast_decoder.offset_table[r.bits >> (64 - small_lookup_bits)];
    if (r.count >= 32 && !(offset & offset_resolve)) {
        const uint32_t distance =
            static_cast<uint32_t>(offset >> 32) + static_cast<uint32_t>((r.bits >> 32) >> ((offset >> 8) & 0xFF));
        r.bits <<= offset & 0xFF;
        r.count -= static_cast<uint32_t>(offset & 0xFF);
        return distance;
    }
    const uint16_t s = decode_small(r);
    return s == 0 ? 1u : take(r, s - 1) + (1u << (s - 1)) + 1u;
}

// Items from chunk position i until n bytes are there; a match that runs
// past the chunk's end leaves the rest for the next chunk.
void decode_items(uint32_t i, uint32_t n) {
    FastDecoder& d = fast_decoder;
    BitReader r = d.reader;
    uint8_t* op = chunk_start() + i;
    uint8_t* const end = chunk_start() + n;
    uint32_t left = d.block_left;
    for (;;) {
        if (__builtin_sub_overflow(left, 1u, &left)) {  // the block is done
            r = read_block_header(r);
            left = d.block_left - 1;
        }
        if (r.count < 16) refill(r);
        const uint32_t entry = literal_entry(r);
        const uint32_t length = entry >> literal_symbol_bits;
        r.bits <<= length;
        r.count -= length;
        if (!(entry & 0x100)) {  // a literal
            *op++ = static_cast<uint8_t>(entry);
            if (op == end) break;
            continue;
        }
        const uint32_t distance = match_distance(r);
        const uint32_t match_length = (entry & ((1u << literal_symbol_bits) - 1)) - 253;
        const uint32_t room = static_cast<uint32_t>(end - op);
        if (match_length >= room) {
            // The chunk ends inside the match or with it: the rest waits
            // for the next chunk, from the same distance.
            copy_match(op, room, distance);
            d.carry_left = match_length - room;
            d.carry_distance = distance;
            break;
        }
        copy_match(op, match_length, distance);
        op += match_length;
    }
    d.reader = r;
    d.block_left = left;
}

// ------------------------------------------------------------------ CRC
//
// Eight bytes per step with eight tables (slice k gives the CRC change of a
// byte followed by k zero bytes), and on processors with carry-less
// multiplication 64 bytes per step by folding.  Folding works on the CRC
// as polynomial arithmetic: CRC-16/ARC is the bit-reflected CRC of the
// degree-32 polynomial Q = x^32 + x^31 + x^18 + x^16 (that is 0x8005 x^16,
// so a register that starts below 2^16 stays the CRC-16), and the message
// is folded into 128 bits that are congruent to it modulo Q.  A block of
// 128 bits A x^64 + B is carried n bits on as A (x^(n+64) mod Q) + B
// (x^n mod Q), one carry-less product per half.  The 16 bytes left hold a
// message with the same CRC, which the tables finish.

// The constant that multiplies a half of reflected 64 bits into n bits
// further on: x^(n-1) mod Q, bit-reflected into 64 bits, which is one
// factor x short of x^n and makes up for the product's reflected place.
uint64_t fold_constant(uint32_t n) {
    uint64_t r = 1;  // x^0, bit i for x^i
    for (uint32_t k = 0; k + 1 < n; ++k) {
        r <<= 1;
        if (r & (1ull << 32)) r ^= 0x180050000ull;
    }
    uint64_t reflected = 0;
    for (int i = 0; i < 32; ++i)
        if (r >> i & 1) reflected |= 1ull << (63 - i);
    return reflected;
}

void prepare_crc() {
    FastDecoder& d = fast_decoder;
    fill_crc16_table(d.crc_slices[0]);
    for (int k = 1; k < 8; ++k)
        for (uint16_t i = 0; i < 256; ++i) {
            uint16_t v = d.crc_slices[k - 1][i];
            d.crc_slices[k][i] = static_cast<uint16_t>((v >> 8) ^ d.crc_slices[0][v & 0xFF]);
        }
#if defined(__x86_64__)
    d.fold_512[0] = fold_constant(512 + 64);
    d.fold_512[1] = fold_constant(512);
    d.fold_128[0] = fold_constant(128 + 64);
    d.fold_128[1] = fold_constant(128);
    d.crc_folding = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif
    d.crc_ready = true;
}

uint32_t crc_by_tables(uint32_t c, const uint8_t* bytes, uint32_t count) {
    FastDecoder& d = fast_decoder;
    for (; count >= 8; count -= 8, bytes += 8) {
        uint64_t x = load_little_endian64(bytes) ^ c;
        c = d.crc_slices[7][x & 0xFF] ^ d.crc_slices[6][(x >> 8) & 0xFF] ^ d.crc_slices[5][(x >> 16) & 0xFF] ^
            d.crc_slices[4][(x >> 24) & 0xFF] ^ d.crc_slices[3][(x >> 32) & 0xFF] ^ d.crc_slices[2][(x >> 40) & 0xFF] ^
            d.crc_slices[1][(x >> 48) & 0xFF] ^ d.crc_slices[0][x >> 56];
    }
    for (; count > 0; --count) c = d.crc_slices[0][(c ^ *bytes++) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__)
__attribute__((target("pclmul,sse4.1"))) inline __m128i carry_on(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// count at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc_by_folding(uint32_t c, const uint8_t* bytes, uint32_t count) {
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(fast_decoder.fold_512[1]),
                                        static_cast<long long>(fast_decoder.fold_512[0]));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(fast_decoder.fold_128[1]),
                                        static_cast<long long>(fast_decoder.fold_128[0]));
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // The running CRC stands for the message's first bits.
    __m128i x0 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = load(bytes + 16), x2 = load(bytes + 32), x3 = load(bytes + 48);
    bytes += 64;
    count -= 64;
    for (; count >= 64; count -= 64, bytes += 64) {
        x0 = _mm_xor_si128(carry_on(x0, k512), load(bytes));
        x1 = _mm_xor_si128(carry_on(x1, k512), load(bytes + 16));
        x2 = _mm_xor_si128(carry_on(x2, k512), load(bytes + 32));
        x3 = _mm_xor_si128(carry_on(x3, k512), load(bytes + 48));
    }
    __m128i x = _mm_xor_si128(carry_on(x0, k128), x1);
    x = _mm_xor_si128(carry_on(x, k128), x2);
    x = _mm_xor_si128(carry_on(x, k128), x3);
    for (; count >= 16; count -= 16, bytes += 16) x = _mm_xor_si128(carry_on(x, k128), load(bytes));
    uint8_t folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x);
    return crc_by_tables(crc_by_tables(0, folded, 16), bytes, count);
}
#endif

}  // namespace

void fast_begin_stream(FileHandle handle, uint32_t stream_size) {
    FastDecoder& d = fast_decoder;
    open_pieces(d.pieces, handle, stream_size);
    d.allowance_beyond = stream_size;
    d.zero_fillers = 0;
    // As start_bit_reader: the stream's first two bytes.
    d.reader = fetch_until({0, 0, nullptr, nullptr}, 16);
    d.block_left = 0;
    d.carry_left = 0;
    // window_buffer too, which a short entry's chunk covers only in part:
    // the rest holds what the plain path leaves there.  Each only as far as
    // chunks wrote it since.
    if (!d.history_blank) __builtin_memset(d.history, window_blank, window_size);
    d.history_blank = true;
    __builtin_memset(decoder.window_buffer, window_blank, decoder.window_written);
    decoder.window_written = 0;
}

void fast_decode_chunk(uint16_t n, uint8_t* buffer) {
    FastDecoder& d = fast_decoder;
    uint32_t i = 0;
    if (d.carry_left != 0) {
        i = d.carry_left < n ? d.carry_left : n;
        copy_match(chunk_start(), i, d.carry_distance);
        d.carry_left -= i;
    }
    if (i < n) decode_items(i, n);
    // The plain reader holds 16 bits after its last item.
    if (d.reader.count < 16) d.reader = fetch_until(d.reader, 16);
    __builtin_memcpy(buffer, chunk_start(), n);
    if (n > decoder.window_written) decoder.window_written = n;
    if (n == window_size) {
        __builtin_memcpy(d.history, chunk_start(), window_size);
        d.history_blank = false;
    }
}

bool fast_stream_failed() {
    return fast_decoder.pieces.came_short || uint64_t{fast_decoder.zero_fillers} * 8 > fast_decoder.reader.count;
}

uint16_t fast_crc16_update(uint16_t crc, const uint8_t* bytes, uint16_t count) {
    FastDecoder& d = fast_decoder;
    if (!d.crc_ready) prepare_crc();
#if defined(__x86_64__)
    if (d.crc_folding && count >= 64) return static_cast<uint16_t>(crc_by_folding(crc, bytes, count));
#endif
    return static_cast<uint16_t>(crc_by_tables(crc, bytes, count));
}
