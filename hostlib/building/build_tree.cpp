/*
 * Turns a flat list of inputs into the ordered entries of an installer with folders. Construction
 * files each input under a tree of folders keyed by their names as given; a depth-first walk then
 * gives each folder's entries their DOS names, checks path limits and appends the accepted entries
 * to the result. The tree must be complete before the walk starts, because a made-up name depends
 * on the other names in its folder. A refused entry adds an error line and is left out, while the
 * walk goes on, so that one run reports further problems too.
 */
#include "hostlib/building/build_tree.h"

#include <algorithm>
#include <map>

#include "hostlib/building/dos_names.h"
#include "hostlib/shown_name.h"
#include "installer/folder_walk.h"

namespace dosfx {

namespace {

// A folder while the layout is made: the entries in it, in the order met.
struct Folder {
    std::vector<std::size_t> files;                   // into inputs
    std::vector<std::size_t> folders;                 // into the folders
    // The key is case-sensitive: Docs and DOCS become two folders here, and names_of then refuses
    // the second because both map to DOCS.
    std::map<std::string, std::size_t> folder_named;  // by the name as given
    // The first input that led to this folder; it supplies the label and path in messages and the
    // input index of the folder's entry.
    std::size_t input = 0;
    std::string name;  // as given
};

class Layout {
  public:
    Layout(const std::vector<TreeInput>& inputs, bool rename, std::vector<std::string>& errors)
        : inputs_(inputs), rename_(rename), errors_(errors) {
        // Index 0 is the destination itself. It has no name and gets no entry.
        folders_.push_back(Folder{});
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            std::size_t at = 0;
            for (const std::string& name : inputs[i].folder) at = folder_in(at, name, i);
            // A folder input is made even when nothing lies in it, so an empty folder still gets
            // an entry; one already made by an earlier input is reused.
            if (inputs[i].is_folder)
                folder_in(at, inputs[i].name, i);
            else
                folders_[at].files.push_back(i);
        }
    }

    // Moves the layout out, so it is good for one call.
    TreeLayout take() {
        emit(0, "", 0);
        return std::move(layout_);
    }

  private:
    // The folder of that name in folder at, made when it is new.
    std::size_t folder_in(std::size_t at, const std::string& name, std::size_t input) {
        const auto found = folders_[at].folder_named.find(name);
        if (found != folders_[at].folder_named.end()) return found->second;
        // Folders refer to each other by index, since push_back may move the vector's elements and
        // would leave a reference to folders_[at] dangling.
        const std::size_t index = folders_.size();
        folders_.push_back(Folder{});
        folders_.back().input = input;
        folders_.back().name = name;
        folders_[at].folder_named.emplace(name, index);
        folders_[at].folders.push_back(index);
        return index;
    }

    // The DOS names of the entries of one folder, in the order of its
    // files, then its folders; empty where refused.
    std::vector<std::string> names_of(const Folder& folder, const std::string& where) {
        std::vector<std::string> given;
        std::vector<const TreeInput*> input;
        for (std::size_t i : folder.files) {
            given.push_back(inputs_[i].name);
            input.push_back(&inputs_[i]);
        }
        // Folders share one list with the files because a file and a folder in the same directory
        // cannot have the same DOS name.
        for (std::size_t f : folder.folders) {
            given.push_back(folders_[f].name);
            input.push_back(&inputs_[folders_[f].input]);
        }
        // Made from the whole folder at once, so that a made-up name avoids its siblings' names;
        // the result is used only where rename_ allows it.
        const std::vector<std::string> mapped = dos_names_for(given);
        // Stays parallel to given: a refused entry keeps its empty string, so the positions that
        // emit counts on do not shift.
        std::vector<std::string> names(given.size());
        std::map<std::string, std::string> path_of_name;
        for (std::size_t i = 0; i < given.size(); ++i) {
            const std::string upper = upper_case_name(given[i]);
            const std::string problem = dos_name_problem(upper);
            std::string name = upper;
            if (!problem.empty()) {
                if (!rename_) {
                    errors_.push_back(input[i]->label + ": " + quoted_name(given[i]) +
                                      " is not a DOS 8.3 name: " + problem + " (--rename makes one up)");
                    continue;
                }
                name = mapped[i];
                layout_.renamed.emplace_back(input[i]->path, name);
            }
            // A clash here comes from names that were already plain, such as readme.txt beside
            // README.TXT; dos_names_for keeps made-up names distinct.
            const auto [at, fresh] = path_of_name.emplace(name, input[i]->path);
            if (!fresh) {
                errors_.push_back(input[i]->label + ": its DOS name " + name + " is also that of " + shown(at->second) +
                                  (where.empty() ? "" : " in " + where) + "; an installer holds each name once" +
                                  (where.empty() ? "" : " per folder"));
                continue;
            }
            names[i] = name;
        }
        return names;
    }

    void emit(std::size_t at, const std::string& prefix, uint8_t level) {
        // This reference stays valid through the recursion because no folder is added once the
        // constructor is done.
        const Folder& folder = folders_[at];
        const std::vector<std::string> names =
            names_of(folder, prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1));
        for (std::size_t k = 0; k < folder.files.size(); ++k) {
            if (names[k].empty()) continue;
            add(TreeEntry{folder.files[k], names[k], prefix + names[k], level, false}, level);
        }
        for (std::size_t k = 0; k < folder.folders.size(); ++k) {
            // Folder names follow the file names in the list, hence the offset.
            const std::string& name = names[folder.files.size() + k];
            if (name.empty()) continue;
            const Folder& inner = folders_[folder.folders[k]];
            // Capped because 255 + 1 would wrap to 0 in a uint8_t and pass for the destination's
            // level.
            const uint8_t inner_level = static_cast<uint8_t>(std::min<int>(level + 1, 255));
            // When a folder is refused, its contents are skipped with it, without a message for
            // each of them.
            if (!add(TreeEntry{inner.input, name, prefix + name, inner_level, true}, inner_level)) continue;
            ++layout_.folders;
            emit(folder.folders[k], prefix + name + "\\", inner_level);
        }
    }

    // The length counts the backslashes between names but no drive or destination:
    // SOUND\MIDI\INTRO.MID has 20 characters at level 2.
    bool add(const TreeEntry& entry, uint8_t level) {
        if (entry.dos_path.size() > longest_entry_path || level > deepest_level) {
            errors_.push_back(inputs_[entry.input].label + ": its path in the installer, " + entry.dos_path + ", is " +
                              std::to_string(entry.dos_path.size()) + " characters long" + " in " +
                              std::to_string(level) + (level == 1 ? " folder" : " folders") +
                              "; DOS makes paths of at most " + std::to_string(longest_entry_path) +
                              " characters below the shortest destination (C:\\)");
            return false;
        }
        layout_.longest_path = std::max(layout_.longest_path, entry.dos_path.size());
        layout_.entries.push_back(entry);
        return true;
    }

    // Held by reference, so both must outlive this object.
    const std::vector<TreeInput>& inputs_;
    bool rename_;
    std::vector<std::string>& errors_;
    std::vector<Folder> folders_;
    TreeLayout layout_;
};

}  // namespace

// A layout is returned even when problems were found, then without the refused entries; the lines
// added to errors tell the caller.
TreeLayout lay_out_tree(const std::vector<TreeInput>& inputs, bool rename, std::vector<std::string>& errors) {
    return Layout(inputs, rename, errors).take();
}

}  // namespace dosfx
