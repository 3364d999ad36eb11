// Fit history: the fifteen fit slots and the commands on them.
#include "fit_history.h"

#include <algorithm>
#include <charconv>

#include "field_scan.h"
#include "number_text.h"

namespace fits {

namespace fs = std::filesystem;

namespace {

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
                            bool with_engine_files, double reference, std::uint32_t colour,
                            const std::optional<AngleWindow>& window) {
  AddedFit added;
  added.files = store_fit_files(work_dir, save_dir, base, with_engine_files, window);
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
  const auto line = fieldscan::trim(text.substr(0, end));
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

}  // namespace fits
