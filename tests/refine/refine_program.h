// Runs the built zerulan-refine in a folder, for the tests of the program.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_folder.h"

struct Program {
  int status = 0;
  std::string out, err;
};

// Runs zerulan-refine in `dir` with `args`, after the shell commands `setup` (limits,
// traps); its output is kept beside the folder, so the folder holds only what the program
// made.
inline Program refine_in(const std::filesystem::path& dir, const std::string& args,
                         const std::string& setup = "") {
  const std::filesystem::path out = dir.string() + ".out", err = dir.string() + ".err";
  const std::string cmd = "cd '" + dir.string() + "' && " + setup + " '" ZERULAN_REFINE_EXE "' " +
                          args + " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int rc = std::system(cmd.c_str());
  Program p;
  p.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  p.out = RunFolder::slurp(out);
  p.err = RunFolder::slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return p;
}
