// The progress bar of dosfx extract on a terminal: the bytes written so far
// of all the installer's files.  The core decodes an entry in one call, so
// while an entry is being extracted a second thread looks at the size its
// target has reached on disk, ten times a second, and redraws the bar on
// standard error.  Between entries the bar is cleared, so the lines about
// each file never mix with it.  A run that ends within 0.3 seconds shows
// nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace dosfx {

class ExtractProgress {
  public:
    // shown: standard error is a terminal and no -q; total: the bytes of
    // every file to extract.
    ExtractProgress(bool shown, uint64_t total);
    ~ExtractProgress();
    ExtractProgress(const ExtractProgress&) = delete;
    ExtractProgress& operator=(const ExtractProgress&) = delete;

    // Around the extraction of one entry into host_path.
    void entry_started(const std::string& host_path);
    void entry_ended(uint64_t size);

  private:
    void watch();
    void draw(uint64_t done);
    void clear();

    bool shown_;
    uint64_t total_;
    uint64_t finished_ = 0;
    std::string current_;
    bool extracting_ = false;
    bool drawn_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point started_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread watcher_;
};

}  // namespace dosfx
