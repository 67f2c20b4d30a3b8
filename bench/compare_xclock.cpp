// SPDX-License-Identifier: MIT
// Runs the clock and the classic X clock (xclock -analog -update 1) side by side, each with an
// X server and a sound server of its own, and prints what each costs while idle: CPU per
// second of the program, its X server and its sound server over the same stretch of time, on
// PulseAudio and on PipeWire; the wakeups per second of each of the clock's threads; the
// sink's state at the end; then the time from exec to a viewable window and the peak
// resident memory. The clock runs with chimes off, so that nothing sounds in the minute.
// Arguments: seconds of each idle stretch, rounds of start-up, and another build to measure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_server.h"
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

std::string read_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// CPU time of each thread of `pid`, in seconds, by thread id.
using ThreadTimes = std::map<std::string, double>;
ThreadTimes cpu_seconds(pid_t pid) {
  ThreadTimes times;
  const std::string prefix = std::to_string(pid) + "/";
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "schedstat");
    double run_ns = 0;
    if (in >> run_ns) times[prefix + task.path().filename().string()] = run_ns / 1e9;
  }
  return times;
}

ThreadTimes cpu_seconds(const std::vector<pid_t>& pids) {
  ThreadTimes times;
  for (const pid_t pid : pids) times.merge(cpu_seconds(pid));
  return times;
}

// CPU time spent between two readings; a thread that ended in between counts for nothing.
double spent(const ThreadTimes& before, const ThreadTimes& after) {
  double total = 0;
  for (const auto& [thread, seconds] : after) {
    const auto was = before.find(thread);
    total += seconds - (was == before.end() ? 0 : was->second);
  }
  return total;
}

// Context switches of each thread, by thread id and name: each is one wakeup.
std::map<std::string, long> wakeups(pid_t pid) {
  std::map<std::string, long> counts;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "status");
    long switches = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find("ctxt_switches:") != std::string::npos) {
        switches += std::stol(line.substr(line.find(':') + 1));
      }
    }
    counts[task.path().filename().string() + " " + read_line(task.path() / "comm")] = switches;
  }
  return counts;
}

double peak_memory_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

