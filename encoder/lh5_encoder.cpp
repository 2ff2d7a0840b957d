#include "encoder/lh5_encoder.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "encoder/block_coder.h"
#include "encoder/optimal.h"
#include "encoder/parse.h"
#include "encoder/split.h"
#include "encoder/thread_scratch.h"

namespace lh5 {

namespace {

// One byte of look-ahead on short chains.
constexpr ParseParams fast_parse = {.max_chain = 12,
                                    .nice = 48,
                                    .weight = 8,
                                    .min_gain = 14,
                                    .depth = 1,
                                    .defer_cost = 4,
                                    .defer_cost2 = 0,
                                    .max_lazy = 16,
                                    .good = 8,
                                    .max_insert = 48};
// The normal level: one pass on a shallow tree, blocks split among coarse
// chunks.
constexpr OptimalParams normal_optimal = {
    .tree_depth = 24, .split_chunk = 512, .polish = false, .long_match = 64, .first_gain = 14};

constexpr SplitParams fast_split = {.chunk = 4096, .refine = false, .estimated = true};

// Writes blocks [first, last) of the parse.
void write_blocks(const std::vector<Item>& items, const std::vector<std::size_t>& bounds, std::size_t first,
                  std::size_t last, HeaderEffort effort, BitWriter& writer) {
    Histogram h;
    BlockCode code;
    for (std::size_t b = first; b < last; ++b) {
        h.clear();
        h.add(items.data() + bounds[b], bounds[b + 1] - bounds[b]);
        choose_block_code(h, code, effort);
        write_block(writer, code, items.data() + bounds[b], bounds[b + 1] - bounds[b]);
    }
}

// The last block of a stream, kept back from its segment: where it begins
// within a byte is known only once the segments before it are joined.
struct FinalBlock {
    std::vector<Item> items;
    Histogram histogram;
    BlockCode code;
};

// One segment of an input: the window of bytes before it (history, none
// for the first), its own bytes, and once packed its blocks' bits.
struct Segment {
    std::size_t input = 0;
    std::vector<uint8_t> data;  // history, then the segment
    std::size_t history = 0;
    std::size_t consumed = 0;  // the segment's own bytes
    bool last = false;         // the input's last segment (empty only for an empty input)
    std::vector<uint8_t> out;  // the bits, most significant first, the last byte padded
    uint64_t bits = 0;
    std::unique_ptr<FinalBlock> final_block;  // the last segment's (none for an empty input)
    std::exception_ptr error;
    bool done = false;
};

struct SegmentItems {
    std::vector<Item> items;
};

void pack_segment(Segment& s, Level level) {
    const std::size_t size = s.data.size();
    if (size == s.history) return;
    // Each thread keeps its items from one segment to the next (see
    // thread_scratch.h).  Room for the worst case at once: no growth copies
    // the items over.
    std::vector<Item>& items = thread_scratch<SegmentItems>().items;
    std::vector<std::size_t> bounds;
    items.clear();
    items.reserve(size - s.history + 16);
    HeaderEffort effort = HeaderEffort::thorough;
    switch (level) {
        case Level::fast:
            parse_hashed(s.data.data(), size, fast_parse, items, s.history);
            bounds = split_blocks(items.data(), items.size(), fast_split);
            break;
        case Level::normal:
            parse_optimal(s.data.data(), size, items, bounds, s.history, normal_optimal);
            break;
        case Level::best:
            parse_optimal(s.data.data(), size, items, bounds, s.history);
            effort = HeaderEffort::best;
            break;
    }
    std::vector<uint8_t>().swap(s.data);
    s.out.reserve((size - s.history) / 8 * 9 + 1024);
    BitWriter writer(s.out);
    const std::size_t blocks = bounds.size() - 1;
    write_blocks(items, bounds, 0, s.last ? blocks - 1 : blocks, effort, writer);
    s.bits = writer.bit_count();
    writer.finish();
    if (s.last) {
        auto last = std::make_unique<FinalBlock>();
        last->items.assign(items.begin() + static_cast<std::ptrdiff_t>(bounds[blocks - 1]), items.end());
        last->histogram.clear();
        last->histogram.add(last->items.data(), last->items.size());
        choose_block_code(last->histogram, last->code, effort);
        s.final_block = std::move(last);
    }
}

uint64_t big_endian64(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | p[i];
    return value;
}
void store_big_endian64(uint8_t* p, uint64_t value) {
    for (int i = 7; i >= 0; --i, value >>= 8) p[i] = static_cast<uint8_t>(value);
}

// The segments' bits joined into one stream.
class Joiner {
  public:
    std::vector<uint8_t> bytes;  // whole bytes, not yet handed out

