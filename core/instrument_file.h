// The instrument settings file "instrument.ini": its reader and writer.
#pragma once

#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "error.h"
#include "instrument_model.h"

namespace instrument {

// Name of the file beside the settings file "config".
inline constexpr std::string_view kInstrumentFileName = "instrument.ini";

// A file that is not a readable instrument file; the text names the line.
class InstrumentFileError : public failure::Error {
 public:
  using failure::Error::Error;
};

// Reads the sections [radiation], [profile], [geometry] and [background]; a key left out
// keeps its default, a profile given by u, v, w uses the Caglioti law. In [geometry],
// slit is "fixed" or "variable" and thickness a number or "infinite"; transparency and
// axial divergence are off unless mu or a Soller angle or the axial lengths are given. Blank lines and
// text from ";" or "#" on is a comment. Throws InstrumentFileError naming
// `source_name` and the line for an unknown section or key, a value that is not a
// number or lies outside its range (instrument::setting_range; the message names the key
// and the range), a list of more than kMaxWavelengths values, or settings that cannot
// describe an instrument.
Settings read_settings(std::istream& in, std::string_view source_name);
Settings read_settings(const std::filesystem::path& file);

// The file's text for `s`, which read_settings gives back unchanged.
std::string settings_text(const Settings& s);

// Writes the file whole through a temporary file (files::write_replacing); throws
// files::WriteError.
void write_settings(const std::filesystem::path& file, const Settings& s);

}  // namespace instrument
