// zerulan: one run in the current directory; failures become one stderr line.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <utility>

#include "engine_main.h"
#include "number_text.h"

int main() {
  zerulan::GlobalModel model;
  try {
    // The front end reads progress lines from stdout; nothing else is written there.
    model.progress_out = stdout;
    model.run(std::filesystem::current_path());
    if (const char* t = std::getenv("ZERULAN_TIMING"); t && *t && *t != '0') {
      const auto& s = model.times;
      const std::pair<const char*, double> rows[] = {
          {"read", s.read}, {"rods", s.rods}, {"powder", s.powder}, {"write", s.write},
          {"rod_flops", s.rod_flops}, {"powder_samples", s.powder_samples}};
      for (const auto& [name, value] : rows)
        std::fprintf(stderr, "timing %s %s\n", name, numtext::format_fixed(value, 6).c_str());
    }
    return 0;
  } catch (const zerulan::ModelError& e) {
    if (e.line > 0)
      std::fprintf(stderr, "zerulan: %s:%d: %s\n", model.model_name.c_str(), e.line, e.what());
    else
      std::fprintf(stderr, "zerulan: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zerulan: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zerulan: %s\n", e.what());
  }
  return 1;
}