    void append(const uint8_t* p, uint64_t bits) {
        const std::size_t whole = static_cast<std::size_t>(bits / 8);
        const unsigned rest = static_cast<unsigned>(bits % 8);
        const uint8_t tail = rest ? static_cast<uint8_t>(p[whole] & (0xFF00u >> rest)) : 0;
        if (held_bits_ == 0) {
            bytes.insert(bytes.end(), p, p + whole);
            held_ = tail;
            held_bits_ = rest;
            return;
        }
        // Each byte moves shift bits on, the bits it pushes out going to
        // the next: eight bytes at a time as one big-endian word.
        const unsigned shift = held_bits_;
        const std::size_t at = bytes.size();
        bytes.resize(at + whole);
        uint8_t* out = bytes.data() + at;
        std::size_t k = 0;
        for (; k + 8 <= whole; k += 8) {
            const uint64_t word = big_endian64(p + k);
            store_big_endian64(out + k, uint64_t{held_} << 56 | word >> shift);
            held_ = static_cast<uint8_t>(word << (8 - shift));
        }
        for (; k < whole; ++k) {
            out[k] = static_cast<uint8_t>(held_ | p[k] >> shift);
            held_ = static_cast<uint8_t>(p[k] << (8 - shift));
        }
        if (rest == 0) return;
        held_ = static_cast<uint8_t>(held_ | tail >> shift);
        if (shift + rest >= 8) {
            bytes.push_back(held_);
            held_ = static_cast<uint8_t>(tail << (8 - shift));
            held_bits_ = shift + rest - 8;
        } else {
            held_bits_ = shift + rest;
        }
    }
    // Where the next bit goes within its byte (0..7).
    unsigned bit_in_byte() const { return held_bits_; }
    // Pads the last byte with zero bits.
    void finish() {
        if (held_bits_ > 0) bytes.push_back(held_);
        held_ = 0;
        held_bits_ = 0;
    }

  private:
    uint8_t held_ = 0;        // the first held_bits_ bits of the next byte
    unsigned held_bits_ = 0;  // 0..7
};

std::size_t read_fully(const StreamIo& io, std::size_t input, uint8_t* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = io.read(input, buffer + got, size - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

// The worker threads and the segments handed to them.
class Workers {
  public:
    // Starts up to `threads` threads; fewer where the system refuses more
    // (the stream does not depend on their number).
    Workers(unsigned threads, Level level) : level_(level) {
        try {
            for (unsigned t = 0; t < threads; ++t) pool_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            if (pool_.empty()) throw std::bad_alloc();
        }
    }
    ~Workers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        work_.notify_all();
        for (std::thread& t : pool_) t.join();
    }
    void submit(Segment* s) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(s);
        }
        work_.notify_one();
    }
    void wait(Segment& s) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return s.done; });
    }

  private:
    void run() {
        // Whichever way the thread leaves, its scratch goes first.
        struct Release {
            ~Release() { release_thread_scratch(); }
        } release;
        for (;;) {
            Segment* s;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                s = queue_.front();
                queue_.pop_front();
            }
            try {
                pack_segment(*s, level_);
            } catch (...) {
                s->error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                s->done = true;
            }
            done_.notify_all();
        }
    }

    Level level_;
    std::mutex mutex_;
    std::condition_variable work_, done_;
    std::deque<Segment*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> pool_;
};

// The cores this process may run on (taskset, cgroups' cpusets on Linux):
// more threads than those only take turns.
unsigned usable_cores() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

}  // namespace

