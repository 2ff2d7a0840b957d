#include "installer/run_installer.h"

#include "destination/destination_prompt.h"
#include "installer/archive.h"
#include "installer/folder_walk.h"
#include "installer/installer_config.h"
#include "installer/space_needed.h"
#include "installer/target_file.h"
#include "screen/crunched_screen.h"
#include "screen/dialogs.h"
#include "screen/progress_panel.h"
#include "screen/text_screen.h"
#include "unpack/extract.h"

const char damage_warning[] = "WARNING: One or more files are DAMAGED.  Please contact the authors at:";

namespace {

const char no_data_message[] = "Error: SFX has no data!\n";
const char no_memory_message[] = "Error: Not enough memory to run the installer.\r\n";
// Shown below the target path of the file that could not be written.
const char write_failed_message[] = "Error: Could not write it; the disk may be full or write-protected.";
// Shown below the path of the first file that could not be replaced.
const char not_replaced_message[] = "Error: Could not replace this file; it stays as it was.";
const char not_replaced_more_message[] = "Error: Could not replace this file and others; they stay as they were.";

char target_path[destination_path_size];
// The first target that was there and could not be replaced.
char kept_path[destination_path_size];

// What the closing box and console lines report, two lines for each that
// happened, so that none hides another: damage, files that could not be
// replaced, and the write that failed and stopped the run (target_path
// names its file).
struct RunReport {
    bool damaged;
    uint16_t not_replaced;
    bool write_failed;
};
RunReport report;

void show_progress_screen() { draw_progress_screen(progress_screen, installer_config.title.text); }

// The panel follows the entry being extracted: the activity word while
// each chunk is decoded ("Extracting") and while every fourth is written
// ("Reading/Writing"), the bar and percentage once a chunk is written.
// The entry starts with "Extracting" shown, and the word is written again
// only where it changes.
struct PanelProgress {
    uint32_t entry_size;
    uint8_t chunks;  // chunks written since the activity word last changed
    bool writing_shown;
};

void report_to_panel(void* context, ExtractStep step, uint32_t bytes_done) {
    PanelProgress& panel = *static_cast<PanelProgress*>(context);
    if (step == ExtractStep::writing) {
        if (panel.chunks == 3) {
            show_activity(2);
            panel.writing_shown = true;
            panel.chunks = 0;
        } else {
            ++panel.chunks;
        }
        return;
    }
    if (panel.writing_shown) show_activity(1);
    panel.writing_shown = false;
    if (step == ExtractStep::written) update_progress(bytes_done, panel.entry_size);
}

// A folder of the archive, made below the destination unless it is there
// already; false when it cannot be made or a file has its name.
bool make_folder() {
    uint16_t attributes = 0;
    if (get_file_attributes(target_path, &attributes)) return (attributes & attribute_directory) != 0;
    return make_directory(target_path);
}

// The space that an archive whose requirement is counted automatically
// takes on the chosen drive.
uint32_t space_on_clusters(uint32_t cluster_bytes) { return survey_archive(cluster_bytes, nullptr, false).need; }

void print_line(const char* text) {
    print_console(text);
    print_console("\r\n");
}

void stamp(const ArchiveEntry& record) {
    FileHandle handle = open_file(target_path);
    if (handle == no_handle) return;
    set_file_stamp(handle, record.file_time, record.file_date);
    close_file(handle);
}

// The entry loop.  An entry whose data is damaged counts as damaged, as
// does one whose name is no plain DOS file name (it is never written), an
// archive that ends before its records or packed data do, or holds fewer
// entries than its count (the walk stops there), and a file that was
// there and could not be replaced: stop_on_damage ends the loop at each.
// A write that failed stops the run at once, whatever stop_on_damage
// says: the files behind it would fail as well; so does a folder that
// cannot be made (target_path names it).  A date belongs to the
// file's content: only a file that was written is stamped.
void extract_all_entries() {
    ArchiveEntry record;
    uint32_t data_offset = 0;
    for (uint16_t i = 0; i < archive_walk.entry_count; ++i) {
        EntryStatus status = read_entry_record(&record, &data_offset);
        if (status == EntryStatus::record_cut_short || status == EntryStatus::data_cut_short) {
            report.damaged = true;
            return;
        }
        if (status == EntryStatus::bad_name) {
            report.damaged = true;
            if (installer_config.stop_on_damage != 0) return;
            advance_to_next_entry(record, data_offset);
            continue;
        }
        // The destination, then the entry's folders and name.
        char below[longest_entry_path + sizeof(record.name)];
        entry_path(record, below, sizeof(below));
        build_destination_path(target_path, below, sizeof(below));
        char name[sizeof(record.name)];
        entry_name(record, name);
        if (status == EntryStatus::folder) {
            show_entry_progress(static_cast<int16_t>(i + 1), name, archive_walk.entry_count);
            if (!make_folder()) {
                report.write_failed = true;
                return;
            }
            advance_to_next_entry(record, data_offset);
            continue;
        }

        uint16_t attributes = 0;
        const bool existing = get_file_attributes(target_path, &attributes);
        if (existing && installer_config.overwrite_without_asking == 0) {
            flush_keys();
            if (!ask_overwrite(target_path)) {
                advance_to_next_entry(record, data_offset);  // kept, with its own date
                continue;
            }
        }
        show_entry_progress(static_cast<int16_t>(i + 1), name, archive_walk.entry_count);
        show_activity(1);
        PanelProgress panel = {record.original_size, 0, false};
        const ExtractProgress progress = {report_to_panel, &panel};
        const TargetOutcome outcome =
            write_target(TargetEntry{&record, data_offset}, target_path, existing, attributes, &progress);
        if (outcome == TargetOutcome::write_failed) {
            report.write_failed = true;
            return;
        }
        if (outcome == TargetOutcome::not_replaced) {
            if (report.not_replaced++ == 0)
                for (uint16_t n = 0; n < sizeof(kept_path); ++n) kept_path[n] = target_path[n];
        } else if (outcome != TargetOutcome::written) {
            report.damaged = true;
        }
        if (outcome != TargetOutcome::written && installer_config.stop_on_damage != 0) return;
        advance_to_next_entry(record, data_offset);
        if (outcome == TargetOutcome::written || outcome == TargetOutcome::written_damaged) stamp(record);
    }
}

// The report's lines, at most six.  For the box (shortened given) a path
// that is too long for it keeps its end, the file's name.
uint8_t report_lines(const char** lines, char (*shortened)[box_path_room + 1]) {
    uint8_t n = 0;
    if (report.damaged) {
        lines[n++] = damage_warning;
        lines[n++] = installer_config.contact_text.text;
    }
    if (report.not_replaced != 0) {
        lines[n++] = shortened != nullptr ? path_within_box(kept_path, shortened[0]) : kept_path;
        lines[n++] = report.not_replaced > 1 ? not_replaced_more_message : not_replaced_message;
    }
    if (report.write_failed) {
        lines[n++] = shortened != nullptr ? path_within_box(target_path, shortened[1]) : target_path;
        lines[n++] = write_failed_message;
    }
    return n;
}

}  // namespace

