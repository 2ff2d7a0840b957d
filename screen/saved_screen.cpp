/*
 * Takes, puts back and frees copies of the cell buffer; a failed allocation passes harmlessly
 * through as no_screen_copy.
 */
#include "screen/text_screen.h"

SavedScreen save_screen() {
    SavedScreen saved = obtain_screen_copy();
    if (saved != no_screen_copy) copy_cells_into(saved);
    return saved;
}

void restore_screen(SavedScreen saved) {
    if (saved != no_screen_copy) copy_cells_from(saved);
}

void release_saved_screen(SavedScreen saved) {
    if (saved != no_screen_copy) release_screen_copy(saved);
}
