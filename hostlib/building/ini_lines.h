#pragma once

// The INI line parser of the builds that link no inih (Windows, the web
// page).  It takes every line exactly as Debian's inih 55 does with its
// default settings, through the same three calls, so that the INI reading
// of build_settings.cpp is one code path whichever parser is under it:
//
//   ini_parse_stream(reader, stream, handler, user)
//
// reader is fgets-like: it fills at most num bytes (its NUL included) and
// returns nullptr at the end.  Every call is one line, numbered from 1,
// whatever it holds, and a line is read up to its first NUL.  Line by line:
//
//   - blanks (space, \t, \n, \v, \f, \r) around it are dropped, and on
//     line 1 a UTF-8 byte order mark (EF BB BF) in front;
//   - nothing left, or a first ';' or '#': a comment;
//   - a line with blanks in front, after a key of a name that is not
//     empty and before the next section line, continues that key:
//     handler(section, its name, the rest of the line as it stands, a ';'
//     included);
//   - '[' NAME ']': a section; NAME as it stands (blanks kept), and what
//     follows the ']' is not looked at.  A ';' after a blank before the ']'
//     is a comment that hides the ']';
//   - NAME '=' VALUE or NAME ':' VALUE at the first '=' or ':': handler
//     (section, NAME, VALUE), both without their blanks around; VALUE ends
//     at a ';' that follows a blank (an inline comment), and so does the
//     search for the '=' or ':';
//   - anything else is an error.
//
// Section names, and the key name a continuation line is handed, are kept
// to their first 49 bytes; a key's own line hands its name whole.  The
// reader is handed 200 bytes at a time, so a line of more than 198
// characters (before its line end) goes on in the next call as a line of
// its own.
//
// The result is 0, or the number of the first line that was an error or
// whose handler call returned 0; reading always goes on to the end.
namespace dosfx {

using ini_reader = char* (*)(char* str, int num, void* stream);
using ini_handler = int (*)(void* user, const char* section, const char* name, const char* value);

int ini_parse_stream(ini_reader reader, void* stream, ini_handler handler, void* user);

}  // namespace dosfx
