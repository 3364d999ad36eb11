// Measured pattern files: the two-column text reader (".txt", ".xy"), the "Universal
// X-ray data" reader (".uxd"), and the two-column writer.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "dataset.h"

namespace patterns {

enum class Format { TwoColumn, Uxd, Unsupported };

// From the text after the last "." of the trimmed name, in any letter case.
Format format_of(std::string_view file_name);

// Outcome of a read: `ok`, or the 1-based line where it failed (0 for the file as a
// whole, such as a file without any data line) and what went wrong.
struct ReadResult {
  bool ok = false;
  int line = 0;
  std::string problem;
};

// Reads a whole file into `out`, replacing it only when the read succeeds: on failure
// `out` is untouched. A file without any data line fails.
ReadResult read(std::istream& in, Format format, Dataset& out);

// Two-column text. The separator is taken from the first data line: its last character
// that is not part of a number (digits, ".", ",", a sign or an exponent letter). Every ","
// is a decimal mark. The angle is the text before the first separator, the intensity
// the text after it.
ReadResult read_two_column(std::istream& in, Dataset& out);

// UXD: the first line is ignored; "_START=" and "_STEPSIZE=" lines give the start angle
// and step of the lines that follow (the step counter restarts at each "_STEPSIZE"), other
// lines holding "_" or ";" are skipped, and each other line gives one intensity: its text
// after the first blank or tab, or the whole line. Angles written in data lines are not
// used.
ReadResult read_uxd(std::istream& in, Dataset& out);

// One line per point: angle, three blanks, intensity, each as shortest text with up to
// 15 significant digits; no header.
void write_two_column(std::ostream& out, const Dataset& data);

// The name shown in the window: the text after the last "/", or when there is none after
// the last "\"; nothing when the path has neither.
std::optional<std::string> display_name(std::string_view path);

}  // namespace patterns
