// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>

// The player's timing, in one place.
namespace audio_timing {

using namespace std::chrono_literals;

// Every opening asks for this rate and lets the device change nothing: the sound is converted
// to the output's format once, when it is made, and must fit every later opening.
constexpr int kFrequency = 44100;

// 10 ms of mixing per chunk while a sequence plays, half what the stream asks the server to
// hold, so that the server is refilled before it runs low. A sound starts at any frame.
constexpr int kChunkFrames = kFrequency / 100;

// The opening at start-up plays nothing, and SDL's close waits two chunks for it to drain.
constexpr int kCheckChunkFrames = 64;

// What each stream asks the sound server to hold, through libpulse: the least with which
// neither PulseAudio nor PipeWire ran dry in a tone on a loaded machine. PipeWire plays a
// stream the later, the more it holds.
constexpr int kLatencyMs = 20;

// How long the stream plays before its pace is read: the server first takes a burst to fill
// its buffer, and the callbacks come at the pace of the sink only after it.
constexpr auto kSettle = 300ms;

// How long before its second 0 a readied chime is placed on the stream: late enough to have
// learnt the stream's pace, early enough for a thread that wakes late on a loaded machine.
constexpr auto kPlaceAhead = 250ms;

// How long after the server asks for a frame it reaches the sink, beyond the pace at which it
// asks. SDL does not report it, and PulseAudio and PipeWire differ in it by a few
// milliseconds, so this lies between the two.
constexpr auto kServerDelay = 20ms;

// The silence before a sequence that was not readied: a server drops the first milliseconds of
// a new stream, and the first tone must sound whole.
constexpr std::int64_t kLeadInFrames = kFrequency / 50;

// How long a server may still hold what the mixer has put out; closing drops it.
constexpr std::int64_t kDrainFrames = kFrequency / 5;

// How long after its second 0 a readied chime waits for the tick's answer: the clock chimes
// for a minute only within the minute's first five seconds.
constexpr auto kAnswerWait = 5s;

// How long start-up waits for the sound server to answer: a stopped server never does.
constexpr auto kOpenTimeout = 5s;

}  // namespace audio_timing
