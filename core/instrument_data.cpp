// Instrument data files through xylib: the bytes are read here with a size limit and
// handed to the library from memory, so it never opens paths itself (no decompression
// of .gz or .bz2 files, no reading of devices or pipes).
#include "instrument_data.h"

#include <xylib/xylib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "message_text.h"
#include "number_text.h"

namespace instrument {
namespace {

// Formats with readers of their own, or whose extension belongs to one of them.
constexpr std::array<std::string_view, 4> kNotOffered = {"uxd", "specsxy", "text", "spectra"};
// Formats whose abscissa is a channel, an energy or a field, never 2θ.
constexpr std::array<std::string_view, 5> kNotAngles = {"canberra_mca", "canberra_cnf", "spe",
                                                        "bruker_spc", "xsyg"};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The leading number of a meta-data value such as "1.5406", " 2.0785(3)" or "'1.54'".
std::optional<double> leading_number(std::string_view text) {
  while (!text.empty() && (std::isspace(static_cast<unsigned char>(text.front())) ||
                           text.front() == '\'' || text.front() == '"'))
    text.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end == text.data() || !std::isfinite(v)) return std::nullopt;
  return v;
}

class Meta {
 public:
  Meta(const xylib::DataSet& ds) : ds_(ds), block_(ds.get_block_count() > 0 ? ds.get_block(0) : nullptr) {}
  std::optional<double> number(const std::string& key) const {
    if (block_ && block_->meta.has_key(key)) return leading_number(block_->meta.get(key));
    if (ds_.meta.has_key(key)) return leading_number(ds_.meta.get(key));
    return std::nullopt;
  }
  // The first value whose key mentions a wavelength, for formats not known by name.
  std::optional<double> any_wavelength() const {
    for (const xylib::MetaData* m : {block_ ? &block_->meta : nullptr, &ds_.meta}) {
      if (!m) continue;
      for (std::size_t i = 0; i < m->size(); ++i) {
        const std::string key = lower(m->get_key(i));
        if (contains(key, "wavelength") || contains(key, "lambda"))
          if (auto v = leading_number(m->get(m->get_key(i)))) return v;
      }
    }
    return std::nullopt;
  }

 private:
  const xylib::DataSet& ds_;
  const xylib::Block* block_;
};

// X-ray and neutron wavelengths lie well inside this range; anything else is a value in
// another unit or a placeholder.
bool plausible_wavelength(double v) { return v > 0.1 && v < 10; }

std::optional<double> wavelength_of(const xylib::DataSet& ds) {
  const Meta meta(ds);
  auto pick = [](std::optional<double> v) {
    return v && plausible_wavelength(*v) ? v : std::nullopt;
  };
  if (auto v = pick(meta.number("ALPHA_AVERAGE"))) return v;
  // Kα1 and Kα2 with their intensity ratio give the mean the program works with.
  for (const auto& [k1, k2, ratio] : {std::array<const char*, 3>{"ALPHA1", "ALPHA2", "ALPHA_RATIO"},
                                      std::array<const char*, 3>{"WL1", "WL2", "WLRATIO"}}) {
    const auto a1 = pick(meta.number(k1));
    const auto a2 = pick(meta.number(k2));
    const auto r = meta.number(ratio);
    if (a1 && a2 && r && *r >= 0 && *r <= 1) return (*a1 + *r * *a2) / (1 + *r);
    if (a1) return a1;
  }
  for (const char* key : {"USED_LAMBDA", "diffrn_radiation_wavelength"})
    if (auto v = pick(meta.number(key))) return v;
  return pick(meta.any_wavelength());
}

bool names_two_theta(const std::string& name) {
  const std::string n = lower(name);
  for (std::string_view word : {"2theta", "2-theta", "2 theta", "two_theta", "twotheta",
                                "2\xce\xb8", "gonio"})
    if (contains(n, word)) return true;
  return false;
}

bool names_intensity(const std::string& name) {
  const std::string n = lower(name);
  return (contains(n, "intensity") || contains(n, "counts")) && !contains(n, "err") &&
         !contains(n, "su") && !contains(n, "bkg") && !contains(n, "calc");
}

// Columns (1-based) of the abscissa and of the intensity. Powder CIF blocks hold many
// columns (processed angles, uncertainties, calculated curves), found by name.
std::pair<int, int> columns_of(const xylib::DataSet& ds, const xylib::Block& b) {
  const int n = b.get_column_count();
  if (std::string_view(ds.fi->name) == "pdcif") {
    int x = 0, y = 0;
    for (int pass = 0; pass < 2 && (x == 0 || y == 0); ++pass)
      for (int c = 1; c <= n; ++c) {
        const std::string name = b.get_column(c).get_name();
        // Measured columns first, processed ones when there are no measured ones.
        if (pass == 0 && !contains(lower(name), "meas")) continue;
        if (x == 0 && names_two_theta(name)) x = c;
        if (y == 0 && names_intensity(name)) y = c;
      }
    if (x == 0) x = 1;
    if (y == 0) y = std::min(2, n);
    return {x, y};
  }
  return {1, std::min(2, n)};
}

bool looks_binary(std::string_view bytes) {
  return bytes.find('\0') != std::string_view::npos;
}

}  // namespace

