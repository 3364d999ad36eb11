// The Mn-oxide model writer: entry checks, the layer section, the closing lines.
#include "mn_template.h"

#include <algorithm>
#include <istream>

#include "field_scan.h"
#include "message_text.h"
#include "number_parse.h"
#include "number_text.h"

namespace mn_template {

namespace {

using Table = std::array<std::string_view, 3>;

// Scattering factors every 0.1 1/A from s = 0, 27 values on lines of 10, 10 and 7.
constexpr Table kMn{
    "24.9954 24.2784 22.6108 20.7597 19.0168 17.3672 15.8017 14.3487 13.0319 11.8625",
    "10.8432 9.9713 9.2383 8.6305 8.1300 7.7172 7.3728 7.0793 6.8221 6.5897",
    "6.3736 6.1677 5.9682 5.7727 5.5800 5.3896 5.2013"};
constexpr Table kO{
    "7.9997 7.7978 7.2452 6.4720 5.6228 4.8081 4.0893 3.4889 3.0062 2.6285",
    "2.3379 2.1160 1.9464 1.8159 1.7141 1.6332 1.5672 1.5115 1.4628 1.4185",
    "1.3770 1.3371 1.2981 1.2596 1.2213 1.1832 1.1453"};
constexpr Table kWater{
    "9.9997  9.6917  8.8669  7.7545  6.5845  5.5077  4.5917  3.8494  3.2667  2.8189",
    "2.4790  2.2219  2.0269  1.8777  1.7621  1.6709  1.5972  1.5357  1.4826  1.4350",
    "1.3909  1.3488  1.3080  1.2680  1.2284  1.1892  1.1504"};
constexpr Table kNi{
    "27.9931   27.3605   25.811   23.9659   22.1504   20.3987   18.6992   17.078   15.5697   "
    "14.1956",
    "12.9631   11.8717   10.9169   10.0915   9.3862   8.7893   8.2875   7.8663   7.5114   7.2092",
    "6.9476   6.7163   6.5069   6.3131   6.1299   5.9539   5.7828"};
constexpr Table kZn{
    "29.9911   29.4055   27.9340   26.1158   24.2789   22.4865   20.7291   19.0257   17.4131   "
    "15.9200",
    "14.5603   13.3372   12.2481   11.2873   10.4479   9.7214   9.0980   8.5668   8.1158   7.7330",
    "7.4066   7.1256   6.8802   6.6621   6.4643   6.2815   6.1093"};
constexpr Table kNa{
    "10.0   9.88   9.55   9.03   8.37   7.65   6.89   6.16   5.47   4.84",
    "4.29   3.81   3.39   3.05   2.75   2.52   2.31   2.15   2.00   1.89",
    "1.78   1.71   1.64   1.58   1.52   1.48   1.44"};

using Lines = std::vector<std::string>;

std::string s(std::string_view v) { return std::string(v); }
std::string shortest(double v) { return numtext::format_shortest(v); }
// Adding 0 turns -0 into 0, so a zero occupancy never reads "-0.000".
std::string three(double v) { return numtext::format_fixed(v + 0.0, 3); }

void add_type(Lines& out, std::string_view header, std::string_view b_factor,
              const Table& table) {
  out.push_back(s(header));
  out.push_back(s(b_factor));
  for (std::string_view line : table) out.push_back(s(line));
}

// Six sites around the cavity centre at x·(1, 0) and its rotations, alternately at ±3.60 A.
void add_six_sites(Lines& out, double x, const std::string& occupancy, std::string_view label) {
  const std::string tail = occupancy + s(label);
  out.push_back(shortest(x) + "   0.000   3.60   " + tail);
  out.push_back(shortest(-x) + "   0.000   -3.60   " + tail);
  out.push_back(shortest(-x * 0.5) + "   " + shortest(1.5 * x) + "   3.60   " + tail);
  out.push_back(shortest(x * 0.5) + "   " + shortest(-1.5 * x) + "   -3.60   " + tail);
  out.push_back(shortest(-x * 0.5) + "   " + shortest(-1.5 * x) + "   3.60   " + tail);
  out.push_back(shortest(x * 0.5) + "   " + shortest(1.5 * x) + "   -3.60   " + tail);
}

// A placeholder with occupancy 0 keeps the count of eight atom types: in the species line
// the fourth field is the label, which reads as 0.
void add_no_species(Lines& out, std::string_view header) {
  add_type(out, header, "1", kMn);
  out.push_back("0.00   0.00   2.15   'No_atom'   0");
}
void add_no_water(Lines& out, std::string_view header) {
  add_type(out, header, "2", kO);
  out.push_back("0.33333    0.00     3.40   0  'No_atom'");
}

// The species and its water; `second` selects the placeholder names of the second list.
void add_tc_blocks(Lines& out, TcSpecies species, double abundance, bool second) {
  const std::string o1 = three(abundance * 0.5);
  const std::string o3 = three(abundance * 3 * 0.5);
  switch (species) {
    case TcSpecies::None:
      add_no_species(out, second ? "1 'No_second_TC_species'" : "1 'No_first_TC_species'");
      add_no_water(out, second ? "1 'No_water_TC2'" : "1 'No_water_TC1'");
      return;
    case TcSpecies::Mn3:
      add_type(out, "2 'Interlayer Mn3+'", "1", kMn);
      out.push_back("0.00   0.00    2.15   " + o1 + "   'Mn3+'");
      out.push_back("0.00   0.00   -2.15   " + o1 + "   'Mn3+'");
      add_type(out, "2 'Interlayer water Mn3+'", "2", kO);
      out.push_back("-0.33333    0.00     3.40   " + o3 + "   'H2O_Mn3+'");
      out.push_back("0.33333   0.00    -3.40   " + o3 + "   'H2O_Mn3+'");
      return;
    case TcSpecies::Ni2:
      add_type(out, "2 'Interlayer Ni2+'", "1", kNi);
      out.push_back("0.00   0.00    2.2   " + o1 + "   'Ni2+'");
      out.push_back("0.00   0.00   -2.2   " + o1 + "   'Ni2+'");
      add_type(out, "2 'Interlayer water Ni2+'", "2", kO);
      out.push_back("-0.33333    0.00     3.50   " + o3 + "   'H2O_Ni2+'");
      out.push_back("0.33333   0.00    -3.50   " + o3 + "   'H2O_Ni2+'");
      return;
    case TcSpecies::ZnTetrahedral:
      // One water molecule per tetrahedral cation, right above and below it.
      add_type(out, "2 'Interlayer IVZn'", "1", kZn);
      out.push_back("0.00   0.00    1.77   " + o1 + "   'IVZn2+'");
      out.push_back("0.00   0.00    -1.77   " + o1 + "   'IVZn2+'");
      add_type(out, "2 'Interlayer water IVZn2+'", "2", kO);
      out.push_back("0.00    0.00     3.70   " + o1 + "   'H2O_IVZn2+'");
      out.push_back("0.00   0.00    -3.70   " + o1 + "   'H2O_IVZn2+'");
      return;
    case TcSpecies::ZnOctahedral:
      add_type(out, "2 'Interlayer VIZn'", "1", kZn);
      out.push_back("0.00   0.00    2.20   " + o1 + "   'VIZn2+'");
      out.push_back("0.00   0.00    -2.20   " + o1 + "   'VIZn2+'");
      add_type(out, "2 'Interlayer water VIZn2+'", "2", kO);
      out.push_back("-0.33333    0.00     3.45   " + o3 + "   'H2O_VIZn2+'");
      out.push_back("0.33333   0.00    -3.45   " + o3 + "   'H2O_VIZn2+'");
      return;
  }
}

[[noreturn]] void refuse(std::string_view field, std::string_view text, std::string_view why) {
  throw EntryError(s(field) + ": \"" + msgtext::excerpt(text) + "\" " + s(why));
}

double number(std::string_view field, std::string_view text) {
  const auto v = entry_number(text);
  if (!v) refuse(field, text, "is not a number.");
  return *v;
}
double not_negative(std::string_view field, std::string_view text) {
  const double v = number(field, text);
  if (v < 0) refuse(field, text, "must not be negative.");
  return v;
}
double positive(std::string_view field, std::string_view text) {
  const double v = number(field, text);
  if (!(v > 0)) refuse(field, text, "must be greater than 0.");
  return v;
}

// The checked numbers of the entries.
struct Values {
  double abundance_tc1 = 0, abundance_tc2 = 0, cation_position = 0, cation_abundance = 0;
  double water_position = 0, water_occupancy = 0, crystallite_size = 0;
};

Values checked(const Entries& e) {
  // The cell lengths are written as typed: only checked, so "5.0" stays "5.0".
  positive("a", e.a);
  positive("b", e.b);
  if (e.vacancies < 0 || e.vacancies > 100)
    refuse("Layer vacancies", numtext::format_int(e.vacancies), "is not a percentage.");
  Values v;
  if (e.tc1 != TcSpecies::None)
    v.abundance_tc1 = not_negative("Abundance of the first type", e.abundance_tc1);
  if (e.tc2 != TcSpecies::None)
    v.abundance_tc2 = not_negative("Abundance of the second type", e.abundance_tc2);
  if (e.cation == Cation::Na) {
    v.cation_position = number("Position of the interlayer cation", e.cation_position);
    v.cation_abundance = not_negative("Abundance of the interlayer cation", e.cation_abundance);
  }
  v.water_position = water_position(e);
  v.water_occupancy = not_negative("Interlayer water occupancy", e.water_occupancy);
  v.crystallite_size = positive("Crystallite size", e.crystallite_size);
  return v;
}

}  // namespace

std::optional<double> entry_number(std::string_view text) {
  return numtext::parse_real(fieldscan::trim(text));
}

double water_position(const Entries& e) {
  return number("Interlayer water position", e.water_position);
}

void check_entries(const Entries& e) { checked(e); }

std::vector<std::string> layer_section(const Entries& e) {
  const Values v = checked(e);
  const std::string cell =
      s(fieldscan::trim(e.a)) + "  " + s(fieldscan::trim(e.b)) + "  90.00";
  Lines out{"1", cell, "0.100  27", "8"};
  add_type(out, "1 'Layer Mn'", "0.5", kMn);
  out.push_back("0.00   0.00   0.00   " + shortest((100 - e.vacancies) / 100.0) + "   'Mn'");
  add_type(out, "2 'Layer O'", "1", kO);
  out.push_back("0.33333   0.00000   1.00     1.00   'O'");
  out.push_back("-.33333   0.00000  -1.00     1.00   'O'");
  add_type(out, "6 'Interlayer water'", "2", kWater);
  add_six_sites(out, v.water_position, three(v.water_occupancy / 6), "   'H2O'");
  add_tc_blocks(out, e.tc1, v.abundance_tc1, false);
  add_tc_blocks(out, e.tc2, v.abundance_tc2, true);
  if (e.cation == Cation::Na) {
    add_type(out, "6 'Interlayer Na+'", "2", kNa);
    add_six_sites(out, v.cation_position, three(v.cation_abundance / 6), "   'Na+'");
  } else {
    add_no_species(out, "1 'No_interlayer_cation'");
  }
  return out;
}

std::vector<std::string> closing_lines(const Entries& e) {
  const Values v = checked(e);
  // The engine takes the radius of the domains: half the crystallite size.
  return {three(v.crystallite_size * 0.5) + "    0", s(kFreeLine), e.lognormal ? "1" : "0", "0",
          "2.00000   0.25000"};
}

std::string model_text(const Entries& e, const std::vector<std::string>& template_lines) {
  std::string text;
  auto add = [&text](const Lines& lines) {
    for (const std::string& line : lines) text += line + '\n';
  };
  add(layer_section(e));
  add(template_lines);
  add(closing_lines(e));
  return text;
}

std::vector<std::string> read_lines(std::istream& in) {
  Lines out;
  std::string line;
  while (fieldscan::read_line(in, line)) out.push_back(line);
  return out;
}

std::optional<std::string> a_from_b(std::string_view b_text) {
  const auto b = entry_number(b_text);
  if (!b) return std::nullopt;
  const std::string t = shortest(*b * 1.7320508075688772);
  const std::size_t dot = t.find('.');
  const std::size_t keep = (dot == std::string::npos ? 0 : dot + 1) + 5;
  // An exponent keeps its place after the cut mantissa, or the value would change scale.
  const std::size_t exponent = t.find('e');
  if (exponent != std::string::npos)
    return t.substr(0, std::min(keep, exponent)) + t.substr(exponent);
  return t.substr(0, keep);
}

}  // namespace mn_template
