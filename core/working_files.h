// The files of a working folder that the engine, the window and the refinement share.
#pragma once

#include <filesystem>
#include <system_error>

namespace working_files {

inline constexpr const char* kModel = "zerulan.dat";
// The model's name in folders of earlier releases, still read when zerulan.dat is absent.
inline constexpr const char* kLegacyModel = "Zerulan.dat";
inline constexpr const char* kReport = "zerulan.res";
inline constexpr const char* kPattern = "zerulan.tra";

// The model file of `dir`: zerulan.dat, or Zerulan.dat when only that exists.
inline std::filesystem::path model_in(const std::filesystem::path& dir) {
  std::error_code ec;
  const std::filesystem::path model = dir / kModel;
  if (!std::filesystem::exists(model, ec) && std::filesystem::exists(dir / kLegacyModel, ec))
    return dir / kLegacyModel;
  return model;
}

}  // namespace working_files
