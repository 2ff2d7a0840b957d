// unpack_bench: how fast dosfx decodes -lh5- streams, on its plain path
// (the DOS program's) and on the host's fast path, against liblhasa.
//
//   unpack_bench [--corpus DIR | --reuse WORK] [--repeat N] [--keep]
//                [--only plain|fast|lhasa] [--set text|binary|all] [--no-check]
//
// The corpus is every regular file under DIR, or else one gathered from
// this machine: text from /usr/share/common-licenses and /usr/share/doc,
// programs from /usr/bin.  jlha (jlha-utils) packs it with -lh5- ("jlha
// ao5"); the files it stores as -lh0- are left out.  A file counts as text
// by its content (no NUL, hardly any control bytes).  Every stream is decoded by all
// three decoders and checked against the original bytes and the archive's
// CRC-16 before anything is timed (--no-check skips that).  --keep keeps
// the work directory with the packed corpus, which --reuse then takes
// instead of packing again.
//
// Then each decoder decodes every stream of a set N times in this process:
//   plain, fast  extract_entry with no target file, from one host file
//                holding the packed entries (4-byte length and stream), so
//                the figures include the file reads, the CRC-16 and the
//                progress panel calls of the real installer
//   lhasa        lha_decoder_new(lha_decoder_for_name("-lh5-")) and
//                lha_decoder_read from memory into a 64 KiB buffer; its
//                decoder keeps a CRC-16 of the output as well
//                (lha_decoder_get_crc), which is checked against the
//                archive's
// and the best of the N rounds is printed as MB/s of decoded output (10^6
// bytes per second), with the fast path's ratio to liblhasa.
//
// Instructions per decoded byte come from the CPU's counter
// (perf_event_open, PERF_COUNT_HW_INSTRUCTIONS, user space only) around the
// same loops, where the kernel offers it; "n/a" where it does not (as in
// most virtual machines).  There, count under callgrind instead: collection
// is switched on only around the timed loop, so
//
//   valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=cg.out
//       unpack_bench --reuse WORK --no-check --only fast --set text --repeat 1
//
// gives in cg.out's "totals:" line the instructions of that loop, and the
// program prints the decoded bytes to divide them by ("decoded_bytes=").
// tools/bench/instructions_per_byte.sh does this for every decoder and set.

#include <lha_decoder.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/host_platform.h"
#include "screen/progress_panel.h"
#include "testkit/installer_image.h"
#include "testkit/lzh_reader.h"
#include "unpack/block_decoder.h"
#include "unpack/decoding_paths.h"
#include "unpack/extract.h"
#include "unpack/fast_decoder.h"
#include "unpack/packed_input.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct Stream {
    std::string name;
    bool text = false;
    Bytes original;
    Bytes packed;         // the raw -lh5- stream
    uint16_t crc16 = 0;   // from the archive
    uint32_t offset = 0;  // of its length field in the entries file
};

Bytes read_file(const fs::path& path) { return testkit::read_host_file(path.string()); }

void write_file(const fs::path& path, const Bytes& bytes) { testkit::write_host_file(path.string(), bytes); }

// Text: no NUL in the first 64 KiB, and nearly all of it printable ASCII,
// white space or bytes of UTF-8 sequences.
bool looks_like_text(const Bytes& bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 65536);
    std::size_t odd = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (b == 0) return false;
        if (b < 0x20 && b != '\n' && b != '\r' && b != '\t' && b != '\f') ++odd;
    }
    return odd * 100 <= n;
}

struct CorpusFile {
    fs::path path;
    bool text;
};

