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

// 10 ms of mixing per chunk while a sequence plays, a fifth of what the stream asks the server
// to hold, so that the server is refilled long before it runs low. A sound starts at any frame.
constexpr int kChunkFrames = kFrequency / 100;

// The opening at start-up plays nothing, and SDL's close waits two chunks for it to drain.
constexpr int kCheckChunkFrames = 64;

// What each stream asks the sound server to hold. Below 50 ms, PipeWire runs its graph in
// periods of 256 frames, which a loaded machine's scheduler leaves dry now and then; from 50 ms
// on, in periods of 512. libpulse reads it from PULSE_LATENCY_MSEC when each stream opens, which
// the clock's start-up sets for the whole process (set_up_process), before any library starts.
constexpr int kLatencyMs = 50;

// How long the stream plays before its pace is read: the server first takes a burst to fill
// its buffer, and the callbacks come at the pace of the sink only after it.
constexpr auto kSettle = 300ms;

// How long before its second 0 a readied chime is placed on the stream: late enough to have
// learnt the stream's pace, early enough for a thread that wakes late on a loaded machine.
constexpr auto kPlaceAhead = 250ms;

// Two changes that a user makes as one (a toggle pressed twice, a digit erased and typed again)
// come within this of each other. A call-off leaves a placed chime in place when the mixer would
// be within a chunk of it sooner, and the chime is halted at its second 0 unless the second
// change wants it again: taken back and put back, it could only come late. A lone call-off a
// tenth of a second before second 0 still takes the chime back unheard.
constexpr auto kSecondChange = 30ms;

// How often a readied chime's thread looks at the wall clock, whose steps move its second 0,
// and by how much a second 0 must have moved to be moved.
constexpr auto kFollowStep = 100ms;
constexpr auto kMovedBy = 5ms;

// How long after a failed opening the next try comes: a desktop's sound server that restarts is
// back within a second or so.
constexpr auto kRetryAfter = 400ms;

// How long a player that goes waits for its threads to close their outputs.
constexpr auto kEndWait = 1s;

// How long a sequence's thread waits for its connection to the server that reports the stream's
// delay, and a placement for the report.
constexpr auto kConnectWait = 100ms;
// How long a placement waits for the server's report of the stream's delay to its sink.
constexpr auto kReportWait = 20ms;

// Where the server reports no delay: how long after the server asks for a frame, at its median
// pace, the frame reaches the sink. Both servers keep about what the stream asks for queued ahead
// of it; the rest SDL does not report, and PulseAudio and PipeWire differ in it by a few
// milliseconds, so this lies between the two.
constexpr auto kServerDelay = std::chrono::milliseconds(kLatencyMs) - 17ms;

// The silence before a sequence that was not readied. A new stream starts playing once it
// holds what it asks for, and whatever comes late just after is dropped: on a loaded machine,
// a chunk or more. So the first tone comes after twice what the stream holds, and sounds whole.
constexpr std::int64_t kLeadInFrames = std::int64_t{kFrequency} * 2 * kLatencyMs / 1000;

// How long a server may still hold what the mixer has put out; closing drops it.
constexpr std::int64_t kDrainFrames = kFrequency / 5;

// How much longer than its length at the stream's pace a sequence waits for its end: a server
// that has stopped asks for nothing more, and the player takes the next request no later. A
// wait for a frame sleeps no less than kWaitStep at a time.
constexpr auto kEndMargin = 200ms;
constexpr auto kWaitStep = 5ms;

// How long each opening of the output, at start-up and for every sequence, waits for the
// sound server to answer: a stopped server never does.
constexpr auto kOpenTimeout = 5s;

}  // namespace audio_timing
