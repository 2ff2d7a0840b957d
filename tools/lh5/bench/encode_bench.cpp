// encode_bench: packed size and speed of the three -lh5- encoder levels
// against jlha (jlha-utils), a Java LHA archiver.
//
//   encode_bench [--corpus DIR] [--keep] [--levels fast,normal,best]
//
// The corpus is every regular file directly in DIR, or else one gathered
// from this machine into a temporary directory: licence texts from
// /usr/share/common-licenses, copyright files from /usr/share/doc, C and
// C++ headers (source-like text), programs from /usr/bin, and gzip files
// from /usr/share/doc (already compressed); a few MB in all.  --keep leaves
// the gathered corpus in place and prints where.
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

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include <vector>

#include "support/lzh_reader.h"
#include "tools/lh5/lh5_encoder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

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
            if (!suffix.empty() && (n.size() < suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0))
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
                if (s == 0) ++i;
                else if (s == 1) i += in.get(4) + 3;
                else if (s == 2) i += in.get(9) + 20;
                else lengths.at(i++) = static_cast<uint8_t>(s - 2);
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

std::string quoted(const std::string& s) {
    std::string q = "'";
    q += s;
    q += '\'';
    return q;
}

struct Sizes {
    std::size_t all = 0;   // every file, at min(packed, original)
    std::size_t lh5 = 0;   // files jlha packed, at their stream size
};

}  // namespace

int main(int argc, char** argv) {
    try {
        fs::path corpus;
        bool keep = false;
        std::vector<std::pair<std::string, lh5::Level>> levels = {
            {"fast", lh5::Level::fast}, {"normal", lh5::Level::normal}, {"best", lh5::Level::best}};
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--corpus" && i + 1 < argc) {
                corpus = argv[++i];
            } else if (a == "--keep") {
                keep = true;
            } else if (a == "--levels" && i + 1 < argc) {
                const std::string list = argv[++i];
                std::vector<std::pair<std::string, lh5::Level>> chosen;
                for (const auto& l : levels)
                    if (list.find(l.first) != std::string::npos) chosen.push_back(l);
                levels = chosen;
            } else {
                std::fprintf(stderr, "usage: encode_bench [--corpus DIR] [--keep] [--levels fast,normal,best]\n");
                return 2;
            }
        }

        if (std::system("command -v jlha >/dev/null 2>&1") != 0) throw std::runtime_error("jlha is not installed (jlha-utils)");
        char work_template[] = "/tmp/encode_bench.XXXXXX";
        if (!mkdtemp(work_template)) throw std::runtime_error("cannot make a work directory");
        const fs::path work = work_template;
        if (corpus.empty()) {
            corpus = work / "corpus";
            fs::create_directory(corpus);
            gather_corpus(corpus);
        }
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(corpus))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::size_t total = 0;
        std::map<std::string, std::size_t> original;
        for (const std::string& n : names) total += (original[n] = fs::file_size(corpus / n));
        std::printf("corpus: %zu files, %zu bytes, in %s\n", names.size(), total, corpus.c_str());

        // jlha over the whole corpus, then over one small file for its start-up.
        const fs::path archive = work / "jlha.lzh";
        std::string command = "cd " + quoted(corpus.string()) + " && jlha a0 " + quoted(archive.string());
        for (const std::string& n : names) {
            command += ' ';
            command += quoted(n);
        }
        command += " >/dev/null 2>&1 </dev/null";
        const double jlha_seconds = run_timed(command);
        write_file(work / "one", Bytes{'x'});
        const double startup_seconds = run_timed("cd " + quoted(work.string()) + " && jlha a0 one.lzh one >/dev/null 2>&1 </dev/null");
        std::map<std::string, support::LzhMember> members;
        for (support::LzhMember& m : support::read_lzh_file(archive.string())) members[m.name] = std::move(m);
        Sizes jlha;
        std::size_t jlha_lh5_files = 0, jlha_stored_files = 0;
        for (const std::string& n : names) {
            const auto it = members.find(n);
            if (it == members.end()) throw std::runtime_error("jlha left out " + n);
            const support::LzhMember& m = it->second;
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
        std::printf("jlha: %.3f s for the run, %.3f s start-up; %.2f MB/s (%.2f MB/s without start-up)\n\n",
                    jlha_seconds, startup_seconds, jlha_rate, jlha_rate_warm);

        std::printf("%-7s %12s %7s %12s %7s %9s %8s %8s %8s\n", "level", "all files", "ratio", "jlha -lh5-", "ratio",
                    "seconds", "MB/s", "speed", "warm");
        for (const auto& [label, level] : levels) {
            Sizes ours;
            std::vector<std::pair<std::string, Bytes>> streams;
            const auto start = Clock::now();
            for (const std::string& n : names) {
                const Bytes data = read_file(corpus / n);
                streams.emplace_back(n, lh5::encode_lh5(data, level));
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            for (const auto& [n, stream] : streams) {
                if (reference_decode(stream, original[n]) != read_file(corpus / n))
                    throw std::runtime_error("a " + std::string(label) + " stream does not decode to " + n);
                ours.all += std::min(stream.size(), original[n]);
                if (members[n].method == "-lh5-") ours.lh5 += stream.size();
            }
            const double rate = total / seconds / 1e6;
            std::printf("%-7s %12zu %7.4f %12zu %7.4f %9.3f %8.2f %7.2fx %7.2fx\n", label.c_str(), ours.all,
                        double(ours.all) / jlha.all, ours.lh5, double(ours.lh5) / jlha.lh5, seconds, rate,
                        rate / jlha_rate, rate / jlha_rate_warm);
        }
        std::printf("\nspeed: MB/s over jlha's for its whole run; warm: over jlha's without its start-up\n");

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
