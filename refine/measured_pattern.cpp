// The measured pattern a refinement fits: two-column and UXD files through the front end's
// own readers, every other diffractometer format through the instrument-file reader.
#include "measured_pattern.h"

#include <fstream>

#include "instrument_data.h"
#include "model_marks.h"
#include "pattern_file.h"

namespace refine {

Dataset load_measured_pattern(const std::filesystem::path& path) {
  return read_measured_pattern(path).data;
}

MeasuredPattern read_measured_pattern(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw RefineError(name + ": is a folder");
  const patterns::Format format = patterns::format_of(path.filename().string());
  if (format == patterns::Format::Unsupported) {
    try {
      const instrument::File file = instrument::read(path);
      if (file.blocks.size() != 1)
        throw RefineError(name + ": holds " + std::to_string(file.blocks.size()) +
                          " ranges; save the one to fit as a two-column file");
      instrument::Pattern pattern = instrument::to_pattern(file, 0);
      if (!pattern.data) throw RefineError(name + ": " + pattern.problem);
      return {std::move(*pattern.data), file.wavelength};
    } catch (const instrument::ReadError& e) {
      throw RefineError(name + ": " + e.what());
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RefineError(name + ": cannot be opened");
  Dataset data;
  const patterns::ReadResult r = patterns::read(in, format, data);
  if (!r.ok)
    throw RefineError(name + (r.line > 0 ? ":" + std::to_string(r.line) : std::string()) + ": " +
                      r.problem);
  return {std::move(data), std::nullopt};
}

}  // namespace refine
