// zerulan: one run in the current directory; failures become one stderr line.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>

#include "engine_main.h"

int main() {
  try {
    zerulan::GlobalModel model;
    model.run(std::filesystem::current_path());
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
