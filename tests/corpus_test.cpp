// Streams made by a real LHA archiver: a varied corpus is archived with
// jlha at header levels 0, 1 and 2, every -lh5- member is lifted out of
// the .lzh file and put into an installer, and the installer's decoder
// (through the simulated platform) and the host tool must reproduce every
// file byte for byte.  Skipped where jlha is not installed; a small
// archive jlha made (tests/fixtures/jlha_level1.lzh) is decoded everywhere.
//
// jlha takes its command and options as one word: "a2o5" adds with header
// level 2 and -lh5-.  Its exit status says nothing, so the archives are
// checked by parsing them and, where installed, with lhasa.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "installer/archive.h"
#include "platform/sim/sim_platform.h"
#include "support/peer_tools.h"
#include "support/sim_extract.h"
#include "testkit/installer_image.h"
#include "testkit/lzh_reader.h"
#include "unpack/extract.h"

using namespace support;
using namespace testkit;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (!candidate.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command with its output sent to log; the exit status.
int run(const std::string& command, const std::string& log) {
    const int status = std::system((command + " >" + shell_quoted(log) + " 2>&1 </dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string file_text(const std::string& path) {
    const Bytes b = read_host_file(path);
    return std::string(b.begin(), b.end());
}

// A piece of a file of the machine (all of it for size 0), or generated
// text where the file is missing.
Bytes machine_bytes(const std::string& path, std::size_t offset, std::size_t size, uint32_t seed) {
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        const Bytes all = read_host_file(path);
        if (size == 0 && !all.empty()) return all;
        if (size != 0 && all.size() >= offset + size)
            return Bytes(all.begin() + static_cast<long>(offset), all.begin() + static_cast<long>(offset + size));
    }
    return text_bytes(size == 0 ? 20000 : size, seed);
}

std::map<std::string, Bytes> make_corpus(const TempDir& dir) {
    std::map<std::string, Bytes> corpus;
    corpus["GPL3.TXT"] = machine_bytes("/usr/share/common-licenses/GPL-3", 0, 0, 1);
    corpus["APACHE.TXT"] = machine_bytes("/usr/share/common-licenses/Apache-2.0", 0, 0, 2);
    corpus["CMAKE.BIN"] = machine_bytes("/usr/bin/cmake", 100000, 300000, 3);
    corpus["SELF.BIN"] = machine_bytes("/proc/self/exe", 0, 120000, 4);
    corpus["TEXT.TXT"] = text_bytes(150000, 5);
    corpus["RANDOM.BIN"] = random_bytes(20000, 6);
    corpus["EMPTY.DAT"] = {};
    corpus["ONE.DAT"] = {'1'};
    corpus["TWO.DAT"] = {'2', '2'};
    corpus["THREE.DAT"] = {'3', '3', '3'};
    corpus["RUN.DAT"] = Bytes(200000, 'r');
    corpus["ZEROS.BIN"] = Bytes(65536, 0);
    {
        Bytes runs;
        for (int i = 0; runs.size() < 50000; ++i) runs.insert(runs.end(), 1 + (i * 37) % 300, static_cast<uint8_t>(i));
        corpus["RUNS.DAT"] = runs;
    }
    for (std::size_t size : {8191u, 8192u, 8193u, 16000u, 16384u, 65536u})
        corpus["S" + std::to_string(size) + ".TXT"] = text_bytes(size, static_cast<uint32_t>(size));
    {
        // Text and noise in turns, a few hundred KB.
        Bytes mixed;
        for (uint32_t i = 0; mixed.size() < 400000; ++i) {
            const Bytes part = i % 3 == 2 ? random_bytes(3000 + i * 11, i) : text_bytes(20000 + i * 101, i);
            mixed.insert(mixed.end(), part.begin(), part.end());
        }
        corpus["MIXED.BIN"] = mixed;
    }
    for (const auto& [name, data] : corpus) write_host_file(dir.file(name), data);
    // Already compressed data.
    write_host_file(dir.file("GZSRC"), corpus["TEXT.TXT"]);
    if (run("gzip -9 -c " + shell_quoted(dir.file("GZSRC")) + " > " + shell_quoted(dir.file("TEXT.GZ")),
            dir.file("gzip.log")) == 0)
        corpus["TEXT.GZ"] = read_host_file(dir.file("TEXT.GZ"));
    fs::remove(dir.file("GZSRC"));
    return corpus;
}

struct Archived {
    int level;
    std::vector<LzhMember> members;
};

// Extracts every entry of image as the installer does, on one decoding
// path, with the installer on Z: and the files going to C:, and hands each
// entry's record and the bytes written for it to check.
void extract_each_entry(const InstallerImage& image, bool fast,
                        const std::function<void(const ArchiveEntry&, const Bytes&)>& check) {
    TempDir own, destination;
    write_host_file(own.file("SETUP.EXE"), image.bytes());
    sim::reset();
    select_decoder(fast);
    ASSERT_TRUE(host::map_drive('Z', own.path()));
    ASSERT_TRUE(host::map_drive('C', destination.path()));
    ASSERT_EQ(locate_archive("Z:\\SETUP.EXE"), LocateResult::found);
    ASSERT_EQ(archive_walk.entry_count, image.entries.size());
    for (uint16_t i = 0; i < archive_walk.entry_count; ++i) {
        ArchiveEntry record{};
        uint32_t data_offset = 0;
        ASSERT_EQ(read_entry_record(&record, &data_offset), EntryStatus::ok);
        SCOPED_TRACE(record.name);
        const std::string target = std::string("C:\\") + record.name;
        const ExtractOutcome extracted =
            extract_selected(archive_walk.handle, target.c_str(), record.packed_size, record.original_size, nullptr);
        EXPECT_EQ(extracted.result, ExtractResult::ok);
        EXPECT_EQ(extracted.crc, record.crc16);
        check(record, read_host_file(destination.file(record.name)));
        advance_to_next_entry(record, data_offset);
    }
}

class Corpus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        jlha_ = find_program("jlha");
        if (jlha_.empty()) return;
        files_ = new TempDir;
        corpus_ = new std::map<std::string, Bytes>(make_corpus(*files_));
        archives_ = new std::vector<Archived>;
        std::string names;
        for (const auto& [name, data] : *corpus_) names += " " + shell_quoted(name);
        for (int level = 0; level <= 2; ++level) {
            const std::string archive = files_->file("x" + std::to_string(level) + ".lzh");
            // jlha's exit status is not to be trusted: the archive is checked
            // by parsing it, and by lhasa where it is installed.
            run("cd " + shell_quoted(files_->path()) + " && " + shell_quoted(jlha_) + " a" + std::to_string(level) +
                    "o5 " + shell_quoted(archive) + names,
                files_->file("jlha.log"));
            if (!fs::exists(archive)) {
                failure_ = "jlha made no archive: " + file_text(files_->file("jlha.log"));
                return;
            }
            const std::string lhasa = find_program("lhasa");
            if (lhasa.empty() && support::under_ci()) {
                failure_ = "lhasa is not installed (CI=true needs every peer)";
                return;
            }
            if (!lhasa.empty() &&
                run(shell_quoted(lhasa) + " t " + shell_quoted(archive), files_->file("lhasa.log")) != 0) {
                failure_ = "lhasa rejects " + archive + ": " + file_text(files_->file("lhasa.log"));
                return;
            }
            try {
                archives_->push_back({level, read_lzh_file(archive)});
            } catch (const std::exception& e) {
                failure_ = std::string("cannot parse ") + archive + ": " + e.what();
                return;
            }
        }
    }
    static void TearDownTestSuite() {
        delete archives_;
        delete corpus_;
        delete files_;
        archives_ = nullptr;
        corpus_ = nullptr;
        files_ = nullptr;
    }
    void SetUp() override {
        if (jlha_.empty()) SKIP_WITHOUT_PEER("jlha is not installed");
        ASSERT_TRUE(failure_.empty()) << failure_;
        sim::reset();
    }
    void TearDown() override {
        select_decoder(true);
        sim::reset();
    }

    // The installer made of an archive's -lh5- members.
    static InstallerImage installer_of(const Archived& archived) {
        InstallerImage image;
        for (const LzhMember& m : archived.members)
            if (m.method == "-lh5-") image.entries.push_back(entry_for(m.name, corpus_->at(m.name), m.packed));
        return image;
    }

    static inline std::string jlha_;
    static inline std::string failure_;
    static inline TempDir* files_ = nullptr;
    static inline std::map<std::string, Bytes>* corpus_ = nullptr;
    static inline std::vector<Archived>* archives_ = nullptr;
};

