#include "unpack/lean_decoder.h"

#include "unpack/code_reading.h"
#include "unpack/decoding_paths.h"
#include "unpack/decoding_tables.h"
#include "unpack/extract.h"
#include "unpack/packed_input.h"
#include "unpack/table_fill.h"

namespace {

// The lean path's state for the current entry, in one static instance: in
// 16-bit code each field is a fixed address.  Its address is never taken
// (the piece reader works on a copy of pieces), so that the compiler keeps
// bits and count in registers across the byte stores into the window.
struct LeanDecoder {
    // The next stream bits from bit 31 down; the top `count` are valid and
    // the rest are 0.
    uint32_t bits;
    uint16_t count;
    const uint8_t* next;  // the next byte of the current piece
    const uint8_t* end;   // the end of what the piece delivered
    PieceReader pieces;
    uint32_t allowance_beyond;  // allowance left behind the current piece
    uint32_t piece_start;       // stream offset of packed_buffer[0]
    uint32_t filler;            // filler bytes fetched
    uint32_t stream_allowance;
    uint16_t block_left;  // symbols left in the block
    uint16_t copy_left;   // bytes of a match still to copy into the next chunk
    uint16_t copy_from;
    // Codes of each length (1..16) among the lengths read of the code
    // being read, and one more than the last symbol with a code.
    uint16_t code_counts[longest_code + 1];
    uint16_t code_end;
    uint16_t next_node;  // of the tree being built
    // The CRC of a byte followed by a zero byte, made once.
    uint16_t crc_pair_table[256];
    bool crc_pair_ready;
};

LeanDecoder lean_decoder = {};

// ------------------------------------------------------------------ input
//
// The byte source is the plain reader's: the file's bytes in its pieces
// (packed_input.h), 0xFF once the file has delivered no more, 0 once the
// allowance is spent.

// The next byte once the current piece is used up.
[[gnu::noinline]] uint8_t byte_beyond_piece() {
    if (lean_decoder.allowance_beyond != 0) {
        if (lean_decoder.pieces.full) {
            PieceReader pieces = lean_decoder.pieces;
            const uint16_t fill = read_piece(pieces);
            lean_decoder.pieces = pieces;
            lean_decoder.piece_start += static_cast<uint32_t>(lean_decoder.end - decoder.packed_buffer);
            lean_decoder.allowance_beyond -= fill;
            lean_decoder.next = decoder.packed_buffer;
            lean_decoder.end = decoder.packed_buffer + fill;
            if (fill != 0) return *lean_decoder.next++;
        }
        --lean_decoder.allowance_beyond;
        ++lean_decoder.filler;
        return 0xFF;
    }
    ++lean_decoder.filler;
    return 0;
}

// At least 16 bits, byte by byte: a new piece is read only for bits that
// the plain reader's window holds.
[[gnu::noinline]] void fill_bytes() {
    while (lean_decoder.count < 16) {
        uint8_t byte = lean_decoder.next != lean_decoder.end ? *lean_decoder.next++ : byte_beyond_piece();
        lean_decoder.bits |= static_cast<uint32_t>(byte) << (24 - lean_decoder.count);
        lean_decoder.count = static_cast<uint16_t>(lean_decoder.count + 8);
    }
}

[[gnu::noinline]] void refill16() {
    if (lean_decoder.end - lean_decoder.next >= 2) {
        lean_decoder.bits |= static_cast<uint32_t>(lean_decoder.next[0] << 8 | lean_decoder.next[1])
                             << (16 - lean_decoder.count);
        lean_decoder.next += 2;
        lean_decoder.count = static_cast<uint16_t>(lean_decoder.count + 16);
    } else {
        fill_bytes();
    }
}

inline void ensure16() {
    if (lean_decoder.count < 16) refill16();
}

// The same for the item loop: the test inline, the refill (every other
// code or so) out of line.
[[gnu::always_inline]] inline void ensure16_inline() {
    if (lean_decoder.count < 16) refill16();
}

inline uint16_t window() { return static_cast<uint16_t>(lean_decoder.bits >> 16); }

// drop_bits: n up to 20 (the lengths a damaged small code carries).
void drop(uint16_t n) {
    while (n > 16) {
        ensure16();
        lean_decoder.bits <<= 16;
        lean_decoder.count = static_cast<uint16_t>(lean_decoder.count - 16);
        n = static_cast<uint16_t>(n - 16);
    }
    ensure16();
    lean_decoder.bits <<= n;
    lean_decoder.count = static_cast<uint16_t>(lean_decoder.count - n);
}

// take_bits: n at most 16, 0 gives 0.
uint16_t take(uint16_t n) {
    if (n == 0) return 0;
    ensure16();
    uint16_t value = static_cast<uint16_t>(lean_decoder.bits >> (32 - n));
    lean_decoder.bits <<= n;
    lean_decoder.count = static_cast<uint16_t>(lean_decoder.count - n);
    return value;
}

// ------------------------------------------------------------------ codes
//
// The lean path builds its lookups in a form of its own, in which one load
// gives what a code stands for and how long it is.  A literal/length entry
// is
//   length << 8 | byte              a literal
//   match | length << 8 | symbol-256 a match of symbol - 253 bytes
//   node | value                     a tree node
// and a small code's entry (code lengths, offsets) length << 8 | symbol,
// or node | value.  The trees are build_lookup's, in the same arrays, and
// are walked as walk_tree walks them; a small code's symbol whose length
// passes 16 bits has no code, but is what a pattern that no code begins
// decodes to when it is symbol 0, so its entry takes the tree's way too,
// which consumes any length.  Every pattern decodes to what build_lookup's
// structures give it.

constexpr uint16_t node = 0x8000;
constexpr uint16_t match = 0x2000;

[[gnu::always_inline]] inline uint16_t entry_of(uint16_t s, uint16_t length) {
    if (length > longest_code) return node | s;
    return static_cast<uint16_t>((length << 8) + s + (s >= 256 ? match - 256 : 0));
}

// A new tree node, both its branches leading to symbol 0 until a code
// passes them.
uint16_t new_node() {
    const uint16_t n = lean_decoder.next_node++;
    decoder.zero_branch[n] = 0;
    decoder.one_branch[n] = 0;
    return n;
}

// Symbol s, whose left-aligned code is longer than lookup_bits, down (and
// growing) the tree below the lookup entry at slot, one node per further
// bit.  The codes are prefix-free within the code space, so the way down
// meets nodes or nothing, never a symbol; a code's tree needs fewer nodes
// than the arrays hold, which the checks only confirm.
[[gnu::noinline]] void hang_long_code(uint16_t symbol_count, uint16_t lookup_bits, uint16_t* slot, uint16_t code,
                                      uint16_t length, uint16_t s) {
    if (*slot < (node | symbol_count)) {
        if (lean_decoder.next_node >= node_entries) return;
        *slot = node | new_node();
    }
    uint16_t at = static_cast<uint16_t>(*slot & ~node);
    for (uint16_t step = static_cast<uint16_t>(lookup_bits + 1);; ++step) {
        slot = (code & (1u << (15 - lookup_bits))) ? &decoder.one_branch[at] : &decoder.zero_branch[at];
        code = static_cast<uint16_t>(code << 1);
        if (step == length) break;
        if (*slot == 0) {
            if (lean_decoder.next_node >= node_entries) return;
            *slot = new_node();
        }
        at = *slot;
    }
    *slot = s;
}

// build_lookup's structures in the lean form, made straight from the
// lengths that the reader counted (LeanBits::coded).  The canonical codes
// take their places in the code space in symbol order: a code of up to
// lookup_bits bits fills its run of lookup entries at once, a longer one
// hangs below the entry of its first lookup_bits bits.  Codes that
// over-subscribe the code space decode every pattern as symbol 0, and so
// does every pattern that no code begins.  The counts are left at 0 for
// the next code.
[[gnu::noinline]] void build_lean_lookup(uint16_t symbol_count, uint16_t lookup_bits, const uint8_t* lengths,
                                         uint16_t* lookup) {
    const uint16_t index_shift = static_cast<uint16_t>(16 - lookup_bits);
    // For each length that codes have, the place of its next code and the
    // room that a code takes: in lookup entries for a code of up to
    // lookup_bits bits, else left-aligned in 16 bits.  space is the share
    // of the code space that the codes so far take, in units of 1/65,536.
    uint16_t cursor[longest_code + 1];
    uint16_t span[longest_code + 1];
    uint32_t space = 0;
    uint16_t short_end = 0;
    for (uint16_t length = 1; length <= longest_code; ++length) {
        const uint16_t codes = lean_decoder.code_counts[length];
        if (codes == 0) continue;
        lean_decoder.code_counts[length] = 0;
        const uint16_t room = static_cast<uint16_t>(0x8000u >> (length - 1));
        const bool short_code = length <= lookup_bits;
        cursor[length] = static_cast<uint16_t>(short_code ? space >> index_shift : space);
        span[length] = short_code ? static_cast<uint16_t>(room >> index_shift) : room;
        space += static_cast<uint32_t>(codes) * room;
        if (short_code) short_end = static_cast<uint16_t>(space >> index_shift);
    }
    const uint16_t nothing = entry_of(0, lengths[0]);
    const uint16_t table_size = static_cast<uint16_t>(1u << lookup_bits);
    const uint8_t* p = lengths;
    const uint8_t* const end = lengths + lean_decoder.code_end;
    lean_decoder.code_end = 0;
    if (space > 0x10000u) {
        fill_words(lookup, table_size, nothing);
        return;
    }
    // The short codes fill the table from index 0 up without a gap; the
    // rest begins no short code.
    fill_words(lookup + short_end, static_cast<uint16_t>(table_size - short_end), nothing);
    lean_decoder.next_node = symbol_count;
    while (p != end) {
        // The last symbol before end has a code: the search for the next
        // length stops there at the latest.
        p = past_zeros(p, end);
        const uint16_t length = p[-1];
        if (length > longest_code) continue;
        const uint16_t s = static_cast<uint16_t>(p - 1 - lengths);
        const uint16_t code = cursor[length];
        cursor[length] = static_cast<uint16_t>(code + span[length]);
        if (length <= lookup_bits)
            fill_words(lookup + code, span[length], entry_of(s, length));
        else
            hang_long_code(symbol_count, lookup_bits, &lookup[code >> index_shift], code, length, s);
    }
}

// decode_symbol on the plain trees, from a lookup value.
uint16_t walk(uint16_t symbol_count, uint16_t lookup_bits, uint16_t value) {
    return walk_tree(symbol_count, lookup_bits, value, window());
}

// The symbol of a small code's lookup entry that is a node, consumed.
[[gnu::noinline]] uint16_t long_small(uint16_t symbol_count, uint16_t entry) {
    uint16_t s = walk(symbol_count, small_lookup_bits, entry & ~node);
    drop(decoder.small_lengths[s]);
    return s;
}

// The combined entry of a literal/length lookup entry that is a node.
[[gnu::noinline]] uint16_t long_literal(uint16_t entry) {
    uint16_t s = walk(literal_symbols, literal_lookup_bits, entry & ~node);
    return entry_of(s, decoder.literal_lengths[s]);
}

// The lean reader as code_reading.h reads the codes through it.
struct LeanBits {
    static uint16_t take(uint16_t n) { return ::take(n); }
    static uint16_t peek16() {
        ensure16();
        return window();
    }
    static void drop(uint16_t n) { ::drop(n); }
    static uint16_t decode_small(uint16_t symbol_count) {
        ensure16_inline();
        uint16_t entry = decoder.small_lookup[window() >> 8];
        if (entry & node) return long_small(symbol_count, entry);
        // A code of at most 16 bits, which the buffer holds.
        lean_decoder.bits <<= entry >> 8;
        lean_decoder.count = static_cast<uint16_t>(lean_decoder.count - (entry >> 8));
        return entry & 0xFF;
    }
    static void coded(uint16_t symbol, uint16_t length) {
        if (length == 0 || length > longest_code) return;
        ++lean_decoder.code_counts[length];
        lean_decoder.code_end = static_cast<uint16_t>(symbol + 1);
    }
    static void small_code_single(uint16_t symbol) { fill_words(decoder.small_lookup, 256, symbol); }
    static void small_code_read(uint16_t symbol_count) {
        build_lean_lookup(symbol_count, small_lookup_bits, decoder.small_lengths, decoder.small_lookup);
    }
    static void literal_code_single(uint16_t symbol) {
        fill_words(decoder.literal_lookup, 4096, entry_of(symbol, 0));
    }
    static void literal_code_read() {
        build_lean_lookup(literal_symbols, literal_lookup_bits, decoder.literal_lengths, decoder.literal_lookup);
    }
};

[[gnu::noinline]] void read_block_header() {
    lean_decoder.block_left = take(16);
    read_small_code_with<LeanBits>(code_length_symbols, 5, 3);
    read_literal_code_with<LeanBits>();
    read_small_code_with<LeanBits>(offset_symbols, 4, no_zero_run);
}

// ------------------------------------------------------------------ output

// count bytes from from to to, first to last, as the byte loop copies them.
inline void copy_forward(uint8_t* to, const uint8_t* from, uint16_t n) {
#if defined(__i386__) || defined(__x86_64__)
    unsigned long k = n;
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(k) : : "memory");
#else
    while (n-- != 0) *to++ = *from++;
#endif
}

