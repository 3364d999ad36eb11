// The Python module's C++ side: the engine's readers and routines on a text in memory,
// with a run state kept between calls, and the model's numbers by line, field or mark.
#include "session.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "engine_call.h"
#include "engine_main.h"
#include "field_scan.h"
#include "model_marks.h"

namespace zpy {
namespace {

LocatedError model_error(const std::string& label, int line, const std::string& what) {
  const std::string where = line > 0 ? label + ":" + std::to_string(line) : label;
  return LocatedError(LocatedError::Kind::Model, label, line, where + ": " + what);
}

// A refinement-library message is already complete ("FILE:LINE: what").
LocatedError from_refine_error(const refine::RefineError& e, const std::string& label) {
  return LocatedError(LocatedError::Kind::Model, label, line_in_message(e.what(), label), e.what());
}

}  // namespace

int line_in_message(const std::string& message, const std::string& file) {
  if (message.size() <= file.size() + 1 || message.compare(0, file.size(), file) != 0 ||
      message[file.size()] != ':')
    return 0;
  const char* begin = message.data() + file.size() + 1;
  const char* end = message.data() + message.size();
  int line = 0;
  const auto res = std::from_chars(begin, end, line);
  return res.ec == std::errc() && res.ptr != begin && res.ptr < end && *res.ptr == ':' ? line : 0;
}

Engine::Engine(int threads)
    : threads_(threads), call_(std::make_unique<zerulan::EngineCall>(threads)) {}

Engine::~Engine() = default;

Calculation Engine::compute(const std::string& text, const std::string& label, bool rods) {
  const std::lock_guard<std::mutex> lock(busy_);
  Calculation out;
  zerulan::RodIntensities table;
  try {
    zerulan::CalculatedPattern p = call_->compute(text, rods ? &table : nullptr);
    out.s = std::move(p.s);
    out.intensity = std::move(p.intensity);
    out.pattern_text = std::move(p.pattern_text);
  } catch (const zerulan::ModelError& e) {
    throw model_error(label, static_cast<int>(e.line()), e.what());
  }
  out.report = call_->last_report();
  if (rods) {
    Rods r;
    r.h.assign(table.h.begin(), table.h.end());
    r.k.assign(table.k.begin(), table.k.end());
    r.z = std::move(table.z);
    r.intensity = std::move(table.intensity);
    out.rods = std::move(r);
  }
  return out;
}

std::map<int, std::vector<Field>> read_fields(const std::string& text, const std::string& label) {
  std::map<int, std::vector<Field>> fields;
  zerulan::GlobalModel model;
  std::istringstream in(text);
  std::ostringstream report;
  model.FICHIER_ENTREE = &in;
  model.FICHIER_SORTIE = &report;
  model.field_observer = [&](const zerulan::GlobalModel::FieldRecord& r) {
    auto& line = fields[r.line];
    Field f;
    f.line = r.line;
    f.field = static_cast<int>(line.size()) + 1;
    f.begin = r.begin;  // within the line until the line starts are known
    f.end = r.end;
    f.integer = r.integer;
    f.unsigned_field = r.unsigned_field;
    f.whole_line = r.whole_line;
    f.in_list = r.in_list;
    line.push_back(f);
  };
  try {
    model.READ_LAYERS();
    model.READ_STACKING();
    model.READ_RECIP_SPACE();
    model.READ_POWDER_INPUT();
  } catch (const zerulan::ModelError& e) {
    throw model_error(label, static_cast<int>(e.line()), e.what());
  }
  // Lines as the engine reads them: up to a line feed.
  std::size_t pos = 0;
  int line_no = 0;
  while (pos < text.size()) {
    ++line_no;
    const std::size_t nl = text.find('\n', pos);
    if (auto it = fields.find(line_no); it != fields.end())
      for (Field& f : it->second) {
        f.begin += pos;
        f.end += pos;
      }
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return fields;
}

const Field& find_field(const std::map<int, std::vector<Field>>& fields, const std::string& label,
                        int line, int field) {
  const auto it = fields.find(line);
  const std::size_t count = it == fields.end() ? 0 : it->second.size();
  if (field < 1 || static_cast<std::size_t>(field) > count)
    throw model_error(label, line, "no field " + std::to_string(field) + ": the engine reads " +
                                       std::to_string(count) + " field(s) on this line");
  const Field& f = it->second[static_cast<std::size_t>(field - 1)];
  if (f.whole_line)
    throw model_error(label, line, "field " + std::to_string(field) +
                                       " is a label the engine reads as a whole line, not a number");
  if (f.begin == f.end)
    throw model_error(label, line, "field " + std::to_string(field) + " holds no number on this line");
  return f;
}

double field_value(const std::string& text, const Field& f) {
  std::string_view number(text.data() + f.begin, f.end - f.begin);
  return fieldscan::take_decimal(number, fieldscan::Sign::Signed).value;
}

std::string with_field(const std::string& text, const std::string& label, const Field& f,
                       double value) {
  const std::string which = "field " + std::to_string(f.field);
  if (!std::isfinite(value)) throw model_error(label, f.line, which + " must be a finite number");
  if (f.unsigned_field && value < 0)
    throw model_error(label, f.line, which + " takes no sign");
  std::string number;
  if (f.integer) {
    if (value != std::nearbyint(value) || std::abs(value) > 2147483647.0)
      throw model_error(label, f.line, which + " is a whole number (a count, index or flag)");
    number = std::to_string(static_cast<long long>(value));
  } else {
    number = refine::MarkedFile::number_text(value);
  }
  std::string out = text;
  out.replace(f.begin, f.end - f.begin, number);
  return out;
}

namespace {

refine::MarkSet mark_set(const std::string& text, const std::string& label) {
  try {
    std::vector<refine::MarkedFile> files;
    files.push_back(refine::MarkedFile::parse(text, label));
    return refine::MarkSet(std::move(files));
  } catch (const refine::RefineError& e) {
    throw from_refine_error(e, label);
  }
}

}  // namespace

std::map<std::string, MarkedValue> marked_values(const std::string& text, const std::string& label) {
  const refine::MarkSet set = mark_set(text, label);
  std::map<std::string, MarkedValue> out;
  std::vector<double> start;
  for (const auto& p : set.parameters()) {
    out[p.name] = MarkedValue{p.start, p.min, p.max, true};
    start.push_back(p.start);
  }
  try {
    for (const auto& [name, value] : set.derived_values(start))
      out[name] = MarkedValue{value, 0, 0, false};
  } catch (const refine::RefineError& e) {
    throw from_refine_error(e, label);
  }
  return out;
}

std::string with_marked_value(const std::string& text, const std::string& label,
                              const std::string& name, double value) {
  const refine::MarkSet set = mark_set(text, label);
  const int index = set.parameter_index(name);
  if (index < 0) {
    std::vector<double> start;
    for (const auto& p : set.parameters()) start.push_back(p.start);
    if (set.derived_values(start).count(name) != 0)
      throw LocatedError(LocatedError::Kind::Model, label, 0,
                         label + ": " + name + " is computed by its expression; set the values it uses");
    throw std::out_of_range(name);
  }
  const refine::Parameter& p = set.parameters()[static_cast<std::size_t>(index)];
  if (!(value >= p.min && value <= p.max))
    throw LocatedError(LocatedError::Kind::Model, label, line_in_message(p.where + ":", label),
                       p.where + ": " + refine::MarkedFile::number_text(value) + " lies outside the bounds [" +
                           refine::MarkedFile::number_text(p.min) + ", " +
                           refine::MarkedFile::number_text(p.max) + "] of " + name);
  std::vector<double> values;
  for (const auto& q : set.parameters()) values.push_back(q.start);
  values[static_cast<std::size_t>(index)] = value;
  try {
    return set.render(values).front();
  } catch (const refine::RefineError& e) {
    throw from_refine_error(e, label);
  }
}

}  // namespace zpy
