#include "screen/text_screen.h"

// Modes 2, 3 and 7 are the BIOS's 80-column text modes (grey, colour and
// monochrome).  With 43 or 50 rows a mode stays 3 and 80 columns wide, and
// its top 25 rows take the layout as they are.  In a 40-column mode (MODE
// CO40) the 80 x 25 cells would land on a page half as wide, in a graphics
// mode on no page at all.
UserTextMode begin_text_mode() {
    const VideoMode current = bios_get_video_mode();
    const uint8_t mode = current.mode & 0x7F;  // bit 7: the last mode set kept the screen's memory
    const BiosCursor cursor = bios_get_cursor();
    UserTextMode user = {current.mode, cursor.column, cursor.row, false};
    if (current.columns == 80 && (mode == 2 || mode == 3 || mode == 7)) return user;
    // The cursor stays where the user left it, in either mode: the closing
    // texts go on from there.
    bios_set_video_mode(3);
    bios_set_cursor_position(user.column, user.row);
    user.switched = true;
    return user;
}

void end_text_mode(const UserTextMode& user) {
    if (!user.switched) return;
    bios_set_video_mode(user.mode);
    bios_set_cursor_position(user.column, user.row);
}
