// Fit history: the fifteen fit slots, their numbered files, and the slot commands.
//
// Everything here is pure logic or plain file work, so that the window's handlers
// only ask their dialogs, call these functions, apply `box_view` to the check
// boxes and redraw. Slots are numbered 1..15 and the seven columns 1..7, as the
// window and the project files count them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "calculated_pattern.h"
#include "dataset.h"
#include "error.h"
#include "plot_mapping.h"

namespace fits {

constexpr int kFitSlots = 15;
constexpr int kFitColumns = 7;

// Column 4 and 5 of an empty slot.
inline constexpr std::string_view kNoFitStored = "No_fit_stored";
// What the check box of an empty slot reads.
inline constexpr std::string_view kNoFitCaption = "No fit stored";
// Column 3 when there is no factor (empty slot, or no positive intensity).
inline constexpr std::string_view kNoFactor = "norm";

inline constexpr std::string_view kFileCopyFailed =
    "File Copy failed. Please check your file writing permissions";

// Base names of the two kinds of stored fit.
inline constexpr std::string_view kEngineBase = "zerulan";
inline constexpr std::string_view kCombinedBase = "combined_fit";

// A problem with a fit's files: a missing or unreadable pattern, a line whose
// intensity is not a number, a copy that failed. The text names the file and,
// for a bad line, the line number ("zerulan.tra:12: ...").
class FitFileError : public failure::Error {
 public:
  using failure::Error::Error;
};

// One slot: seven text columns, kept as text because that is how they are
// shown, stored in projects and read back.
struct FitSlot {
  std::string stuck = "0";                              // 1: "1" when stuck
  std::string reserved = "0";                           // 2: always "0"
  std::string factor{kNoFactor};                        // 3: normalisation factor text
  std::string caption{kNoFitStored};                    // 4: what the user sees
  std::string history_name{kNoFitStored};               // 5: pattern file in the save directory
  std::string colour = "0";                             // 6: colour integer as decimal text
  std::string displayed = "0";                          // 7: "1" when drawn

  // An empty slot with the given colour (red + 256·green + 65536·blue).
  static FitSlot empty(std::uint32_t colour);

  bool is_empty() const { return history_name == kNoFitStored; }
  bool is_stuck() const { return stuck == "1"; }
  bool is_displayed() const { return displayed == "1"; }

  // Column 1..7; throws std::out_of_range otherwise.
  std::string& column(int c);
  const std::string& column(int c) const;

  bool operator==(const FitSlot&) const = default;
};

// The fifteen slots. Default-constructed slots are empty with colour 0; the
// window gives them their random colours at start-up.
class FitMatrix {
 public:
  // Slot 1..15; throws std::out_of_range otherwise.
  FitSlot& slot(int n);
  const FitSlot& slot(int n) const;

  auto begin() { return slots_.begin(); }
  auto end() { return slots_.end(); }
  auto begin() const { return slots_.begin(); }
  auto end() const { return slots_.end(); }

  bool operator==(const FitMatrix&) const = default;

