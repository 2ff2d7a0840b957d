// How dosfx build lays out an installer whose files lie in folders: the
// DOS name of every file and folder, given per folder (each folder is a
// directory of its own for the names in it), and the order of the records
// (docs/archive-format.md): the destination's own files first, then each
// folder's record, its files and its folders, depth first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dosfx {

// A file or folder as the build gathers it.
struct TreeInput {
    std::vector<std::string> folder;  // the names of the folders it lies in, outermost first, as given
    std::string name;                 // its own name as given (a host name, or a DOS name from the INI)
    bool is_folder = false;
    std::string label;  // how messages name it
    std::string path;   // how another entry's message names it
};

// An entry as it goes into the archive.
struct TreeEntry {
    std::size_t input = 0;  // into the inputs; one folder may stand for several inputs
    std::string dos_name;
    std::string dos_path;  // below the destination: "SOUND\MIDI\INTRO.MID", "SOUND\MIDI"
    uint8_t level = 0;     // a folder's depth; a file's folder's depth (0: the destination)
    bool is_folder = false;
};

struct TreeLayout {
    std::vector<TreeEntry> entries;
    std::vector<std::pair<std::string, std::string>> renamed;  // label, DOS name made up by --rename
    std::size_t folders = 0;
    std::size_t longest_path = 0;
};

// The layout of inputs: a name that is no DOS name is made up with rename
// (among the names of its own folder) or refused; two entries of one DOS
// name in one folder are refused, except folders of one name, which are
// one folder; a path deeper or longer than an installer makes is refused.
// One line per problem in errors.
TreeLayout lay_out_tree(const std::vector<TreeInput>& inputs, bool rename, std::vector<std::string>& errors);

}  // namespace dosfx
