// Installers without folders are the same files, byte for byte, as the
// builds before archives had folders made: each case below is built from
// the same inputs, dated alike, in front of the same program image, and
// its SHA-256 compared with the one that the earlier dosfx gave
// (tests/golden/flat_builds.txt; written anew when the encoder's streams
// change, which they do for every installer).  DOSFX_UPDATE_GOLDEN=1 writes
// the file anew from the dosfx that DOSFX_REFERENCE_TOOL names (default:
// this one).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/shell.h"
#include "testkit/installer_image.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using support::quoted;

struct FlatCase {
    const char* name;
    std::vector<std::string> args;  // behind build -o OUT.EXE --stub STUB.BIN
};

const FlatCase flat_cases[] = {
    {"files in the order given", {"readme.txt", "program.exe", "data.bin", "empty.dat"}},
    {"another order, packed fast", {"--fast", "data.bin", "readme.txt"}},
    {"packed smallest", {"--best", "program.exe", "readme.txt"}},
    {"a fixed requirement", {"--required", "123456", "readme.txt", "data.bin"}},
    {"no requirement", {"--required", "0", "readme.txt"}},
    {"every setting",
     {"--title", " Test 1.0 ", "--destination", "C:\\TEST", "--done-message", "Done.", "--exit-message", "Bye",
      "--contact", "Someone", "--stop-on-damage", "no", "--overwrite", "always", "readme.txt"}},
    {"an INI file", {"--config", "setup.ini"}},
    {"names made up", {"--rename", "long file name.text", "another long name.text", "readme.txt"}},
    {"an imported archive", {"--import", DOSFX_FIXTURES "/jlha_level1.lzh", "readme.txt"}},
    {"an introduction of text", {"--intro", "intro.txt", "readme.txt"}},
};

// The inputs, each dated 1999-12-31 23:59:58 local time.
void write_inputs(const testkit::TempDir& dir) {
    const std::map<std::string, Bytes> files = {
        {"readme.txt", testkit::text_bytes(3000, 1)},
        {"program.exe", testkit::random_bytes(20000, 2)},
        {"data.bin", testkit::text_bytes(70000, 3)},
        {"empty.dat", {}},
        {"long file name.text", testkit::text_bytes(100, 4)},
        {"another long name.text", testkit::text_bytes(100, 5)},
        {"intro.txt", support::bytes_of("Welcome.\nThis installs a test.\n")},
        {"setup.ini", support::bytes_of("title = \" From INI \"\ndestination = C:\\INI\nrequired = auto\n"
                                        "[files]\nfile = readme.txt\nfile = empty.dat\n")},
        {"STUB.BIN", testkit::fake_program_image(7000)},
    };
    for (const auto& [name, bytes] : files) {
        testkit::write_host_file(dir.file(name), bytes);
        std::tm when{};
        when.tm_year = 99, when.tm_mon = 11, when.tm_mday = 31, when.tm_hour = 23, when.tm_min = 59, when.tm_sec = 58;
        const struct timespec times[2] = {{timegm(&when), 0}, {timegm(&when), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
    }
}

std::string sha256_of(const std::string& path) {
    const std::string out = support::output_of("sha256sum " + quoted(path));
    return out.substr(0, 64);
}

std::map<std::string, std::string> read_golden(const std::string& path) {
    std::map<std::string, std::string> sums;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 66) sums[line.substr(66)] = line.substr(0, 64);
    return sums;
}

TEST(FlatBuilds, AreTheBytesOfTheBuildsBeforeFolders) {
    testkit::TempDir dir;
    write_inputs(dir);
    const char* reference = std::getenv("DOSFX_REFERENCE_TOOL");
    const std::string tool = reference != nullptr ? reference : DOSFX_TOOL;
    const std::string golden = (fs::path(__FILE__).parent_path() / "golden" / "flat_builds.txt").string();
    const bool update = std::getenv("DOSFX_UPDATE_GOLDEN") != nullptr;
    const std::map<std::string, std::string> expected = read_golden(golden);
    std::string written;
    for (const FlatCase& c : flat_cases) {
        SCOPED_TRACE(c.name);
        std::string command = "TZ=UTC0 " + quoted(tool) + " build -q -o OUT.EXE --stub STUB.BIN --force";
        for (const std::string& a : c.args) command += " " + quoted(a);
        const support::ToolRun run = support::run_in(dir.path(), command);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string sum = sha256_of(dir.file("OUT.EXE"));
        written += sum + "  " + c.name + "\n";
        if (!update) {
            ASSERT_EQ(expected.count(c.name), 1u) << "no sum in " << golden;
            EXPECT_EQ(sum, expected.at(c.name));
        }
    }
    if (update) std::ofstream(golden) << written;
}

}  // namespace