 private:
  std::array<FitSlot, kFitSlots> slots_{};
};

// ---- counts and views -------------------------------------------------------

// Number of slots that hold a fit. `NBRE_FITS` is always set from this, so it
// stays true when stuck slots leave gaps or keep a fit below the others.
int count_fits(const FitMatrix& m);

// Slots, ascending, that hold a fit whose displayed flag is "1": the fits the
// flag redraw draws. Runs over all fifteen slots, since a stuck fit may sit
// below an empty one.
std::vector<int> displayed_slots(const FitMatrix& m);

// How a slot's check box shows it.
struct BoxView {
  std::string caption;  // column 4, or "No fit stored" for the empty caption
  bool ticked = false;  // column 7 is "1"
  bool bold = false;    // the slot is stuck
};
BoxView box_view(const FitSlot& s);

// ---- history files ----------------------------------------------------------

// base + counter + extension, for example ("zerulan", 3, ".tra") -> "zerulan3.tra".
std::string history_file_name(std::string_view base, int counter, std::string_view extension);

// First counter N = 0, 1, 2, ... for which none of base + N + ".tra", ".res" and ".dat"
// exists in `save_dir` (a link of that name counts too), so that a new fit never replaces
// a history file the user kept.
int next_free_counter(const std::filesystem::path& save_dir, std::string_view base);

// A calculated pattern file, its problems reported as FitFileError.
calcpattern::Pattern read_pattern(std::istream& in, std::string_view source_name,
                                  calcpattern::Need need = calcpattern::Need::Both);

// The measured pattern's angles (2θ, degrees) and the wavelength that turns a fit's
// abscissas into angles: a fit is normalised by its maximum within them, the one the user
// sees beside the measured points.
struct AngleWindow {
  double lambda;
  double min_two_theta;
  double max_two_theta;
};

// Largest intensity of a calculated pattern; 0 when it has no data line. Without a
// window only the intensities need to be numbers: a bad abscissa is told when the fit is
// drawn. With one, the largest among the points inside it, or of the whole pattern when
// none lies inside. Throws FitFileError naming `source_name` and the line of a bad value.
double max_pattern_intensity(std::istream& in, std::string_view source_name,
                             const std::optional<AngleWindow>& window = std::nullopt);
// The same for a file; throws FitFileError when it cannot be opened.
double max_pattern_intensity(const std::filesystem::path& file,
                             const std::optional<AngleWindow>& window = std::nullopt);

// Column 3 text of a fit: reference / max_intensity as shortest decimal text
// (15 significant digits, "." separator), or "norm" when max_intensity is not
// positive. 2000 and 400 give "5".
std::string normalization_factor_text(double reference, double max_intensity);

// Files of a newly stored fit.
struct StoredFit {
  std::string history_name;  // base + N + ".tra", inside the save directory
  int counter = 0;
  double max_intensity = 0;  // of the stored pattern
};

// Copies base.tra, and with `with_engine_files` also base.res and base.dat,
// from `work_dir` into `save_dir` as base + N + extension under the first free
// counter. A missing .res or .dat is skipped. Each file is written under a
// temporary name and renamed into place, after the copied pattern has been
// read; so when base.tra is missing or unreadable, or a copy fails, this
// throws FitFileError and leaves no new file in `save_dir`.
StoredFit store_fit_files(const std::filesystem::path& work_dir,
                          const std::filesystem::path& save_dir, std::string_view base,
                          bool with_engine_files,
                          const std::optional<AngleWindow>& window = std::nullopt);

// ---- adding a fit -----------------------------------------------------------

// Puts a new fit into slot 1. When the history already holds a fit, the
// contents of slot 1 and of every slot that is not stuck move one place down
// to the next slot that is not stuck; stuck slots keep their place. The content
// of the last such slot leaves the table and is returned when it was a fit.
// Slot 1 always takes the newest fit, so a fit stuck in slot 1 (only possible
// from a project file) moves down like the others and stays stuck there.
// Slot 1 becomes ("0", "0", factor_text, history_name, history_name, colour,
// "1"); `nbre_fits` becomes count_fits.
std::optional<FitSlot> add_fit(FitMatrix& m, int& nbre_fits, const std::string& history_name,
                               const std::string& factor_text, std::uint32_t colour);

struct AddedFit {
  StoredFit files;
  std::optional<FitSlot> dropped;
};

// store_fit_files, then add_fit with the factor of `reference` (the window's
// `NORMALIZATION_INTENSITY`). Throws like store_fit_files, before any slot
// changes. The caller passes `FIT_COMES_FROM_ZERULAN` as `with_engine_files`
// and clears that flag after setting the check boxes from box_view (with their
// change handler blocked) and redrawing, so the flag never outlives the add.
AddedFit add_fit_to_history(FitMatrix& m, int& nbre_fits,
                            const std::filesystem::path& work_dir,
                            const std::filesystem::path& save_dir, std::string_view base,
                            bool with_engine_files, double reference, std::uint32_t colour,
                            const std::optional<AngleWindow>& window = std::nullopt);

// ---- slot commands ----------------------------------------------------------

enum class DeleteOutcome {
  Deleted,    // slots from `slot` on changed; `nbre_fits` updated
  EmptySlot,  // nothing to delete; nothing changed
  Protected,  // stuck: show protected_message; nothing changed
};

// Removes the fit of `slot`: each later slot that is not stuck moves up to the
// previous slot that is not stuck, from `slot` on; the last such slot becomes
// empty with `colour`. Stuck slots keep their place. The fit's files stay.
DeleteOutcome delete_fit(FitMatrix& m, int& nbre_fits, int slot, std::uint32_t colour);

// "<caption> is protected. Please unstick it if you wish to delete it"
std::string protected_message(const FitSlot& s);

// Empties every slot, each with the next colour of `next_colour`; nbre_fits = 0.
void empty_all(FitMatrix& m, int& nbre_fits, const std::function<std::uint32_t()>& next_colour);

// Mode of the first item of the fit menu, recomputed each time it opens.
enum class StickMode { Stick, Unstick, CantStick };

// Slot 1 cannot be stuck; any other slot, empty or not, can. A slot 1 that is
// stuck anyway (from a project file) offers "Unstick".
StickMode stick_mode(const FitMatrix& m, int slot);
// The item's object name: "Stick", "Unstick", "Cant_Stick".
std::string_view stick_mode_name(StickMode mode);
// The item's caption: "Stick this item", "Unstick this item",
// "First item cannot be sticked".
std::string_view stick_mode_caption(StickMode mode);
// Stick: column 1 "1"; Unstick: "0"; CantStick: nothing.
void apply_stick(FitMatrix& m, int slot, StickMode mode);

// The caption the editor's text gives: its first line, without surrounding
// blanks. Nothing when the text holds no line or a blank first line (an empty
// caption would show an empty box and break the blank-separated project line).
std::optional<std::string> caption_from_editor(std::string_view text);
// Sets column 4 of `slot` from the editor's text; false (nothing changed) when
// caption_from_editor gives nothing.
bool change_caption(FitMatrix& m, int slot, std::string_view editor_text);

// Column 6 of `slot` becomes the decimal text of `colour` (24 bits kept).
void set_colour(FitMatrix& m, int slot, std::uint32_t colour);
// Decimal text of a colour integer, 24 bits kept.
std::string colour_text(std::uint32_t colour);

// The rule of a fit check box's change handler: column 7 of `slot` takes the
// box's state unless `fit_comes_from_zerulan` is set, which is then cleared.
// Returns whether the state was recorded.
bool record_box_change(FitMatrix& m, int slot, bool ticked, bool& fit_comes_from_zerulan);

// ---- fit files --------------------------------------------------------------

// The pattern file of `slot` in `save_dir`; nothing for an empty slot or a
// history name that is not a plain file name.
std::optional<std::filesystem::path> fit_file_path(const FitMatrix& m, int slot,
                                                   const std::filesystem::path& save_dir);

// Copies `from` to `to` byte for byte, replacing `to`, through a temporary file of our own
// beside `to` (a link at `to` is replaced, never written through); throws FitFileError on
// failure and leaves `to` as it was.
void copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// "Save this fit to a file": copies the slot's pattern file to `destination`.
// False when the slot is empty or the copy fails; the caller then shows
// kFileCopyFailed.
bool save_fit_copy(const FitMatrix& m, int slot, const std::filesystem::path& save_dir,
                   const std::filesystem::path& destination);

// ---- the engine's output ------------------------------------------------------

// The engine's pattern file of an earlier run, moved out of the way while the
// engine runs again, so that only a pattern written by the new run can become a
// fit. When the run leaves no new pattern the old one is put back; when it does,
// the old one is dropped (the history keeps its own copies).
class PreviousPattern {
 public:
  // Renames `pattern`, when it exists, to a hidden name beside it; throws
  // FitFileError when that fails, leaving it in place.
  explicit PreviousPattern(std::filesystem::path pattern);
  ~PreviousPattern();
  PreviousPattern(const PreviousPattern&) = delete;
  PreviousPattern& operator=(const PreviousPattern&) = delete;

