// The host build's fast CRC-16 against the plain one.  How the fast
// decoding path agrees with the plain one is in decoding_paths_test.cpp.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "support/installer_image.h"
#include "unpack/extract.h"
#include "unpack/fast_decoder.h"

using namespace support;

namespace {

using Bytes = std::vector<uint8_t>;

class FastDecoder : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        ASSERT_TRUE(prepare_extraction());
    }
    void TearDown() override {
        decoder_switches.fast = true;
        sim::reset();
    }
};

// Short counts go by the tables, longer ones (on most hosts) by folding:
// every count up to a few folding steps, and whole chunks, from many starts.
TEST_F(FastDecoder, CrcIsThePlainCrcForEveryLengthAndStart) {
    const Bytes data = random_bytes(9000, 21);
    std::mt19937 rng(22);
    for (uint16_t count = 0; count <= 400; ++count)
        for (int k = 0; k < 4; ++k) {
            const uint16_t start = static_cast<uint16_t>(rng());
            const uint8_t* p = data.data() + rng() % 64;
            ASSERT_EQ(fast_crc16_update(start, p, count), crc16_update(start, p, count)) << count;
        }
    for (int k = 0; k < 200; ++k) {
        const uint16_t start = static_cast<uint16_t>(rng());
        const uint16_t count = static_cast<uint16_t>(rng() % 8193);
        const uint8_t* p = data.data() + rng() % 700;
        ASSERT_EQ(fast_crc16_update(start, p, count), crc16_update(start, p, count)) << count;
    }
    const Bytes ones(8192, 0xFF);
    EXPECT_EQ(fast_crc16_update(0, ones.data(), 8192), crc16_arc(ones));
    EXPECT_EQ(fast_crc16_update(0, data.data(), 8192), crc16_arc(data.data(), 8192));
}

}  // namespace