ChildProcess::Environment on(const Xvfb& x, const std::string& sound) {
  return {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", sound}};
}

// A desktop's sound server: PulseAudio suspends its idle sinks, as Debian configures it.
template <typename SoundServer>
SoundServer desktop_sound_server() {
  if constexpr (std::is_same_v<SoundServer, PulseServer>) {
    return PulseServer(true);
  } else {
    return PipeWireServer();
  }
}

// One program with its own X server and sound server.
template <typename SoundServer>
struct Side {
  Side(const Program& program, const std::string& output)
      : child(program.command, on(x, sound.address()), output) {
    XWindowProbe probe(x.display());
    if (!probe.wait_viewable(program.wm_class, 20s)) throw std::runtime_error("no window");
  }
  std::vector<pid_t> sound_pids() const {
    if constexpr (std::is_same_v<SoundServer, PulseServer>) {
      return {sound.pid()};
    } else {
      return sound.pids();
    }
  }
  ThreadTimes cpu(int part) const {
    return part == 0   ? cpu_seconds(child.pid())
           : part == 1 ? cpu_seconds(x.pid())
                       : cpu_seconds(sound_pids());
  }

  Xvfb x;
  SoundServer sound = desktop_sound_server<SoundServer>();
  ChildProcess child;
};

template <typename SoundServer>
void idle_cost(const char* server_name, const Program (&programs)[2], int seconds) {
  TempFolder outputs[2];
  Side<SoundServer> tolvane(programs[0], outputs[0].path().string());
  Side<SoundServer> xclock(programs[1], outputs[1].path().string());
  // Long enough for the sound servers to suspend their idle sinks.
  std::this_thread::sleep_for(8s);

  ThreadTimes before[2][3];
  for (int part = 0; part < 3; ++part) {
    before[0][part] = tolvane.cpu(part);
    before[1][part] = xclock.cpu(part);
  }
  const auto threads_before = wakeups(tolvane.child.pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double ms[2][3] = {};
  for (int part = 0; part < 3; ++part) {
    ms[0][part] = spent(before[0][part], tolvane.cpu(part)) * 1000 / seconds;
    ms[1][part] = spent(before[1][part], xclock.cpu(part)) * 1000 / seconds;
  }
  const auto threads_after = wakeups(tolvane.child.pid());

  std::printf("\nidle on %s, CPU ms/s over %d s     %10s %10s\n", server_name, seconds, "tolvane",
              "xclock");
  const char* parts[] = {"program", "its X server", "its sound server"};
  for (int part = 0; part < 3; ++part) {
    std::printf("  %-34s %10.3f %10.3f\n", parts[part], ms[0][part], ms[1][part]);
  }
  const double ours = ms[0][0] + ms[0][1];
  const double theirs = ms[1][0] + ms[1][1];
  std::printf("  %-34s %10.3f %10.3f   ratio %.2fx (target <= 1.0x)\n", "program and its X server",
              ours, theirs, ours / theirs);
  std::printf("  %-34s %10.3f %10.3f   ratio %.2fx\n", "all three", ours + ms[0][2],
              theirs + ms[1][2], (ours + ms[0][2]) / (theirs + ms[1][2]));
  std::printf("  sink while idle                    %10s %10s\n",
              sink_state(tolvane.sound.address()).c_str(),
              sink_state(xclock.sound.address()).c_str());
  std::printf("  wakeups per second of the clock's threads:\n");
  double all_wakeups = 0;
  for (const auto& [thread, count] : threads_after) {
    const auto was = threads_before.find(thread);
    const long from = was == threads_before.end() ? 0 : was->second;
    all_wakeups += double(count - from) / seconds;
    std::printf("    %-30s %8.2f\n", thread.c_str(), double(count - from) / seconds);
  }
  std::printf("    %-30s %8.2f (target <= 1.5)\n", "all of them", all_wakeups);
}

// A null sink, unlike a sound card's, waits up to two seconds before it takes a new stream's
// first data while no other stream asks for less; a recorder on its monitor keeps it at 20 ms,
// as busy as a card's, so that the clock's opening of the output at start-up costs what it
// costs on a desktop.
double startup_ms(const Program& program, const TempFolder& folder) {
  Xvfb x;
  PulseServer sound;
  const SinkRecorder keeps_the_sink_busy(sound.address());
  XWindowProbe probe(x.display());
  const auto start = Clock::now();
  ChildProcess child(program.command, on(x, sound.address()), folder.path());
  if (!probe.wait_viewable(program.wm_class, 20s)) throw std::runtime_error("no window");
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
  const std::string tolvane = install_program(folder, kChimesOff);
  // A third argument measures another build of the clock in its place, such as one change alone.
  if (argc > 3) {
    std::filesystem::copy_file(argv[3], tolvane, std::filesystem::copy_options::overwrite_existing);
  }
  const Program programs[] = {
      {"tolvane", {tolvane}, "Tolvane"},
      {"xclock", {"xclock", "-analog", "-update", "1"}, "XClock"},
  };

  idle_cost<PulseServer>("PulseAudio", programs, seconds);
  idle_cost<PipeWireServer>("PipeWire (its PulseAudio layer)", programs, seconds);

  if (rounds == 0) return 0;
  std::vector<double> startup[2];
  double memory[2] = {0, 0};
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side)
      startup[side].push_back(startup_ms(programs[side], folder));
  }
  {
    Xvfb x;
    PulseServer sound;
    const SinkRecorder keeps_the_sink_busy(sound.address());
    for (int side = 0; side < 2; ++side) {
      ChildProcess child(programs[side].command, on(x, sound.address()), folder.path().string());
      XWindowProbe probe(x.display());
      if (!probe.wait_viewable(programs[side].wm_class, 20s)) throw std::runtime_error("no window");
      std::this_thread::sleep_for(3s);
      memory[side] = peak_memory_mib(child.pid());
    }
  }
  std::printf("\n%-36s %10s %10s %8s\n", "on PulseAudio", "tolvane", "xclock", "ratio");
  const double ours = median(startup[0]), theirs = median(startup[1]);
  std::printf(
      "start-up to viewable window, ms     %10.1f %10.1f %7.2fx (median of %d; target <= 1.2x)\n",
      ours, theirs, ours / theirs, rounds);
  std::printf("peak memory (VmHWM), MiB            %10.1f %10.1f %7.2fx (target <= 2.5x)\n",
              memory[0], memory[1], memory[0] / memory[1]);
}
