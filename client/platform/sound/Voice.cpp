#include "Voice.h"

#include <cmath>

#include "sys/Clock.h"

namespace sound {

namespace {
constexpr uint32_t kRefillIntervalMs = 500;
}

ALenum Voice::Create() {
  alGetError();
  alGenSources(1, &source);
  ALenum error = alGetError();
  if (error != AL_NO_ERROR) {
    source = 0;
    return error;
  }
  alGenBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
  error = alGetError();
  if (error != AL_NO_ERROR) {
    buffers.fill(0);
    alDeleteSources(1, &source);
    source = 0;
    return error;
  }
  alSource3f(source, AL_POSITION, 0, 0, 0);
  alSource3f(source, AL_VELOCITY, 0, 0, 0);
  alSource3f(source, AL_DIRECTION, 0, 0, 0);
  alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
  alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
  return alGetError();
}

void Voice::Destroy() {
  if (source != 0) {
    Stop();
    alDeleteSources(1, &source);
    source = 0;
  }
  for (ALuint& buffer : buffers) {
    if (buffer != 0) alDeleteBuffers(1, &buffer);
    buffer = 0;
  }
  alGetError();
}

bool Voice::IsPlaying() const {
  ALint state = AL_STOPPED;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

void Voice::Stop() {
  if (IsPlaying()) alSourceStop(source);
  streaming = false;
  alSourcei(source, AL_BUFFER, 0);
  sound = nullptr;
  alGetError();
}

void Voice::SetProperties(const Sound& playing, float gain, float pitch, Vec3 position, Vec3 velocity) {
  referenceDistance = playing.referenceDistance;
  alSourcef(source, AL_REFERENCE_DISTANCE, referenceDistance);
  if (playing.positional) {
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSource3f(source, AL_POSITION, position.x, position.y, position.z);
    alSource3f(source, AL_VELOCITY, velocity.x, velocity.y, velocity.z);
  } else {
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
  }
  alSourcef(source, AL_GAIN, gain);
  alSourcef(source, AL_PITCH, pitch);
}

bool Voice::FillAndQueue(StreamingSound& stream, ALuint buffer) {
  const size_t bytes = stream.FillChunk(streamPosition, loop);
  if (bytes == 0) return false;
  alBufferData(buffer, stream.format, stream.chunk.data(), static_cast<ALsizei>(bytes),
               static_cast<ALsizei>(stream.rate));
  alSourceQueueBuffers(source, 1, &buffer);
  return true;
}

namespace {

// The frame to start at, or -1 when a one-shot's offset lies past its end.
int64_t StartFrame(double offsetSeconds, long rate, int64_t frames, bool loops) {
  if (frames <= 0) return -1;
  // The small bias keeps a whole number of frames (30 ms at 44,100 Hz) from rounding down.
  const double wanted = std::floor(offsetSeconds * static_cast<double>(rate) + 1e-6);
  // Negative, NaN and huge offsets saturate.
  int64_t frame = 0;
  if (wanted >= 9.0e18) frame = INT64_MAX;
  else if (wanted > 0) frame = static_cast<int64_t>(wanted);
  if (frame < frames) return frame;
  return loops ? frame % frames : -1;
}

}  // namespace

void Voice::Play(Sound* playing, float gain, float pitch, double offsetSeconds, Vec3 position, Vec3 velocity) {
  Stop();
  sound = playing;
  lastRefillMs = sys::MonotonicMs();
  if (playing == nullptr) return;
  if (!playing->IsStreaming()) {
    auto* raw = static_cast<RawSound*>(playing);
    const bool loops = raw->loop == -1;
    const int64_t frame = StartFrame(offsetSeconds, raw->rate, raw->frames, loops);
    if (frame < 0 || raw->buffer == 0) return;
    alSourcei(source, AL_BUFFER, static_cast<ALint>(raw->buffer));
    alSourcei(source, AL_LOOPING, loops ? AL_TRUE : AL_FALSE);
    alSourcei(source, AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
    SetProperties(*raw, gain, pitch, position, velocity);
    alSourcePlay(source);
    alGetError();
    return;
  }
  auto* stream = static_cast<StreamingSound*>(playing);
  loop = stream->loop;
  streamPosition = StartFrame(offsetSeconds, stream->rate, stream->frames, loop != 0);
  if (streamPosition < 0) return;
  // Queued buffers play in turn; a looping source would repeat the first ones.
  alSourcei(source, AL_LOOPING, AL_FALSE);
  int queued = 0;
  for (ALuint buffer : buffers) {
    if (!FillAndQueue(*stream, buffer)) break;
    ++queued;
  }
  if (queued == 0) {
    alGetError();
    return;
  }
  SetProperties(*stream, gain, pitch, position, velocity);
  alSourcePlay(source);
  streaming = true;
  alGetError();
}

void Voice::Refill(uint32_t nowMs) {
  if (!streaming || sound == nullptr || !sound->IsStreaming()) return;
  if (!sys::NotBefore(nowMs, lastRefillMs + kRefillIntervalMs)) return;
  lastRefillMs = nowMs;
  auto* stream = static_cast<StreamingSound*>(sound);
  ALint processed = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  const int requeued = Requeue(*stream, processed);
  if (!IsPlaying()) {
    // Whatever stayed queued ahead of the buffers just queued has been heard: the source ran
    // dry after the count above (a stopped source counts every buffer as finished, so at an
    // earlier stop nothing stayed). Playing again from there would repeat it.
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    if (queued > requeued) Requeue(*stream, queued - requeued);
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    // A source that ran dry starts again; one with nothing left to play is done.
    if (queued > 0) alSourcePlay(source);
    else streaming = false;
  }
  alGetError();
}

int Voice::Requeue(StreamingSound& stream, int count) {
  int requeued = 0;
  for (int i = 0; i < count; ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(source, 1, &buffer);
    if (alGetError() != AL_NO_ERROR) break;
    if (FillAndQueue(stream, buffer)) ++requeued;
  }
  return requeued;
}

}  // namespace sound
