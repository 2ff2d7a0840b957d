// encode_bench: packed size and speed of the three -lh5- encoder levels
// against jlha (jlha-utils), a Java LHA archiver.
//
//   encode_bench [--corpus DIR]... [--runs N] [--keep] [--levels fast,normal,best]
//                [--dosfx PATH] [--no-memory]
//
// Each corpus is every regular file directly in a DIR (held_out_corpora.sh
// beside this file lays out four that it never gathers itself), or else
// three gathered from this machine into a temporary directory, each a few
// MB, chosen by sorted name so that the same machine gives the same files:
//   mixed     licence texts from /usr/share/common-licenses, copyright
//             files from /usr/share/doc, C and C++ headers (source-like
//             text), programs from /usr/bin, and gzip files from
//             /usr/share/doc (already compressed);
//   text      copyright files and headers again (others of them), with
//             many tiny headers of /usr/include/linux;
//   binaries  shared libraries from /usr/lib/x86_64-linux-gnu, programs
//             from /usr/bin (others than mixed takes) and gzip manual pages
//             from /usr/share/man/man1.
// --keep leaves the gathered corpora in place and prints where.
//
// Besides the encoder in this process, the whole `dosfx build` (PATH, by
// default the one built beside this benchmark) packs each corpus at each
// level as one process, timed (wall and CPU seconds) and with its peak
// resident memory (the child's ru_maxrss), beside jlha's: on two cores,
// both pinned with `taskset -c 0,1`, and on all of the machine's; the
// runs alternate, jlha's and each level's, N times (default 3), and the
// medians are shown with the levels' goals.  Then memory on large inputs:
// dosfx build and jlha on one 100 MB file of random bytes, and dosfx build
// alone on a 3 GB sparse file (jlha, a Java program, needs minutes for it);
// --no-memory leaves that out.
//
// jlha runs once over the whole corpus, "jlha a0 OUT.lzh FILE...", as one
// process; its wall time is the whole run, the start of the Java machine
// included.  Its start-up alone is estimated by a second run over one
// one-byte file, and jlha's speed is printed both ways.  Each level of our
// encoder then packs the same files, one after another in this process,
// reading each file as part of the time, and its wall time is taken the
// same way.
//
// How sizes compare: jlha stores a file that does not shrink as -lh0-, at
// its own size.  "all files" counts every file on both sides at the smaller
// of its packed and its own size, that is, what an archive would hold;
// "jlha -lh5-" counts only the files jlha packed, at the size of their
// packed streams on both sides.  Our streams are the bare bit streams (the
// installer's 4-byte length field is not counted), as jlha's member data
// is.
//
// Every stream is checked by decoding it (a small reference decoder here)
// before its level's figures are printed.  MB are 10^6 bytes.

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "encoder/lh5_encoder.h"
#include "testkit/installer_image.h"
#include "testkit/lzh_reader.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes read_file(const fs::path& path) { return testkit::read_host_file(path.string()); }

void write_file(const fs::path& path, const Bytes& bytes) { testkit::write_host_file(path.string(), bytes); }

// --- gathering a corpus ----------------------------------------------------

struct Gatherer {
    fs::path dir;
    std::set<fs::path> seen;  // canonical sources, so that links count once
    int serial = 0;

    // Copies source into the corpus unless it was taken already; returns
    // the bytes taken.
    std::size_t take(const fs::path& source, const std::string& kind) {
        std::error_code error;
        const fs::path real = fs::canonical(source, error);
        if (error || !fs::is_regular_file(real, error) || !seen.insert(real).second) return 0;
        const auto size = fs::file_size(real, error);
        if (error || size == 0) return 0;
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "%s%03d_", kind.c_str(), ++serial);
        std::string name = prefix;
        name.append(source.filename().string(), 0, 24);
        fs::copy_file(real, dir / name, fs::copy_options::overwrite_existing, error);
        return error ? 0 : static_cast<std::size_t>(size);
    }

    // Sorted regular files of a directory (not recursive) that match.
    static std::vector<fs::path> listing(const fs::path& d, const std::string& suffix = {}) {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& e : fs::directory_iterator(d, error)) {
            const std::string n = e.path().filename().string();
            if (!suffix.empty() &&
                (n.size() < suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0))
                continue;
            files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // Takes files in order until budget bytes, each within [least, most].
    void take_until(const std::vector<fs::path>& files, const std::string& kind, std::size_t budget,
                    std::size_t least = 1, std::size_t most = SIZE_MAX, std::size_t every = 1) {
        std::size_t taken = 0;
        for (std::size_t i = 0; i < files.size() && taken < budget; i += every) {
            std::error_code error;
            const auto size = fs::file_size(files[i], error);
            if (error || size < least || size > most) continue;
            taken += take(files[i], kind);
        }
    }
};

