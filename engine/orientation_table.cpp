// The orientation table of a structure model, found with the engine's readers, and its
// March–Dollase rewrite.
#include "orientation_table.h"

#include <algorithm>
#include <sstream>

#include "engine_main.h"
#include "number_text.h"

namespace zerulan {

namespace {

constexpr int kValuesPerLine = 10;
constexpr int kDecimals = 7;

}  // namespace

OrientationTable find_orientation_table(const std::string& model_text) {
  GlobalModel model;
  std::istringstream in(model_text);
  std::ostringstream report;
  model.FICHIER_ENTREE = &in;
  model.FICHIER_SORTIE = &report;
  OrientationTable t;
  // The powder section opens with the count and the step, then the values as a list; the
  // first field after that list ends the table.
  bool in_powder = false, table_done = false;
  int fields = 0;
  model.field_observer = [&](const GlobalModel::FieldRecord& r) {
    if (!in_powder || table_done) return;
    if (fields < 2) {
      if (fields++ == 0) t.count_line = r.line;
      return;
    }
    if (!r.in_list) {
      table_done = true;
      return;
    }
    if (t.first_value_line == 0) t.first_value_line = r.line;
    t.last_value_line = r.line;
  };
  model.READ_LAYERS();
  model.READ_STACKING();
  model.READ_RECIP_SPACE();
  in_powder = true;
  model.READ_POWDER_INPUT();
  t.count = model.NB_PAS_ORIEN;
  t.step = model.STEP_ORIEN;
  t.step_psi = model.STEP_PSI;
  t.step_phi = model.STEP_PHI;
  return t;
}

OrientationRewrite orientation_table_for_r(const std::string& model_text, double r) {
  OrientationRewrite out;
  out.table = find_orientation_table(model_text);
  const OrientationTable& t = out.table;
  texture::OrientationGrid grid;
  if (t.count >= 2 && t.step > 0 && (t.count - 1) * t.step >= 90) {
    grid.values = t.count;
    grid.step = t.step;
  }
  grid.step_psi = t.step_psi;
  grid.step_phi = t.step_phi;
  out.function = texture::orientation_from_march_dollase(r, grid);
  out.count = grid.values;
  out.step = grid.step;

  // The engine normalises the table, so it is written with its largest value 1.
  const std::vector<double>& v = out.function.values;
  const double top = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  std::string table;
  for (std::size_t i = 0; i < v.size(); ++i) {
    table += numtext::format_fixed(top > 0 ? v[i] / top : 0, kDecimals);
    table += (i + 1) % kValuesPerLine == 0 || i + 1 == v.size() ? "\n" : "  ";
  }

  std::string result;
  std::size_t pos = 0;
  int line = 0;
  while (pos < model_text.size()) {
    ++line;
    const std::size_t nl = model_text.find('\n', pos);
    const std::size_t stop = nl == std::string::npos ? model_text.size() : nl;
    const std::string text = model_text.substr(pos, stop - pos);
    const bool last = nl == std::string::npos;
    pos = last ? model_text.size() : nl + 1;
    if (line == t.count_line && grid.values == t.count && grid.step == t.step) {
      result += text + "\n";
      result += table;
    } else if (line == t.count_line) {
      // The count and step are the line's first two fields; what follows them stays.
      std::istringstream fields(text);
      std::string count, step;
      fields >> count >> step;
      const std::size_t after = text.find(step, text.find(count) + count.size()) + step.size();
      result += std::to_string(grid.values) + "  " + numtext::format_shortest(grid.step) +
                text.substr(after) + "\n";
      result += table;
    } else if (line < t.first_value_line || line > t.last_value_line) {
      result += text;
      if (!last) result += "\n";
    }
  }
  out.text = std::move(result);
  return out;
}

std::string inexact_texture_warning(double r, double worst_error) {
  return "an orientation function cannot give the texture of r = " + numtext::format_shortest(r) +
         " exactly (it is exact for r >= 0.8): non-negative values cannot represent texture "
         "this strong. The table written is the closest one; its weights differ from "
         "March-Dollase by up to " + numtext::format_fixed(worst_error * 100, 1) +
         " % of the largest.";
}

}  // namespace zerulan
