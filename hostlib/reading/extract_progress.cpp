/*
 * Draws the extraction bar from a second thread while the caller's thread is busy decoding. The
 * caller brackets each entry with entry_started and entry_ended, and the watcher adds the current
 * file's size to the total of the finished ones. One mutex guards this state and the drawing, so
 * no bar appears between an entry's end and the next start. When shown is false no thread exists
 * and the calls do nothing.
 */
#include "hostlib/reading/extract_progress.h"

#include <chrono>
#include <cstdio>

#include "hostlib/text_format.h"
#include "platform/host/host_io.h"

namespace dosfx {

using namespace std::chrono_literals;

ExtractProgress::ExtractProgress(bool shown, uint64_t total)
    : shown_(shown), total_(total), started_(std::chrono::steady_clock::now()) {
    if (shown_) watcher_ = std::thread([this] { watch(); });
}

ExtractProgress::~ExtractProgress() {
    if (!shown_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        clear();
    }
    wake_.notify_all();
    watcher_.join();
}

void ExtractProgress::entry_started(const std::string& host_path) {
    if (!shown_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = host_path;
    extracting_ = true;
}

void ExtractProgress::entry_ended(uint64_t size) {
    if (!shown_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    extracting_ = false;
    finished_ += size;
    clear();
}

void ExtractProgress::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // The wait gives the mutex up, which lets the caller's thread start and end entries; a
        // wake-up before the 100 ms are over does no harm, as the state is tested again.
        wake_.wait_for(lock, 100ms);
        if (stopping_ || !extracting_ || std::chrono::steady_clock::now() - started_ < 300ms) continue;
        const uint64_t part = host::file_size(current_).value_or(0);
        draw(finished_ + part);
    }
}

void ExtractProgress::draw(uint64_t done) {
    constexpr int width = 30;
    if (done > total_) done = total_;
    // An empty total counts as complete. 500 of 2000 bytes fill 7 of the 30 places and show 25%.
    const int filled = total_ == 0 ? width : static_cast<int>(done * width / total_);
    const int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, '.');
    std::fprintf(stderr, "\r\033[Kextracting [%s] %3d%%  %s of %s bytes", bar.c_str(), percent, thousands(done).c_str(),
                 thousands(total_).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ExtractProgress::clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace dosfx
