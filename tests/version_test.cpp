// dosfx's version comes from project() in CMake: --version prints it, and
// every installer it builds carries it in the builder bytes of the archive
// header.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostlib/reading/config_record.h"
#include "support/shell.h"
#include "testkit/installer_image.h"

namespace {

using support::text_of;

TEST(Version, IsCMakesInTheToolAndTheArchiveHeader) {
    testkit::TempDir dir;
    const std::string tool = std::string("'") + DOSFX_TOOL + "'";
    ASSERT_EQ(std::system((tool + " --version >'" + dir.file("out") + "'").c_str()), 0);
    EXPECT_EQ(text_of(dir.file("out")), std::string("dosfx ") + DOSFX_PROJECT_VERSION + "\n");

    testkit::write_host_file(dir.file("A.TXT"), {'a'});
    ASSERT_EQ(std::system((tool + " build -q -o '" + dir.file("I.EXE") + "' '" + dir.file("A.TXT") + "'").c_str()), 0);
    const std::vector<uint8_t> b = testkit::read_host_file(dir.file("I.EXE"));
    const std::size_t header = dosfx::program_image_size(b);
    ASSERT_LT(header + 12, b.size());
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(DOSFX_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    EXPECT_EQ(b[header + 6], major);
    EXPECT_EQ(b[header + 7], minor);
    EXPECT_EQ(b[header + 8], patch);
}

}  // namespace
