// The measured pattern a refinement fits, through the front end's pattern readers.
#include "measured_pattern.h"

#include <fstream>

#include "model_marks.h"
#include "pattern_file.h"

namespace refine {

Dataset load_measured_pattern(const std::filesystem::path& path) {
  const std::string name = path.string();
  const patterns::Format format = patterns::format_of(path.filename().string());
  if (format == patterns::Format::Unsupported)
    throw RefineError(name + ": unknown pattern format (use .xy, .txt or .uxd)");
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw RefineError(name + ": is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RefineError(name + ": cannot be opened");
  Dataset data;
  const patterns::ReadResult r = patterns::read(in, format, data);
  if (!r.ok)
    throw RefineError(name + (r.line > 0 ? ":" + std::to_string(r.line) : std::string()) + ": " +
                      r.problem);
  return data;
}

}  // namespace refine
