// Marks in a structure model: parsing, placing against the engine's fields, expressions.
#include "model_marks.h"

#include <muParser.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>

#include "message_text.h"
#include "engine_main.h"
#include "field_scan.h"
#include "number_text.h"
#include "orientation_table.h"

namespace refine {
namespace {

bool is_blank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where a mark begins: "@" and a field number, or "@march".
bool mark_at(std::string_view s, std::size_t i) {
  return s[i] == '@' && i + 1 < s.size() && (is_digit(s[i + 1]) || s.substr(i + 1, 5) == "march");
}

bool valid_name(const std::string& s) {
  if (s.empty() || is_digit(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return is_digit(c) || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

bool parse_number(std::string_view text, double& out) {
  if (text.empty()) return false;
  std::string t(text);
  if (t[0] == '+') t.erase(0, 1);
  auto res = std::from_chars(t.data(), t.data() + t.size(), out);
  return res.ec == std::errc() && res.ptr == t.data() + t.size() && std::isfinite(out);
}

// A user's text quoted in a message, cut to one readable line; a control character shows
// as "?", where the message says one is.
std::string quoted_excerpt(std::string_view s) {
  std::string shown(s);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return "\"" + msgtext::excerpt(shown) + "\"";
}

// Why an expression is refused before muParser sees it, or "". muParser would accept an
// assignment ("radius = 1000" changes the refined value behind the report's back), a
// comma list (its last item becomes the value) and stop at a NUL byte (the rest is
// silently dropped); an expression here computes one value from the names and nothing else.
std::string expression_problem(std::string_view e) {
  int depth = 0;
  for (std::size_t i = 0; i < e.size(); ++i) {
    const auto c = static_cast<unsigned char>(e[i]);
    if ((c < 32 && c != '\t') || c == 127) return "holds a control character";
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth <= 0)
      return "is a list (\",\" outside a function's arguments); give one expression";
    if (c == '=' || ((c == '<' || c == '>' || c == '!') && i + 1 < e.size() && e[i + 1] == '=')) {
      // The comparisons "==", "<=", ">=", "!=" are two characters; any other "=" assigns.
      if (c == '=' && !(i + 1 < e.size() && e[i + 1] == '='))
        return "assigns a value (\"=\"); an expression only computes one";
      ++i;
    }
  }
  return "";
}

std::vector<std::string> split_blanks(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) ++i;
    std::size_t b = i;
    while (i < s.size() && !is_blank(s[i])) ++i;
    if (i > b) out.emplace_back(s.substr(b, i - b));
  }
  return out;
}

// The stacking tables a model reads: the fields that hold probabilities.
struct Probabilities {
  double random = 0;
  std::vector<double> abundance;
  std::vector<std::vector<std::vector<double>>> stacking;
  bool read(const std::string& text) {
    zerulan::GlobalModel model;
    std::istringstream in(text);
    std::ostringstream report;
    model.FICHIER_ENTREE = &in;
    model.FICHIER_SORTIE = &report;
    try {
      model.READ_LAYERS();
      model.READ_STACKING();
    } catch (const zerulan::ModelError&) {
      return false;
    }
    random = model.RANDOM_TRANSLAT;
    abundance = model.WI;
    stacking = model.PROBA_TRANSLAT;
    return true;
  }
};

// Which marked fields hold a probability: the field set to another number, the model is
// read again, and the table entry that changed names the field. This asks the engine's own
// reader rather than counting lines, so it follows the reader wherever it goes.
void classify_unit_interval(const std::string& text, std::vector<Mark>& marks) {
  Probabilities base;
  if (!base.read(text)) return;
  for (Mark& m : marks) {
    if (m.march) continue;
    std::string probe = text;
    const double other = m.file_value == 0.375 ? 0.625 : 0.375;
    probe.replace(m.begin, m.end - m.begin, MarkedFile::number_text(other));
    Probabilities p;
    if (!p.read(probe)) continue;
    if (p.random != base.random) {
      m.unit_interval = "the probability of random translations";
      continue;
    }
    for (std::size_t i = 0; i < p.abundance.size() && i < base.abundance.size(); ++i)
      if (p.abundance[i] != base.abundance[i])
        m.unit_interval = "the abundance WI of layer type " + std::to_string(i + 1);
    for (std::size_t i = 0; i < p.stacking.size() && i < base.stacking.size(); ++i)
      for (std::size_t j = 0; j < p.stacking[i].size() && j < base.stacking[i].size(); ++j)
        for (std::size_t k = 0; k < p.stacking[i][j].size() && k < base.stacking[i][j].size(); ++k)
          if (p.stacking[i][j][k] != base.stacking[i][j][k])
            m.unit_interval = "the stacking probability PROBA_TRANSLAT of translation " +
                              std::to_string(k + 1) + " from layer type " + std::to_string(i + 1) +
                              " to " + std::to_string(j + 1);
  }
}

}  // namespace

std::string MarkedFile::number_text(double value) {
  if (value == 0) value = 0;  // no "-0" in a field
  return numtext::format_shortest(value);
}

MarkedFile MarkedFile::parse(std::string text, std::string label) {
  MarkedFile f;
  f.text_ = std::move(text);
  f.label_ = std::move(label);
  auto fail = [&](int line, const std::string& what) -> RefineError {
    return RefineError(f.label_ + ":" + std::to_string(line) + ": " + what);
  };

  // The fields the engine's readers take, line by line: in the text with its marks
  // blanked out, and in the text as it is, which must read the same.
  using Records = std::map<int, std::vector<zerulan::GlobalModel::FieldRecord>>;
  auto read_fields = [&](const std::string& text, Records& fields) {
    zerulan::GlobalModel model;
    std::istringstream in(text);
    std::ostringstream report;
    model.FICHIER_ENTREE = &in;
    model.FICHIER_SORTIE = &report;
    model.field_observer = [&](const zerulan::GlobalModel::FieldRecord& r) {
      fields[r.line].push_back(r);
    };
    model.READ_LAYERS();
    model.READ_STACKING();
    model.READ_RECIP_SPACE();
    model.READ_POWDER_INPUT();
  };
  std::string blanked = f.text_;
  for (std::size_t i = 0; i + 1 < blanked.size(); ++i)
    if (mark_at(blanked, i))
      while (i < blanked.size() && blanked[i] != '\n' && blanked[i] != '\r') blanked[i++] = ' ';
  Records fields;
  try {
    read_fields(blanked, fields);
  } catch (const zerulan::ModelError& e) {
    if (e.line() > 0) throw fail(static_cast<int>(e.line()), e.what());
    throw RefineError(f.label_ + ": " + e.what());
  }
  Records as_is;
  std::string as_is_problem;
  int as_is_line = 0;
  try {
    read_fields(f.text_, as_is);
  } catch (const zerulan::ModelError& e) {
    as_is_problem = e.what();
    as_is_line = static_cast<int>(e.line());
  }

  // Lines as the engine reads them: up to a line feed, a carriage return before it dropped.
  std::size_t pos = 0;
  int line_no = 0;
  while (pos < f.text_.size()) {
    ++line_no;
    std::size_t nl = f.text_.find('\n', pos);
    std::size_t stop = nl == std::string::npos ? f.text_.size() : nl;
    std::string_view line(f.text_.data() + pos, stop - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t line_start = pos;
    pos = nl == std::string::npos ? f.text_.size() : nl + 1;

    // A mark begins at "@" followed by a digit and runs to the next one.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
      if (mark_at(line, i)) starts.push_back(i);
    if (starts.empty()) continue;

    const auto found = fields.find(line_no);
    const std::vector<zerulan::GlobalModel::FieldRecord> none;
    const auto& recs = found == fields.end() ? none : found->second;
    std::size_t taken_end = 0;
    for (const auto& r : recs) taken_end = std::max(taken_end, r.taken_end);
    for (const auto& r : recs) {
      if (r.in_list)
        throw fail(line_no, "marks cannot stand on a line of a value list (scattering "
                            "factors, orientation function, rod profile)");
      if (r.whole_line)
        throw fail(line_no, "marks cannot stand on this line: the engine reads all of it (a "
                            "count or an atom label)");
    }

    if (starts.front() < taken_end)
      throw fail(line_no, "the mark " + quoted_excerpt(fieldscan::trim(line.substr(starts.front()))) +
                              " stands where the engine reads this line's fields; put marks "
                              "after the last number the line holds");
    std::set<int> marked_fields;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const std::size_t b = starts[k];
      const std::size_t e = k + 1 < starts.size() ? starts[k + 1] : line.size();
      const std::string_view seg = line.substr(b + 1, e - b - 1);
      const std::string shown = quoted_excerpt(fieldscan::trim(line.substr(b, e - b)));
      if (seg.substr(0, 5) == "march") {
        Mark m;
        m.line = line_no;
        m.march = true;
        const auto words = split_blanks(seg.substr(5));
        double start = 0;
        if ((words.size() != 3 && words.size() != 4) || !valid_name(words[0]) ||
            !parse_number(words[1], m.min) || !parse_number(words[2], m.max) || !(m.min > 0) ||
            !(m.min < m.max) || (words.size() == 4 && !parse_number(words[3], start)))
          throw fail(line_no, "the mark " + shown + " must read \"@march NAME MIN MAX\" with "
                              "0 < MIN < MAX, or \"@march NAME MIN MAX START\"");
        if (words.size() == 4 && (start < m.min || start > m.max))
          throw fail(line_no, "the start value " + number_text(start) + " of " + words[0] +
                                  " lies outside its bounds [" + number_text(m.min) + ", " +
                                  number_text(m.max) + "]");
        m.name = words[0];
        // The start, where the mark gives one, lies after MAX: a rendered model writes r
        // there, so a refinement that starts from a refined model starts from its texture.
        {
          std::size_t i = 0;
          for (int word = 0; word < 4; ++word) {  // "march", NAME, MIN, MAX
            while (i < seg.size() && is_blank(seg[i])) ++i;
            while (i < seg.size() && !is_blank(seg[i])) ++i;
          }
          std::size_t end = i;
          if (words.size() == 4) {
            while (end < seg.size() && is_blank(seg[end])) ++end;
            while (end < seg.size() && !is_blank(seg[end])) ++end;
          }
          m.begin = line_start + b + 1 + i;
          m.end = line_start + b + 1 + end;
        }
        int count_line = 0;
        try {
          count_line = zerulan::find_orientation_table(blanked).count_line;
        } catch (const zerulan::ModelError&) {
        }
        if (line_no != count_line)
          throw fail(line_no, "the mark " + shown + " belongs on the line of the orientation "
                              "table's count and step" +
                              (count_line > 0 ? " (line " + std::to_string(count_line) + ")" : std::string()));
        m.file_value = words.size() == 4 ? start : std::clamp(1.0, m.min, m.max);
        f.marks_.push_back(std::move(m));
        continue;
      }
      std::size_t d = 0;
      while (d < seg.size() && is_digit(seg[d])) ++d;
      Mark m;
      m.line = line_no;
      {
        long long n = 0;
        auto res = std::from_chars(seg.data(), seg.data() + d, n);
        if (res.ec != std::errc() || n < 1 || n > 1000000)
          throw fail(line_no, "the mark " + shown + " names no field (fields count from 1)");
        m.field = static_cast<int>(n);
      }
      std::string_view rest = fieldscan::trim(seg.substr(d));
      auto expression_after_equals = [&](std::string_view r) {
        m.expression = std::string(fieldscan::trim(r.substr(1)));
        if (m.expression.empty())
          throw fail(line_no, "the mark " + shown + " has no expression after \"=\"");
        if (const std::string why = expression_problem(m.expression); !why.empty())
          throw fail(line_no, "the expression " + quoted_excerpt(m.expression) + " " + why);
      };
      if (!rest.empty() && rest.front() == '=') {
        expression_after_equals(rest);
      } else {
        std::size_t n_end = 0;
        while (n_end < rest.size() && !is_blank(rest[n_end]) && rest[n_end] != '=') ++n_end;
        m.name = std::string(rest.substr(0, n_end));
        std::string_view after = fieldscan::trim(rest.substr(n_end));
        if (!valid_name(m.name))
          throw fail(line_no, "the mark " + shown + " needs a name (letters, digits, "
                              "\"_\"; not starting with a digit) or \"= expression\"");
        if (!after.empty() && after.front() == '=') {
          expression_after_equals(after);
        } else {
          const auto words = split_blanks(after);
          if (words.size() != 2 || !parse_number(words[0], m.min) || !parse_number(words[1], m.max))
            throw fail(line_no, "the mark " + shown + " must read \"@N NAME MIN MAX\" "
                                "with two numbers for the bounds");
          if (!(m.min < m.max))
            throw fail(line_no, "the mark " + shown + " has MIN >= MAX");
        }
      }
      if (m.field > static_cast<int>(recs.size()))
        throw fail(line_no, "the mark " + shown + " names field " + std::to_string(m.field) +
                                ", but the engine reads " + std::to_string(recs.size()) +
                                " field(s) on this line");
      const auto& r = recs[static_cast<std::size_t>(m.field - 1)];
      if (r.integer)
        throw fail(line_no, "the mark " + shown + " names field " + std::to_string(m.field) +
                                ", a whole number (a count, index or flag) that cannot be refined");
      if (r.begin == r.end)
        throw fail(line_no, "the mark " + shown + " names field " + std::to_string(m.field) +
                                ", which holds no number on this line");
      if (!marked_fields.insert(m.field).second)
        throw fail(line_no, "field " + std::to_string(m.field) + " is marked twice");
      m.begin = line_start + r.begin;
      m.end = line_start + r.end;
      m.unsigned_field = r.unsigned_field;
      std::string_view number = line.substr(r.begin, r.end - r.begin);
      fieldscan::RealField v = fieldscan::take_decimal(number, fieldscan::Sign::Signed);
      m.file_value = v.value;
      if (m.is_parameter()) {
        if (m.unsigned_field && m.min < 0)
          throw fail(line_no, "the mark " + shown + " allows negative values, but field " +
                                  std::to_string(m.field) + " takes no sign");
        if (m.file_value < m.min || m.file_value > m.max)
          throw fail(line_no, "the start value " + number_text(m.file_value) + " of " + m.name +
                                  " lies outside its bounds [" + number_text(m.min) + ", " +
                                  number_text(m.max) + "]");
      }
      f.marks_.push_back(std::move(m));
    }
  }
  // A mark the engine would read as a number changes the model; name the first line
  // where the readings part.
  auto same = [](const zerulan::GlobalModel::FieldRecord& a,
                 const zerulan::GlobalModel::FieldRecord& b) {
    return a.line == b.line && a.begin == b.begin && a.end == b.end;
  };
  for (const auto& [line, recs] : fields) {
    const auto it = as_is.find(line);
    const bool equal = it != as_is.end() && it->second.size() == recs.size() &&
                       std::equal(recs.begin(), recs.end(), it->second.begin(), same);
    if (!equal || (as_is_line > 0 && as_is_line <= line))
      throw fail(line, "a mark on or before this line is read by the engine as part of the "
                       "model" + (as_is_problem.empty() ? std::string() : " (" + as_is_problem + ")") +
                       "; put marks after the last number of a line");
  }
  if (!as_is_problem.empty()) throw fail(as_is_line, as_is_problem);
  classify_unit_interval(blanked, f.marks_);
  return f;
}

std::string MarkedFile::render(const std::vector<double>& mark_values) const {
  std::vector<std::size_t> order(marks_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return marks_[a].begin < marks_[b].begin; });
  std::string out;
  out.reserve(text_.size() + 16 * marks_.size());
  std::size_t at = 0;
  double march_r = 0;
  for (std::size_t i : order) {
    const Mark& m = marks_[i];
    const double v = mark_values[i];
    if (m.march) {
      march_r = v;
      out.append(text_, at, m.begin - at);
      out += " " + number_text(v);
      at = m.end;
      continue;
    }
    if (!std::isfinite(v))
      throw RefineError(label_ + ":" + std::to_string(m.line) + ": field " +
                        std::to_string(m.field) + " would be " + number_text(v));
    if (m.unsigned_field && v < 0)
      throw RefineError(label_ + ":" + std::to_string(m.line) + ": field " +
                        std::to_string(m.field) + " takes no sign, but its value would be " +
                        number_text(v));
    // A rounding error of an expression such as 1 - p - q is not a negative probability.
    if (!m.unit_interval.empty() && (v < -1e-12 || v > 1 + 1e-12))
      throw RefineError(label_ + ":" + std::to_string(m.line) + ": " +
                        (m.is_parameter() ? m.name : "the expression " + quoted_excerpt(m.expression)) +
                        " gives " + number_text(v) + " for " + m.unit_interval +
                        ", which must lie within [0, 1]");
    out.append(text_, at, m.begin - at);
    out += number_text(v);
    at = m.end;
  }
  out.append(text_, at, std::string::npos);
  if (march_r != 0) {
    // The table follows r; the count line, with its mark, and every other line stay.
    try {
      out = zerulan::orientation_table_for_r(out, march_r).text;
    } catch (const std::exception& e) {
      throw RefineError(label_ + ": the orientation table for r = " + number_text(march_r) +
                        ": " + e.what());
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------

struct MarkSet::Compiled {
  // Values of the parameters, then of the named expressions.
  std::vector<double> values;
  std::map<std::string, std::size_t> slot;
  // Each parser reads its own copy of the values, filled before it runs: whatever an
  // expression does, it cannot change a value that the report or another field shows.
  struct Expr {
    std::size_t file, mark;
    mu::Parser parser;
    std::vector<double> inputs;
    std::size_t target = SIZE_MAX;  // slot of a named expression
    double eval(const std::vector<double>& values) {
      std::copy(values.begin(), values.end(), inputs.begin());
      return parser.Eval();
    }
  };
  std::vector<std::unique_ptr<Expr>> named;    // in dependency order
  std::vector<std::unique_ptr<Expr>> unnamed;  // may use every name
  std::vector<std::vector<std::size_t>> param_of_mark;  // per file, per mark: slot or SIZE_MAX
  std::vector<std::vector<Expr*>> expr_of_mark;

  void evaluate_all(const std::vector<double>& params) {
    std::copy(params.begin(), params.end(), values.begin());
    for (auto& e : named) values[e->target] = e->eval(values);
  }
};

MarkSet::~MarkSet() = default;
MarkSet::MarkSet(MarkSet&&) noexcept = default;
MarkSet& MarkSet::operator=(MarkSet&&) noexcept = default;

int MarkSet::parameter_index(const std::string& name) const {
  for (std::size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i].name == name) return static_cast<int>(i);
  return -1;
}

MarkSet::MarkSet(std::vector<MarkedFile> files)
    : files_(std::move(files)), compiled_(std::make_unique<Compiled>()) {
  auto where = [&](std::size_t fi, const Mark& m) {
    return files_[fi].label() + ":" + std::to_string(m.line);
  };
  // Parameters, one per name.
  for (std::size_t fi = 0; fi < files_.size(); ++fi)
    for (const Mark& m : files_[fi].marks()) {
      if (!m.is_parameter()) continue;
      const int k = parameter_index(m.name);
      if (k < 0) {
        parameters_.push_back({m.name, m.file_value, m.min, m.max, false, where(fi, m)});
        continue;
      }
      const Parameter& p = parameters_[static_cast<std::size_t>(k)];
      if (p.min != m.min || p.max != m.max)
        throw RefineError(where(fi, m) + ": " + m.name + " has other bounds than at " + p.where);
      if (p.start != m.file_value)
        throw RefineError(where(fi, m) + ": " + m.name + " starts at " +
                          MarkedFile::number_text(m.file_value) + " here but at " +
                          MarkedFile::number_text(p.start) + " at " + p.where +
                          "; one parameter has one value");
    }
  Compiled& c = *compiled_;
  for (std::size_t i = 0; i < parameters_.size(); ++i) c.slot[parameters_[i].name] = i;
  // Named expressions get the slots after the parameters.
  struct Pending {
    std::size_t file, mark;
    std::set<std::string> uses;
  };
  std::map<std::string, Pending> named;
  std::vector<Pending> unnamed;
  for (std::size_t fi = 0; fi < files_.size(); ++fi)
    for (std::size_t mi = 0; mi < files_[fi].marks().size(); ++mi) {
      const Mark& m = files_[fi].marks()[mi];
      if (m.is_parameter()) continue;
      if (m.name.empty()) {
        unnamed.push_back({fi, mi, {}});
        continue;
      }
      if (c.slot.count(m.name))
        throw RefineError(where(fi, m) + ": " + m.name +
                          " is a refined parameter and cannot also be an expression");
      auto [it, fresh] = named.emplace(m.name, Pending{fi, mi, {}});
      if (!fresh && files_[it->second.file].marks()[it->second.mark].expression != m.expression)
        throw RefineError(where(fi, m) + ": " + m.name + " is defined by another expression at " +
                          where(it->second.file, files_[it->second.file].marks()[it->second.mark]));
    }
  for (auto& [name, p] : named) {
    const std::size_t s = c.slot.size();
    c.slot[name] = s;
  }
  c.values.assign(c.slot.size(), 0.0);

  // Compiles one expression, collecting the names it uses; every name must be known.
  auto compile = [&](Pending& p) {
    const Mark& m = files_[p.file].marks()[p.mark];
    auto e = std::make_unique<Compiled::Expr>();
    e->file = p.file;
    e->mark = p.mark;
    try {
      e->inputs.assign(c.values.size(), 0.0);
      for (auto& [name, s] : c.slot) e->parser.DefineVar(name, &e->inputs[s]);
      e->parser.SetExpr(m.expression);
      // Names muParser does not know come back as undefined-variable errors.
      for (auto& [name, ptr] : e->parser.GetUsedVar()) p.uses.insert(name);
      e->parser.Eval();  // parses fully: unknown names fail here
      if (e->parser.GetNumResults() != 1)
        throw RefineError(where(p.file, m) + ": the expression " + quoted_excerpt(m.expression) +
                          " gives " + std::to_string(e->parser.GetNumResults()) +
                          " values; give one expression");
    } catch (const mu::Parser::exception_type& err) {
      if (err.GetCode() == mu::ecUNASSIGNABLE_TOKEN && !err.GetToken().empty())
        throw RefineError(where(p.file, m) + ": unknown name " + quoted_excerpt(err.GetToken()) +
                          " in the expression " + quoted_excerpt(m.expression));
      throw RefineError(where(p.file, m) + ": bad expression " + quoted_excerpt(m.expression) +
                        ": " + err.GetMsg());
    }
    return e;
  };
  std::map<std::string, std::unique_ptr<Compiled::Expr>> named_exprs;
  for (auto& [name, p] : named) named_exprs[name] = compile(p);
  for (auto& p : unnamed) c.unnamed.push_back(compile(p));

  // Order the named expressions so that each comes after the names it uses.
  std::map<std::string, int> state;  // 1: on the path, 2: done
  std::function<void(const std::string&)> visit = [&](const std::string& name) {
    auto it = named.find(name);
    if (it == named.end() || state[name] == 2) return;
    if (state[name] == 1) {
      const Mark& m = files_[it->second.file].marks()[it->second.mark];
      throw RefineError(where(it->second.file, m) + ": the expression of " + name +
                        " depends on itself through other expressions (a cycle)");
    }
    state[name] = 1;
    for (const auto& u : it->second.uses) visit(u);
    state[name] = 2;
    auto& e = named_exprs[name];
    e->target = c.slot[name];
    c.named.push_back(std::move(e));
  };
  for (auto& [name, p] : named) visit(name);

  c.param_of_mark.resize(files_.size());
  c.expr_of_mark.resize(files_.size());
  for (std::size_t fi = 0; fi < files_.size(); ++fi) {
    c.param_of_mark[fi].assign(files_[fi].marks().size(), SIZE_MAX);
    c.expr_of_mark[fi].assign(files_[fi].marks().size(), nullptr);
    for (std::size_t mi = 0; mi < files_[fi].marks().size(); ++mi) {
      const Mark& m = files_[fi].marks()[mi];
      if (m.is_parameter()) c.param_of_mark[fi][mi] = c.slot[m.name];
    }
  }
  for (auto& e : c.named) c.expr_of_mark[e->file][e->mark] = e.get();
  for (auto& e : c.unnamed) c.expr_of_mark[e->file][e->mark] = e.get();

  // Every expression must give a value at the start.
  std::vector<double> start;
  for (const auto& p : parameters_) start.push_back(p.start);
  render(start);
}

std::map<std::string, double> MarkSet::derived_values(const std::vector<double>& values) const {
  Compiled& c = *compiled_;
  c.evaluate_all(values);
  std::map<std::string, double> out;
  for (auto& e : c.named)
    out[files_[e->file].marks()[e->mark].name] = c.values[e->target];
  return out;
}

std::vector<std::string> MarkSet::render(const std::vector<double>& values) const {
  Compiled& c = *compiled_;
  std::vector<std::string> out;
  try {
    c.evaluate_all(values);
    for (std::size_t fi = 0; fi < files_.size(); ++fi) {
      const auto& marks = files_[fi].marks();
      std::vector<double> mv(marks.size());
      for (std::size_t mi = 0; mi < marks.size(); ++mi)
        mv[mi] = c.param_of_mark[fi][mi] != SIZE_MAX ? c.values[c.param_of_mark[fi][mi]]
                                                      : c.expr_of_mark[fi][mi]->eval(c.values);
      out.push_back(files_[fi].render(mv));
    }
  } catch (const mu::Parser::exception_type& err) {
    throw RefineError("an expression could not be computed: " + err.GetMsg());
  }
  return out;
}

}  // namespace refine
