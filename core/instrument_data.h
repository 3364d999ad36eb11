// Measured patterns in the file formats diffractometers write (Bruker RAW, XRDML,
// Philips RD/UDF, Rigaku DAT, CPI, powder CIF, VAMAS...), read through xylib into plain
// blocks of (x, y) with the axis name and the wavelength the file states.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"
#include "error.h"

namespace instrument {

// A file that could not be read; the text says why, without the file name.
class ReadError : public failure::Error {
 public:
  using failure::Error::Error;
};

// Larger files are refused before they are read: a measured pattern takes a few
// megabytes even with a million points.
inline constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{256} << 20;

// One range (scan) of a file.
struct Block {
  std::string name;    // as the file names it, often empty
  std::string x_name;  // the abscissa's name, empty when the format gives none
  std::vector<double> x, y;
};

struct File {
  std::string format;       // xylib's short name, e.g. "bruker_raw"
  std::string description;  // e.g. "Siemens/Bruker RAW"
  std::vector<Block> blocks;
  // The wavelength in ångström the file states (the Kα1/Kα2 mean when it gives both);
  // nothing when it states none.
  std::optional<double> wavelength;
};

// Reads a whole file, the format guessed from its content and extension. Throws
// ReadError for a file that is missing, not a regular file, larger than kMaxFileBytes,
// of no known format or damaged.
File read(const std::filesystem::path& path);
// The same for bytes already in memory; `file_name` only helps to guess the format.
File read_bytes(const std::string& bytes, std::string_view file_name);

// A block as a measured pattern of angles 2θ, ascending, or why it cannot be one (an
// abscissa that is not 2θ, fewer than 2 points, values that are not finite numbers).
struct Pattern {
  std::optional<Dataset> data;
  std::string problem;
};
Pattern to_pattern(const File& file, std::size_t block);

// A one-line description of a block for a choice list: number, range and points.
std::string block_summary(const File& file, std::size_t block);

// The formats offered in the open dialog: description and extensions (lower case,
// without the dot). The two-column text and UXD files have readers of their own and
// are not among them.
struct FormatEntry {
  std::string description;
  std::vector<std::string> extensions;
};
std::vector<FormatEntry> formats();

}  // namespace instrument