TEST_F(Corpus, ArchivesHoldTheCorpusMostlyAsLh5) {
    ASSERT_EQ(archives_->size(), 3u);
    for (const Archived& a : *archives_) {
        SCOPED_TRACE("header level " + std::to_string(a.level));
        ASSERT_EQ(a.members.size(), corpus_->size());
        std::size_t lh5 = 0;
        for (const LzhMember& m : a.members) {
            SCOPED_TRACE(m.name);
            EXPECT_EQ(m.level, a.level);
            ASSERT_EQ(corpus_->count(m.name), 1u);
            const Bytes& original = corpus_->at(m.name);
            EXPECT_EQ(m.original_size, original.size());
            EXPECT_EQ(m.crc16, crc16_arc(original));
            EXPECT_EQ(m.packed.size(), m.packed_size);
            if (m.method == "-lh5-")
                ++lh5;
            else
                EXPECT_EQ(m.method, "-lh0-");
            if (m.method == "-lh0-") EXPECT_EQ(m.packed, original);
            // Stored are only what does not shrink: tiny, random or gzipped.
            const bool incompressible = original.size() < 100 || m.name == "RANDOM.BIN" || m.name == "TEXT.GZ";
            if (!incompressible) EXPECT_EQ(m.method, "-lh5-");
        }
        EXPECT_GT(lh5 * 2, a.members.size()) << lh5 << " of " << a.members.size() << " are -lh5-";
        EXPECT_EQ(installer_of(a).entries.size(), lh5);
    }
}

