// SPDX-License-Identifier: MIT
// Runs the clock and the classic X clock (xclock -analog -update 1) side by side, each with an
// X server and a sound server of its own, and prints what each costs while idle: CPU per
// second of the program, its X server and its sound server over the same stretch of time, on
// PulseAudio and on PipeWire; the wakeups per second of each of the clock's threads; the
// sink's state at the end; then the time from exec to a viewable window and the peak
// resident memory. The clock runs with chimes off, so that nothing sounds in the minute.
// Arguments: seconds of each idle stretch, idle stretches per server, rounds of start-up, and
// another build to measure.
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

// Per second of one idle stretch: CPU ms of each side's program, X server and sound server, the
// wakeups of each side's program, and those of each of the clock's threads.
struct IdleFigures {
  double ms[2][3] = {};
  double wakeups[2] = {};
  std::map<std::string, double> clock_threads;
};

template <typename SoundServer>
IdleFigures idle_stretch(const Side<SoundServer> (&sides)[2], int seconds) {
  ThreadTimes before[2][3];
  std::map<std::string, long> wakeups_before[2];
  for (int side = 0; side < 2; ++side) {
    for (int part = 0; part < 3; ++part) before[side][part] = sides[side].cpu(part);
    wakeups_before[side] = wakeups(sides[side].child.pid());
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  IdleFigures figures;
  for (int side = 0; side < 2; ++side) {
    for (int part = 0; part < 3; ++part) {
      figures.ms[side][part] = spent(before[side][part], sides[side].cpu(part)) * 1000 / seconds;
    }
    for (const auto& [thread, count] : wakeups(sides[side].child.pid())) {
      const auto was = wakeups_before[side].find(thread);
      const double per_second =
          double(count - (was == wakeups_before[side].end() ? 0 : was->second)) / seconds;
      figures.wakeups[side] += per_second;
      if (side == 0) figures.clock_threads[thread] = per_second;
    }
  }
  return figures;
}

template <typename SoundServer>
void idle_cost(const char* server_name, const Program (&programs)[2], int seconds, int rounds) {
  TempFolder outputs[2];
  const Side<SoundServer> sides[2] = {{programs[0], outputs[0].path().string()},
                                      {programs[1], outputs[1].path().string()}};
  // Long enough for the sound servers to suspend their idle sinks.
  std::this_thread::sleep_for(8s);

  std::printf("\nidle on %s, %d x %d s; per second: CPU ms of tolvane / xclock, wakeups\n",
              server_name, rounds, seconds);
  IdleFigures mean;
  for (int round = 0; round < rounds; ++round) {
    const IdleFigures figures = idle_stretch(sides, seconds);
    mean.clock_threads = figures.clock_threads;
    std::printf(
        "  round %d: program %.3f / %.3f, X %.3f / %.3f, sound %.3f / %.3f, wakeups %.2f "
        "/ %.2f\n",
        round + 1, figures.ms[0][0], figures.ms[1][0], figures.ms[0][1], figures.ms[1][1],
        figures.ms[0][2], figures.ms[1][2], figures.wakeups[0], figures.wakeups[1]);
    for (int side = 0; side < 2; ++side) {
      for (int part = 0; part < 3; ++part) mean.ms[side][part] += figures.ms[side][part] / rounds;
      mean.wakeups[side] += figures.wakeups[side] / rounds;
    }
  }
  const auto row = [](const char* what, double ours, double theirs, const char* target) {
    std::printf("  %-36s %9.3f %9.3f", what, ours, theirs);
    if (theirs > 0) std::printf(" %7.2fx", ours / theirs);
    std::printf(target ? "  (target %s)\n" : "\n", target);
  };
  std::printf("  %-36s %9s %9s %8s\n", "mean", "tolvane", "xclock", "ratio");
  const auto all = [&mean](int side) {
    return mean.ms[side][0] + mean.ms[side][1] + mean.ms[side][2];
  };
  row("program + X + sound server, ms", all(0), all(1), "<= 1.0x");
  row("the program alone, ms", mean.ms[0][0], mean.ms[1][0], "<= 1.2x");
  row("its X server, ms", mean.ms[0][1], mean.ms[1][1], nullptr);
  row("its sound server, ms", mean.ms[0][2], mean.ms[1][2], nullptr);
  row("wakeups of the program", mean.wakeups[0], mean.wakeups[1], "<= 1.1 per second");
  std::printf("  sink while idle                      %9s %9s\n",
              sink_state(sides[0].sound.address()).c_str(),
              sink_state(sides[1].sound.address()).c_str());
  std::printf("  wakeups per second of the clock's threads, last round:\n");
  for (const auto& [thread, per_second] : mean.clock_threads) {
    std::printf("    %-30s %8.2f\n", thread.c_str(), per_second);
  }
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
  const int idle_rounds = argc > 2 ? std::stoi(argv[2]) : 4;
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 11;
  const TempFolder folder;
  const std::string tolvane = install_program(folder, kChimesOff);
  // A fourth argument measures another build of the clock in its place, such as one change alone.
  if (argc > 4) {
    std::filesystem::copy_file(argv[4], tolvane, std::filesystem::copy_options::overwrite_existing);
  }
  const Program programs[] = {
      {"tolvane", {tolvane}, "Tolvane"},
      {"xclock", {"xclock", "-analog", "-update", "1"}, "XClock"},
  };

  idle_cost<PulseServer>("PulseAudio", programs, seconds, idle_rounds);
  idle_cost<PipeWireServer>("PipeWire (its PulseAudio layer)", programs, seconds, idle_rounds);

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
