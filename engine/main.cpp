// zerulan: one run in the current directory; failures become one stderr line.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>

#include "engine_main.h"

int main() {
  try {
    zerulan::GlobalModel model;
    // The front end reads progress lines from stdout; nothing else is written there.
    model.progress_out = stdout;
    model.run(std::filesystem::current_path());
    if (const char* t = std::getenv("ZERULAN_TIMING"); t && *t && *t != '0') {
      const auto& s = model.times;
      std::fprintf(stderr, "timing read %.6f\ntiming rods %.6f\ntiming powder %.6f\ntiming write %.6f\n"
                   "timing rod_flops %.0f\ntiming powder_samples %.0f\n",
                   s.read, s.rods, s.powder, s.write, s.rod_flops, s.powder_samples);
    }
    return 0;
  } catch (const zerulan::ModelError& e) {
    if (e.line > 0)
      std::fprintf(stderr, "zerulan: zerulan.dat:%d: %s\n", e.line, e.what());
    else
      std::fprintf(stderr, "zerulan: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zerulan: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zerulan: %s\n", e.what());
  }
  return 1;
}