RunResult run_installer(const char* own_path) {
    end_texts_within_fields();
    SavedScreen saved_screen = save_screen();
    if (saved_screen == no_screen_copy) {
        print_console(no_memory_message);
        return run_no_memory;
    }

    LocateResult located = locate_archive(own_path);
    if (located == LocateResult::no_memory) {
        release_saved_screen(saved_screen);
        print_console(no_memory_message);
        return run_no_memory;
    }
    if (located == LocateResult::no_archive) {
        print_console(no_data_message);
        if (archive_walk.handle != no_handle) close_file(archive_walk.handle);
        release_saved_screen(saved_screen);
        return run_no_archive;
    }
    // The decoder's memory is taken now, after the search buffer is gone
    // and before anything is drawn, so that a lack of it stops the run
    // while the user's screen is still untouched.
    if (!prepare_extraction()) {
        print_console(no_memory_message);
        close_file(archive_walk.handle);
        release_saved_screen(saved_screen);
        return run_no_memory;
    }

    RunResult result = run_cancelled;
    report = RunReport{false, 0, false};
    const UserTextMode user_mode = begin_text_mode();
    set_cursor_shape(32, 0);  // bit 5 of the start line hides the cursor
    for (uint16_t i = 0; i < screen_bytes; i += 2)
        put_cell(i, installer_config.intro_screen[i], installer_config.intro_screen[i + 1]);

    const int16_t key = read_key();
    if (key != key_escape && key != key_break) {
        show_progress_screen();
        // One walk over the records finds the longest path below the
        // destination and tells whether the requirement is the one that
        // the building tool counts automatically (docs/archive-format.md).
        const ArchiveSurvey survey = survey_archive(build_time_cluster);
        const bool counted = installer_config.required_bytes == static_cast<int32_t>(survey.need) &&
                             installer_config.unused[fixed_requirement_mark] == 0;
        const DestinationChecks checks = {survey.longest_path, longest_target_path,
                                          counted ? space_on_clusters : nullptr};
        if (choose_destination(installer_config.destination.text, installer_config.required_bytes, &checks)) {
            show_progress_screen();
            extract_all_entries();
            // Folders are dated once nothing more is written into them.
            if (!report.write_failed && survey.folders != 0)
                survey_archive(build_time_cluster, installer_config.destination.text);
            result = report.write_failed                          ? run_write_failed
                     : report.damaged || report.not_replaced != 0 ? run_damaged
                                                                  : run_installed;
            // The box waits for a key pressed for it, not one typed while
            // the files were written.
            flush_keys();
            const char* lines[6];
            char shortened[2][box_path_room + 1];
            const uint8_t count = report_lines(lines, shortened);
            if (count != 0)
                show_lines(lines, count);
            else
                show_completion(installer_config.done_message.text);
        }
    }

    end_text_mode(user_mode);
    restore_screen(saved_screen);
    print_line(installer_config.exit_message.text);
    const char* lines[6];
    const uint8_t count = report_lines(lines, nullptr);
    for (uint8_t i = 0; i < count; ++i) print_line(lines[i]);
    close_file(archive_walk.handle);
    set_cursor_shape(6, 7);
    return result;
}
