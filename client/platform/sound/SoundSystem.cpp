// Index: start-up and shutdown; the sound table; playing and stopping channels; voice picking;
// listener, volumes and pitch; the streaming step.
#include "SoundSystem.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>

#include "config/Configuration.h"
#include "sys/FatalError.h"

namespace sound {

namespace {

// Straight-line distance between two points; PickVoice uses it to weigh a sound against the
// listener's position.
float Distance(Vec3 a, Vec3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Negative values, NaN and both infinities all become 0, because `std::isfinite` fails for NaN and
// infinity: -0.5 gives 0 and 0.8 stays 0.8.
float SaneVolume(float volume) { return std::isfinite(volume) && volume > 0.0f ? volume : 0.0f; }

// Every channel except 0, 1 and 0x10001 counts as an effect, so interface channels such as 0x10005
// follow the effects volume. These are free functions so that ApplyGain can take them as plain
// function pointers.
bool IsEffectsChannel(int channel) {
  return channel != kMusicChannel && channel != kCinematicChannel && channel != kInterfaceCinematicChannel;
}
bool IsMusicChannel(int channel) { return channel == kMusicChannel; }
bool IsCinematicChannel(int channel) {
  return channel == kCinematicChannel || channel == kInterfaceCinematicChannel;
}

}  // namespace

// `channels_` maps each of the 0x20000 channel numbers to a pool index, with -1 meaning no voice.
SoundSystem::SoundSystem() : channels_(kChannelCount, -1) {}

SoundSystem::~SoundSystem() { Shutdown(); }

// ---- Start-up and shutdown ----

int SoundSystem::Init() { return Init(alcOpenDevice(nullptr), nullptr); }

// Clearing `voices_` makes On() false, so every later call does nothing. The context is released
// as current before it is destroyed.
void SoundSystem::FailInit(const char* text) {
  sys::Report("Sound Error", text);
  voices_.clear();
  if (context_ != nullptr) {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    context_ = nullptr;
  }
  if (device_ != nullptr) alcCloseDevice(device_);
  device_ = nullptr;
}

// Finds how many sources can really play at once, up to kMaxVoices. Each probe source plays a
// silent buffer at gain 0, and the count stops at the first OpenAL error. It returns 0 when even
// the buffer cannot be made.
int SoundSystem::CountSources() {
  // A second of silence that each counted source plays at gain 0.
  std::vector<uint8_t> silence(44100, 0);
  ALuint buffer = 0;
  // Clears any pending error, so the check below sees only the error from alGenBuffers.
  alGetError();
  alGenBuffers(1, &buffer);
  if (alGetError() != AL_NO_ERROR) return 0;
  alBufferData(buffer, AL_FORMAT_MONO16, silence.data(), static_cast<ALsizei>(silence.size()), 44100);
  std::vector<ALuint> sources;
  while (sources.size() < static_cast<size_t>(kMaxVoices)) {
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) break;
    sources.push_back(source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcef(source, AL_GAIN, 0.0f);
    alSourcePlay(source);
    if (alGetError() != AL_NO_ERROR) break;
  }
  // The probe sources and the buffer are all deleted; the pool makes its own sources through
  // Voice::Create. The final alGetError drops any error left by this cleanup.
  const int count = static_cast<int>(sources.size());
  for (ALuint source : sources) alSourceStop(source);
  alDeleteSources(count, sources.data());
  alDeleteBuffers(1, &buffer);
  alGetError();
  return count;
}

// Shutdown runs first, so a second Init releases the earlier device and context. A context that
// cannot be made current is destroyed. With no context the count is 0, and FailInit closes the
// device.
int SoundSystem::Init(ALCdevice* device, const ALCint* contextAttributes) {
  Shutdown();
  std::fill(channels_.begin(), channels_.end(), -1);
  sounds_.clear();
  sounds_.resize(kSoundSlots);
  lastVoice_ = -1;
  pitch_ = 1.0f;
  device_ = device;
  if (device_ != nullptr) {
    context_ = alcCreateContext(device_, contextAttributes);
    if (context_ != nullptr && alcMakeContextCurrent(context_) == ALC_TRUE) {
      alcProcessContext(context_);
    } else if (context_ != nullptr) {
      alcDestroyContext(context_);
      context_ = nullptr;
    }
  }
  const int count = context_ != nullptr ? CountSources() : 0;
  if (count < 1) {
    FailInit("Failed to initialize OpenAL");
    return -1;
  }
  // The listener starts at the origin, facing +y with +z up. `listener_` keeps the position for
  // PickVoice.
  listener_ = {};
  alListener3f(AL_POSITION, 0, 0, 0);
  alListener3f(AL_VELOCITY, 0, 0, 0);
  const ALfloat orientation[6] = {0, 1, 0, 0, 0, 1};
  alListenerfv(AL_ORIENTATION, orientation);

  // One voice per counted source. If any Create fails, every voice is destroyed (Destroy skips
  // zero handles) before FailInit clears the pool.
  voices_.resize(static_cast<size_t>(count));
  for (Voice& voice : voices_) {
    const ALenum error = voice.Create();
    if (error != AL_NO_ERROR) {
      for (Voice& made : voices_) made.Destroy();
      FailInit("Could not play sounds.");
      return error;
    }
  }
  return 0;
}

// Voices hold raw Sound pointers, so they stop before `sounds_` deletes the sounds. OpenAL objects
// are deleted only while a context exists.
void SoundSystem::Shutdown() {
  if (context_ != nullptr) {
    // Voices first: no sound is deleted while a voice plays it.
    for (Voice& voice : voices_) voice.Stop();
    sounds_.clear();
    for (Voice& voice : voices_) voice.Destroy();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    context_ = nullptr;
  }
  voices_.clear();
  sounds_.clear();
  std::fill(channels_.begin(), channels_.end(), -1);
  if (device_ != nullptr) alcCloseDevice(device_);
  device_ = nullptr;
}

// ---- Sound table ----

void SoundSystem::SilenceSound(const Sound* sound) {
  if (sound == nullptr) return;
  for (Voice& voice : voices_) {
    if (voice.sound == sound) FreeVoice(voice);
  }
}

// Callers check the id first. The voices playing the old sound are stopped before the unique_ptr
// deletes it.
void SoundSystem::ReplaceSound(int id, std::unique_ptr<Sound> sound) {
  auto& slot = sounds_[static_cast<size_t>(id)];
  SilenceSound(slot.get());
  slot = std::move(sound);
}

int SoundSystem::LoadSound(int id, int loop, const std::string& fileName, float referenceDistance,
                           bool positional) {
  if (!On() || !ValidId(id)) return -1;
  std::unique_ptr<Sound> sound = CreateSoundFromFile(fileName, loop, referenceDistance, positional);
  if (!sound) return -1;
  ReplaceSound(id, std::move(sound));
  return id;
}

bool SoundSystem::StoreSound(int id, std::unique_ptr<Sound> sound) {
  if (!On() || !ValidId(id) || !sound) return false;
  ReplaceSound(id, std::move(sound));
  return true;
}

const Sound* SoundSystem::SoundAt(int id) const {
  if (!On() || !ValidId(id)) return nullptr;
  return sounds_[static_cast<size_t>(id)].get();
}

// Only channels below 0x10000 are stopped, so interface sounds keep playing. The id range is
// clipped: (-5, 5000) becomes 0..1999, and (0, 0) empties slot 0 only.
void SoundSystem::ReleaseSounds(int firstId, int lastId) {
  if (!On()) return;
  for (int channel = 0; channel < kInterfaceChannelBase; ++channel) {
    if (channels_[static_cast<size_t>(channel)] >= 0) StopChannel(channel);
  }
  pitch_ = 1.0f;
  const int first = std::max(firstId, 0);
  const int last = std::min(lastId, kSoundSlots - 1);
  for (int id = first; id <= last; ++id) ReplaceSound(id, nullptr);
}

// ---- Channels ----

void SoundSystem::FreeVoice(Voice& voice) {
  voice.Stop();
  if (ValidChannel(voice.channel)) channels_[static_cast<size_t>(voice.channel)] = -1;
  voice.channel = -1;
}

// The entry is cleared even when it already held no voice.
void SoundSystem::StopChannel(int channel) {
  if (!On() || !ValidChannel(channel)) return;
  const int index = channels_[static_cast<size_t>(channel)];
  if (index >= 0) FreeVoice(voices_[static_cast<size_t>(index)]);
  channels_[static_cast<size_t>(channel)] = -1;
}

int SoundSystem::VoiceOnChannel(int channel) const {
  if (!On() || !ValidChannel(channel)) return -1;
  return channels_[static_cast<size_t>(channel)];
}

// Interface channel 0x10001 takes the cinematic volume; every other interface channel takes the
// effects volume.
float SoundSystem::GainFor(int channel) const {
  if (IsMusic(channel)) return musicVolume_;
  if (IsCinematic(channel)) return cinematicVolume_;
  return effectsVolume_;
}

// Searches round-robin from the voice after `lastVoice_`. The double modulo keeps the index
// non-negative: with `lastVoice_` = -1 the first index is ((0 % n) + n) % n = 0. With 4 voices and
// `lastVoice_` = 2 the order is 3, 0, 1, 2. A streaming voice keeps its sound until it is stopped,
// so it never counts as free.
int SoundSystem::PickVoice(Vec3 position) {
  const int count = Capacity();
  for (int step = 1; step <= count; ++step) {
    const int index = ((lastVoice_ + step) % count + count) % count;
    Voice& voice = voices_[static_cast<size_t>(index)];
    if (voice.sound == nullptr || (!voice.streaming && !voice.IsPlaying())) return index;
  }
  // Every voice is busy: take the least audible placed voice that is quieter than the new one.
  const float newAudibility = effectsVolume_ / std::max(1.0f, Distance(position, listener_));
  int best = -1;
  float bestAudibility = newAudibility;
  for (int index = 0; index < count; ++index) {
    const Voice& voice = voices_[static_cast<size_t>(index)];
    if (voice.sound == nullptr || !voice.sound->positional) continue;
    Vec3 at;
    alGetSource3f(voice.source, AL_POSITION, &at.x, &at.y, &at.z);
    const float audibility = voice.referenceDistance / std::max(1.0f, Distance(at, listener_));
    if (audibility < bestAudibility) {
      best = index;
      bestAudibility = audibility;
    }
  }
  alGetError();
  return best;
}

void SoundSystem::PlaySound(int channel, int id, int offsetMs, bool force, Vec3 position, Vec3 velocity) {
  Start(channel, id, offsetMs, force, position, velocity, false);
}

// A sound that is not positional plays only when `force` is set. StopChannel runs before
// PickVoice, so the channel's own voice is free to be picked again.
void SoundSystem::Start(int channel, int id, int offsetMs, bool force, Vec3 position, Vec3 velocity,
                        bool interfaceSound) {
  if (!On() || !ValidChannel(channel) || !ValidId(id)) return;
  Sound* sound = sounds_[static_cast<size_t>(id)].get();
  if (sound == nullptr) return;
  if (!sound->positional && !force) return;
  StopChannel(channel);
  const int index = PickVoice(position);
  if (index < 0) return;
  Voice& voice = voices_[static_cast<size_t>(index)];
  lastVoice_ = index;
  // A voice taken from another channel still appears in that channel's entry; the entry is cleared
  // so it no longer points at the voice.
  if (voice.channel != channel && ValidChannel(voice.channel)) {
    channels_[static_cast<size_t>(voice.channel)] = -1;
  }
  voice.channel = channel;
  channels_[static_cast<size_t>(channel)] = index;
  // Music, channel 0x10000 and interface sounds play at pitch 1.0 and are skipped by SetPitch.
  voice.keepsPitch = interfaceSound || channel == kMusicChannel || channel == kInterfaceChannelBase;
  const float pitch = voice.keepsPitch ? 1.0f : pitch_;
  voice.Play(sound, GainFor(channel), pitch, offsetMs / 1000.0, position, velocity);
}

// Id 5 plays on channel 0x10005, and the id check keeps the channel below 0x20000. Id 1 lands on
// 0x10001, the cinematic interface channel, so it uses the cinematic volume.
void SoundSystem::PlayInterfaceSound(int id, bool force, Vec3 position, Vec3 velocity) {
  if (!ValidId(id)) return;
  Start(id + kInterfaceChannelBase, id, 0, force, position, velocity, true);
}

void SoundSystem::SetChannelPosition(int channel, Vec3 position, Vec3 velocity) {
  if (!On() || !ValidChannel(channel)) return;
  // Channel 7 pairs with 0x10007, and 0x10007 pairs back with 7.
  const int partner = channel < kInterfaceChannelBase ? channel + kInterfaceChannelBase
                                                      : channel - kInterfaceChannelBase;
  for (int each : {channel, partner}) {
    if (!ValidChannel(each)) continue;
    const int index = channels_[static_cast<size_t>(each)];
    if (index < 0) continue;
    Voice& voice = voices_[static_cast<size_t>(index)];
    if (voice.sound == nullptr || !voice.sound->positional) continue;
    alSource3f(voice.source, AL_POSITION, position.x, position.y, position.z);
    alSource3f(voice.source, AL_VELOCITY, velocity.x, velocity.y, velocity.z);
  }
  alGetError();
}

// `listener_` keeps the position that PickVoice measures distances from.
void SoundSystem::SetListener(Vec3 position, Vec3 velocity, Vec3 at, Vec3 up) {
  if (!On()) return;
  listener_ = position;
  alListener3f(AL_POSITION, position.x, position.y, position.z);
  alListener3f(AL_VELOCITY, velocity.x, velocity.y, velocity.z);
  const ALfloat orientation[6] = {at.x, at.y, at.z, up.x, up.y, up.z};
  alListenerfv(AL_ORIENTATION, orientation);
  alGetError();
}

// ---- Volumes and pitch ----

void SoundSystem::ApplyGain(bool (*inCategory)(int channel), float gain) {
  for (Voice& voice : voices_) {
    if (voice.sound != nullptr && inCategory(voice.channel)) alSourcef(voice.source, AL_GAIN, gain);
  }
  alGetError();
}

void SoundSystem::SetEffectsVolume(float volume) {
  if (!On()) return;
  effectsVolume_ = SaneVolume(volume);
  ApplyGain(IsEffectsChannel, effectsVolume_);
}

void SoundSystem::SetMusicVolume(float volume) {
  if (!On()) return;
  musicVolume_ = SaneVolume(volume);
  ApplyGain(IsMusicChannel, musicVolume_);
}

void SoundSystem::SetCinematicVolume(float volume) {
  if (!On()) return;
  cinematicVolume_ = SaneVolume(volume);
  ApplyGain(IsCinematicChannel, cinematicVolume_);
}

// A pitch of 0 is accepted. Voices that keep their pitch are left at 1.0.
void SoundSystem::SetPitch(float pitch) {
  if (!On() || !std::isfinite(pitch) || pitch < 0.0f) return;
  pitch_ = pitch;
  for (Voice& voice : voices_) {
    if (voice.sound != nullptr && !voice.keepsPitch) {
      alSourcef(voice.source, AL_PITCH, pitch_);
    }
  }
  alGetError();
}

// ---- Streaming ----

void SoundSystem::Refill(uint32_t nowMs) {
  if (!On()) return;
  for (Voice& voice : voices_) voice.Refill(nowMs);
}

// Each setter returns before storing anything while sound is off, so this call must come after a
// successful Init or the volumes stay at 1.0.
void ApplyConfiguredVolumes(SoundSystem& system, const Configuration& configuration) {
  system.SetEffectsVolume(configuration.EffectsVolume);
  system.SetMusicVolume(configuration.MusicVolume);
  system.SetCinematicVolume(configuration.CinematicVolume);
}

}  // namespace sound