// n bytes to position i of the window from position from, wrapping at its end.
inline void copy_in_window(uint8_t* buffer, uint16_t i, uint16_t from, uint16_t n) {
    uint16_t first = static_cast<uint16_t>(window_size - from);
    if (n <= first) {
        copy_forward(buffer + i, buffer + from, n);
        return;
    }
    copy_forward(buffer + i, buffer + from, first);
    copy_forward(buffer + i + first, buffer, static_cast<uint16_t>(n - first));
}

}  // namespace

void lean_begin_stream(FileHandle handle, uint32_t allowance) {
    PieceReader pieces;
    open_pieces(pieces, handle, allowance);
    lean_decoder.pieces = pieces;
    lean_decoder.allowance_beyond = allowance;
    lean_decoder.piece_start = 0;
    lean_decoder.filler = 0;
    lean_decoder.stream_allowance = allowance;
    lean_decoder.next = lean_decoder.end = decoder.packed_buffer;
    lean_decoder.bits = 0;
    lean_decoder.count = 0;
    fill_bytes();  // as start_bit_reader: the stream's first two bytes
    lean_decoder.block_left = 0;
    lean_decoder.copy_left = 0;
    // Only what an entry wrote since the window was last blanked.
    fill_byte_pairs(decoder.window_buffer, static_cast<uint16_t>((decoder.window_written + 1) / 2), window_blank);
    decoder.window_written = 0;
}