void gather_corpus(const fs::path& dir) {
    Gatherer g;
    g.dir = dir;
    for (const fs::path& f : Gatherer::listing("/usr/share/common-licenses")) g.take(f, "lic");
    std::vector<fs::path> copyrights;
    for (const fs::path& d : Gatherer::listing("/usr/share/doc"))
        if (fs::is_regular_file(d / "copyright")) copyrights.push_back(d / "copyright");
    g.take_until(copyrights, "cpy", 1'000'000, 1, SIZE_MAX, 3);
    g.take_until(Gatherer::listing("/usr/include", ".h"), "hdr", 600'000);
    g.take_until(Gatherer::listing("/usr/include/c++/12/bits", ".h"), "cxx", 600'000, 1, SIZE_MAX, 2);
    g.take_until(Gatherer::listing("/usr/bin"), "bin", 2'000'000, 20'000, 400'000, 7);
    std::vector<fs::path> gz;
    for (const fs::path& d : Gatherer::listing("/usr/share/doc"))
        for (const fs::path& f : Gatherer::listing(d, ".gz")) gz.push_back(f);
    g.take_until(gz, "gz", 300'000, 4'000, 64'000, 5);
    if (g.serial == 0) throw std::runtime_error("no corpus files found on this machine");
}

void gather_text_corpus(const fs::path& dir) {
    Gatherer g;
    g.dir = dir;
    std::vector<fs::path> copyrights;
    for (const fs::path& d : Gatherer::listing("/usr/share/doc"))
        if (fs::is_regular_file(d / "copyright")) copyrights.push_back(d / "copyright");
    if (!copyrights.empty()) copyrights.erase(copyrights.begin());  // others than the mixed corpus's
    g.take_until(copyrights, "cpy", 1'500'000, 1, SIZE_MAX, 3);
    g.take_until(Gatherer::listing("/usr/include/linux", ".h"), "tiny", 200'000, 1, 2'000);
    g.take_until(Gatherer::listing("/usr/include/linux", ".h"), "lnx", 800'000, 2'001, SIZE_MAX, 2);
    g.take_until(Gatherer::listing("/usr/include/c++/12", ""), "cxx", 400'000, 1, SIZE_MAX, 1);
    if (g.serial == 0) throw std::runtime_error("no text corpus files found on this machine");
}

void gather_binary_corpus(const fs::path& dir) {
    Gatherer g;
    g.dir = dir;
    g.take_until(Gatherer::listing("/usr/lib/x86_64-linux-gnu", ".so"), "lib", 2'500'000, 10'000, 1'500'000, 3);
    std::vector<fs::path> programs = Gatherer::listing("/usr/bin");
    if (programs.size() > 3) programs.erase(programs.begin(), programs.begin() + 3);
    g.take_until(programs, "bin", 1'500'000, 10'000, 800'000, 11);
    g.take_until(Gatherer::listing("/usr/share/man/man1", ".gz"), "man", 500'000, 2'000, SIZE_MAX, 37);
    if (g.serial == 0) throw std::runtime_error("no binary corpus files found on this machine");
}

// --- a reference decoder, to check every stream ----------------------------

struct BitReader {
    const Bytes& s;
    std::size_t bit = 0;
    unsigned get(unsigned n) {
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i, ++bit) {
            const std::size_t byte = bit / 8;
            const unsigned b = byte < s.size() ? (s[byte] >> (7 - bit % 8)) & 1 : 0;
            v = v << 1 | b;
        }
        return v;
    }
};

struct Decoder {
    int single = -1;
    // Canonical codes by length: the first code, how many, where their
    // symbols start in `symbols`.
    unsigned first[17] = {}, count[17] = {}, start[17] = {};
    std::vector<uint16_t> symbols;

    void set(const std::vector<uint8_t>& lengths) {
        unsigned code = 0, at = 0;
        for (unsigned len = 1; len <= 16; ++len) {
            first[len] = code;
            start[len] = at;
            for (unsigned s = 0; s < lengths.size(); ++s)
                if (lengths[s] == len) {
                    symbols.push_back(static_cast<uint16_t>(s));
                    ++count[len];
                }
            at += count[len];
            code = (code + count[len]) << 1;
        }
    }
    unsigned read(BitReader& in) const {
        if (single >= 0) return static_cast<unsigned>(single);
        unsigned code = 0;
        for (unsigned len = 1; len <= 16; ++len) {
            code = code << 1 | in.get(1);
            if (code - first[len] < count[len]) return symbols[start[len] + code - first[len]];
        }
        throw std::runtime_error("bad code");
    }
};

unsigned small_length(BitReader& in) {
    unsigned c = in.get(3);
    if (c == 7)
        while (in.get(1)) ++c;
    return c;
}

Bytes reference_decode(const Bytes& stream, std::size_t size) {
    BitReader in{stream};
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        const unsigned count = in.get(16);
        if (count == 0) throw std::runtime_error("block count 0");
        Decoder t, c, p;
        std::vector<uint8_t> lengths;
        unsigned n = in.get(5);
        if (n == 0) {
            t.single = static_cast<int>(in.get(5));
        } else {
            lengths.assign(19, 0);
            for (unsigned i = 0; i < n;) {
                lengths.at(i++) = static_cast<uint8_t>(small_length(in));
                if (i == 3) i += in.get(2);
            }
            t.set(lengths);
        }
        n = in.get(9);
        if (n == 0) {
            c.single = static_cast<int>(in.get(9));
        } else {
            lengths.assign(510, 0);
            for (unsigned i = 0; i < n;) {
                const unsigned s = t.read(in);
                if (s == 0)
                    ++i;
                else if (s == 1)
                    i += in.get(4) + 3;
                else if (s == 2)
                    i += in.get(9) + 20;
                else
                    lengths.at(i++) = static_cast<uint8_t>(s - 2);
                if (i > n) throw std::runtime_error("zero run past the count");
            }
            c.set(lengths);
        }
        n = in.get(4);
        if (n == 0) {
            p.single = static_cast<int>(in.get(4));
        } else {
            lengths.assign(14, 0);
            for (unsigned i = 0; i < n; ++i) lengths.at(i) = static_cast<uint8_t>(small_length(in));
            p.set(lengths);
        }
        for (unsigned k = 0; k < count && out.size() < size; ++k) {
            const unsigned s = c.read(in);
            if (s < 256) {
                out.push_back(static_cast<uint8_t>(s));
                continue;
            }
            const unsigned o = p.read(in);
            const unsigned offset = o == 0 ? 0 : (1u << (o - 1)) + in.get(o - 1);
            if (offset >= out.size()) throw std::runtime_error("match before the start");
            for (unsigned j = 0; j < s - 253; ++j) out.push_back(out[out.size() - 1 - offset]);
        }
    }
    out.resize(size);
    return out;
}

// --- running jlha -------------------------------------------------------------

double run_timed(const std::string& command) {
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status == -1 || !WIFEXITED(status)) throw std::runtime_error("could not run: " + command);
    return seconds;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    q += s;
    q += '\'';
    return q;
}

// A child process run to its end: its wall time, the CPU time of all its
// threads (user and system), and its peak resident memory.
struct ChildRun {
    double seconds = 0;
    double cpu_seconds = 0;
    long peak_kb = 0;
    int status = -1;
};

// Runs a command as a child of this process.
ChildRun run_direct(const std::string& command) {
    ChildRun run;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("lost a child: " + command);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    run.peak_kb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A child's peak memory counts the pages of the process it was forked
// from: Linux keeps the high-water mark across the exec.  So the timed
// commands are started by a launcher, forked before any corpus is read
// while this process is small, which runs each command it is sent and
// sends back its figures.
struct Launcher {
    int to = -1, from = -1;
    pid_t pid = -1;
};
Launcher launcher;

bool move_all(int fd, void* bytes, std::size_t size, bool writing) {
    auto* p = static_cast<char*>(bytes);
    while (size > 0) {
        const ssize_t n = writing ? write(fd, p, size) : read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void start_launcher() {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) return;
    const pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        close(to[1]);
        close(from[0]);
        for (;;) {
            uint32_t size = 0;
            if (!move_all(to[0], &size, sizeof size, false)) _exit(0);
            std::string command(size, '\0');
            if (!move_all(to[0], command.data(), size, false)) _exit(0);
            ChildRun run;
            try {
                run = run_direct(command);
            } catch (const std::exception&) {
                run.status = -1;
            }
            if (!move_all(from[1], &run, sizeof run, true)) _exit(0);
        }
    }
    close(to[0]);
    close(from[1]);
    launcher = {to[1], from[0], pid};
}

void stop_launcher() {
    if (launcher.pid < 0) return;
    close(launcher.to);
    close(launcher.from);
    waitpid(launcher.pid, nullptr, 0);
    launcher.pid = -1;
}

ChildRun run_child(const std::string& command) {
    if (launcher.pid < 0) return run_direct(command);
    uint32_t size = static_cast<uint32_t>(command.size());
    ChildRun run;
    if (!move_all(launcher.to, &size, sizeof size, true) ||
        !move_all(launcher.to, const_cast<char*>(command.data()), size, true) ||
        !move_all(launcher.from, &run, sizeof run, false))
        throw std::runtime_error("the launcher is gone: " + command);
    return run;
}

struct Sizes {
    std::size_t all = 0;  // every file, at min(packed, original)
    std::size_t lh5 = 0;  // files jlha packed, at their stream size
};

using Levels = std::vector<std::pair<std::string, lh5::Level>>;

std::string level_option(lh5::Level level) {
    return level == lh5::Level::fast ? " --fast" : level == lh5::Level::best ? " --best" : "";
}

// The run of median wall time.
ChildRun median_run(std::vector<ChildRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const ChildRun& a, const ChildRun& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

// The packed bytes of a dosfx build, from its last line ("OUT: N files, A
// bytes in, B bytes out (R), installer of C bytes"), less the 4-byte
// length field of each of its files.
std::size_t packed_bytes(const fs::path& listing, std::size_t files) {
    std::ifstream in(listing);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    std::string digits;
    const std::size_t in_at = last.find(" bytes in, ");
    if (in_at == std::string::npos) return 0;
    for (std::size_t i = in_at + 11;
         i < last.size() && (std::isdigit(static_cast<unsigned char>(last[i])) || last[i] == ','); ++i)
        if (last[i] != ',') digits += last[i];
    return digits.empty() ? 0 : std::stoull(digits) - 4 * files;
}

void bench_corpus(const std::string& title, const fs::path& corpus, const fs::path& work, const Levels& levels,
                  const std::string& dosfx, unsigned runs) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(corpus))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::size_t total = 0;
    std::map<std::string, std::size_t> original;
    for (const std::string& n : names) total += (original[n] = fs::file_size(corpus / n));
    std::printf("=== corpus %s: %zu files, %zu bytes, in %s\n", title.c_str(), names.size(), total, corpus.c_str());
    std::string file_args;
    for (const std::string& n : names) file_args += " " + quoted(n);

    // jlha over the whole corpus, then over one small file for its start-up.
    const fs::path archive = work / "jlha.lzh";
    fs::remove(archive);
    const ChildRun jlha_run = run_child("cd " + quoted(corpus.string()) + " && exec jlha a0 " +
                                        quoted(archive.string()) + file_args + " >/dev/null 2>&1 </dev/null");
    const double jlha_seconds = jlha_run.seconds;
    write_file(work / "one", Bytes{'x'});
    fs::remove(work / "one.lzh");
    const double startup_seconds =
        run_timed("cd " + quoted(work.string()) + " && jlha a0 one.lzh one >/dev/null 2>&1 </dev/null");
    std::map<std::string, testkit::LzhMember> members;
    for (testkit::LzhMember& m : testkit::read_lzh_file(archive.string())) members[m.name] = std::move(m);
    Sizes jlha;
    std::size_t jlha_lh5_files = 0, jlha_stored_files = 0;
    for (const std::string& n : names) {
        const auto it = members.find(n);
        if (it == members.end()) throw std::runtime_error("jlha left out " + n);
        const testkit::LzhMember& m = it->second;
        if (m.method == "-lh5-") {
            jlha.lh5 += m.packed.size();
            jlha.all += std::min<std::size_t>(m.packed.size(), original[n]);
            ++jlha_lh5_files;
        } else {
            jlha.all += original[n];
            ++jlha_stored_files;
        }
    }
    const double jlha_rate = total / jlha_seconds / 1e6;
    const double jlha_rate_warm = total / std::max(1e-9, jlha_seconds - startup_seconds) / 1e6;
    std::printf("jlha: %zu files -lh5-, %zu stored; all files %zu bytes, -lh5- files %zu bytes\n", jlha_lh5_files,
                jlha_stored_files, jlha.all, jlha.lh5);
    std::printf(
        "jlha: %.3f s for the run (%.3f s CPU), %.3f s start-up; %.2f MB/s (%.2f MB/s without start-up); peak %.1f "
        "MB\n\n",
        jlha_seconds, jlha_run.cpu_seconds, startup_seconds, jlha_rate, jlha_rate_warm, jlha_run.peak_kb / 1024.0);

    std::printf("the encoder in this process, one thread, file after file:\n");
    std::printf("%-7s %12s %7s %12s %7s %9s %9s %8s %8s %8s\n", "level", "all files", "ratio", "jlha -lh5-", "ratio",
                "seconds", "CPU s", "MB/s", "speed", "warm");
    for (const auto& [label, level] : levels) {
        Sizes ours;
        std::vector<std::pair<std::string, Bytes>> streams;
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_seconds();
        for (const std::string& n : names) {
            const Bytes data = read_file(corpus / n);
            streams.emplace_back(n, lh5::encode_lh5(data, level));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu_seconds = thread_cpu_seconds() - cpu_start;
        for (const auto& [n, stream] : streams) {
            if (reference_decode(stream, original[n]) != read_file(corpus / n))
                throw std::runtime_error("a " + std::string(label) + " stream does not decode to " + n);
            ours.all += std::min(stream.size(), original[n]);
            if (members[n].method == "-lh5-") ours.lh5 += stream.size();
        }
        const double rate = total / seconds / 1e6;
        std::printf("%-7s %12zu %7.4f %12zu %7.4f %9.3f %9.3f %8.2f %7.2fx %7.2fx\n", label.c_str(), ours.all,
                    double(ours.all) / jlha.all, ours.lh5, double(ours.lh5) / jlha.lh5, seconds, cpu_seconds, rate,
                    rate / jlha_rate, rate / jlha_rate_warm);
    }

    // The whole dosfx build, as a user runs it, beside jlha's whole run:
    // on two cores (both under taskset), as on the small machines an
    // installer's maker may have, and on all of this machine's.  Its
    // packed data is each stream and a 4-byte length field: set beside
    // jlha's member data (stored files at their size), less those fields.
    // Other work on the machine shifts the times: the runs alternate,
    // jlha's and each level's in turn, and the medians are shown.
    std::printf("\nthe whole `dosfx build` (%s) beside jlha's whole run, medians of %u alternating runs:\n",
                dosfx.c_str(), runs);
    std::printf("%-6s %-7s %12s %7s %8s %8s %8s %8s  %s\n", "cores", "level", "packed", "ratio", "wall s", "CPU s",
                "speed", "peak MB", "goal");
    for (const std::string& cores : {std::string("0,1"), std::string()}) {
        const std::string pin = cores.empty() ? "" : "taskset -c " + cores + " ";
        const std::string cores_label = cores.empty() ? std::to_string(std::thread::hardware_concurrency()) : "2";
        std::vector<ChildRun> jlha_runs;
        std::vector<std::vector<ChildRun>> level_runs(levels.size());
        std::vector<std::size_t> packed(levels.size(), 0);
        for (unsigned r = 0; r < runs; ++r) {
            fs::remove(archive);
            jlha_runs.push_back(run_child("cd " + quoted(corpus.string()) + " && exec " + pin + "jlha a0 " +
                                          quoted(archive.string()) + file_args + " >/dev/null 2>&1 </dev/null"));
            for (std::size_t l = 0; l < levels.size(); ++l) {
                const fs::path out = work / "build.exe";
                fs::remove(out);
                const fs::path listing = work / "build.out";
                const ChildRun run = run_child("cd " + quoted(corpus.string()) + " && exec " + pin + quoted(dosfx) +
                                               " build --rename --force" + level_option(levels[l].second) + " -o " +
                                               quoted(out.string()) + file_args + " >" + quoted(listing.string()) +
                                               " 2>/dev/null </dev/null");
                if (run.status != 0) throw std::runtime_error("dosfx build failed on corpus " + title);
                level_runs[l].push_back(run);
                packed[l] = packed_bytes(listing, names.size());
            }
        }
        const ChildRun jlha_median = median_run(jlha_runs);
        std::printf("%-6s %-7s %12zu %7.4f %8.3f %8.3f %7.2fx %8.1f\n", cores_label.c_str(), "jlha", jlha.all, 1.0,
                    jlha_median.seconds, jlha_median.cpu_seconds, 1.0, jlha_median.peak_kb / 1024.0);
        for (std::size_t l = 0; l < levels.size(); ++l) {
            const ChildRun m = median_run(level_runs[l]);
            const double ratio = double(packed[l]) / jlha.all;
            const double speed = jlha_median.seconds / m.seconds;
            // What the levels aim at: on two cores the default level 3x
            // jlha's speed at 0.97 of its bytes, --best 1x at 0.955; on all
            // cores --best 2x.
            std::string goal;
            const lh5::Level level = levels[l].second;
            const bool two = !cores.empty();
            double least_speed = 0, most_ratio = 0;
            if (two && level == lh5::Level::normal) least_speed = 3, most_ratio = 0.97;
            if (two && level == lh5::Level::best) least_speed = 1, most_ratio = 0.955;
            if (!two && level == lh5::Level::best) least_speed = 2, most_ratio = 0.955;
            if (least_speed > 0) {
                char text[96];
                std::snprintf(text, sizeof text, ">= %.0fx at <= %.3f: %s", least_speed, most_ratio,
                              speed >= least_speed && ratio <= most_ratio ? "met" : "NOT met");
                goal = text;
            }
            std::printf("%-6s %-7s %12zu %7.4f %8.3f %8.3f %7.2fx %8.1f  %s\n", cores_label.c_str(),
                        levels[l].first.c_str(), packed[l], ratio, m.seconds, m.cpu_seconds, speed, m.peak_kb / 1024.0,
                        goal.c_str());
        }
    }
    std::printf(
        "\nspeed: MB/s over jlha's for its whole run (in the build table, on the same cores); warm: over\n"
        "jlha's without its start-up; packed: every file's stream (dosfx never stores), ratio over\n"
        "jlha's all files; CPU s: user and system time of all the process's threads\n\n");
}

void bench_memory(const fs::path& work, const std::string& dosfx) {
    std::printf("=== peak memory on large inputs (default level)\n");
    std::printf("%-28s %9s %10s %9s %10s\n", "input", "seconds", "peak MB", "jlha s", "jlha MB");
    {
        const fs::path file = work / "RANDOM.BIN";
        {
            std::ofstream out(file, std::ios::binary);
            uint64_t state = 0x9E3779B97F4A7C15ull;
            std::vector<uint64_t> block(1 << 16);
            for (std::size_t written = 0; written < 100'000'000; written += block.size() * 8) {
                for (uint64_t& w : block) {
                    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                    w = state;
                }
                out.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(std::min<std::size_t>(block.size() * 8, 100'000'000 - written)));
            }
        }
        const ChildRun ours = run_child("cd " + quoted(work.string()) + " && exec " + quoted(dosfx) +
                                        " build -q --force -o R.EXE RANDOM.BIN 2>/dev/null");
        fs::remove(work / "r.lzh");
        const ChildRun jlha =
            run_child("cd " + quoted(work.string()) + " && exec jlha a0 r.lzh RANDOM.BIN >/dev/null 2>&1 </dev/null");
        std::printf("%-28s %9.3f %10.1f %9.3f %10.1f%s\n", "100 MB of random bytes", ours.seconds,
                    ours.peak_kb / 1024.0, jlha.seconds, jlha.peak_kb / 1024.0,
                    ours.status == 0 ? "" : "  (dosfx build failed)");
        fs::remove(file);
        fs::remove(work / "R.EXE");
        fs::remove(work / "r.lzh");
    }
    {
        const fs::path file = work / "SPARSE.BIN";
        std::ofstream(file, std::ios::binary).close();
        fs::resize_file(file, 3'000'000'000ull);
        const ChildRun ours = run_child("cd " + quoted(work.string()) + " && exec " + quoted(dosfx) +
                                        " build -q --force -o S.EXE SPARSE.BIN 2>/dev/null");
        std::printf("%-28s %9.3f %10.1f %9s %10s%s\n", "3 GB sparse file (zeros)", ours.seconds, ours.peak_kb / 1024.0,
                    "-", "-", ours.status == 0 ? "" : "  (dosfx build failed)");
        fs::remove(file);
        fs::remove(work / "S.EXE");
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    start_launcher();
    struct StopLauncher {
        ~StopLauncher() { stop_launcher(); }
    } stop;
    try {
        std::vector<fs::path> corpora;
        unsigned runs = 3;
        bool keep = false;
        bool memory = true;
        std::string dosfx = DOSFX_TOOL;
        Levels levels = {{"fast", lh5::Level::fast}, {"normal", lh5::Level::normal}, {"best", lh5::Level::best}};
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--corpus" && i + 1 < argc) {
                corpora.push_back(argv[++i]);
            } else if (a == "--runs" && i + 1 < argc) {
                runs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
            } else if (a == "--keep") {
                keep = true;
            } else if (a == "--no-memory") {
                memory = false;
            } else if (a == "--dosfx" && i + 1 < argc) {
                dosfx = fs::absolute(argv[++i]).string();
            } else if (a == "--levels" && i + 1 < argc) {
                const std::string list = argv[++i];
                Levels chosen;
                for (const auto& l : levels)
                    if (list.find(l.first) != std::string::npos) chosen.push_back(l);
                levels = chosen;
            } else {
                std::fprintf(stderr,
                             "usage: encode_bench [--corpus DIR]... [--runs N] [--keep] [--levels fast,normal,best] "
                             "[--dosfx PATH] [--no-memory]\n");
                return 2;
            }
        }

        if (std::system("command -v jlha >/dev/null 2>&1") != 0)
            throw std::runtime_error("jlha is not installed (jlha-utils)");
        char work_template[] = "/tmp/encode_bench.XXXXXX";
        if (!mkdtemp(work_template)) throw std::runtime_error("cannot make a work directory");
        const fs::path work = work_template;
        if (!corpora.empty()) {
            for (const fs::path& corpus : corpora)
                bench_corpus(corpus.filename().string(), corpus, work, levels, dosfx, runs);
        } else {
            const std::pair<const char*, void (*)(const fs::path&)> corpora[] = {
                {"mixed", gather_corpus}, {"text", gather_text_corpus}, {"binaries", gather_binary_corpus}};
            for (const auto& [name, gather] : corpora) {
                const fs::path dir = work / name;
                fs::create_directory(dir);
                gather(dir);
                bench_corpus(name, dir, work, levels, dosfx, runs);
            }
        }
        if (memory) bench_memory(work, dosfx);

        if (keep) {
            std::printf("kept %s\n", work.c_str());
        } else {
            fs::remove_all(work);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "encode_bench: %s\n", e.what());
        return 1;
    }
}