TEST_F(Corpus, DecoderReproducesEveryLh5Member) {
    for (bool fast : decoder_paths()) {
        for (const Archived& a : *archives_) {
            SCOPED_TRACE("header level " + std::to_string(a.level) + ", " + decoder_name(fast) + " path");
            const auto is_original = [](const ArchiveEntry& record, const Bytes& written) {
                EXPECT_TRUE(written == corpus_->at(record.name));
            };
            ASSERT_NO_FATAL_FAILURE(extract_each_entry(installer_of(a), fast, is_original));
        }
    }
}

TEST_F(Corpus, HostToolListsTestsAndExtractsTheInstaller) {
    const std::string tool = DOSFX_TOOL;
    ASSERT_TRUE(fs::exists(tool)) << tool;
    const Archived& a = archives_->back();
    const InstallerImage image = installer_of(a);
    TempDir work;
    const std::string installer = work.file("SETUP.EXE");
    write_host_file(installer, image.bytes());
    const std::string log = work.file("tool.log");

    EXPECT_EQ(run(shell_quoted(tool) + " list " + shell_quoted(installer), log), 0) << file_text(log);
    EXPECT_EQ(run(shell_quoted(tool) + " test " + shell_quoted(installer), log), 0) << file_text(log);
    const std::string out = work.file("out");
    fs::create_directory(out);
    EXPECT_EQ(run(shell_quoted(tool) + " extract " + shell_quoted(installer) + " -d " + shell_quoted(out), log), 0)
        << file_text(log);
    for (const ImageEntry& e : image.entries) {
        SCOPED_TRACE(e.name);
        const fs::path written = fs::path(out) / e.name;
        ASSERT_TRUE(fs::exists(written));
        EXPECT_TRUE(read_host_file(written.string()) == corpus_->at(e.name));
    }

    // A damaged copy fails its test.
    Bytes damaged = image.bytes();
    ImageLayout layout;
    image.bytes(&layout);
    damaged[layout.data_offsets[0] + 40] ^= 0x10;
    write_host_file(installer, damaged);
    EXPECT_NE(run(shell_quoted(tool) + " test " + shell_quoted(installer), log), 0) << file_text(log);
}

