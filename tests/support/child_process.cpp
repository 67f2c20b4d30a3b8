// SPDX-License-Identifier: MIT
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/poll.h"

extern char** environ;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ChildProcess::ChildProcess(const std::vector<std::string>& command, const Environment& environment,
                           const std::string& output_folder, Streams streams)
    : _out_path(output_folder + "/stdout"), _err_path(output_folder + "/stderr") {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (!environment.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : environment) {
    if (value) entries.push_back(name + "=" + *value);
  }
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  _pid = fork();
  if (_pid < 0) throw std::runtime_error("fork failed");
  if (_pid == 0) {
    setpgid(0, 0);
    const int out = streams.output >= 0
                        ? streams.output
                        : open(_out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = streams.error >= 0
                        ? streams.error
                        : open(_err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0 || dup2(in, STDIN_FILENO) < 0) {
      _exit(127);
    }
    // Nothing that another thread of the test has open goes with the program, such as a copy
    // of a program that is still being written.
    close_range(3, ~0U, 0);
    execvpe(argv[0], argv.data(), envp.data());
    // A program just copied is busy while a process that another thread forked meanwhile
    // still holds the copy's file open, until that process closes what it inherited.
    for (int tries = 0; errno == ETXTBSY && tries < 100; ++tries) {
      const timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
      execvpe(argv[0], argv.data(), envp.data());
    }
    _exit(127);
  }
  // Both sides set the group, so that it is the program's own before either goes on.
  setpgid(_pid, _pid);
}

ChildProcess::~ChildProcess() {
  if (!_reaped) {
    kill(_pid, SIGKILL);
    waitpid(_pid, nullptr, 0);
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  int status = 0;
  if (!poll_until([&] { return waitpid(_pid, &status, WNOHANG) == _pid; }, timeout)) {
    return std::nullopt;
  }
  _reaped = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ChildProcess::standard_output() const {
  return read_file(_out_path);
}
std::string ChildProcess::standard_error() const {
  return read_file(_err_path);
}
