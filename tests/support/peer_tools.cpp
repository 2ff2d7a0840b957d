/*
 * Finds LHA programs through the shell and judges their extraction by the files they leave, not by
 * their exit status. The table's command lines name the archive and the target directory only as
 * $A and $D; lha_extraction_faults sets these two shell variables, runs the extract line and
 * compares the directory with the expected files in both directions.
 */
#include "support/peer_tools.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "support/shell.h"
#include "testkit/installer_image.h"

namespace support {

bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

bool have_program(const std::string& program) {
    return std::system(("command -v '" + program + "' >/dev/null 2>&1").c_str()) == 0;
}

const std::vector<LhaReader>& lha_readers() {
    static const std::vector<LhaReader> readers = {
        {"lhasa", "lhasa l \"$A\"", "lhasa t \"$A\"", "lhasa xw=\"$D\" \"$A\"", true},
        {"7zz", "7zz l \"$A\"", "7zz t \"$A\"", "7zz x -o\"$D\" \"$A\"", true},
        {"bsdtar", "bsdtar -tvf \"$A\"", "bsdtar -xOf \"$A\" >/dev/null", "bsdtar -xf \"$A\" -C \"$D\"", true},
        // jlha sets no dates on what it extracts; its listing shows them.
        {"jlha", "jlha l \"$A\"", "jlha t \"$A\"", "jlha xw=\"$D\" \"$A\"", false},
    };
    return readers;
}

// A result of 0 is how a caller learns that no reader ran, since outside CI nothing fails here.
int with_each_lha_reader(const std::function<void(const LhaReader&)>& use) {
    int ran = 0;
    for (const LhaReader& r : lha_readers()) {
        SCOPED_TRACE(r.program);
        if (!have_program(r.program)) {
            // ADD_FAILURE records the fault without leaving the function, so the readers after
            // this one still run.
            if (under_ci()) ADD_FAILURE() << r.program << " is not installed (CI=true needs every peer)";
            continue;
        }
        ++ran;
        use(r);
    }
    return ran;
}

std::string lha_extraction_faults(const LhaReader& reader, const std::string& archive, const std::string& dir,
                                  const std::map<std::string, std::vector<uint8_t>>& expected) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    const std::string where = fs::path(archive).parent_path().string();
    // The && makes A and D variables of the shell before the next command is expanded; written as
    // a prefix to the program, they would be set too late for its own "$A".
    const ToolRun run = run_in(where.empty() ? "." : where,
                               "A=" + quoted(archive) + " D=" + quoted(dir) + " && " + reader.extract);
    std::string faults;
    std::map<std::string, std::string> found;  // DOS name -> path
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string upper = e.path().filename().string();
        // A file readme.txt is filed under README.TXT, so the names in expected have to be in
        // upper case to match.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        found[upper] = e.path().string();
    }
    for (const auto& [name, bytes] : expected) {
        const auto at = found.find(name);
        if (at == found.end())
            faults += name + ": not extracted\n";
        else if (testkit::read_host_file(at->second) != bytes)
            faults += name + ": extracted bytes differ from the file's (" + std::to_string(fs::file_size(at->second)) +
                      " bytes of " + std::to_string(bytes.size()) + ")\n";
    }
    for (const auto& [name, path] : found)
        if (!expected.count(name)) faults += name + ": extracted, but not in the archive\n";
    if (!faults.empty()) faults += reader.program + std::string(" said: ") + run.out + run.err;
    return faults;
}

}  // namespace support