// The corpus packed by dosfx build at every level and exported: every LHA
// reader extracts every file byte for byte.
TEST(CorpusExport, EveryLhaReaderExtractsTheCorpusAtEveryLevel) {
    TempDir files, work;
    const std::map<std::string, Bytes> corpus = make_corpus(files);
    std::string names;
    for (const auto& [name, data] : corpus) names += " " + shell_quoted(name);
    for (const std::string level : {"fast", "default", "best"}) {
        SCOPED_TRACE("level " + level);
        const std::string option = level == "default" ? "" : "--" + level;
        const std::string installer = work.file(level + ".exe"), archive = work.file(level + ".lzh");
        const std::string log = work.file("tool.log");
        ASSERT_EQ(run("cd " + shell_quoted(files.path()) + " && " + shell_quoted(DOSFX_TOOL) + " build -q " + option +
                          " -o " + shell_quoted(installer) + names,
                      log),
                  0)
            << file_text(log);
        ASSERT_EQ(run(shell_quoted(DOSFX_TOOL) + " export " + shell_quoted(installer) + " -o " +
                          shell_quoted(archive),
                      log),
                  0)
            << file_text(log);
        const int ran = with_each_lha_reader([&](const LhaReader& reader) {
            EXPECT_EQ(lha_extraction_faults(reader, archive, work.file(level + "_" + reader.program), corpus), "");
        });
        if (ran == 0) SKIP_WITHOUT_PEER("no LHA reader is installed");
    }
}

// A small archive made by jlha at header level 1, kept with the tests, so
// that a real archiver's streams are decoded even where jlha is missing:
// NOTES.TXT (text, 14,000 bytes), RUNS.DAT (runs of 1 to 300 equal bytes,
// 30,000), TABLE.BIN (fixed records, 12,000) and ONE.DAT (8,193 bytes of
// 0x01), all -lh5-.
TEST(CorpusFixture, JlhaLevel1ArchiveDecodesOnBothPaths) {
    const std::vector<LzhMember> members = read_lzh_file(std::string(DOSFX_FIXTURES) + "/jlha_level1.lzh");
    ASSERT_EQ(members.size(), 4u);
    InstallerImage image;
    for (const LzhMember& m : members) {
        EXPECT_EQ(m.level, 1);
        EXPECT_EQ(m.method, "-lh5-");
        ImageEntry entry;
        entry.name = m.name;
        entry.original_size = m.original_size;
        entry.crc16 = m.crc16;
        entry.stream = m.packed;
        image.entries.push_back(entry);
    }
    Bytes runs;
    for (unsigned i = 0; runs.size() < 30000; ++i) runs.insert(runs.end(), 1 + (i * 37) % 300, static_cast<uint8_t>(i));
    runs.resize(30000);
    const std::map<std::string, Bytes> known = {{"RUNS.DAT", runs}, {"ONE.DAT", Bytes(8193, 0x01)}};

    for (bool fast : decoder_paths()) {
        SCOPED_TRACE(decoder_name(fast));
        ASSERT_NO_FATAL_FAILURE(extract_each_entry(image, fast, [&](const ArchiveEntry& record, const Bytes& written) {
            EXPECT_EQ(written.size(), record.original_size);
            EXPECT_EQ(crc16_arc(written), record.crc16);
            if (known.count(record.name)) EXPECT_TRUE(written == known.at(record.name));
        }));
    }
    select_decoder(true);
    sim::reset();
}

}  // namespace