// Regular files under root, in name order, that are not links.
std::vector<fs::path> files_under(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<CorpusFile> gather(const std::optional<fs::path>& corpus) {
    std::vector<CorpusFile> out;
    constexpr uintmax_t largest_file = 4u << 20;
    if (corpus) {
        for (const fs::path& p : files_under(*corpus)) {
            std::error_code ec;
            const uintmax_t size = fs::file_size(p, ec);
            if (ec || size == 0 || size > largest_file) continue;
            out.push_back({p, looks_like_text(read_file(p))});
        }
        return out;
    }
    // About 8 MB of each kind.
    constexpr uintmax_t budget = 8u << 20;
    uintmax_t text_bytes = 0, binary_bytes = 0;
    auto skipped_name = [](const fs::path& p) {
        static const char* const packed[] = {".gz", ".bz2", ".xz", ".zst", ".zip", ".png", ".jpg", ".gif", ".svgz"};
        for (const char* ext : packed)
            if (p.extension() == ext) return true;
        return false;
    };
    for (const char* root : {"/usr/share/common-licenses", "/usr/share/doc"})
        for (const fs::path& p : files_under(root)) {
            std::error_code ec;
            const uintmax_t size = fs::file_size(p, ec);
            if (ec || size == 0 || size > largest_file || skipped_name(p) || text_bytes >= budget) continue;
            if (!looks_like_text(read_file(p))) continue;
            out.push_back({p, true});
            text_bytes += size;
        }
    for (const fs::path& p : files_under("/usr/bin")) {
        std::error_code ec;
        const uintmax_t size = fs::file_size(p, ec);
        if (ec || size < 4096 || size > largest_file || binary_bytes >= budget) continue;
        const Bytes head = read_file(p);
        if (head.size() < 4 || std::memcmp(head.data(),
                                           "\x7F"
                                           "ELF",
                                           4) != 0)
            continue;
        out.push_back({p, false});
        binary_bytes += size;
    }
    return out;
}

// Copies the files into work under short names that tell text ('t') from
// binary ('b') and packs them with jlha into work/corpus.lzh, a few hundred
// per call.
void pack(const std::vector<CorpusFile>& files, const fs::path& work) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%c%06zu", files[i].text ? 't' : 'b', i);
        fs::copy_file(files[i].path, work / name, fs::copy_options::overwrite_existing);
        names.push_back(name);
    }
    for (std::size_t first = 0; first < names.size(); first += 300) {
        std::string command = "cd '" + work.string() + "' && jlha ao5 corpus.lzh";
        for (std::size_t i = first; i < std::min(names.size(), first + 300); ++i) command += " " + names[i];
        command += " >/dev/null 2>&1";
        // jlha's exit status says nothing; the archive is checked by reading it.
        if (std::system(command.c_str()) == -1) throw std::runtime_error("cannot run jlha");
    }
}

// The -lh5- streams of work/corpus.lzh, with the files they came from.
std::vector<Stream> streams_of(const fs::path& work) {
    std::vector<Stream> out;
    for (const testkit::LzhMember& m : testkit::read_lzh_file((work / "corpus.lzh").string())) {
        if (m.method != "-lh5-" || m.name.empty()) continue;
        Stream s;
        s.name = m.name;
        s.text = m.name[0] == 't';
        s.original = read_file(work / m.name);
        s.packed = m.packed;
        s.crc16 = m.crc16;
        if (s.original.size() != m.original_size) throw std::runtime_error("size mismatch in " + m.name);
        out.push_back(std::move(s));
    }
    return out;
}

// ------------------------------------------------------------ decoders

FileHandle entries_handle = no_handle;

Bytes length_field(uint32_t n) {
    return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
}

// dosfx test's call, with no target and no progress: decode and CRC.
uint16_t dosfx_extract(const Stream& s, bool fast) {
    seek_file(entries_handle, static_cast<int32_t>(s.offset), SeekOrigin::start);
    return extract_entry_on(fast ? DecoderPath::fast : DecoderPath::plain, entries_handle, nullptr,
                            static_cast<uint32_t>(s.packed.size() + 4), static_cast<uint32_t>(s.original.size()),
                            nullptr)
        .crc;
}

