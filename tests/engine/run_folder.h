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

class RunFolder {
 public:
  // A fresh folder with a unique name, so parallel test runs never share files.
  RunFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zerulan_run_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
  }
  ~RunFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::filesystem::path& path() const { return dir_; }

  // Runs zerulan in the folder with `env` (assignments or redirections) in front; returns
  // its exit status and keeps its standard error in `stderr_text`.
  int run(const std::string& env = "") {
    const std::filesystem::path err = dir_.string() + ".stderr";
    const std::string cmd = "cd '" + dir_.string() + "' && " + env + " '" ZERULAN_EXE "' 2>'" +
                            err.string() + "'";
    const int rc = std::system(cmd.c_str());
    stderr_text = slurp(err);
    std::filesystem::remove(err);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string read(const std::string& name) const { return slurp(dir_ / name); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  std::string stderr_text;

 private:
  std::filesystem::path dir_;
};
