#include "hostlib/building/ini_lines.h"

#include <cstddef>
#include <cstring>

namespace dosfx {

namespace {

constexpr int line_size = 200;         // what the reader may fill, NUL included
constexpr std::size_t kept_name = 50;  // a section's or key's name, NUL included

// The blanks of the C locale's isspace; fixed here, so that no locale of
// the host changes what a line means.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char* skip_blanks(char* text) {
    while (*text != '\0' && blank(*text)) ++text;
    return text;
}

// Cuts the blanks off the end of text (NUL-terminated).
void drop_trailing_blanks(char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && blank(text[length - 1])) text[--length] = '\0';
}

// The first of stops in text (none: stops is nullptr), or a ';' right after
// a blank, which starts an inline comment; else text's NUL.
char* find_stop(char* text, const char* stops) {
    bool after_blank = false;
    for (; *text != '\0'; ++text) {
        if (stops != nullptr && std::strchr(stops, *text) != nullptr) break;
        if (after_blank && *text == ';') break;
        after_blank = blank(*text);
    }
    return text;
}

// Keeps the first kept_name - 1 bytes of name in kept.
void keep_name(char (&kept)[kept_name], const char* name) {
    std::size_t length = 0;
    while (length + 1 < kept_name && name[length] != '\0') {
        kept[length] = name[length];
        ++length;
    }
    kept[length] = '\0';
}

bool byte_order_mark(const char* text) {
    return static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
           static_cast<unsigned char>(text[2]) == 0xBF;
}

}  // namespace

int ini_parse_stream(ini_reader reader, void* stream, ini_handler handler, void* user) {
    char line[line_size];
    char section[kept_name] = "";
    char last_key[kept_name] = "";  // empty: no key since the last section line
    int line_number = 0;
    int first_error = 0;
    const auto failed = [&] {
        if (first_error == 0) first_error = line_number;
    };

    while (reader(line, line_size, stream) != nullptr) {
        ++line_number;
        char* text = line;
        if (line_number == 1 && byte_order_mark(text)) text += 3;
        drop_trailing_blanks(text);
        text = skip_blanks(text);

        if (*text == '\0' || *text == ';' || *text == '#') continue;

        if (last_key[0] != '\0' && text != line) {
            if (handler(user, section, last_key, text) == 0) failed();
            continue;
        }

        if (*text == '[') {
            char* close = find_stop(text + 1, "]");
            if (*close != ']') {
                failed();
                continue;
            }
            *close = '\0';
            keep_name(section, text + 1);
            last_key[0] = '\0';
            continue;
        }

        char* separator = find_stop(text, "=:");
        if (*separator != '=' && *separator != ':') {
            failed();
            continue;
        }
        *separator = '\0';
        drop_trailing_blanks(text);
        char* value = separator + 1;
        *find_stop(value, nullptr) = '\0';
        value = skip_blanks(value);
        drop_trailing_blanks(value);
        keep_name(last_key, text);
        if (handler(user, section, text, value) == 0) failed();
    }
    return first_error;
}

}  // namespace dosfx