// The same decoding with the chunks kept, for the check.
Bytes dosfx_decode(const Stream& s, bool fast, uint16_t* crc) {
    seek_file(entries_handle, static_cast<int32_t>(s.offset), SeekOrigin::start);
    uint8_t field[4] = {};
    read_bytes(entries_handle, field, 4);
    uint32_t left = static_cast<uint32_t>(field[0] | field[1] << 8 | field[2] << 16 | field[3] << 24);
    if (fast)
        FastPath::begin(entries_handle, static_cast<uint32_t>(s.packed.size()));
    else
        PlainPath::begin(entries_handle, static_cast<uint32_t>(s.packed.size()));
    Bytes out;
    *crc = 0;
    while (left != 0) {
        const uint16_t n = left > window_size ? window_size : static_cast<uint16_t>(left);
        if (fast)
            fast_decode_chunk(n, decoder.window_buffer);
        else
            decode_chunk(n, decoder.window_buffer);
        *crc = fast ? fast_crc16_update(*crc, decoder.window_buffer, n) : crc16_update(*crc, decoder.window_buffer, n);
        out.insert(out.end(), decoder.window_buffer, decoder.window_buffer + n);
        left -= n;
    }
    return out;
}

struct MemorySource {
    const uint8_t* next;
    std::size_t left;
};

size_t read_memory(void* buf, size_t buf_len, void* user_data) {
    auto* src = static_cast<MemorySource*>(user_data);
    const std::size_t n = std::min(buf_len, src->left);
    std::memcpy(buf, src->next, n);
    src->next += n;
    src->left -= n;
    return n;
}

uint8_t lhasa_buffer[65536];
char lh5_name[] = "-lh5-";

// Decodes with liblhasa; out (when given) receives the bytes.  Returns
// liblhasa's CRC-16 of them.
uint16_t lhasa_decode(const Stream& s, Bytes* out) {
    MemorySource src{s.packed.data(), s.packed.size()};
    LHADecoder* decoder = lha_decoder_new(lha_decoder_for_name(lh5_name), read_memory, &src, s.original.size());
    if (decoder == nullptr) throw std::runtime_error("lha_decoder_new failed");
    std::size_t n;
    while ((n = lha_decoder_read(decoder, lhasa_buffer, sizeof lhasa_buffer)) > 0)
        if (out) out->insert(out->end(), lhasa_buffer, lhasa_buffer + n);
    const uint16_t crc = lha_decoder_get_crc(decoder);
    lha_decoder_free(decoder);
    return crc;
}

// ------------------------------------------------------------ counting

// A user-space instruction counter for this process, or -1.
int open_instruction_counter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

int instruction_counter = -1;

struct Measure {
    double seconds = 0;
    long long instructions = -1;
};

template <class F>
Measure measure(F&& body) {
    if (instruction_counter >= 0) {
        ioctl(instruction_counter, PERF_EVENT_IOC_RESET, 0);
        ioctl(instruction_counter, PERF_EVENT_IOC_ENABLE, 0);
    }
    CALLGRIND_TOGGLE_COLLECT;
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto stop = std::chrono::steady_clock::now();
    CALLGRIND_TOGGLE_COLLECT;
    Measure m;
    m.seconds = std::chrono::duration<double>(stop - start).count();
    if (instruction_counter >= 0) {
        ioctl(instruction_counter, PERF_EVENT_IOC_DISABLE, 0);
        long long count = 0;
        if (read(instruction_counter, &count, sizeof count) == sizeof count) m.instructions = count;
    }
    return m;
}

enum class Decoder { plain, fast, lhasa };
const char* decoder_name(Decoder d) { return d == Decoder::plain ? "plain" : d == Decoder::fast ? "fast" : "lhasa"; }

volatile uint16_t crc_sink;

// One round over the streams; best of `repeat` rounds.
Measure time_decoder(Decoder d, const std::vector<const Stream*>& streams, int repeat) {
    Measure best;
    for (int round = 0; round < repeat; ++round) {
        const Measure m = measure([&] {
            for (const Stream* s : streams)
                crc_sink = d == Decoder::lhasa ? lhasa_decode(*s, nullptr) : dosfx_extract(*s, d == Decoder::fast);
        });
        if (round == 0 || m.seconds < best.seconds) best = m;
    }
    return best;
}

