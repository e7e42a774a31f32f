// The client's sound: up to 2000 sounds by id, played on numbered channels through a pool of
// at most 256 voices (one OpenAL source each). Channel 0 is the music, 1 and 0x10001 are
// cinematic, 0x10000 and up are interface sounds (id + 0x10000), every other channel is an
// effect (the world uses a unit's number). Every operation does nothing while sound is off.
//
// Start-up: Init (or Init with a device the caller opened), then ApplyConfiguredVolumes;
// every frame: Refill; at exit: Shutdown (or the destructor).
#pragma once
#include <AL/alc.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Sound.h"
#include "Voice.h"

class Configuration;

namespace sound {

constexpr int kSoundSlots = 2000;
constexpr int kChannelCount = 0x20000;
constexpr int kMaxVoices = 256;
constexpr int kMusicChannel = 0;
constexpr int kCinematicChannel = 1;
constexpr int kInterfaceChannelBase = 0x10000;
constexpr int kInterfaceCinematicChannel = 0x10001;

class SoundSystem {
 public:
  SoundSystem();
  ~SoundSystem();
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;

  // Opens the default device. 0, or -1 after reporting "Sound Error" / "Failed to initialize
  // OpenAL" (no device, or no source can play), or the OpenAL error after reporting "Sound
  // Error" / "Could not play sounds." (voices cannot be made). On failure sound is off.
  int Init();
  // The same over a device the caller opened (a loopback device, say), with the context's
  // attributes (may be null). The system owns the device from here on and closes it on failure
  // or at Shutdown; a null device counts as one that failed to open.
  int Init(ALCdevice* device, const ALCint* contextAttributes);
  // Stops every voice, deletes the sounds, the voices' sources and buffers, the context and
  // the device. Sound is off afterwards; Init may run again.
  void Shutdown();

  // Voices in the pool; 0 while sound is off.
  int Capacity() const { return static_cast<int>(voices_.size()); }

  // Loads a file (CreateSoundFromFile) into the id, replacing (and first silencing) the sound
  // there. The id, or -1 when sound is off, the id is outside 0..1999 or the file does not
  // load (the old sound then stays).
  int LoadSound(int id, int loop, const std::string& fileName, float referenceDistance, bool positional);
  // Stores a sound made elsewhere (CreateSoundFromMemory) under the id, as LoadSound does.
  // False (the sound is dropped) when sound is off, the id is out of range or the sound is null.
  bool StoreSound(int id, std::unique_ptr<Sound> sound);
  const Sound* SoundAt(int id) const;
  // Stops the voices on channels 0..0xFFFF, sets the global pitch to 1.0 and deletes the
  // sounds of ids first..last (clipped to the table).
  void ReleaseSounds(int firstId, int lastId);

  void PlaySound(int channel, int id, int offsetMs, bool force, Vec3 position, Vec3 velocity);
  // The skin's sound on its interface channel (id + 0x10000) from its start. It keeps its own
  // pitch: a button's click does not slow down or speed up with the game.
  void PlayInterfaceSound(int id, bool force, Vec3 position, Vec3 velocity);
  void StopChannel(int channel);
  // Moves the voices of the channel and of its partner (channel +/- 0x10000), each only when
  // its sound is positional.
  void SetChannelPosition(int channel, Vec3 position, Vec3 velocity);
  void SetListener(Vec3 position, Vec3 velocity, Vec3 at, Vec3 up);

  // Negative or non-finite volumes become 0.
  void SetEffectsVolume(float volume);
  void SetMusicVolume(float volume);
  void SetCinematicVolume(float volume);
  // Pitch of every voice but channels 0 and 0x10000 and the interface sounds; negative or
  // non-finite values are ignored.
  void SetPitch(float pitch);

  // The streaming step, once per frame: refills every streaming voice whose last refill lies
  // at least 500 ms before `nowMs` (sys::MonotonicMs()).
  void Refill(uint32_t nowMs);

  float EffectsVolume() const { return effectsVolume_; }
  float MusicVolume() const { return musicVolume_; }
  float CinematicVolume() const { return cinematicVolume_; }
  float Pitch() const { return pitch_; }

  // The pool index of the voice on a channel, -1 for none (or an invalid channel).
  int VoiceOnChannel(int channel) const;
  const Voice& VoiceAt(int index) const { return voices_[static_cast<size_t>(index)]; }
  ALCdevice* Device() const { return device_; }

 private:
  bool On() const { return !voices_.empty(); }
  static bool ValidChannel(int channel) { return channel >= 0 && channel < kChannelCount; }
  static bool ValidId(int id) { return id >= 0 && id < kSoundSlots; }
  static bool IsMusic(int channel) { return channel == kMusicChannel; }
  static bool IsCinematic(int channel) {
    return channel == kCinematicChannel || channel == kInterfaceCinematicChannel;
  }
  float GainFor(int channel) const;
  int CountSources();
  void FailInit(const char* text);
  int PickVoice(Vec3 position);
  void Start(int channel, int id, int offsetMs, bool force, Vec3 position, Vec3 velocity, bool interfaceSound);
  void FreeVoice(Voice& voice);
  // Stops every voice that plays the sound, so it can be deleted.
  void SilenceSound(const Sound* sound);
  void ReplaceSound(int id, std::unique_ptr<Sound> sound);
  void ApplyGain(bool (*inCategory)(int channel), float gain);

  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  std::vector<std::unique_ptr<Sound>> sounds_;
  std::vector<Voice> voices_;
  std::vector<int> channels_;
  int lastVoice_ = -1;
  Vec3 listener_;
  float effectsVolume_ = 1.0f;
  float musicVolume_ = 1.0f;
  float cinematicVolume_ = 1.0f;
  float pitch_ = 1.0f;
};

// Sets the three volumes from the configuration's EffectsVolume, MusicVolume and
// CinematicVolume (start-up, after Init).
void ApplyConfiguredVolumes(SoundSystem& system, const Configuration& configuration);

}  // namespace sound
