// The names that files get in an installer: DOS 8.3 names in upper case,
// which the installer joins to the destination as they stand.
#pragma once

#include <string>
#include <vector>

namespace dosfx {

// The ASCII letters of name in upper case, as DOS stores names.
std::string upper_case_name(const std::string& name);

// Why name (already upper case) is not a plain DOS 8.3 name, the kind the
// installer accepts: "its name part 'LONGNAME1' has 9 characters, at most
// 8", "it contains ' ', which DOS does not allow in file names", ... Empty
// when it is one.
std::string dos_name_problem(const std::string& name);

// The DOS names for host file names (their last path components), in
// order.  A name that is a plain DOS name in upper case keeps that form.
// Every other one is made up, in the order given, from its characters:
// letters in upper case, digits and the punctuation DOS allows as they
// are; blanks, dots, other bytes beyond ASCII dropped; any other ASCII
// character becomes '_'.  The extension is the first three such
// characters behind the last dot (none when the name has no dot but a
// leading one); the name part is its first characters cut so that "~N"
// fits behind them in eight (PROGRA~1, then PROGRA~2, ..., PROGR~10), with
// the smallest N that no other file's name takes; FILE stands for a name
// part with nothing left.  Duplicate plain names stay duplicates.
std::vector<std::string> dos_names_for(const std::vector<std::string>& host_names);

}  // namespace dosfx
