// The one error type of every program: what went wrong, and where (a file and its line)
// when the place is known. A module throws it under its own name, a type deriving from it,
// so that a caller expecting that module's failures catches only those; each program
// catches the rest once, where the user is told.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace failure {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what, std::string file = {}, long line = 0)
      : std::runtime_error(what), file_(std::move(file)), line_(line) {}

  const std::string& file() const noexcept { return file_; }  // empty when not known
  long line() const noexcept { return line_; }                 // 0 when not known

 private:
  std::string file_;
  long line_;
};

// "FILE:LINE: what", "FILE: what" or "what", as much as is known; `file` names the file
// when the error does not.
inline std::string located(const Error& e, const std::string& file = {}) {
  const std::string& name = e.file().empty() ? file : e.file();
  std::string where;
  if (!name.empty()) where = name + (e.line() > 0 ? ":" + std::to_string(e.line()) : "") + ": ";
  return where + e.what();
}

}  // namespace failure