void usage() {
    std::fprintf(stderr,
                 "usage: unpack_bench [--corpus DIR] [--repeat N] [--only plain|fast|lhasa] "
                 "[--set text|binary|all] [--keep]\n");
    std::exit(2);
}

struct Options {
    std::optional<fs::path> corpus, reuse;
    int repeat = 5;
    bool check = true;
    std::optional<Decoder> only;
    std::optional<std::string> only_set;
    bool keep = false;
};

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (arg == "--corpus")
            o.corpus = fs::path(value());
        else if (arg == "--reuse")
            o.reuse = fs::path(value());
        else if (arg == "--no-check")
            o.check = false;
        else if (arg == "--repeat")
            o.repeat = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--only") {
            const std::string v = value();
            if (v == "plain")
                o.only = Decoder::plain;
            else if (v == "fast")
                o.only = Decoder::fast;
            else if (v == "lhasa")
                o.only = Decoder::lhasa;
            else
                usage();
        } else if (arg == "--set") {
            o.only_set = value();
            if (*o.only_set != "text" && *o.only_set != "binary" && *o.only_set != "all") usage();
        } else if (arg == "--keep")
            o.keep = true;
        else
            usage();
    }
    return o;
}

// All entries, one after another, in one host file, opened as the
// installer's own file would be.
void open_entries_file(std::vector<Stream>& streams, const fs::path& work) {
    Bytes entries;
    for (Stream& s : streams) {
        s.offset = static_cast<uint32_t>(entries.size());
        const Bytes field = length_field(static_cast<uint32_t>(s.original.size()));
        entries.insert(entries.end(), field.begin(), field.end());
        entries.insert(entries.end(), s.packed.begin(), s.packed.end());
    }
    entries.push_back(0x02);  // a trailer behind the last entry, as in an installer
    entries.push_back(0x00);
    write_file(work / "entries.bin", entries);
    entries_handle = host::open_host_file((work / "entries.bin").string());
    if (entries_handle == no_handle) throw std::runtime_error("cannot open the entries file");
}

