// The encoder's segments: inputs around multiples of a level's segment
// length, the same stream whatever the number of threads or whatever a
// thread packed before, several inputs in one run, and a reading callback
// that fails.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "encoder/lh5_encoder.h"
#include "support/sim_extract.h"
#include "testkit/installer_image.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lh5::Level;

// Text with stretches of binary, so that matches run across every
// boundary and the block statistics change.
Bytes mixed(std::size_t size, uint32_t seed) {
    // Past the first 5,000 bytes, 3,000 bytes of noise replace the text every 40,000 bytes. The
    // bound at + 3000 < size keeps each stretch inside the buffer, so an input of 8,000 bytes or
    // fewer stays pure text.
    Bytes out = testkit::text_bytes(size, seed);
    // The + 1 keeps the noise from being empty, which the modulo below needs.
    const Bytes noise = testkit::random_bytes(size / 7 + 1, seed + 1);
    // Starting at / 7 into the noise gives neighbouring stretches different bytes: 714 for the one
    // at 5,000, then 6,428 for the one at 45,000.
    for (std::size_t at = 5000; at + 3000 < size; at += 40000)
        for (std::size_t k = 0; k < 3000; ++k) out[at + k] = noise[(at / 7 + k) % noise.size()];
    return out;
}

void expect_decodes_to(const Bytes& stream, const Bytes& data) {
    const support::Extraction x =
        support::extract_packed(support::packed_data(static_cast<uint32_t>(data.size()), stream));
    // These are EXPECTs, so a failed extraction still reports the checksum and the comparison.
    EXPECT_EQ(x.result, ExtractResult::ok);
    EXPECT_EQ(x.crc, testkit::crc16_arc(data));
    EXPECT_TRUE(x.output == data);
}

TEST(Lh5Segments, AroundSegmentMultiplesThreadsGiveTheSameDecodableStream) {
    for (Level level : {Level::fast, Level::normal, Level::best}) {
        const std::size_t segment = lh5::segment_bytes(level);
        // The last size gives two whole segments and a rest of 8,192 bytes, as long as the
        // farthest match distance.
        for (std::size_t size : {segment - 1, segment, segment + 1, 2 * segment + 8192}) {
            SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + ", " + std::to_string(size) + " bytes");
            const Bytes data = mixed(size, static_cast<uint32_t>(size));
            const Bytes serial = lh5::encode_lh5(data, level, 1);
            EXPECT_EQ(lh5::encode_lh5(data, level, 4), serial);
            // Decoding the serial stream is enough, since the four-thread one has just been
            // compared with it.
            expect_decodes_to(serial, data);
        }
    }
}

// A thread keeps its match tree and buffers from one segment to the next:
// what it packed before, larger or smaller, must not show in a stream.
TEST(Lh5Segments, AThreadPacksAnInputAlikeWhateverItPackedBefore) {
    const std::vector<Bytes> inputs = {mixed(300000, 7), Bytes{0x41, 0x42, 0x41, 0x42}, testkit::text_bytes(900, 8),
                                       testkit::random_bytes(40000, 9), mixed(70000, 10)};
    for (Level level : {Level::fast, Level::normal, Level::best}) {
        SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)));
        std::vector<Bytes> fresh(inputs.size());
        // Each reference stream comes from a new thread that has packed nothing else. Joining it
        // at once keeps the captured i valid and the writes to fresh one at a time.
        for (std::size_t i = 0; i < inputs.size(); ++i)
            std::thread([&] { fresh[i] = lh5::encode_lh5(inputs[i], level, 1); }).join();
        // A single thread packs all inputs in reverse, twice: the 300,000 bytes follow a 4-byte
        // input, and in the second round the 70,000 bytes follow the 300,000. The test i-- > 0
        // compares before it decrements, so the unsigned index still reaches 0.
        std::thread([&] {
            for (std::size_t round = 0; round < 2; ++round)
                for (std::size_t i = inputs.size(); i-- > 0;) EXPECT_EQ(lh5::encode_lh5(inputs[i], level, 1), fresh[i]);
        }).join();
    }
}

TEST(Lh5Segments, SeveralInputsInOneRunGiveEachItsOwnStream) {
    const std::size_t segment = lh5::segment_bytes(Level::normal);
    const std::vector<Bytes> inputs = {mixed(segment + 100, 1), {}, Bytes{0x41},
                                       mixed(3 * segment, 2),   {}, testkit::random_bytes(20000, 3)};
    std::vector<Bytes> streams(inputs.size());
    // The callbacks update these plain variables without a lock, so the test relies on calls that
    // touch the same one not overlapping.
    std::vector<std::size_t> read_at(inputs.size(), 0);
    std::vector<int> ends(inputs.size(), 0);
    uint64_t progressed = 0, total = 0;
    for (const Bytes& b : inputs) total += b.size();
    lh5::StreamIo io;
    io.read = [&](std::size_t i, uint8_t* buffer, std::size_t size) {
        // Short reads, as a pipe gives them.
        const std::size_t n = std::min({size, inputs[i].size() - read_at[i], std::size_t(70000)});
        std::copy_n(inputs[i].begin() + static_cast<long>(read_at[i]), n, buffer);
        read_at[i] += n;
        return n;
    };
    io.write = [&](std::size_t i, const uint8_t* bytes, std::size_t size) {
        // Nothing may be written for an input once its end has been reported.
        EXPECT_EQ(ends[i], 0);
        streams[i].insert(streams[i].end(), bytes, bytes + size);
    };
    io.end = [&](std::size_t i) { ++ends[i]; };
    io.progress = [&](std::size_t, uint64_t bytes) { progressed += bytes; };
    lh5::encode_streams(inputs.size(), Level::normal, 3, io);
    // Progress counts input bytes, not packed ones.
    EXPECT_EQ(progressed, total);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        // Empty inputs get exactly one end call too.
        EXPECT_EQ(ends[i], 1);
        EXPECT_EQ(streams[i], lh5::encode_lh5(inputs[i], Level::normal));
    }
}

TEST(Lh5Segments, AFailingReadEndsTheRunWithItsException) {
    for (unsigned threads : {1u, 4u}) {
        std::size_t reads = 0;
        lh5::StreamIo io;
        io.read = [&](std::size_t, uint8_t* buffer, std::size_t size) -> std::size_t {
            // The first four reads fill the whole buffer and none returns 0, so the input never
            // ends by itself and only the exception can stop the run.
            if (++reads == 5) throw std::runtime_error("read failed");
            std::fill_n(buffer, size, uint8_t(reads));
            return size;
        };
        io.write = [](std::size_t, const uint8_t*, std::size_t) {};
        io.end = [](std::size_t) {};
        EXPECT_THROW(lh5::encode_streams(1, Level::fast, threads, io), std::runtime_error);
    }
}

}  // namespace
