// The structure model of a turbostratic layered manganese oxide, written from the few
// chemical choices of the template window: the layer section, the template file's part
// and the closing lines, with every entry checked before any text is made.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace mn_template {

// The species that sit directly above and below the layer cation's site.
enum class TcSpecies { None, Mn3, Ni2, ZnTetrahedral, ZnOctahedral };
inline constexpr std::array<std::string_view, 5> kTcItems{
    "None", "Mn3+", "Ni2+", "Zn2+ (tetrahedral)", "Zn2+ (octahedral)"};

// The interlayer alkali cation.
enum class Cation { None, Na };
inline constexpr std::array<std::string_view, 2> kCationItems{"None", "Na+"};

// The file with the part from the rotation flag to the rod profile, in a "templates" folder.
inline constexpr std::string_view kTemplateFile = "turbostratic_Mn.txt";

// The line the engine skips between the domain size and the size distribution flag.
inline constexpr std::string_view kFreeLine =
    "Next line: 1 = lognormal distribution of domain sizes in the ab plane, any other value "
    "= one size; alpha and beta^2 may follow the 1, otherwise they are derived from the "
    "radius as in Drits, Srodon and Eberl (1997), Clays and Clay Minerals 45, 461-475";

// The window's entries as the user left them; the texts are those of the edit boxes and
// the defaults are the window's initial values.
struct Entries {
  std::string a = "5.0229";
  std::string b = "2.9";
  int vacancies = 0;  // slider position: percent of vacant layer sites, 0..33
  TcSpecies tc1 = TcSpecies::None;
  std::string abundance_tc1 = "0";
  TcSpecies tc2 = TcSpecies::None;
  std::string abundance_tc2 = "0";
  Cation cation = Cation::None;
  std::string cation_position = "0";
  std::string cation_abundance = "0";
  std::string water_position = "0.18";
  std::string water_occupancy = "0";
  std::string crystallite_size = "50";
  bool lognormal = false;
};

// An entry that cannot go into the model. The text names the field and quotes the entry.
class EntryError : public failure::Error {
 public:
  using failure::Error::Error;
};

// An edit text, trimmed, as a decimal number with "."; nothing when it is not one.
std::optional<double> entry_number(std::string_view text);

// The interlayer water position as its own handler checks it on editing; throws EntryError.
double water_position(const Entries& e);

// Checks every entry the model needs: the cell lengths are positive numbers, the water
// entries and the crystallite size always, a species' abundance when it is chosen, the
// cation's entries when "Na+" is chosen; abundances and the occupancy are not negative and
// the crystallite size is positive. Throws EntryError for the first faulty one.
void check_entries(const Entries& e);

// The layer section, line by line (without line ends). Throws like check_entries.
std::vector<std::string> layer_section(const Entries& e);

// The lines after the template's part: domain size, the free line, the distribution flag,
// the dissymmetric flag and the integration steps. Throws like check_entries.
std::vector<std::string> closing_lines(const Entries& e);

// The whole model file: check_entries first, then the layer section, `template_lines` and
// the closing lines, each line followed by "\n".
std::string model_text(const Entries& e, const std::vector<std::string>& template_lines);

// Every line of a text stream, without its line end (line feed, or carriage return and
// line feed).
std::vector<std::string> read_lines(std::istream& in);

// The a of a hexagonal layer from the text of b: b·√3 as shortest text, cut (not rounded)
// five characters after its ".". Nothing when b is not a number. "2.9" gives "5.02294".
std::optional<std::string> a_from_b(std::string_view b_text);

}  // namespace mn_template
