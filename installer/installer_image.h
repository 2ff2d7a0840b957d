// The installer's fixed data as it lies in the program image: the
// progress screen, then directly behind it the configuration record.  The
// building tool finds the record by looking for the progress screen's
// bytes; there is no marker of its own.
#pragma once

#include "installer/installer_config.h"
#include "screen/crunched_screen.h"

struct InstallerImageData {
    uint8_t progress_screen[progress_screen_size];
    InstallerConfig config;
} __attribute__((packed));

static_assert(sizeof(InstallerImageData) == progress_screen_size + sizeof(InstallerConfig));

extern InstallerImageData installer_image_data;
