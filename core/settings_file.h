// The settings file "config" of the front end: ten sections of display settings, the
// wavelength and the save directory, written in a fixed order and read in any order.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace settings {

inline constexpr const char* kFileName = "config";

// A value line that could not be converted; its global kept its start-up default.
struct Problem {
  int line = 0;      // 1-based line of the value in the file
  std::string text;  // the value as written
  std::string what;  // what was expected, for example "a real number above 0"
};

// The start-up values of everything the file holds, used when there is no file and for
// every section or value the file lacks or spoils. `current_dir` is the working
// directory followed by the path separator.
void apply_defaults(Settings& s, const std::string& current_dir);

// Reads the file into the globals. Headers must match exactly and take the one or two
// lines after them as values; other lines are skipped; a repeated section wins with its
// last values. A value that cannot be converted is reported once and leaves its global at
// its start-up default; the save directory is taken verbatim.
std::vector<Problem> read(std::istream& in, Settings& s);

// The 25 lines of the file, each ending with a line feed. Line 16 is the newly chosen
// directory when SAVE_DIR_HAS_CHANGED, otherwise SAVE_DIRECTORY.
void write(std::ostream& out, const Settings& s);

// One line of the report of unreadable values: "line 2: "abc" is not a real number".
std::string describe(const Problem& p);

// A boolean of the file: a number means true unless it is zero; otherwise "true" or
// "false" in any letter case. Nothing for any other text.
std::optional<bool> parse_bool(std::string_view text);
// How the file writes a boolean: "-1" or "0".
const char* boolean_text(bool b);

}  // namespace settings
