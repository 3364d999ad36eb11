// Helpers for reader tests: run the section readers on a model text and split the report.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine_main.h"

namespace readertest {

struct Outcome {
  std::unique_ptr<zerulan::GlobalModel> model = std::make_unique<zerulan::GlobalModel>();
  std::string report;
  bool failed = false;
  int error_line = 0;
  std::string error;
};

// Runs the first `readers` section readers (1 to 4) on `text`.
inline Outcome read_model(const std::string& text, int readers = 4) {
  Outcome o;
  std::istringstream in(text);
  std::ostringstream out;
  o.model->FICHIER_ENTREE = &in;
  o.model->FICHIER_SORTIE = &out;
  try {
    if (readers >= 1) o.model->READ_LAYERS();
    if (readers >= 2) o.model->READ_STACKING();
    if (readers >= 3) o.model->READ_RECIP_SPACE();
    if (readers >= 4) o.model->READ_POWDER_INPUT();
  } catch (const zerulan::ModelError& e) {
    o.failed = true;
    o.error_line = static_cast<int>(e.line());
    o.error = e.what();
  }
  o.model->FICHIER_ENTREE = nullptr;
  o.model->FICHIER_SORTIE = nullptr;
  o.report = out.str();
  return o;
}

// The report's lines without their CRLF ends; a line feed without a carriage return
// before it, or text after the last line end, shows up as a line "<bad line end>".
inline std::vector<std::string> report_lines(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t lf = report.find('\n', start);
    if (lf == std::string::npos || lf == start || report[lf - 1] != '\r') {
      lines.push_back("<bad line end>");
      break;
    }
    lines.push_back(report.substr(start, lf - 1 - start));
    start = lf + 1;
  }
  return lines;
}

inline std::string join_lines(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (const auto& l : lines) {
    text += l;
    text += end;
  }
  return text;
}

}  // namespace readertest