// Stream bits consumed so far: the plain reader's position.
uint32_t lean_bits_consumed() {
    return 8 * (lean_decoder.piece_start + static_cast<uint32_t>(lean_decoder.next - decoder.packed_buffer) +
                lean_decoder.filler) -
           lean_decoder.count;
}

namespace {

void decode_items(uint16_t n, uint8_t* buffer) {
    uint16_t i = 0;
    if (lean_decoder.copy_left > 0) {
        uint16_t k = lean_decoder.copy_left < n ? lean_decoder.copy_left : n;
        copy_in_window(buffer, 0, lean_decoder.copy_from, k);
        lean_decoder.copy_from = (lean_decoder.copy_from + k) & window_mask;
        lean_decoder.copy_left = static_cast<uint16_t>(lean_decoder.copy_left - k);
        i = k;
        if (i == n) return;
    }
    for (;;) {
        if (lean_decoder.block_left == 0) read_block_header();
        --lean_decoder.block_left;  // from 0 this wraps: a count of 0 is 65,536
        ensure16_inline();
        uint16_t entry = decoder.literal_lookup[lean_decoder.bits >> 20];
        if (entry & node) entry = long_literal(entry);
        if (entry < match) {
            uint16_t length = entry >> 8;
            lean_decoder.bits <<= length;
            lean_decoder.count = static_cast<uint16_t>(lean_decoder.count - length);
            buffer[i++] = static_cast<uint8_t>(entry);
            if (i == n) return;
            continue;
        }
        uint16_t length = (entry >> 8) & 31;
        lean_decoder.bits <<= length;
        lean_decoder.count = static_cast<uint16_t>(lean_decoder.count - length);
        uint16_t match_length = static_cast<uint16_t>((entry & 0xFF) + 3);

        ensure16_inline();
        uint16_t offset = decoder.small_lookup[lean_decoder.bits >> 24];
        if (offset & node) {
            offset = long_small(offset_symbols, offset);
        } else {
            uint16_t code_length = offset >> 8;
            lean_decoder.bits <<= code_length;
            lean_decoder.count = static_cast<uint16_t>(lean_decoder.count - code_length);
            offset &= 0xFF;
        }
        if (offset > 1) {
            uint16_t extra = static_cast<uint16_t>(offset - 1);
            ensure16_inline();
            offset = static_cast<uint16_t>((lean_decoder.bits >> (32 - extra)) + (1u << extra));
            lean_decoder.bits <<= extra;
            lean_decoder.count = static_cast<uint16_t>(lean_decoder.count - extra);
        }
        uint16_t from = (i - offset - 1) & window_mask;
        uint16_t room = static_cast<uint16_t>(n - i);
        if (match_length >= room) {
            // The chunk ends inside the match or with it.
            copy_in_window(buffer, i, from, room);
            lean_decoder.copy_left = static_cast<uint16_t>(match_length - room);
            lean_decoder.copy_from = (from + room) & window_mask;
            return;
        }
        copy_in_window(buffer, i, from, match_length);
        i = static_cast<uint16_t>(i + match_length);
    }
}

}  // namespace

