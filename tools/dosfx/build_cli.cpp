// The options of dosfx build, for the tool's command line.

#include <CLI/CLI.hpp>

#include <iterator>
#include <string>
#include <vector>

#include "tools/dosfx/commands.h"

namespace dosfx {

// Fills the build request from the command line: plain options bind straight to its fields, while
// callbacks set the rest during parsing. The per-setting options come from the shared table of
// keys, so each value lands in the same settings member that the key names, together with the flag
// it came from. When parsing ends, a final callback works out where the imported archives stand
// among the files. The callbacks hold a reference to the request, so it must outlive the parse.
CLI::App* add_build_subcommand(CLI::App& app, BuildRequest& request) {
    CLI::App* build = app.add_subcommand("build", "Make an installer from files");
    build->add_option("-o,--output", request.output, "the installer file to write")->required()->type_name("OUT");
    build
        ->add_option("FILE", request.files,
                     "files to pack, in this order (when given, they replace the INI file's [files])")
        ->type_name("FILE");
    // Set through a callback, so that config stays unset unless the option is given; build_command
    // tests for that.
    build
        ->add_option_function<std::string>(
            "-c,--config", [&](const std::string& v) { request.config = v; },
            "INI file with the settings below (same key names; options win) and a [files] section")
        ->type_name("FILE.INI");
    build
        ->add_option_function<std::string>(
            "--stub", [&](const std::string& v) { request.stub = v; },
            "program image to put in front of the archive (default: the built-in one)")
        ->type_name("FILE");
    // Holds no key name: a row belongs to the key at the same index of setting_keys.
    struct SettingOption {
        const char* help;
        const char* type;
    };
    // In the order of setting_keys.
    constexpr SettingOption setting_help[] = {
        {"top-row title of the progress screen, at most 74 characters", "TEXT"},
        {"default destination drive and directory offered to the user, at most 73 characters", "D:\\DIR"},
        {"text of the completion box, at most 69 characters", "TEXT"},
        {"text printed on the console at the end of the run, at most 74 characters", "TEXT"},
        {"who to contact about damaged files, at most 74 characters", "TEXT"},
        {"free bytes the destination drive must have, or auto (the default: the files in 4,096-byte "
         "clusters plus 16,384)",
         "BYTES|auto"},
        {"stop at the first damaged file: yes or no", "yes|no"},
        {"existing files: ask before replacing them, or always replace them", "ask|always"},
        {"introduction screen: .BIN (4,000-byte screen dump), .ANS (ANSI art) or plain text", "FILE"},
    };
    // Compares the lengths only. Rows in the wrong order still compile and put one option's help
    // on another, so a new key needs its row at the same place.
    static_assert(std::size(setting_help) == std::size(setting_keys));
    // A value outside a choice's words is a usage error on the command
    // line (in an INI file it is an error of that file's line).
    const auto one_of = [](std::string what, std::vector<std::string> words, bool or_digits) {
        // Captures by value, because the validator runs at parse time, long after one_of has
        // returned. An empty result accepts the value; other text is the usage message.
        return CLI::Validator(
            [what, words, or_digits](std::string& v) -> std::string {
                // Folds a copy, so "YES" passes but is stored as typed; build_command folds case
                // again.
                std::string folded = v;
                for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                for (const std::string& w : words)
                    if (folded == w) return {};
                // "16384" passes, while "", "-5" and "4,096" do not. The range is not checked
                // here: 2147483648 passes and is refused by build_command.
                if (or_digits && !v.empty() && v.find_first_not_of("0123456789") == std::string::npos) return {};
                return "'" + v + "' is not " + what;
            },
            "");
    };
    for (std::size_t i = 0; i < std::size(setting_keys); ++i) {
        const SettingKey key = setting_keys[i];
        const std::string flag = std::string("--") + key.name;
        CLI::Option* option = build
                                  ->add_option_function<std::string>(
                                      flag,
                                      [&request, key, flag](const std::string& v) {
                                          // The flag is kept as the setting's origin, which
                                          // build_command's messages show in brackets after the
                                          // key. key and flag are captured by value because both
                                          // end with this turn of the loop.
                                          request.options.*key.member = Setting{v, flag};
                                      },
                                      setting_help[i].help)
                                  ->type_name(setting_help[i].type);
        if (key.member == &Settings::required)
            option->check(one_of("a number of bytes or auto", {"auto"}, true));
        else if (key.member == &Settings::stop_on_damage)
            option->check(one_of("yes or no", {"yes", "no"}, false));
        else if (key.member == &Settings::overwrite)
            option->check(one_of("ask or always", {"ask", "always"}, false));
    }
    CLI::Option* files_option = build->get_option("FILE");
    // Each --import takes exactly one word, so in "--import A.LZH B.TXT" the second name stays a
    // FILE; take_all keeps every archive when the option is repeated.
    CLI::Option* import_option =
        build
            ->add_option("--import", request.imports,
                         "take the members of an LHA archive as files, in order with the FILEs; repeatable")
            ->type_name("ARCHIVE.LZH")
            ->expected(1)
            ->allow_extra_args(false)
            ->take_all();
    // Where each archive stands among the files: the order of the words.
    build->final_callback([build, files_option, import_option, &request] {
        // For "A.TXT --import X.LZH B.TXT" the count is 1 when the archive comes up, so
        // import_after is {1} and its members go between the two files. Clearing first keeps a
        // second parse from adding to the first.
        request.import_after.clear();
        std::size_t files_before = 0;
        for (const CLI::Option* option : build->parse_order()) {
            if (option == files_option) ++files_before;
            if (option == import_option) request.import_after.push_back(files_before);
        }
    });
    build->add_flag("--rename", request.rename,
                    "give files without a DOS 8.3 name a made-up one (NAME~1.EXT) and list the mapping");
    CLI::Option* fast = build->add_flag_callback(
        "--fast", [&request] { request.level = lh5::Level::fast; }, "pack faster, a little larger");
    build
        ->add_flag_callback(
            "--best", [&request] { request.level = lh5::Level::best; }, "pack smallest, slower")
        ->excludes(fast);
    build->add_flag("--force", request.force, "replace OUT if it exists");
    build->add_flag("-q,--quiet", request.quiet, "print nothing but warnings and errors");
    build->footer(
        "Exit status: 0 built (and checked by decoding it again); 1 refused: a bad input, setting or limit, "
        "or OUT exists without --force (nothing is written); 2 an --import archive cannot be read or is "
        "truncated; 5 OUT could not be written, or the check of the written installer failed (nothing is "
        "left behind); 6 out of memory; 64 a usage error.");

    return build;
}

}  // namespace dosfx
