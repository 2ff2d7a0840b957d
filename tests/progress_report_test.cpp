// What extraction reports to its progress callback: each chunk once before
// it is written and once after, with the bytes written so far, and nothing
// for a chunk that is not written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_platform.h"
#include "platform/sim/sim_platform.h"
#include "support/sim_extract.h"
#include "testkit/installer_image.h"
#include "testkit/lh5_stream_writer.h"
#include "unpack/extract.h"

namespace {

using namespace support;
using namespace testkit;
using Bytes = std::vector<uint8_t>;

struct Step {
    ExtractStep step;
    uint32_t bytes_done;
    bool operator==(const Step&) const = default;
};

void PrintTo(const Step& s, std::ostream* os) {
    *os << (s.step == ExtractStep::writing   ? "writing "
            : s.step == ExtractStep::written ? "written "
                                             : "failed ")
        << s.bytes_done;
}

void record(void* context, ExtractStep step, uint32_t bytes_done) {
    static_cast<std::vector<Step>*>(context)->push_back({step, bytes_done});
}

struct Reported {
    ExtractOutcome outcome;
    std::vector<Step> steps;
};

// Extracts packed (length field and stream) from an installer file of its
// own into C:\OUT.BIN, reporting to a list, or to nobody.
Reported extract(const Bytes& packed, uint32_t packed_size, uint32_t original_size, bool report) {
    TempDir drive, source;
    sim::reset();
    EXPECT_TRUE(host::map_drive('C', drive.path()));
    write_host_file(source.file("setup.exe"), packed);
    const FileHandle handle = host::open_host_file(source.file("setup.exe"));
    EXPECT_NE(handle, no_handle);
    Reported run;
    const ExtractProgress progress = {record, &run.steps};
    run.outcome = extract_entry(handle, "C:\\OUT.BIN", packed_size, original_size, report ? &progress : nullptr);
    close_file(handle);
    return run;
}

TEST(ProgressReport, EachChunkIsReportedBeforeAndAfterItIsWritten) {
    struct Case {
        uint32_t size;
        std::vector<Step> steps;
    };
    using enum ExtractStep;
    const Case cases[] = {
        {0, {}},
        {1, {{writing, 0}, {written, 1}}},
        {8192, {{writing, 0}, {written, 8192}}},
        {8193, {{writing, 0}, {written, 8192}, {writing, 8192}, {written, 8193}}},
        {20000, {{writing, 0}, {written, 8192}, {writing, 8192}, {written, 16384}, {writing, 16384}, {written, 20000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes data = text_bytes(c.size, c.size);
        const Bytes packed = packed_data(c.size, encode_greedy(data));
        const Reported reported = extract(packed, static_cast<uint32_t>(packed.size()), c.size, true);
        EXPECT_EQ(reported.outcome.result, ExtractResult::ok);
        EXPECT_EQ(reported.outcome.crc, crc16_arc(data));
        EXPECT_EQ(reported.steps, c.steps);
        // Without a callback the entry decodes alike.
        const Reported silent = extract(packed, static_cast<uint32_t>(packed.size()), c.size, false);
        EXPECT_EQ(silent.outcome.result, ExtractResult::ok);
        EXPECT_EQ(silent.outcome.crc, reported.outcome.crc);
    }
}

TEST(ProgressReport, AChunkThatRunsOutOfStreamIsNotReported) {
    // Noise packs to about its own size: 12,000 bytes of stream hold the
    // first chunk of 20,000 bytes, not the second.
    const Bytes data = random_bytes(20000, 5);
    const Bytes packed = packed_data(20000, encode_greedy(data));
    ASSERT_GT(packed.size(), 16384u);
    const Reported run = extract(packed, 4 + 12000, 20000, true);
    EXPECT_EQ(run.outcome.result, ExtractResult::damaged);
    using enum ExtractStep;
    EXPECT_EQ(run.steps, (std::vector<Step>{{writing, 0}, {written, 8192}}));
    EXPECT_EQ(run.outcome.crc, crc16_arc(data.data(), 8192));
}

TEST(ProgressReport, ALengthFieldThatDiffersFromTheRecordReportsNothing) {
    const Bytes data = text_bytes(100, 1);
    const Bytes packed = packed_data(100, encode_greedy(data));
    const Reported run = extract(packed, static_cast<uint32_t>(packed.size()), 101, true);
    EXPECT_EQ(run.outcome.result, ExtractResult::damaged);
    EXPECT_TRUE(run.steps.empty());
}

}  // namespace
