#include "settings/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "settings/json_text.h"

namespace {

constexpr int kMaxDepth = 1000;

std::runtime_error system_error(const std::filesystem::path& path, const char* what) {
  return std::runtime_error(path.string() + ": " + what + ": " + std::strerror(errno));
}

// Owns a file descriptor for the span of one read or write.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing reports the last write errors of some file systems, so a save checks it.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

}  // namespace

std::filesystem::path program_folder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::optional<std::string> read_settings_file(const std::filesystem::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw system_error(path, "cannot open");
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw system_error(path, "cannot read");
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

Json parse_settings(std::string_view text) {
  // The parser itself does not recurse; the check runs as each value is read.
  const auto check = [](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth > kMaxDepth) {
      throw std::runtime_error("values are nested deeper than " + std::to_string(kMaxDepth) +
                               " levels");
    }
    if (event == Json::parse_event_t::value && parsed.is_number_float() &&
        !std::isfinite(parsed.get<double>())) {
      throw std::runtime_error("a number is too large to hold");
    }
    return true;
  };
  Json settings = Json::parse(text.begin(), text.end(), check);
  if (!settings.is_object()) throw std::runtime_error("the top level is not a JSON object");
  return settings;
}

StoredSettings stored_settings(const Json& settings) {
  StoredSettings stored;
  const auto take_text = [&settings](const char* key, std::string& text) {
    const auto member = settings.find(key);
    if (member != settings.end()) {
      text = member->is_string() ? member->get<std::string>() : json_text(*member);
    }
  };
  take_text("interval", stored.interval);
  take_text("start", stored.start);
  take_text("end", stored.end);
  if (const auto enabled = settings.find("enabled"); enabled != settings.end()) {
    stored.enabled = *enabled;
  }
  return stored;
}

void replace_settings_file(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path temporary =
      path.string() + ".new-" + std::to_string(static_cast<long>(::getpid()));
  Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) throw system_error(temporary, "cannot create");
  try {
    for (std::size_t written = 0; written < text.size();) {
      const ssize_t put = ::write(file.get(), text.data() + written, text.size() - written);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw system_error(temporary, "cannot write");
      written += static_cast<std::size_t>(put);
    }
    if (::fsync(file.get()) != 0) throw system_error(temporary, "cannot sync");
    if (file.close() != 0) throw system_error(temporary, "cannot close");
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw system_error(path, "cannot replace");
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // The rename itself is durable only once the folder is synced; the new text is in place
  // already, so a failure here is not worth reporting.
  Descriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
}
