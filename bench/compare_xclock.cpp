// Runs the clock and the classic X clock (xclock -analog -update 1) side by side, each on an
// X server of its own, and prints what each costs: CPU per second of the program and its X
// server over the same stretch of time, the time from exec to a viewable window, and the
// peak resident memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_under_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Program {
  const char* name;
  std::vector<std::string> command;
  const char* wm_class;
};

// CPU time of every thread of `pid`, in seconds.
double cpu_seconds(pid_t pid) {
  double total = 0;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "schedstat");
    double run_ns = 0;
    if (in >> run_ns) total += run_ns / 1e9;
  }
  return total;
}

double peak_memory_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

ChildProcess::Environment on(const Xvfb& server) {
  return {{"DISPLAY", server.display()}, {"SDL_AUDIODRIVER", "dummy"}};
}

double startup_ms(const Program& program, const TempFolder& folder) {
  Xvfb server;
  XWindowProbe x(server.display());
  const auto start = Clock::now();
  ChildProcess child(program.command, on(server), folder.path());
  if (!x.wait_viewable(program.wm_class, 20s)) throw std::runtime_error("no window");
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 60;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 11;
  const TempFolder folder;
  const Program programs[] = {
      {"tolvane", {install_program(folder)}, "Tolvane"},
      {"xclock", {"xclock", "-analog", "-update", "1"}, "XClock"},
  };

  std::vector<double> startup[2];
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side)
      startup[side].push_back(startup_ms(programs[side], folder));
  }

  Xvfb servers[2];
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int side = 0; side < 2; ++side) {
    children.push_back(
        std::make_unique<ChildProcess>(programs[side].command, on(servers[side]), folder.path()));
    XWindowProbe x(servers[side].display());
    if (!x.wait_viewable(programs[side].wm_class, 20s)) throw std::runtime_error("no window");
  }
  std::this_thread::sleep_for(3s);
  double program_cpu[2], server_cpu[2];
  for (int side = 0; side < 2; ++side) {
    program_cpu[side] = cpu_seconds(children[side]->pid());
    server_cpu[side] = cpu_seconds(servers[side].pid());
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double cpu_ms[2][2], memory[2];
  for (int side = 0; side < 2; ++side) {
    cpu_ms[side][0] = (cpu_seconds(children[side]->pid()) - program_cpu[side]) * 1000 / seconds;
    cpu_ms[side][1] = (cpu_seconds(servers[side].pid()) - server_cpu[side]) * 1000 / seconds;
    memory[side] = peak_memory_mib(children[side]->pid());
  }

  const double ours_cpu = cpu_ms[0][0] + cpu_ms[0][1];
  const double their_cpu = cpu_ms[1][0] + cpu_ms[1][1];
  std::printf("%-34s %10s %10s %8s %8s\n", "", "tolvane", "xclock", "ratio", "target");
  std::printf("%-34s %10.3f %10.3f %8s\n", "CPU ms/s, program", cpu_ms[0][0], cpu_ms[1][0], "");
  std::printf("%-34s %10.3f %10.3f %8s\n", "CPU ms/s, its X server", cpu_ms[0][1], cpu_ms[1][1],
              "");
  std::printf("%-34s %10.3f %10.3f %7.2fx %8s\n", "CPU ms/s, program + X server", ours_cpu,
              their_cpu, ours_cpu / their_cpu, "<= 1.0x");
  const double ours_start = median(startup[0]), their_start = median(startup[1]);
  std::printf("%-34s %10.1f %10.1f %7.2fx %8s\n", "start-up to viewable window, ms", ours_start,
              their_start, ours_start / their_start, "<= 2x");
  std::printf("%-34s %10.1f %10.1f %7.2fx %8s\n", "peak memory (VmHWM), MiB", memory[0], memory[1],
              memory[0] / memory[1], "<= 2x");
  std::printf("(CPU over %d s after a 3 s warm-up; start-up the median of %d runs)\n", seconds,
              rounds);
}
