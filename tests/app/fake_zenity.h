#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A zenity stand-in first on the search path: it records its argument vector (one file per run)
// and prints the scripted reply with the scripted exit status. Until the gate file exists it
// waits, so that a test can hold a chooser open.
class FakeZenity {
 public:
  FakeZenity() {
    dir_ = std::filesystem::temp_directory_path() / ("fake_zenity_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::filesystem::path script = dir_ / "zenity";
    std::ofstream(script) << "#!/bin/sh\n"
                             "d=$(dirname \"$0\")\n"
                             "while [ ! -e \"$d/gate\" ]; do sleep 0.01; done\n"
                             "n=$(cat \"$d/count\" 2>/dev/null || echo 0); n=$((n+1))\n"
                             "echo $n > \"$d/count\"\n"
                             "printf '%s\\0' \"$@\" > \"$d/args$n\"\n"
                             "cat \"$d/reply\"\n"
                             "exit $(cat \"$d/status\")\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    ::setenv("PATH", (dir_.string() + ":" + savedPath_).c_str(), 1);
    reply("", 0);
    open();
  }
  ~FakeZenity() {
    ::setenv("PATH", savedPath_.c_str(), 1);
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
  void reply(const std::string& text, int status) {
    std::ofstream(dir_ / "reply", std::ios::binary) << text;
    std::ofstream(dir_ / "status") << status;
  }
  void hold() { std::filesystem::remove(dir_ / "gate"); }
  void open() { std::ofstream(dir_ / "gate") << ""; }
  // The arguments of run n (1 for the first), without the program name.
  std::vector<std::string> arguments(int run) const {
    std::ifstream file(dir_ / ("args" + std::to_string(run)), std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    std::vector<std::string> out;
    std::string item;
    for (char c : all.str()) {
      if (c == '\0') {
        out.push_back(item);
        item.clear();
      } else {
        item += c;
      }
    }
    return out;
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string savedPath_;
};
