// What the Python module asks of the engine and of the refinement library, in plain C++:
// a calculation kept warm between calls (with the rods on request), the model's numbers
// read and written by line and field or by mark name, and errors that carry file and line.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "error.h"

namespace zerulan {
class EngineCall;
}

namespace zpy {

// A problem located in a model or pattern file; `line` is 0 when no line is involved.
class LocatedError : public failure::Error {
 public:
  enum class Kind { Model, Pattern };
  LocatedError(Kind kind, std::string file, int line, const std::string& what)
      : failure::Error(what, std::move(file), line), kind(kind) {}
  Kind kind;
};

// "FILE:LINE: what" as the refinement library words its messages: the line when the
// message starts with `file` and a line number.
int line_in_message(const std::string& message, const std::string& file);

struct Rods {
  std::vector<std::int32_t> h, k;
  std::vector<double> z;          // the rod coordinate of each point, as the report gives it
  std::vector<double> intensity;  // rods x points, row by row
};

struct Calculation {
  std::vector<double> s, intensity;
  std::string pattern_text;  // zerulan.tra, byte for byte
  std::string report;        // zerulan.res
  std::optional<Rods> rods;
};

// The engine with one run state (threads and their scratch) kept from call to call. One
// calculation at a time: a second caller waits.
class Engine {
 public:
  explicit Engine(int threads);
  ~Engine();
  int threads() const { return threads_; }
  // Throws LocatedError (kind Model, file `label`) where a zerulan run would stop.
  Calculation compute(const std::string& text, const std::string& label, bool rods);

 private:
  int threads_;
  std::unique_ptr<zerulan::EngineCall> call_;
  std::mutex busy_;
};

// One number of a model as the engine's readers take it.
struct Field {
  int line = 0, field = 0;           // 1-based
  std::size_t begin = 0, end = 0;    // its text in the whole model text
  bool integer = false, unsigned_field = false, whole_line = false, in_list = false;
};

// The model's fields, line by line, as the engine reads them. Throws LocatedError for a
// model the readers refuse.
std::map<int, std::vector<Field>> read_fields(const std::string& text, const std::string& label);

// Field `field` of line `line`; LocatedError when the engine reads no such number.
const Field& find_field(const std::map<int, std::vector<Field>>& fields, const std::string& label,
                        int line, int field);
double field_value(const std::string& text, const Field& f);
// The text with the field's number replaced by `value` (shortest text); refuses a value
// the field cannot hold (a fraction in a whole-number field, a sign in an unsigned one).
std::string with_field(const std::string& text, const std::string& label, const Field& f,
                       double value);

// A named value of the model's marks: a refined parameter (with bounds) or a named
// expression (computed, read-only).
struct MarkedValue {
  double value = 0, min = 0, max = 0;
  bool parameter = true;
};
std::map<std::string, MarkedValue> marked_values(const std::string& text, const std::string& label);
// The text with parameter `name` set to `value` (and the fields computed from it
// recomputed); marks are kept.
std::string with_marked_value(const std::string& text, const std::string& label,
                              const std::string& name, double value);

}  // namespace zpy
