#include "installer/run_installer.h"

#include "destination/destination_prompt.h"
#include "installer/archive.h"
#include "installer/installer_config.h"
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

constexpr int16_t key_escape = 27;

// The longest target: a 74-character destination and a 12-character name.
char target_path[128];

void show_progress_screen() { draw_progress_screen(progress_screen, installer_config.title.text); }

// The panel follows the entry being extracted: the activity word while
// each chunk is decoded ("Extracting") and while every fourth is written
// ("Reading/Writing"), the bar and percentage once a chunk is written.
struct PanelProgress {
    uint32_t entry_size;
    uint8_t chunks;  // chunks written since the activity word last changed
};

void report_to_panel(void* context, ExtractStep step, uint32_t bytes_done) {
    PanelProgress& panel = *static_cast<PanelProgress*>(context);
    if (step == ExtractStep::writing) {
        if (panel.chunks == 3) {
            show_activity(2);
            panel.chunks = 0;
        } else {
            ++panel.chunks;
        }
        return;
    }
    show_activity(1);
    if (step == ExtractStep::written) update_progress(bytes_done, panel.entry_size);
}

void build_target_path(const ArchiveEntry& record) {
    uint16_t n = 0;
    for (const char* d = installer_config.destination.text; *d != 0 && n < sizeof(target_path) - 1; ++d)
        target_path[n++] = *d;
    for (uint16_t i = 0; i < sizeof(record.name) && record.name[i] != 0 && n < sizeof(target_path) - 1; ++i)
        target_path[n++] = record.name[i];
    target_path[n] = 0;
}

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

// The entry loop: run_installed, run_damaged or run_write_failed.  An
// entry whose data is damaged counts as damaged, as does one whose name
// is no plain DOS file name (it is never written) and an archive that
// ends before its records or packed data do, or holds fewer entries than
// its count (the walk stops there).  A target that cannot be created or
// written stops the run at once, whatever stop_on_damage says: the files
// behind it would fail as well.  target_path then names the file.
RunResult extract_all_entries() {
    RunResult outcome = run_installed;
    ArchiveEntry record;
    uint32_t data_offset = 0;
    for (uint16_t i = 0; i < archive_walk.entry_count; ++i) {
        EntryStatus status = read_entry_record(&record, &data_offset);
        if (status == EntryStatus::record_cut_short || status == EntryStatus::data_cut_short) return run_damaged;
        if (status == EntryStatus::bad_name) {
            outcome = run_damaged;
            if (installer_config.stop_on_damage != 0) return run_damaged;
            advance_to_next_entry(record, data_offset);
            continue;
        }
        build_target_path(record);

        bool extract = true;
        if (installer_config.overwrite_without_asking == 0) {
            uint16_t attributes = 0;
            if (get_file_attributes(target_path, &attributes)) {
                flush_keys();
                extract = ask_overwrite(target_path);
            }
        }
        if (extract) {
            show_entry_progress(static_cast<int16_t>(i + 1), record.name, archive_walk.entry_count);
            show_activity(1);
            PanelProgress panel = {record.original_size, 0};
            const ExtractProgress progress = {report_to_panel, &panel};
            const ExtractOutcome extracted =
                extract_entry(archive_walk.handle, target_path, record.packed_size, record.original_size, &progress);
            const ExtractResult result = extracted.result;
            // A target that cannot be created in the accepted directory
            // meets a full or write-protected disk (or a full root
            // directory) as a write does.
            if (result == ExtractResult::write_failed || result == ExtractResult::create_failed)
                return run_write_failed;
            if (result != ExtractResult::ok || extracted.crc != record.crc16) {
                outcome = run_damaged;
                if (installer_config.stop_on_damage != 0) return run_damaged;
            }
        }
        advance_to_next_entry(record, data_offset);
        stamp(record);
    }
    return outcome;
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
    installer_config.entry_count = archive_walk.entry_count;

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
    set_cursor_shape(32, 0);  // bit 5 of the start line hides the cursor
    for (uint16_t i = 0; i < screen_bytes; i += 2)
        put_cell(i, installer_config.intro_screen[i], installer_config.intro_screen[i + 1]);

    if (read_key() != key_escape) {
        show_progress_screen();
        if (choose_destination(installer_config.destination.text, installer_config.required_bytes)) {
            show_progress_screen();
            prepare_extraction();
            result = extract_all_entries();
            // The box waits for a key pressed for it, not one typed while
            // the files were written.
            flush_keys();
            if (result == run_write_failed)
                show_message(target_path, write_failed_message);
            else if (result == run_damaged)
                show_message(damage_warning, installer_config.contact_text.text);
            else
                show_completion(installer_config.done_message.text);
        }
    }

    restore_screen(saved_screen);
    print_line(installer_config.exit_message.text);
    if (result == run_damaged) {
        print_line(damage_warning);
        print_line(installer_config.contact_text.text);
    }
    if (result == run_write_failed) {
        print_line(target_path);
        print_line(write_failed_message);
    }
    close_file(archive_walk.handle);
    set_cursor_shape(6, 7);
    return result;
}