void encode_streams(std::size_t count, Level level, unsigned threads, const StreamIo& io) {
    // Every thread holds a few segments' worth of memory: a machine of many
    // cores uses no more than 16 of them, so that the whole stays bounded.
    if (threads == 0) threads = std::clamp(usable_cores(), 1u, 16u);
    // Segments read ahead of the one to be written next: enough to keep
    // every thread busy while the oldest is finished.
    const std::size_t most_in_flight = threads == 1 ? 1 : 4 * std::size_t(threads);
    std::deque<std::unique_ptr<Segment>> flight;  // oldest first; outlives the workers
    std::unique_ptr<Workers> workers;
    if (threads > 1) workers = std::make_unique<Workers>(threads, level);

    const std::size_t segment = segment_bytes(level);
    std::size_t input = 0;
    std::vector<uint8_t> history;
    // One byte read past a full segment tells whether the input goes on;
    // it begins the next segment.  So the segment that ends an input is
    // known as it is read, and never empty unless the input is.
    int carried = -1;
    auto next_segment = [&]() -> std::unique_ptr<Segment> {
        if (input >= count) return nullptr;
        auto s = std::make_unique<Segment>();
        s->input = input;
        s->history = history.size();
        s->data.assign(history.begin(), history.end());
        std::size_t got = 0;
        if (carried >= 0) {
            s->data.push_back(static_cast<uint8_t>(carried));
            got = 1;
        }
        // Read in pieces of growing size: a small file never pays for
        // clearing a whole segment's buffer.
        for (std::size_t piece = 16384; got < segment; piece *= 2) {
            const std::size_t want = std::min(piece, segment - got);
            s->data.resize(s->history + got + want);
            const std::size_t n = read_fully(io, input, s->data.data() + s->history + got, want);
            got += n;
            if (n < want) break;
        }
        carried = -1;
        uint8_t next = 0;
        if (got == segment && read_fully(io, input, &next, 1) == 1) carried = next;
        s->data.resize(s->history + got);
        s->consumed = got;
        s->last = carried < 0;
        if (s->last) {
            history.clear();
            ++input;
        } else {
            history.assign(s->data.end() - window_size, s->data.end());
        }
        return s;
    };

    Joiner joiner;
    for (;;) {
        while (flight.size() < most_in_flight) {
            std::unique_ptr<Segment> s = next_segment();
            if (!s) break;
            if (workers) {
                workers->submit(s.get());
            } else {
                pack_segment(*s, level);
                s->done = true;
            }
            flight.push_back(std::move(s));
        }
        if (flight.empty()) break;
        Segment& s = *flight.front();
        if (workers) workers->wait(s);
        if (s.error) std::rethrow_exception(s.error);
        joiner.append(s.out.data(), s.bits);
        if (s.final_block) {
            FinalBlock& last = *s.final_block;
            fit_final_block(last.code, last.histogram, last.items.back(), joiner.bit_in_byte());
            std::vector<uint8_t> bytes;
            BitWriter writer(bytes);
            write_block(writer, last.code, last.items.data(), last.items.size());
            const uint64_t bits = writer.bit_count();
            writer.finish();
            joiner.append(bytes.data(), bits);
            s.final_block.reset();
        }
        if (s.last) joiner.finish();
        if ((s.last || joiner.bytes.size() >= 65536) && !joiner.bytes.empty()) {
            io.write(s.input, joiner.bytes.data(), joiner.bytes.size());
            joiner.bytes.clear();
        }
        if (io.progress && s.consumed > 0) io.progress(s.input, s.consumed);
        if (s.last) io.end(s.input);
        flight.pop_front();
    }
}

std::vector<uint8_t> encode_lh5(std::span<const uint8_t> data, Level level, unsigned threads) {
    std::vector<uint8_t> out;
    std::size_t at = 0;
    StreamIo io;
    io.read = [&](std::size_t, uint8_t* buffer, std::size_t size) {
        const std::size_t n = std::min(size, data.size() - at);
        if (n) std::memcpy(buffer, data.data() + at, n);
        at += n;
        return n;
    };
    io.write = [&](std::size_t, const uint8_t* bytes, std::size_t size) { out.insert(out.end(), bytes, bytes + size); };
    io.end = [](std::size_t) {};
    encode_streams(1, level, threads, io);
    return out;
}

}  // namespace lh5
