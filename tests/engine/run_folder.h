// A temporary folder of its own for a whole-program run of the built zerulan.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_folder.h"

class RunFolder : public TempFolder {
 public:
  RunFolder() : TempFolder("zerulan_run") {}

  // Runs zerulan in the folder with `env` (assignments or redirections) in front; returns
  // its exit status and keeps its standard error in `stderr_text`.
  int run(const std::string& env = "") {
    const std::filesystem::path err = path().string() + ".stderr";
    const std::string cmd = "cd '" + path().string() + "' && " + env + " '" ZERULAN_EXE "' 2>'" +
                            err.string() + "'";
    const int rc = std::system(cmd.c_str());
    stderr_text = slurp(err);
    std::filesystem::remove(err);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  std::string stderr_text;
};
