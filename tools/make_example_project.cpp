// make_example_project: the bundled example's project archive, whose first fits are the
// refined two-component model of the montmorillonite pattern (hk bands, 00l series and
// their sum with the background), as zerulan-refine wrote them to refine.xy.
//
//   make_example_project OUT.enc PATTERN.xy REFINE.xy HK.dat 00L.dat
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "colours.h"
#include "fit_history.h"
#include "main_state.h"
#include "number_text.h"
#include "project_archive.h"

namespace fs = std::filesystem;

namespace {

struct Curve {
  std::string caption;
  std::size_t column;  // of refine.xy
  fs::path model;      // kept with the fit; empty for none
  std::uint32_t colour;
};

std::vector<std::vector<double>> read_columns(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// A calculated pattern file as the engine writes it, at the abscissas s = 2 sin θ / λ of
// the refined angles.
std::string pattern_text(const std::vector<std::vector<double>>& rows, std::size_t column,
                         double lambda) {
  std::string text = " Test 1st line\r\n" + numtext::format_int(static_cast<long>(rows.size())) + "\r\n";
  for (const auto& row : rows) {
    const double s = 2 * std::sin(row.at(0) / 2 * M_PI / 180) / lambda;
    text += numtext::format_fixed(s, 6) + "   " + numtext::format_fixed(row.at(column), 5) + "\r\n";
  }
  return text;
}

void copy_model(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: make_example_project OUT.enc PATTERN.xy REFINE.xy HK.dat 00L.dat\n");
    return 2;
  }
  try {
    const fs::path out = argv[1], pattern = argv[2], refined = argv[3];
    const auto rows = read_columns(refined);
    MainState s;
    s.NORMALIZATION = false;
    const fs::path save = fs::temp_directory_path() / "strativa_example_project";
    fs::remove_all(save);
    fs::create_directories(save);
    s.SAVE_DIRECTORY = save.string() + "/";
    // refine.xy: 2theta, measured, calculated, one column per model, background.
    const std::vector<Curve> curves{
        {"00l series", 4, argv[5], 0xC000C0},
        {"hk bands", 3, argv[4], 0x00A000},
        {"hk bands + 00l series + background", 2, {}, colours::kBlue},
    };
    int count = 0;
    for (std::size_t i = 0; i < curves.size(); ++i) {
      const Curve& c = curves[i];
      const std::string base = "example" + std::to_string(i);
      std::ofstream(save / (base + ".tra"), std::ios::binary) << pattern_text(rows, c.column, s.LAMBDA);
      if (!c.model.empty()) copy_model(c.model, save / (base + ".dat"));
      fits::add_fit(s.FIT_MATRIX, count, base + ".tra", std::string(fits::kNoFactor), c.colour);
      s.FIT_MATRIX.slot(1).caption = c.caption;
    }
    s.NBRE_FITS = count;
    const auto entries = project::project_entries(s, pattern.filename().string(), pattern);
    project::write_file_replacing(out, project::build_archive(entries));
    fs::remove_all(save);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_example_project: %s\n", e.what());
    return 1;
  }
  return 0;
}
