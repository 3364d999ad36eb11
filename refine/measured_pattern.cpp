// The measured pattern a refinement fits, through the programs' one loader, with the
// refinement's way of reporting: an error naming the file and line.
#include "measured_pattern.h"

#include <fstream>
#include <string>

#include "model_marks.h"
#include "pattern_file.h"
#include "pattern_loader.h"

namespace refine {

Dataset load_measured_pattern(const std::filesystem::path& path) {
  return load_measured_pattern_with_uncertainties(path).data;
}

MeasuredPattern load_measured_pattern_with_uncertainties(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw RefineError(name + ": is a folder");
  if (patterns::format_of(path.filename().string()) != patterns::Format::Unsupported &&
      !std::ifstream(path, std::ios::binary))
    throw RefineError(name + ": cannot be opened");
  patterns::Measured m;
  const patterns::ReadResult r = patterns::load(path, m, {.choose_range = {}, .uncertainties = true});
  if (!r.ok)
    throw RefineError(name + (r.line > 0 ? ":" + std::to_string(r.line) : std::string()) + ": " +
                      r.problem);
  return {std::move(m.data), std::move(m.sigma), m.wavelength};
}

}  // namespace refine
