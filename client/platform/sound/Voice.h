// One voice of the sound system: an OpenAL source with four buffers of its own for streaming,
// and the state of the sound it plays.
#pragma once
#include <AL/al.h>

#include <array>
#include <cstdint>

#include "Sound.h"

namespace sound {

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

class Voice {
 public:
  // Makes the source and the streaming buffers; the OpenAL error, or AL_NO_ERROR.
  ALenum Create();
  // Stops and deletes the source and buffers.
  void Destroy();

  // Starts the sound at `offsetSeconds` (a looping sound wraps an offset past its end; a
  // one-shot past its end plays nothing).
  void Play(Sound* sound, float gain, float pitch, double offsetSeconds, Vec3 position, Vec3 velocity);
  // Stops the source, detaches every buffer and forgets the sound.
  void Stop();
  // Refills the buffers OpenAL has finished, once `nowMs` is 500 ms after the last refill.
  void Refill(uint32_t nowMs);

  bool IsPlaying() const;

  ALuint source = 0;
  float referenceDistance = 1.0f;
  std::array<ALuint, 4> buffers{};
  int64_t streamPosition = 0;
  int loop = 0;
  bool streaming = false;
  uint32_t lastRefillMs = 0;
  Sound* sound = nullptr;  // owned by the sound table
  int channel = -1;        // -1: none
  bool keepsPitch = false; // plays at 1.0 whatever the global pitch (music, interface sounds)

 private:
  void SetProperties(const Sound& playing, float gain, float pitch, Vec3 position, Vec3 velocity);
  bool FillAndQueue(StreamingSound& stream, ALuint buffer);
  // Unqueues `count` buffers from the front of the queue and queues each again with the next
  // chunk (one the stream has no more for stays out); the number queued again.
  int Requeue(StreamingSound& stream, int count);
};

}  // namespace sound
