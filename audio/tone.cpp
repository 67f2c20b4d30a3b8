// SPDX-License-Identifier: MIT
#include "audio/tone.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

constexpr double kFullScale = 32767;
constexpr double kDecayPerSecond = 4;
constexpr std::uint32_t kHeaderBytes = 44;

// The array of 5 takes exactly four letters and the closing NUL, which is not written; a tag of
// another length does not compile.
void put_text(WavBytes& out, const char (&text)[5]) {
  out.insert(out.end(), text, text + 4);
}

// Low byte first, as WAV requires, whatever the machine's own order: 0x1234 becomes 34 12.
void put_u16(WavBytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(WavBytes& out, std::uint32_t value) {
  put_u16(out, static_cast<std::uint16_t>(value & 0xffff));
  put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

void put_header(WavBytes& out, std::uint32_t sample_rate, std::uint32_t data_bytes) {
  put_text(out, "RIFF");
  // The RIFF size leaves out its own tag and size field, 8 bytes, so it is 36 plus the data.
  put_u32(out, kHeaderBytes - 8 + data_bytes);
  put_text(out, "WAVE");
  put_text(out, "fmt ");
  put_u32(out, 16);  // format chunk size
  put_u16(out, 1);   // PCM
  put_u16(out, 1);   // mono
  put_u32(out, sample_rate);
  put_u32(out, sample_rate * 2);  // bytes per second
  put_u16(out, 2);                // bytes per frame
  put_u16(out, 16);               // bits per sample
  put_text(out, "data");
  put_u32(out, data_bytes);
}

}  // namespace

WavBytes make_tone(double freq, double duration, double volume, int sample_rate) {
  const double frames = std::trunc(sample_rate * duration);
  // Checked while still a double, since casting an out-of-range value to an integer is undefined;
  // the negated test also catches NaN. The defaults give 22050 frames, so 44100 data bytes and
  // 44144 in all.
  if (sample_rate <= 0 || !(frames >= 0) ||
      frames * 2 > std::numeric_limits<std::uint32_t>::max() - kHeaderBytes) {
    throw std::invalid_argument("tone: no whole WAV file has that rate and duration");
  }
  const auto n_samples = static_cast<std::uint32_t>(frames);

  WavBytes wav;
  wav.reserve(kHeaderBytes + 2 * static_cast<std::size_t>(n_samples));
  put_header(wav, static_cast<std::uint32_t>(sample_rate), 2 * n_samples);
  for (std::uint32_t i = 0; i < n_samples; ++i) {
    const double t = i / static_cast<double>(sample_rate);
    // Falls from 1 at the start to about 0.135 (e^-2) at half a second.
    const double envelope = std::exp(-kDecayPerSecond * t);
    const double sample = (volume * envelope) * std::sin(((2 * std::numbers::pi) * freq) * t);
    const double value = std::trunc(sample * kFullScale);
    // Written as a negated range test so that NaN, from an infinite frequency for instance, throws
    // as well.
    if (!(value >= std::numeric_limits<std::int16_t>::min() &&
          value <= std::numeric_limits<std::int16_t>::max())) {
      throw std::range_error("tone: sample " + std::to_string(i) + " does not fit 16 bits");
    }
    // Going through int16_t first keeps the two's complement bits of negative samples: -2 becomes
    // 0xfffe, stored as fe ff.
    put_u16(wav, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
  }
  return wav;
}
