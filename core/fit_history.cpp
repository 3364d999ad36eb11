// Fit history: the fifteen fit slots, their numbered files, and the slot commands.
#include "fit_history.h"

#include "safe_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <system_error>

#include "number_text.h"

namespace fits {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// A decimal real with "." as separator, the whole text, finite; a leading "+"
// is accepted as the other front-end readers do.
std::optional<double> parse_real(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  double v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

std::string error_at(std::string_view source, long line, std::string_view what) {
  std::string msg(source);
  msg += ':';
  msg += numtext::format_int(line);
  msg += ": ";
  msg += what;
  return msg;
}

// Slots that move when a new fit enters: slot 1 always, then every slot that
// is not stuck.
std::vector<int> movable_slots_from(const FitMatrix& m, int first) {
  std::vector<int> out{first};
  for (int s = first + 1; s <= kFitSlots; ++s) {
    if (!m.slot(s).is_stuck()) out.push_back(s);
  }
  return out;
}

void check_slot(int n) {
  if (n < 1 || n > kFitSlots) throw std::out_of_range("fit slot out of range");
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

// ---- slot record ------------------------------------------------------------

FitSlot FitSlot::empty(std::uint32_t colour) {
  FitSlot s;
  s.colour = colour_text(colour);
  return s;
}

std::string& FitSlot::column(int c) {
  return const_cast<std::string&>(static_cast<const FitSlot&>(*this).column(c));
}

const std::string& FitSlot::column(int c) const {
  switch (c) {
    case 1: return stuck;
    case 2: return reserved;
    case 3: return factor;
    case 4: return caption;
    case 5: return history_name;
    case 6: return colour;
    case 7: return displayed;
    default: throw std::out_of_range("fit slot column out of range");
  }
}

FitSlot& FitMatrix::slot(int n) {
  check_slot(n);
  return slots_[static_cast<std::size_t>(n - 1)];
}

const FitSlot& FitMatrix::slot(int n) const {
  check_slot(n);
  return slots_[static_cast<std::size_t>(n - 1)];
}

// ---- counts and views -------------------------------------------------------

int count_fits(const FitMatrix& m) {
  int n = 0;
  for (const auto& s : m) n += s.is_empty() ? 0 : 1;
  return n;
}

std::vector<int> displayed_slots(const FitMatrix& m) {
  std::vector<int> out;
  for (int s = 1; s <= kFitSlots; ++s) {
    if (!m.slot(s).is_empty() && m.slot(s).is_displayed()) out.push_back(s);
  }
  return out;
}

BoxView box_view(const FitSlot& s) {
  BoxView v;
  v.caption = s.caption == kNoFitStored ? std::string(kNoFitCaption) : s.caption;
  v.ticked = s.is_displayed();
  v.bold = s.is_stuck();
  return v;
}

std::optional<int> slot_from_box_name(std::string_view name) {
  constexpr std::string_view prefix = "CheckBox";
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  const auto digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  int n = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
  if (n < 1 || n > kFitSlots) return std::nullopt;
  return n;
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

namespace {

// The data lines of a calculated pattern file, after its two header lines, blank lines
// and "#" lines: each trimmed, with "," read as ".", split at its first blank or tab into
// the abscissa and the rest. `no_second` is the error of a line with nothing after it.
template <class OnLine>
void for_each_pattern_line(std::istream& in, std::string_view source_name,
                           const char* no_second, OnLine&& on_line) {
  std::string line;
  long number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (number <= 2) continue;  // header of the calculated pattern file
    std::string text(trim(line));
    if (text.empty() || text.front() == '#') continue;
    for (char& ch : text) {
      if (ch == ',') ch = '.';
    }
    const auto blank = text.find_first_of(" \t");
    if (blank == std::string::npos) throw FitFileError(error_at(source_name, number, no_second));
    const std::string_view view(text);
    on_line(number, trim(view.substr(0, blank)), trim(view.substr(blank)));
  }
  if (in.bad()) throw FitFileError(std::string(source_name) + ": read error");
}

}  // namespace

double max_pattern_intensity(std::istream& in, std::string_view source_name) {
  double max = 0;
  bool any = false;
  for_each_pattern_line(in, source_name, "no intensity after the abscissa",
                        [&](long number, std::string_view, std::string_view second) {
                          const auto value = parse_real(second);
                          if (!value)
                            throw FitFileError(
                                error_at(source_name, number, "the intensity is not a number"));
                          if (!any || *value > max) max = *value;
                          any = true;
                        });
  return any ? max : 0.0;
}

double max_pattern_intensity(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw FitFileError("cannot open " + file.string());
  return max_pattern_intensity(in, file.filename().string());
}

std::string normalization_factor_text(double reference, double max_intensity) {
  if (!(max_intensity > 0)) return std::string(kNoFactor);
  const double f = reference / max_intensity;
  if (!std::isfinite(f)) return std::string(kNoFactor);
  return numtext::format_shortest(f);
}

StoredFit store_fit_files(const fs::path& work_dir, const fs::path& save_dir,
                          std::string_view base, bool with_engine_files) {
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
      stored.max_intensity = max_pattern_intensity(in, std::string(base) + ".tra");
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

// ---- adding a fit -----------------------------------------------------------

std::optional<FitSlot> add_fit(FitMatrix& m, int& nbre_fits, const std::string& history_name,
                               const std::string& factor_text, std::uint32_t colour) {
  std::optional<FitSlot> dropped;
  if (count_fits(m) > 0) {
    const auto movable = movable_slots_from(m, 1);
    FitSlot& last = m.slot(movable.back());
    if (!last.is_empty()) dropped = last;
    for (std::size_t i = movable.size() - 1; i > 0; --i) {
      m.slot(movable[i]) = m.slot(movable[i - 1]);
    }
  }
  FitSlot& first = m.slot(1);
  first.stuck = "0";
  first.reserved = "0";
  first.factor = factor_text;
  first.caption = history_name;
  first.history_name = history_name;
  first.colour = colour_text(colour);
  first.displayed = "1";
  nbre_fits = count_fits(m);
  return dropped;
}

AddedFit add_fit_to_history(FitMatrix& m, int& nbre_fits, const fs::path& work_dir,
                            const fs::path& save_dir, std::string_view base,
                            bool with_engine_files, double reference, std::uint32_t colour) {
  AddedFit added;
  added.files = store_fit_files(work_dir, save_dir, base, with_engine_files);
  added.dropped = add_fit(m, nbre_fits, added.files.history_name,
                          normalization_factor_text(reference, added.files.max_intensity), colour);
  return added;
}

// ---- slot commands ----------------------------------------------------------

DeleteOutcome delete_fit(FitMatrix& m, int& nbre_fits, int slot, std::uint32_t colour) {
  const FitSlot& target = m.slot(slot);
  // An empty slot has nothing to delete, and counting it down would make the
  // count disagree with the stored fits.
  if (target.is_empty()) return DeleteOutcome::EmptySlot;
  if (target.is_stuck()) return DeleteOutcome::Protected;
  const auto movable = movable_slots_from(m, slot);
  for (std::size_t i = 0; i + 1 < movable.size(); ++i) {
    m.slot(movable[i]) = m.slot(movable[i + 1]);
  }
  m.slot(movable.back()) = FitSlot::empty(colour);
  nbre_fits = count_fits(m);
  return DeleteOutcome::Deleted;
}

std::string protected_message(const FitSlot& s) {
  return s.caption + " is protected. Please unstick it if you wish to delete it";
}

void empty_all(FitMatrix& m, int& nbre_fits, const std::function<std::uint32_t()>& next_colour) {
  for (auto& s : m) s = FitSlot::empty(next_colour());
  nbre_fits = 0;
}

StickMode stick_mode(const FitMatrix& m, int slot) {
  const FitSlot& s = m.slot(slot);
  if (slot == 1) return s.is_stuck() ? StickMode::Unstick : StickMode::CantStick;
  return s.stuck == "0" ? StickMode::Stick : StickMode::Unstick;
}

std::string_view stick_mode_name(StickMode mode) {
  switch (mode) {
    case StickMode::Stick: return "Stick";
    case StickMode::Unstick: return "Unstick";
    case StickMode::CantStick: return "Cant_Stick";
  }
  return {};
}

std::string_view stick_mode_caption(StickMode mode) {
  switch (mode) {
    case StickMode::Stick: return "Stick this item";
    case StickMode::Unstick: return "Unstick this item";
    case StickMode::CantStick: return "First item cannot be sticked";
  }
  return {};
}

void apply_stick(FitMatrix& m, int slot, StickMode mode) {
  FitSlot& s = m.slot(slot);
  switch (mode) {
    case StickMode::Stick: s.stuck = "1"; break;
    case StickMode::Unstick: s.stuck = "0"; break;
    case StickMode::CantStick: break;
  }
}

std::optional<std::string> caption_from_editor(std::string_view text) {
  const auto end = text.find_first_of("\r\n");
  const auto line = trim(text.substr(0, end));
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

bool change_caption(FitMatrix& m, int slot, std::string_view editor_text) {
  FitSlot& s = m.slot(slot);
  auto caption = caption_from_editor(editor_text);
  if (!caption) return false;
  s.caption = std::move(*caption);
  return true;
}

std::string colour_text(std::uint32_t colour) {
  return numtext::format_int(static_cast<std::int64_t>(colour & 0xFFFFFFu));
}

void set_colour(FitMatrix& m, int slot, std::uint32_t colour) {
  m.slot(slot).colour = colour_text(colour);
}

bool record_box_change(FitMatrix& m, int slot, bool ticked, bool& fit_comes_from_zerulan) {
  FitSlot& s = m.slot(slot);
  if (fit_comes_from_zerulan) {
    fit_comes_from_zerulan = false;
    return false;
  }
  s.displayed = ticked ? "1" : "0";
  return true;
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

// ---- drawing a fit ------------------------------------------------------------

std::optional<double> angle_of_abscissa(double s, double lambda) {
  constexpr double kPi = 3.141592653589793;
  const double sine = s * lambda * 0.5;
  if (!(std::abs(sine) <= 1)) return std::nullopt;
  return 2 * std::asin(sine) * 180 / kPi;
}

Dataset read_fit_pattern(std::istream& in, std::string_view source_name, double lambda) {
  Dataset out;
  const char* not_two = "the line is not two numbers";
  for_each_pattern_line(in, source_name, not_two,
                        [&](long number, std::string_view first, std::string_view second) {
    const auto s = parse_real(first);
    const auto intensity = parse_real(second);
    if (!s || !intensity) throw FitFileError(error_at(source_name, number, not_two));
    const auto angle = angle_of_abscissa(*s, lambda);
    if (!angle) {
      throw FitFileError(error_at(
          source_name, number,
          "the abscissa " + numtext::format_shortest(*s) + " has no angle at the wavelength " +
              numtext::format_shortest(lambda)));
    }
    out[0].push_back(*angle);
    out[1].push_back(*intensity);
  });
  return out;
}

Dataset read_fit_pattern(const fs::path& file, double lambda) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw FitFileError("cannot open " + file.string());
  return read_fit_pattern(in, file.string(), lambda);
}

std::vector<PixelSegment> fit_segments(const Dataset& fit, const plot::Window& w,
                                       const plot::Margins& m, int height,
                                       std::optional<double> factor, bool antialiased) {
  std::vector<PixelSegment> out;
  const std::size_t n = std::min(fit[0].size(), fit[1].size());
  if (n == 0) return out;
  auto x_of = [&](std::size_t i) {
    return std::nearbyint(m.x + (fit[0][i] - w.min_angle) * w.unit_x);
  };
  auto y_of = [&](std::size_t i) {
    const double scaled = fit[1][i] * w.unit_y;
    return std::nearbyint(height - m.bottom - (factor ? *factor * scaled : scaled));
  };
  double pen_x = x_of(0), pen_y = y_of(0);
  for (std::size_t i = 1; i < n; ++i) {
    const double angle = fit[0][i];
    if (!(w.min_angle <= angle && angle <= w.max_angle)) continue;
    const double x = x_of(i), y = y_of(i);
    if (antialiased) {
      out.push_back({x_of(i - 1), y_of(i - 1), x, y});
    } else {
      out.push_back({pen_x, pen_y, x, y});
      pen_x = x;
      pen_y = y;
    }
  }
  return out;
}

bool clip_segment(PixelSegment& s, double left, double top, double right, double bottom) {
  for (double v : {s.x1, s.y1, s.x2, s.y2})
    if (!std::isfinite(v)) return false;
  // Liang-Barsky: the part of x1 + t·dx, y1 + t·dy with t in 0..1 inside the box.
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {s.x1 - left, right - s.x1, s.y1 - top, bottom - s.y1};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const PixelSegment whole = s;
  s.x1 = whole.x1 + t0 * dx;
  s.y1 = whole.y1 + t0 * dy;
  s.x2 = whole.x1 + t1 * dx;
  s.y2 = whole.y1 + t1 * dy;
  return true;
}

}  // namespace fits
