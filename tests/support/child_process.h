// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Descriptors a program gets as its standard output or error in place of the files.
struct Streams {
  int output = -1;
  int error = -1;
};

// The real program, started with an adjusted environment and its output streams captured in
// files of a folder the test owns. It runs in a process group of its own, so that no other
// process's exit can bring it the hang-up that the kernel sends a stopped, orphaned group.
class ChildProcess {
 public:
  using Environment = std::map<std::string, std::optional<std::string>>;

  // `environment` overrides the inherited variables; an empty optional removes one.
  ChildProcess(const std::vector<std::string>& command, const Environment& environment,
               const std::string& output_folder, Streams streams = {});
  ChildProcess(const std::string& program, const Environment& environment,
               const std::string& output_folder, Streams streams = {})
      : ChildProcess(std::vector<std::string>{program}, environment, output_folder, streams) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return _pid; }
  // The exit status, or none if the program is still running after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  std::string standard_output() const;
  std::string standard_error() const;

 private:
  pid_t _pid;
  bool _reaped = false;
  std::string _out_path;
  std::string _err_path;
};

std::string read_file(const std::string& path);