bool lean_stream_overrun() {
    // The plain reader has fetched the bytes up to the 16 bits after the
    // last consumed one.
    uint32_t fetched = (lean_bits_consumed() + 16 + 7) / 8;
    // A read that came up short fails the entry at once, as in the plain
    // reader: the bytes it asked for belong to the stream.
    return lean_decoder.pieces.came_short || fetched > lean_decoder.stream_allowance + 2;
}

void lean_decode_chunk(uint16_t n, uint8_t* buffer) {
    if (n > decoder.window_written) decoder.window_written = n;
    decode_items(n, buffer);
    ensure16();  // the plain reader holds 16 bits after its last item
}

namespace {

// Once, out of the CRC loop's way.
[[gnu::noinline]] void prepare_crc_pairs() {
    for (uint16_t b = 0; b < 256; ++b) {
        uint16_t c = decoder.crc16_table[b];
        lean_decoder.crc_pair_table[b] = static_cast<uint16_t>(decoder.crc16_table[c & 0xFF] ^ (c >> 8));
    }
    lean_decoder.crc_pair_ready = true;
}

}  // namespace

uint16_t lean_crc16_update(uint16_t crc, const uint8_t* bytes, uint16_t n) {
    if (!lean_decoder.crc_pair_ready) prepare_crc_pairs();
    // The loop ends on the pointer: a count would be one more register
    // than the 386 has to spare here.
    const uint8_t* const pairs_end = bytes + (n & ~1u);
    if (bytes != pairs_end) do {
            uint16_t x = static_cast<uint16_t>(crc ^ (bytes[0] | bytes[1] << 8));
            bytes += 2;
            crc = static_cast<uint16_t>(lean_decoder.crc_pair_table[x & 0xFF] ^ decoder.crc16_table[x >> 8]);
        } while (bytes != pairs_end);
    if (n & 1) crc = static_cast<uint16_t>(decoder.crc16_table[(crc ^ *bytes) & 0xFF] ^ (crc >> 8));
    return crc;
}