  bool was_present() const { return moved_; }
  // Whether a pattern exists at the original name now, that is, a new one.
  bool new_pattern_exists() const;
  // Ends the setting aside now rather than at destruction: the earlier pattern is dropped
  // when a new one exists and put back otherwise. Call it before anything waits for the
  // user, so a program killed meanwhile never leaves the user's file hidden.
  void settle();

 private:
  std::filesystem::path pattern_;
  std::filesystem::path aside_;
  bool moved_ = false;
  bool settled_ = false;
};

// ---- drawing a fit ------------------------------------------------------------


// A calculated pattern as the plot draws it: row 0 the angles 2θ of the
// abscissae at `lambda`, row 1 the intensities, in file order. The first two
// lines are the header; blank lines and lines starting with "#" are skipped;
// "," counts as "."; a data line is two numbers separated by blanks. Throws
// FitFileError naming `source_name` and the line when a line is not two numbers
// or its abscissa has no angle at `lambda`.
Dataset read_fit_pattern(std::istream& in, std::string_view source_name, double lambda);
// The same for a file, named by its path in the errors; throws FitFileError
// when it cannot be opened.
Dataset read_fit_pattern(const std::filesystem::path& file, double lambda);

// One straight piece of a drawn fit, in pixels of the plot surface.
struct PixelSegment {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const PixelSegment&) const = default;
};

// The pieces that draw a fit of at least one point over the window `w` of a
// surface `height` pixels high. Every point maps to
// x = margin + (angle - min_angle)·unit_x and
// y = height - bottom - factor·(intensity·unit_y) (without the factor when
// there is none), each rounded to the nearest pixel, halves to even. Only
// points with an angle inside the window (ends included) are drawn to, the
// first point never. Plain drawing runs a pen from the first point to each
// drawn point in turn, so the first piece may come in from far outside the
// window; antialiased drawing joins each drawn point to the point before it.
std::vector<PixelSegment> fit_segments(const Dataset& fit, const plot::Window& w,
                                       const plot::Margins& m, int height,
                                       std::optional<double> factor, bool antialiased);

// Cuts `s` to the rectangle left..right × top..bottom; false when no part of it
// lies inside. Lets a piece whose ends lie absurdly far away be drawn by a
// painter that works in bounded coordinates.
bool clip_segment(PixelSegment& s, double left, double top, double right, double bottom);

}  // namespace fits
