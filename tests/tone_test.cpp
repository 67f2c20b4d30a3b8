// SPDX-License-Identifier: MIT
#include "audio/tone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace {

std::string hex(const WavBytes& bytes, std::size_t from, std::size_t count) {
  std::string text;
  for (std::size_t i = from; i < from + count; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i + 1 < from + count ? "%02x " : "%02x", bytes[i]);
    text += byte;
  }
  return text;
}

// Skips the 44 header bytes and joins two bytes, low one first. The cast to 16 bits restores the
// sign: 78 f8 is 0xf878, which reads as -1928.
int frame(const WavBytes& wav, std::size_t index) {
  const std::size_t at = 44 + 2 * index;
  return static_cast<std::int16_t>(wav[at] | (wav[at + 1] << 8));
}

std::uint32_t u32(const WavBytes& wav, std::size_t at) {
  // The top byte is widened to unsigned first, since 0x80 or more shifted by 24 would overflow an
  // int.
  return wav[at] | (wav[at + 1] << 8) | (wav[at + 2] << 16) | (std::uint32_t{wav[at + 3]} << 24);
}

TEST(Tone, DefaultFileHasTheExactHeader) {
  const WavBytes wav = make_tone();
  // 22050 frames of 2 bytes follow the 44-byte header, so the size at byte 40 is 44100 and the one
  // at byte 4 is 44136, the file less its first 8 bytes.
  ASSERT_EQ(wav.size(), 44144u);
  EXPECT_EQ(hex(wav, 0, 44),
            "52 49 46 46 68 ac 00 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 01 00 "
            "44 ac 00 00 88 58 01 00 02 00 10 00 64 61 74 61 44 ac 00 00");
  EXPECT_EQ(hex(wav, 44, 16), "00 00 00 08 e0 0f 80 17 c1 1e 86 25 b4 2b 32 31");
}

TEST(Tone, WorkedValuesTruncateTowardZero) {
  const WavBytes wav = make_tone();
  struct Row {
    std::size_t frame;
    int value;
    const char* bytes;
  };
  // Frames 1 and 11026 each come right after a zero, yet hold 2048 and 753, so the rows pin the
  // fading of the tone as well as its pitch.
  const Row rows[] = {
      {0, 0, "00 00"},       {1, 2048, "00 08"},     {2, 4064, "e0 0f"},  {13, 16335, "cf 3f"},
      {26, -1928, "78 f8"},  {38, -16305, "4f c0"},  {6615, 0, "00 00"},  {11025, 0, "00 00"},
      {11026, 753, "f1 02"}, {22049, -277, "eb fe"}, {13230, 0, "00 00"}, {15435, 0, "00 00"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(frame(wav, row.frame), row.value) << "frame " << row.frame;
    EXPECT_EQ(hex(wav, 44 + 2 * row.frame, 2), row.bytes) << "frame " << row.frame;
  }
}

TEST(Tone, WholeToneSumsAndSigns) {
  const WavBytes wav = make_tone();
  long sum = 0;
  int positive = 0, negative = 0, zero = 0, largest = 0, smallest = 0;
  for (std::size_t i = 0; i < 22050; ++i) {
    const int value = frame(wav, i);
    sum += value;
    positive += value > 0;
    negative += value < 0;
    zero += value == 0;
    largest = std::max(largest, value);
    smallest = std::min(smallest, value);
  }
  EXPECT_EQ(sum, 112898);
  EXPECT_EQ(positive, 11020);
  EXPECT_EQ(negative, 11020);
  EXPECT_EQ(zero, 10);
  EXPECT_EQ(largest, 16335);
  EXPECT_EQ(smallest, -16305);
  // These ten frames account for the whole zero count above: at 44100 frames a second, 2205 frames
  // hold exactly 44 periods of 880 Hz.
  for (std::size_t i = 0; i <= 19845; i += 2205) EXPECT_EQ(frame(wav, i), 0) << "frame " << i;
}

TEST(Tone, FrameCountTruncatesTheProduct) {
  struct Row {
    double duration;
    std::uint32_t frames;
  };
  // 0.7 has no exact double and its product with 44100 falls just under 30870, hence 30869. A
  // duration of 0 still gives a header, with sizes 36 and 0.
  for (const Row& row : {Row{0.7, 30869}, Row{0.5, 22050}, Row{0, 0}}) {
    const WavBytes wav = make_tone(880, row.duration);
    EXPECT_EQ(wav.size(), 44 + 2 * row.frames) << row.duration;
    EXPECT_EQ(u32(wav, 4), 36 + 2 * row.frames) << row.duration;
    EXPECT_EQ(u32(wav, 40), 2 * row.frames) << row.duration;
  }
}

TEST(Tone, VolumeAboveOneFailsInsteadOfClipping) {
  EXPECT_THROW(make_tone(880, 0.5, 1.5), std::range_error);
  EXPECT_NO_THROW(make_tone(880, 0.5, 1.0));
}

}  // namespace