File read(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) throw ReadError("the file does not exist");
  if (!std::filesystem::is_regular_file(status)) throw ReadError("it is not a regular file");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) throw ReadError("its size could not be read");
  if (size > kMaxFileBytes)
    throw ReadError("it is larger than " + std::to_string(kMaxFileBytes >> 20) +
                    " MB, too large for a measured pattern");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReadError("the file could not be opened");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size))
    throw ReadError("the file could not be read to its end");
  return read_bytes(bytes, path.filename().string());
}

File read_bytes(const std::string& bytes, std::string_view file_name) {
  if (bytes.empty()) throw ReadError("the file is empty");
  std::unique_ptr<xylib::DataSet> ds;
  try {
    std::istringstream probe(bytes);
    const xylib::FormatInfo* fi = xylib::guess_filetype(std::string(file_name), probe, nullptr);
    if (!fi) throw ReadError("its format is none that the program knows");
    // The library's last resort reads any text as columns of numbers; binary bytes are
    // not such a text.
    if (std::string_view(fi->name) == "text" && looks_binary(bytes))
      throw ReadError("its format is none that the program knows");
    ds.reset(xylib::load_string(bytes, fi->name));
  } catch (const ReadError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw ReadError("it describes more data than the memory holds; it is damaged");
  } catch (const std::exception& e) {
    // The library's text may quote a whole data line of the file, megabytes long.
    throw ReadError("it could not be read (" + msgtext::excerpt(e.what()) + ")");
  }
  if (!ds) throw ReadError("it could not be read");

  File file;
  file.format = ds->fi->name;
  file.description = ds->fi->desc;
  file.wavelength = wavelength_of(*ds);
  for (int b = 0; b < ds->get_block_count(); ++b) {
    const xylib::Block& block = *ds->get_block(b);
    Block out;
    out.name = block.get_name();
    const int n = block.get_point_count();
    if (block.get_column_count() >= 2 && n > 0) {
      const auto [xc, yc] = columns_of(*ds, block);
      const xylib::Column& x = block.get_column(xc);
      const xylib::Column& y = block.get_column(yc);
      out.x_name = x.get_name();
      out.x.reserve(static_cast<std::size_t>(n));
      out.y.reserve(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        out.x.push_back(x.get_value(i));
        out.y.push_back(y.get_value(i));
      }
    }
    file.blocks.push_back(std::move(out));
  }
  if (file.blocks.empty()) throw ReadError("it holds no data");
  return file;
}

Pattern to_pattern(const File& file, std::size_t index) {
  const Block& b = file.blocks.at(index);
  if (std::find(kNotAngles.begin(), kNotAngles.end(), file.format) != kNotAngles.end())
    return {std::nullopt, "its x axis is a channel, an energy or a field (" + file.description +
                              "), not the angle 2\xce\xb8"};
  if (!b.x_name.empty() && !names_two_theta(b.x_name))
    return {std::nullopt, "its x axis is \"" + b.x_name + "\", not the angle 2\xce\xb8"};
  if (b.x.size() < 2) return {std::nullopt, "it holds fewer than 2 points"};
  for (std::size_t i = 0; i < b.x.size(); ++i)
    if (!std::isfinite(b.x[i]) || !std::isfinite(b.y[i]))
      return {std::nullopt, "point " + std::to_string(i + 1) + " is not a finite number"};
  Dataset d{b.x, b.y};
  if (d[0].front() > d[0].back()) {
    std::reverse(d[0].begin(), d[0].end());
    std::reverse(d[1].begin(), d[1].end());
  }
  if (!std::is_sorted(d[0].begin(), d[0].end()))
    return {std::nullopt, "its x values go back and forth, so they are not the angles of one scan"};
  if (d[0].front() < -180 || d[0].back() > 180)
    return {std::nullopt, "its x axis runs from " + numtext::format_shortest(d[0].front()) +
                              " to " + numtext::format_shortest(d[0].back()) +
                              ", which are not angles 2\xce\xb8"};
  return {std::move(d), {}};
}

std::string block_summary(const File& file, std::size_t index) {
  const Block& b = file.blocks.at(index);
  std::string s = "Range " + std::to_string(index + 1);
  if (!b.name.empty()) s += " (" + b.name + ")";
  if (b.x.empty()) return s + ": no points";
  s += ": " + numtext::format_fixed(b.x.front(), 3) + "\xc2\xb0 to " +
       numtext::format_fixed(b.x.back(), 3) + "\xc2\xb0, " + std::to_string(b.x.size()) + " points";
  return s;
}

std::vector<FormatEntry> formats() {
  std::vector<FormatEntry> out;
  for (int i = 0; const xylibFormat* f = xylib_get_format(i); ++i) {
    if (std::find(kNotOffered.begin(), kNotOffered.end(), f->name) != kNotOffered.end()) continue;
    FormatEntry e;
    e.description = f->desc;
    std::istringstream exts(f->exts);
    for (std::string ext; exts >> ext;) e.extensions.push_back(lower(ext));
    if (!e.extensions.empty()) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace instrument
