// Choosing entries by name, as DOS matches names: case-blind, with the
// wildcards * and ? of the DOS commands.
#pragma once

#include <string>
#include <vector>

namespace dosfx {

// Whether name matches pattern.  Both may hold folders, separated by \ (or
// /); then each folder is matched in turn, and the pattern must have as
// many parts as the name.  Within a part, the name and the extension (behind
// the last dot) are matched each on its own: * matches the rest of its half
// (what follows it there is ignored, as DOS ignores it), ? one character or
// none at the end of the half, any other character itself in either case.
// A pattern without a dot matches names without an extension, except that
// one ending in * matches every extension (as DIR reads GAME* as GAME*.*).
bool dos_name_matches(const std::string& pattern, const std::string& name);

// The patterns of a command line, and which of them have matched so far.
// No patterns selects every entry.
class MemberSelection {
  public:
    explicit MemberSelection(std::vector<std::string> patterns);
    bool selects(const std::string& name);
    // Whether a pattern without wildcards names path: a folder named so
    // brings what lies below it.
    bool names_exactly(const std::string& path) const;
    // The patterns that matched no name given to selects.
    std::vector<std::string> unmatched() const;
    bool everything() const { return patterns_.empty(); }

  private:
    std::vector<std::string> patterns_;
    std::vector<bool> matched_;
};

}  // namespace dosfx
