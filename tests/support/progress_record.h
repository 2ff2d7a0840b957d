// What extract_entry reports to its progress callback, kept for the test:
// the bytes done after the last chunk written (untouched until one is),
// and the panel drawn from it as the installer draws it.
#pragma once

#include <cstdint>

#include "screen/progress_panel.h"
#include "unpack/extract.h"

struct ProgressRecord {
    static constexpr uint32_t untouched = 0xFFFFFFFFu;
    uint32_t bytes_done = untouched;
    uint32_t total = 0;
    bool draw_panel = false;  // update_progress after each chunk written

    ExtractProgress progress() { return {report, this}; }

    static void report(void* context, ExtractStep step, uint32_t done) {
        ProgressRecord& r = *static_cast<ProgressRecord*>(context);
        if (step != ExtractStep::written) return;
        r.bytes_done = done;
        if (r.draw_panel) update_progress(done, r.total);
    }
};