// Every decoder must give the original bytes and the archive's CRC.
void check_decoders(const std::vector<Stream>& streams) {
    for (const Stream& s : streams) {
        uint16_t plain_crc = 0, fast_crc = 0;
        const Bytes plain = dosfx_decode(s, false, &plain_crc);
        const Bytes fast = dosfx_decode(s, true, &fast_crc);
        Bytes lhasa;
        const uint16_t lhasa_crc = lhasa_decode(s, &lhasa);
        const uint16_t extract_crc = dosfx_extract(s, true);
        if (plain != s.original || fast != s.original || lhasa != s.original || plain_crc != s.crc16 ||
            fast_crc != s.crc16 || lhasa_crc != s.crc16 || extract_crc != s.crc16 || dosfx_extract(s, false) != s.crc16)
            throw std::runtime_error("decoders disagree on " + s.name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);

    try {
        fs::path work;
        std::size_t file_count = 0;
        if (options.reuse) {
            work = *options.reuse;
            options.keep = true;
        } else {
            char work_template[] = "/tmp/unpack_bench.XXXXXX";
            if (mkdtemp(work_template) == nullptr) throw std::runtime_error("cannot make a work directory");
            work = work_template;
            const std::vector<CorpusFile> files = gather(options.corpus);
            if (files.empty()) throw std::runtime_error("the corpus is empty");
            std::fprintf(stderr, "packing %zu files with jlha ...\n", files.size());
            pack(files, work);
            file_count = files.size();
        }
        std::vector<Stream> streams = streams_of(work);
        if (streams.empty()) throw std::runtime_error("jlha made no -lh5- stream");

        open_entries_file(streams, work);
        if (!prepare_extraction()) throw std::runtime_error("no memory for the decoder");
        if (options.check) check_decoders(streams);

        std::vector<const Stream*> text, binary, all;
        uint64_t text_bytes = 0, binary_bytes = 0, text_packed = 0, binary_packed = 0;
        for (const Stream& s : streams) {
            (s.text ? text : binary).push_back(&s);
            all.push_back(&s);
            (s.text ? text_bytes : binary_bytes) += s.original.size();
            (s.text ? text_packed : binary_packed) += s.packed.size();
        }
        const std::string source =
            options.reuse ? "packed earlier in " + work.string() : "of " + std::to_string(file_count) + " files packed";
        std::printf(
            "corpus: %zu -lh5- streams (%s); text %zu streams, %llu bytes (packed "
            "%.1f%%), binary %zu streams, %llu bytes (packed %.1f%%)%s\n",
            streams.size(), source.c_str(), text.size(), static_cast<unsigned long long>(text_bytes),
            text_bytes ? 100.0 * text_packed / text_bytes : 0.0, binary.size(),
            static_cast<unsigned long long>(binary_bytes), binary_bytes ? 100.0 * binary_packed / binary_bytes : 0.0,
            options.check ? "; all three decoders give the original bytes and the archive's CRC-16" : "");

        instruction_counter = open_instruction_counter();
        if (instruction_counter < 0)
            std::printf(
                "instruction counter: not offered by this kernel (%s); instructions per byte "
                "n/a, see tools/bench/instructions_per_byte.sh\n",
                std::strerror(errno));

        struct Set {
            const char* name;
            const std::vector<const Stream*>* streams;
            uint64_t bytes;
        };
        const Set sets[] = {
            {"text", &text, text_bytes}, {"binary", &binary, binary_bytes}, {"all", &all, text_bytes + binary_bytes}};
        const Decoder decoders[] = {Decoder::plain, Decoder::fast, Decoder::lhasa};

        std::printf("\nbest of %d rounds; MB/s of decoded output; instr/B = instructions per decoded byte\n",
                    options.repeat);
        std::printf("%-7s %11s %11s %11s %11s %10s %9s %9s %9s\n", "set", "bytes", "plain MB/s", "fast MB/s",
                    "lhasa MB/s", "fast/lhasa", "plain i/B", "fast i/B", "lhasa i/B");
        for (const Set& set : sets) {
            if (options.only_set && *options.only_set != set.name) continue;
            if (set.streams->empty()) continue;
            double mbs[3] = {0, 0, 0};
            std::string ipb[3] = {"-", "-", "-"};
            for (int k = 0; k < 3; ++k) {
                if (options.only && *options.only != decoders[k]) continue;
                const Measure m = time_decoder(decoders[k], *set.streams, options.repeat);
                mbs[k] = set.bytes / m.seconds / 1e6;
                char buf[32];
                if (m.instructions >= 0)
                    std::snprintf(buf, sizeof buf, "%.1f", double(m.instructions) / set.bytes);
                else
                    std::snprintf(buf, sizeof buf, "n/a");
                ipb[k] = buf;
                std::fprintf(stderr, "%s %s: decoded_bytes=%llu per round\n", set.name, decoder_name(decoders[k]),
                             static_cast<unsigned long long>(set.bytes));
            }
            char ratio[16] = "-";
            if (mbs[1] > 0 && mbs[2] > 0) std::snprintf(ratio, sizeof ratio, "%.2f", mbs[1] / mbs[2]);
            std::printf("%-7s %11llu %11.1f %11.1f %11.1f %10s %9s %9s %9s\n", set.name,
                        static_cast<unsigned long long>(set.bytes), mbs[0], mbs[1], mbs[2], ratio, ipb[0].c_str(),
                        ipb[1].c_str(), ipb[2].c_str());
        }
        std::printf(
            "\nCRC-16 included for all three: dosfx folds every chunk into the entry's CRC, liblhasa's "
            "decoder keeps its own CRC-16 of the output.\n");

        close_file(entries_handle);
        if (options.keep)
            std::fprintf(stderr, "work directory kept: %s\n", work.c_str());
        else
            fs::remove_all(work);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unpack_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
