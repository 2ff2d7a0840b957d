/*
 * Renders an opened installer and its chosen entries as one indented JSON object. The ordered JSON
 * type writes keys in the order they are assigned, so the order of the statements is the order of
 * the output. A value that does not apply is written as null rather than left out, except the
 * three test fields, which appear only when tests is given.
 */
#include "hostlib/reading/archive_json.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "charset/cp437.h"
#include "hostlib/text_format.h"

namespace dosfx {

namespace {

using Json = nlohmann::ordered_json;

Json or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

std::optional<std::string> iso_8601(uint16_t dos_date, uint16_t dos_time) {
    // The date packs years since 1980, month and day into 7, 4 and 5 bits, the time hours, minutes
    // and two-second units into 5, 6 and 5. Date 0x1CA1 is 14, 5 and 1, so 1994-05-01, and time
    // 0x6000 is 12:00:00.
    const unsigned year = 1980u + (dos_date >> 9), month = (dos_date >> 5) & 15u, day = dos_date & 31u;
    const unsigned hour = dos_time >> 11, minute = (dos_time >> 5) & 63u, second = (dos_time & 31u) * 2;
    static constexpr unsigned days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes days, as its four bits can hold 0 and 13 to 15. Second
    // units of 30 and 31 give 60 and 62 and are refused.
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Seven bits of year reach 2107, so the century rule matters: 2100 is no leap year.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", year, month, day, hour, minute, second);
    return text;
}

std::string archive_json(const std::string& command, const std::string& shown_file, const InstallerFile& installer,
                         const std::vector<const EntryInfo*>& chosen, const std::vector<EntryTest>* tests,
                         const std::vector<std::string>& unmatched) {
    Json out;
    out["schema"] = 1;
    out["command"] = command;
    out["file"] = shown_file;
    out["file_size"] = installer.file_size;
    out["signature_offset"] = installer.signature_offset;
    out["stored_count"] = installer.stored_count;
    out["count"] = installer.entries.size();
    Json padding = nullptr;
    if (installer.padding != 0) padding = Json{{"bytes", installer.padding}, {"byte", installer.padding_byte}};
    out["padding"] = padding;
    Json damage = nullptr;
    if (!installer.structure_error.empty()) {
        // Entry number 0 means that the damage belongs to no entry; the offset is then null as
        // well.
        damage = Json{{"message", installer.structure_error},
                      {"entry", installer.stop.entry == 0 ? Json(nullptr) : Json(installer.stop.entry)},
                      {"offset", installer.stop.entry == 0 ? Json(nullptr) : Json(installer.stop.offset)}};
    }
    out["damage"] = damage;
    out["unmatched"] = unmatched;
    Json entries = Json::array();
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const EntryInfo& entry = *chosen[i];
        const ArchiveEntry& r = entry.record;
        Json e;
        e["number"] = entry.number;
        e["type"] = entry.is_folder() ? "folder" : "file";
        const std::string name = charset::cp437_to_utf8(entry.path);
        // Splits at the last backslash: A\B\C.TXT has the folder A\B and the name C.TXT, and a
        // path without one has an empty folder.
        const std::size_t slash = name.rfind('\\');
        e["path"] = name;
        e["folder"] = slash == std::string::npos ? "" : name.substr(0, slash);
        e["name"] = slash == std::string::npos ? name : name.substr(slash + 1);
        e["plain_name"] = entry.status != EntryStatus::bad_name;
        e["original_size"] = r.original_size;
        e["packed_size"] = r.packed_size;
        e["ratio"] = r.original_size == 0
                         ? Json(nullptr)
                         : Json(static_cast<double>(r.packed_size) / static_cast<double>(r.original_size));
        e["dos_date"] = r.file_date;
        e["dos_time"] = r.file_time;
        e["modified"] = or_null(iso_8601(r.file_date, r.file_time));
        e["crc16"] = r.crc16;
        e["crc16_hex"] = hex16(r.crc16);
        e["record_offset"] = entry.data_offset - sizeof(ArchiveEntry);
        e["data_offset"] = entry.data_offset;
        e["length_field"] = entry.length_field;
        // tests runs parallel to chosen, so the same index serves both and it must be at least as
        // long.
        if (tests != nullptr) {
            const EntryTest& t = (*tests)[i];
            e["test"] = t.result.empty() ? Json(nullptr) : Json(t.result);
            e["problem"] = t.problem.empty() ? Json(nullptr) : Json(t.problem);
            e["decoded_crc16"] = t.crc16 ? Json(*t.crc16) : Json(nullptr);
        }
        entries.push_back(e);
    }
    out["entries"] = entries;
    return out.dump(2) + "\n";
}

}  // namespace dosfx
