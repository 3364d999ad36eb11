// Marks in a structure model: which numbers of zerulan.dat a refinement may change, within
// which bounds, and which are computed from others. A mark stands after the last field a
// line's reader takes, where the engine ignores text, so a marked model calculates exactly
// as the same model without marks.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "error.h"

namespace refine {

// The one error type of refinement set-up and runs; the message is complete ("FILE:LINE:
// what" for a problem in a model file).
class RefineError : public failure::Error {
 public:
  using failure::Error::Error;
};

// One mark of a line.
//   "@N NAME MIN MAX"   field N is the parameter NAME, refined within [MIN, MAX]
//   "@N = EXPR"         field N is computed from the parameters
//   "@N NAME = EXPR"    the same, and the value is known to other expressions as NAME
//   "@march NAME MIN MAX"  on the orientation table's count line: the parameter NAME is
//                       the March-Dollase r, within [MIN, MAX] (MIN > 0); the table is
//                       written from r at every evaluation. It starts at 1 (no texture),
//                       or at the bound nearest 1.
struct Mark {
  int line = 0;   // 1-based line of the model file
  int field = 0;  // 1-based field of that line
  std::string name;
  double min = 0, max = 0;
  std::string expression;  // empty for a parameter mark
  bool is_parameter() const { return expression.empty(); }
  bool march = false;  // the March-Dollase r of the orientation table (field is 0)
  // Where the field's number lies in the file's text, and its value there.
  std::size_t begin = 0, end = 0;
  double file_value = 0;
  bool unsigned_field = false;
  // What the field holds when it must lie within [0, 1] ("the abundance WI of layer
  // type 1", a stacking probability, the probability of random translations); "" for
  // every other field. The engine passes such values on as written, so a value outside
  // [0, 1] is refused here, when the model is rendered.
  std::string unit_interval;
};

// A model file with its marks, checked against the fields the engine's readers take.
class MarkedFile {
 public:
  // Reads `text` (the content of the file called `label` in messages) with the engine's
  // readers and parses its marks. Throws RefineError for a model the engine refuses and
  // for every misplaced or malformed mark.
  static MarkedFile parse(std::string text, std::string label);

  const std::string& text() const { return text_; }
  const std::string& label() const { return label_; }
  const std::vector<Mark>& marks() const { return marks_; }

  // The file's text with the marked fields set to `values` (by mark name for parameter
  // marks; by mark index for computed fields, see `computed`). Everything else, marks
  // included, is unchanged. Throws RefineError for a value an unsigned field cannot hold
  // and for a value outside [0, 1] in a probability, abundance or random-translation field
  // (naming the mark's expression or parameter, and the value).
  std::string render(const std::vector<double>& mark_values) const;

  // The number's text put in a field: shortest text, up to 15 significant digits.
  static std::string number_text(double value);

 private:
  std::string text_, label_;
  std::vector<Mark> marks_;
};

// A parameter shared by every mark of that name, over all component files.
struct Parameter {
  std::string name;
  double start = 0, min = 0, max = 0;
  bool fixed = false;
  std::string where;  // "FILE:LINE" of its first mark
};

// The marks of all components, tied together: parameters by name, expressions compiled
// (muParser) and ordered so that a named expression is computed before its users.
class MarkSet {
 public:
  // Throws RefineError for inconsistent or unknown names and for cycles.
  explicit MarkSet(std::vector<MarkedFile> files);
  ~MarkSet();
  MarkSet(MarkSet&&) noexcept;
  MarkSet& operator=(MarkSet&&) noexcept;

  std::vector<Parameter>& parameters() { return parameters_; }
  const std::vector<Parameter>& parameters() const { return parameters_; }
  const std::vector<MarkedFile>& files() const { return files_; }
  int parameter_index(const std::string& name) const;

  // Every file's text for the parameter values `values` (one per parameter, in order).
  std::vector<std::string> render(const std::vector<double>& values) const;
  // The values of the named expressions for `values`, by name.
  std::map<std::string, double> derived_values(const std::vector<double>& values) const;

 private:
  struct Compiled;
  std::vector<MarkedFile> files_;
  std::vector<Parameter> parameters_;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace refine
