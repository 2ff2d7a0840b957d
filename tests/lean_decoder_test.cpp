// The lean decoding path's own part (INSTALL.EXE's): where its reads of the
// stream stop.  Its CRC-16, and how it agrees with the plain path entry by
// entry, are in decoding_paths_test.cpp.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "testkit/installer_image.h"
#include "testkit/lh5_stream_writer.h"
#include "unpack/block_decoder.h"
#include "unpack/decoding_paths.h"
#include "unpack/extract.h"
#include "unpack/lean_decoder.h"

using namespace testkit;

namespace {

using Bytes = std::vector<uint8_t>;

class LeanDecoder : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        ASSERT_TRUE(prepare_extraction());
    }
    void TearDown() override { sim::reset(); }
};

// The stream's size as the allowance: the decoder may run two bytes of
// zero look-ahead past the stream's end, never a third, and never reach a
// byte that the file did not deliver.  With 9-bit literals the bits
// consumed after k literals are known exactly, so the check is against
// arithmetic: past the end once more than 8 S bits are consumed, and with
// a file that delivers only D bytes once the 16 bits after the consumed
// ones reach past them.
TEST_F(LeanDecoder, OverrunOnceBitsPassTheStreamOrTheFileEnd) {
    BitWriter out;
    BlockHeader header;
    header.symbol_count = 0;  // 65,536 symbols
    header.literal = Code::from_lengths(std::vector<uint8_t>(510, 9));
    header.offset = Code::from_lengths({1, 1});
    write_block_header(out, header);
    const std::size_t header_bits = out.bit_count();
    for (unsigned k = 0; k < 3000; ++k) put_literal(out, header, static_cast<uint8_t>(k * 11));
    const Bytes stream = out.bytes();
    struct Case {
        uint32_t stream_size;  // S, the allowance
        uint32_t delivered;    // D, what the file holds of it
    };
    const Case cases[] = {{1000, 1000}, {1001, 1001}, {1100, 1100}, {1000, 990}, {1000, 997}};
    TempDir source;
    for (const Case& c : cases) {
        Bytes file(stream.begin(), stream.begin() + c.delivered);
        write_host_file(source.file("s.bin"), file);
        // Literals until the consumed bits pass both limits.
        for (uint32_t literals = 0; literals <= 8 * c.stream_size / 9 + 4 && !HasFailure(); ++literals) {
            const FileHandle handle = host::open_host_file(source.file("s.bin"));
            ASSERT_NE(handle, no_handle);
            lean_begin_stream(handle, c.stream_size);
            if (literals > 0) lean_decode_chunk(static_cast<uint16_t>(literals), decoder.window_buffer);
            const uint64_t consumed = literals == 0 ? 0 : header_bits + 9 * literals;
            const bool short_file = c.delivered < c.stream_size;
            // A file that holds less than its stream fails at its first read.
            const bool expected = short_file || consumed > 8 * c.stream_size;
            SCOPED_TRACE("S " + std::to_string(c.stream_size) + ", D " + std::to_string(c.delivered) + ", " +
                         std::to_string(literals) + " literals");
            // Past the file's end the literals are filler, and their count is moot.
            if (consumed <= 8 * c.delivered) EXPECT_EQ(lean_bits_consumed(), consumed);
            EXPECT_EQ(lean_stream_overrun(), expected);
            close_file(handle);
        }
    }
}

}  // namespace
