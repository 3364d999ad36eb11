// Fit history files: the numbered copies of a fit's files in the save folder, their
// normalisation, copies out of the history, and the engine's previous pattern.
#include "fit_history.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "bragg.h"
#include "calculated_pattern.h"
#include "number_text.h"
#include "safe_files.h"

namespace fits {

namespace fs = std::filesystem;

namespace {

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

calcpattern::Pattern read_pattern(std::istream& in, std::string_view source_name,
                                  calcpattern::Need need) {
  try {
    return calcpattern::read(in, source_name, need);
  } catch (const calcpattern::PatternError& e) {
    throw FitFileError(e.what());
  }
}

// ---- history files ----------------------------------------------------------

std::string history_file_name(std::string_view base, int counter, std::string_view extension) {
  std::string name(base);
  name += numtext::format_int(counter);
  name += extension;
  return name;
}

int next_free_counter(const fs::path& save_dir, std::string_view base) {
  for (int n = 0;; ++n) {
    bool taken = false;
    for (std::string_view ext : {".tra", ".res", ".dat"})
      taken = taken || safefiles::name_taken(save_dir / history_file_name(base, n, ext));
    if (!taken) return n;
  }
}


double max_pattern_intensity(std::istream& in, std::string_view source_name,
                             const std::optional<AngleWindow>& window) {
  if (!window) {
    const calcpattern::Pattern pattern =
        read_pattern(in, source_name, calcpattern::Need::IntensityOnly);
    if (pattern.intensity.empty()) return 0.0;
    return *std::max_element(pattern.intensity.begin(), pattern.intensity.end());
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  calcpattern::Pattern pattern;
  try {
    std::istringstream both(text);
    pattern = read_pattern(both, source_name, calcpattern::Need::Both);
  } catch (const FitFileError&) {
    // A bad abscissa is told when the fit is drawn, as without a window; the factor then
    // comes from the whole file.
    std::istringstream intensities(text);
    return max_pattern_intensity(intensities, source_name);
  }
  if (pattern.intensity.empty()) return 0.0;
  std::optional<double> inside;
  for (std::size_t i = 0; i < pattern.s.size(); ++i) {
    const auto two_theta = bragg::two_theta_of_s(pattern.s[i], window->lambda);
    if (!two_theta || *two_theta < window->min_two_theta || *two_theta > window->max_two_theta)
      continue;
    if (!inside || pattern.intensity[i] > *inside) inside = pattern.intensity[i];
  }
  if (inside) return *inside;
  return *std::max_element(pattern.intensity.begin(), pattern.intensity.end());
}

double max_pattern_intensity(const fs::path& file, const std::optional<AngleWindow>& window) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw FitFileError("cannot open " + file.string());
  return max_pattern_intensity(in, file.filename().string(), window);
}

std::string normalization_factor_text(double reference, double max_intensity) {
  if (!(max_intensity > 0)) return std::string(kNoFactor);
  const double f = reference / max_intensity;
  if (!std::isfinite(f)) return std::string(kNoFactor);
  return numtext::format_shortest(f);
}

StoredFit store_fit_files(const fs::path& work_dir, const fs::path& save_dir,
                          std::string_view base, bool with_engine_files,
                          const std::optional<AngleWindow>& window) {
  const fs::path source = work_dir / (std::string(base) + ".tra");
  {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
      throw FitFileError("no calculated pattern " + source.string());
    }
  }

  StoredFit stored;
  stored.counter = next_free_counter(save_dir, base);
  stored.history_name = history_file_name(base, stored.counter, ".tra");

  struct Pending {
    fs::path temp, target;
  };
  std::vector<Pending> pending;
  auto discard = [&pending] {
    for (const auto& p : pending) remove_quietly(p.temp);
  };

  try {
    const fs::path tra = save_dir / stored.history_name;
    pending.push_back({safefiles::copy_to_temporary(source, tra), tra});
    // The copy is what the history keeps, so it is the copy that must read.
    {
      std::ifstream in(pending.back().temp, std::ios::binary);
      if (!in) throw FitFileError("cannot open " + pending.back().temp.string());
      stored.max_intensity = max_pattern_intensity(in, std::string(base) + ".tra", window);
    }
    if (with_engine_files) {
      for (std::string_view ext : {std::string_view(".res"), std::string_view(".dat")}) {
        const fs::path from = work_dir / (std::string(base) + std::string(ext));
        std::error_code ec;
        if (!fs::is_regular_file(from, ec)) continue;  // a missing report or model is skipped
        const fs::path to = save_dir / history_file_name(base, stored.counter, ext);
        pending.push_back({safefiles::copy_to_temporary(from, to), to});
      }
    }
  } catch (const safefiles::FileError& e) {
    discard();
    throw FitFileError(e.what());
  } catch (...) {
    discard();
    throw;
  }

  // The pattern is placed last: its name is what marks the counter as used. A name that
  // appeared meanwhile is never replaced.
  std::vector<fs::path> placed;
  try {
    for (std::size_t i = pending.size(); i-- > 0;) {
      const Pending p = pending[i];
      pending.pop_back();
      if (!safefiles::place_new(p.temp, p.target))
        throw FitFileError("cannot write " + p.target.string() + ": a file of that name exists");
      placed.push_back(p.target);
    }
  } catch (const safefiles::FileError& e) {
    discard();
    for (const auto& p : placed) remove_quietly(p);
    throw FitFileError(e.what());
  } catch (...) {
    discard();
    for (const auto& p : placed) remove_quietly(p);
    throw;
  }
  return stored;
}

// ---- fit files --------------------------------------------------------------

std::optional<fs::path> fit_file_path(const FitMatrix& m, int slot, const fs::path& save_dir) {
  const FitSlot& s = m.slot(slot);
  if (s.is_empty() || !is_plain_file_name(s.history_name)) return std::nullopt;
  return save_dir / s.history_name;
}

void copy_file_replacing(const fs::path& from, const fs::path& to) {
  {
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) throw FitFileError("no file " + from.string());
  }
  try {
    safefiles::copy_replacing(from, to);
  } catch (const safefiles::FileError& e) {
    throw FitFileError(e.what());
  }
}

bool save_fit_copy(const FitMatrix& m, int slot, const fs::path& save_dir,
                   const fs::path& destination) {
  const auto source = fit_file_path(m, slot, save_dir);
  if (!source) return false;
  try {
    copy_file_replacing(*source, destination);
  } catch (const FitFileError&) {
    return false;
  }
  return true;
}

// ---- the engine's output ------------------------------------------------------

PreviousPattern::PreviousPattern(fs::path pattern)
    : pattern_(std::move(pattern)),
      aside_(pattern_.parent_path() / ("." + pattern_.filename().string() + ".previous")) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(pattern_, ec))) return;
  fs::rename(pattern_, aside_, ec);
  if (ec) {
    throw FitFileError("cannot move the earlier " + pattern_.filename().string() +
                       " out of the way: " + ec.message());
  }
  moved_ = true;
}

PreviousPattern::~PreviousPattern() { settle(); }

void PreviousPattern::settle() {
  if (!moved_ || settled_) return;
  settled_ = true;
  std::error_code ec;
  if (new_pattern_exists()) {
    fs::remove(aside_, ec);
  } else {
    fs::rename(aside_, pattern_, ec);
  }
}

bool PreviousPattern::new_pattern_exists() const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(pattern_, ec));
}

}  // namespace fits
