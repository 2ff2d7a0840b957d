// The configuration record: everything a distributor chooses about an
// installer apart from its files.  The building tool patches it into the
// program image; the installer reads it in place and edits only
// `destination` at run time.
//
// Layout, little-endian, 4,409 bytes:
//
//   offset  size  field
//      0     20   text_references   five 4-byte far references (offset,
//                                   segment) to the five texts below, in
//                                   the order exit, done, destination,
//                                   title, contact
//     20      4   required_bytes    signed: free bytes the destination
//                                   drive needs; negative never refuses
//     24      1   stop_on_damage    nonzero: stop at the first bad CRC
//     25      1   overwrite_without_asking
//     26   4000   intro_screen      80 x 25 cells shown unchanged at start
//   4026      6   (unused)          07 20 07 20 07 00; the last byte is
//                                   the fixed-requirement mark: 1 keeps a
//                                   required_bytes that equals the
//                                   automatic count fixed (space_needed.h)
//   4032      2   entry_count       0 in the file; nothing reads it
//   4034     75   exit_message      each text: NUL-terminated, <= 74 chars
//   4109     75   done_message
//   4184     75   destination
//   4259     75   title
//   4334     75   contact_text
//
// Nothing in the installer follows the references: the texts are read
// from their fixed fields.  The DOS image keeps them for the sake of the
// layout; the host build stores the fields' offsets within the record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "destination/destination_prompt.h"
#include "platform/platform.h"
#include "screen/crunched_screen.h"

inline constexpr uint16_t config_text_size = 75;       // 74 characters + NUL
inline constexpr uint16_t fixed_requirement_mark = 5;  // in InstallerConfig::unused

struct ConfigText {
    char text[config_text_size];
};

struct InstallerConfig {
    uint32_t text_references[5];
    int32_t required_bytes;
    uint8_t stop_on_damage;
    uint8_t overwrite_without_asking;
    uint8_t intro_screen[screen_bytes];
    uint8_t unused[6];
    uint16_t entry_count;
    ConfigText exit_message;
    ConfigText done_message;
    ConfigText destination;
    ConfigText title;
    ConfigText contact_text;
} __attribute__((packed));

static_assert(sizeof(ConfigText) == 75);
static_assert(sizeof(ConfigText) == destination_field_size);
static_assert(offsetof(InstallerConfig, text_references) == 0);
static_assert(offsetof(InstallerConfig, required_bytes) == 20);
static_assert(offsetof(InstallerConfig, stop_on_damage) == 24);
static_assert(offsetof(InstallerConfig, overwrite_without_asking) == 25);
static_assert(offsetof(InstallerConfig, intro_screen) == 26);
static_assert(offsetof(InstallerConfig, unused) == 4026);
static_assert(offsetof(InstallerConfig, entry_count) == 4032);
static_assert(offsetof(InstallerConfig, exit_message) == 4034);
static_assert(offsetof(InstallerConfig, done_message) == 4109);
static_assert(offsetof(InstallerConfig, destination) == 4184);
static_assert(offsetof(InstallerConfig, title) == 4259);
static_assert(offsetof(InstallerConfig, contact_text) == 4334);
static_assert(sizeof(InstallerConfig) == 4409);
static_assert(offsetof(InstallerConfig, contact_text) - offsetof(InstallerConfig, exit_message) ==
              4 * sizeof(ConfigText));  // the five texts lie side by side

// Limits the texts keep so that their screens stay on the screen.  The
// installer trusts them; the building tool enforces them.
// destination_limit (73, room for the '\') is the prompt's own.
inline constexpr uint16_t done_message_limit = 69;  // completion box width
inline constexpr uint16_t text_limit = 74;          // the other texts

// Puts a NUL into the last byte of each of the five texts: a record that
// a building tool did not make may hold a text with no NUL in its field,
// which is then cut at the field's end instead of running on into the next
// field or beyond the record.  Called before anything reads a text.
void end_texts_within_fields();

// The installer's fixed data as it lies in the program image: the
// progress screen (a framed panel on a blue shaded background with its
// labels, the empty bar and a banner on row 25, in the crunched format),
// then directly behind it the configuration record.  The building tool
// finds the record by looking for the progress screen's bytes; there is
// no marker of its own.
//
// Behind the record, eight bytes tell the building tool that this program
// reads archives with folders: "dosfx-t1".  An image without them (one of
// an earlier build, or another program) reads only plain files.
inline constexpr uint8_t tree_reader_mark_size = 8;
struct InstallerImageData {
    uint8_t progress_screen[progress_screen_size];
    InstallerConfig config;
    char tree_reader_mark[tree_reader_mark_size];
} __attribute__((packed));

static_assert(sizeof(InstallerImageData) == progress_screen_size + sizeof(InstallerConfig) + tree_reader_mark_size);

// Initialised with the defaults of a fresh build.
extern InstallerImageData installer_image_data;
// The one record of the run, and the progress screen's image.
inline constexpr InstallerConfig& installer_config = installer_image_data.config;
inline constexpr const uint8_t* progress_screen = installer_image_data.progress_screen;
