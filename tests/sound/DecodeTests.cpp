// Sound classes and decoding: the factories' choice, formats and chunks, whole-buffer decoding,
// refused inputs, cut files, chained streams and the loop rule of stream chunks.
// Runs on openal-soft's null backend (ALSOFT_DRIVERS=null, set by CTest).
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstring>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "sound/SoundSystem.h"

using namespace sound;
using sound_test::ToneOgg;
using testing_support::TempDir;

namespace {

class Decode : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(system.Init(), 0); }
  // Writes `bytes` under the fixture's temporary directory and returns the path. Several tests
  // pass the same name on each pass of a loop, so each pass loads the bytes written just before
  // it.
  std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir / name;
    sound_test::Save(path, bytes);
    return path;
  }
  SoundSystem system;
  TempDir dir;
};

// Gives an empty vector when OpenMemory refuses the bytes; otherwise it gives whatever DecodeWhole
// left in `pcm`, and DecodeWhole's own result is ignored.
std::vector<uint8_t> WholeDecode(const std::vector<uint8_t>& bytes) {
  OggStream stream;
  std::vector<uint8_t> pcm;
  if (stream.OpenMemory(bytes)) DecodeWhole(stream, pcm);
  return pcm;
}

// Rewrites the granule position of the stream's last page (and its checksum).
std::vector<uint8_t> WithLastGranule(std::vector<uint8_t> bytes, int64_t granule) {
  // Walks the Ogg pages: a 27-byte header, a segment table whose length is byte 26, then a body as
  // long as the sum of the lace values. For example, laces 255, 255 and 10 give a page of 27 + 3 +
  // 520 = 550 bytes. The loop stops once fewer than 27 bytes remain, leaving `last` at the final
  // page's start.
  size_t last = 0;
  for (size_t at = 0; at + 27 <= bytes.size();) {
    last = at;
    size_t length = 27 + bytes[at + 26];
    for (size_t s = 0; s < bytes[at + 26]; ++s) length += bytes[at + 27 + s];
    at += length;
  }
  // The granule position is a little-endian 64-bit field at bytes 6 to 13, so byte i takes bits 8i
  // to 8i+7.
  for (int i = 0; i < 8; ++i) bytes[last + 6 + static_cast<size_t>(i)] = static_cast<uint8_t>(granule >> (8 * i));
  // The checksum covers the header and the body, so it must be recomputed after the edit. The body
  // is taken as everything from the header's end to the end of the buffer.
  ogg_page page;
  page.header = bytes.data() + last;
  page.header_len = 27 + bytes[last + 26];
  page.body = bytes.data() + last + static_cast<size_t>(page.header_len);
  page.body_len = static_cast<long>(bytes.size() - last) - page.header_len;
  ogg_page_checksum_set(&page);
  return bytes;
}

// Marks every audio packet as a header packet (bit 0 of its first byte), keeping the pages
// valid: the stream still claims its length but decodes to nothing.
std::vector<uint8_t> WithoutPlayablePackets(std::vector<uint8_t> bytes) {
  for (size_t at = 0; at + 27 <= bytes.size();) {
    const size_t segments = bytes[at + 26];
    size_t body = 0;
    for (size_t s = 0; s < segments; ++s) body += bytes[at + 27 + s];
    // Pages with granule position 0 are left as they are; only pages that carry a granule are
    // marked.
    int64_t granule = 0;
    std::memcpy(&granule, &bytes[at + 6], 8);
    const size_t bodyAt = at + 27 + segments;
    if (granule != 0) {
      // Bit 0 of the header-type byte means the page opens with the rest of a packet begun
      // earlier, so its first segment starts no packet.
      bool packetStart = (bytes[at + 5] & 1) == 0;
      size_t offset = bodyAt;
      for (size_t s = 0; s < segments; ++s) {
        const size_t lace = bytes[at + 27 + s];
        // A lace below 255 ends a packet, so the next segment starts a new one. Setting bit 0 of a
        // packet's first byte makes Vorbis read it as a header packet rather than audio.
        // Zero-length laces have no byte to mark.
        if (packetStart && lace > 0) bytes[offset] |= 1;
        packetStart = lace < 255;
        offset += lace;
      }
      ogg_page page;
      page.header = bytes.data() + at;
      page.header_len = static_cast<long>(27 + segments);
      page.body = bytes.data() + bodyAt;
      page.body_len = static_cast<long>(body);
      ogg_page_checksum_set(&page);
    }
    // Advances by the header, the segment table and the body, whether or not the page was changed.
    at = bodyAt + body;
  }
  return bytes;
}

}  // namespace

TEST_F(Decode, WriterGivesExactLengthsAndTheSameBytesEachTime) {
  for (int64_t frames : {1000, 1001, 44100}) {
    const std::vector<uint8_t> bytes = ToneOgg(frames, {0.5});
    OggStream stream;
    ASSERT_TRUE(stream.OpenMemory(bytes));
    EXPECT_EQ(stream.TotalFrames(), frames);
    // The stream serial number is bytes 14 to 17 of the first page, little-endian.
    const uint32_t serial = bytes[14] | bytes[15] << 8 | bytes[16] << 16 | static_cast<uint32_t>(bytes[17]) << 24;
    EXPECT_EQ(serial, static_cast<uint32_t>(content::kOggVorbisSerial));
    // Encoding twice must give the same bytes, so the tone files are byte-for-byte repeatable.
    EXPECT_EQ(bytes, ToneOgg(frames, {0.5}));
  }
}

// A file sound streams above 1000 frames and a memory sound above 2000; the frame counts on either
// side of each limit pin it down.
TEST_F(Decode, FactoryChoosesTheClassByLengthAndSize) {
  EXPECT_FALSE(FileSoundStreams(1000));
  EXPECT_TRUE(FileSoundStreams(1001));
  EXPECT_FALSE(MemorySoundStreams(2000));
  EXPECT_TRUE(MemorySoundStreams(2001));

  // The arguments after the path are the loop count, the reference distance and the positional
  // request, as the later checks of loop, referenceDistance and positional show.
  auto raw = CreateSoundFromFile(File("a.ogg", ToneOgg(1000, {0.5})), 0, 1.0f, true);
  auto streamed = CreateSoundFromFile(File("b.ogg", ToneOgg(1001, {0.5})), 0, 1.0f, true);
  ASSERT_NE(dynamic_cast<RawSound*>(raw.get()), nullptr);
  ASSERT_NE(dynamic_cast<StreamingSound*>(streamed.get()), nullptr);
  EXPECT_EQ(static_cast<RawSound*>(raw.get())->frames, 1000);
  EXPECT_EQ(static_cast<StreamingSound*>(streamed.get())->frames, 1001);
  EXPECT_TRUE(raw->positional);
  EXPECT_TRUE(streamed->positional);
}

TEST_F(Decode, StreamFormatsAndChunks) {
  struct Case {
    int channels;
    int rate;
    const char* format;
    size_t chunk;
  };
  // The chunk is rate × channels bytes, which is half a second of 16-bit samples. For example, 2
  // channels at 22050 Hz give 44100 bytes.
  const Case cases[] = {
      {1, 44100, "AL_FORMAT_MONO16", 44100},   {1, 22050, "AL_FORMAT_MONO16", 22050},
      {2, 44100, "AL_FORMAT_STEREO16", 88200}, {2, 22050, "AL_FORMAT_STEREO16", 44100},
      {4, 44100, "AL_FORMAT_QUAD16", 176400},  {6, 44100, "AL_FORMAT_51CHN16", 264600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    auto sound = CreateSoundFromFile(File("s.ogg", ToneOgg(5000, std::vector<double>(c.channels, 0.3), c.rate)), 2,
                                     3.0f, true);
    auto* stream = dynamic_cast<StreamingSound*>(sound.get());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->format, alGetEnumValue(c.format));
    EXPECT_NE(stream->format, 0);
    EXPECT_EQ(stream->chunkBytes, c.chunk);
    EXPECT_EQ(stream->chunk.size(), c.chunk);
    // A sound of several channels plays at the listener whatever the caller asked.
    EXPECT_EQ(stream->positional, c.channels == 1);
    EXPECT_EQ(stream->notPositional, c.channels != 1);
    EXPECT_EQ(stream->loop, 2);
    EXPECT_EQ(stream->referenceDistance, 3.0f);
  }
}

TEST_F(Decode, WholeBufferSoundsHoldEveryChannel) {
  for (int channels : {1, 2, 4, 6}) {
    SCOPED_TRACE(channels);
    auto sound = CreateSoundFromFile(File("w.ogg", ToneOgg(900, std::vector<double>(channels, 0.3))), -1, 1.0f, true);
    auto* raw = dynamic_cast<RawSound*>(sound.get());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->channels, channels);
    EXPECT_EQ(raw->frames, 900);
    ALint size = 0, bufferChannels = 0;
    alGetBufferi(raw->buffer, AL_SIZE, &size);
    alGetBufferi(raw->buffer, AL_CHANNELS, &bufferChannels);
    // Each frame holds one 16-bit sample per channel: for 6 channels, 900 × 2 × 6 = 10800 bytes.
    EXPECT_EQ(size, 900 * 2 * channels);
    EXPECT_EQ(bufferChannels, channels);
    EXPECT_EQ(raw->positional, channels == 1);
  }
}

TEST_F(Decode, RefusedInputsGiveNoSound) {
  const std::vector<uint8_t> garbage(3000, 0x47);
  struct Case {
    const char* what;
    std::string name;
    std::vector<uint8_t> bytes;
  };
  // Three and five channels match none of the formats listed above. The other cases cover no
  // frames, unreadable bytes, an empty file, a name not ending in .ogg, and a 500 Hz rate.
  const Case cases[] = {
      {"3 channels, whole", "three.ogg", ToneOgg(900, {0.3, 0.3, 0.3})},
      {"3 channels, streamed", "three.ogg", ToneOgg(9000, {0.3, 0.3, 0.3})},
      {"5 channels", "five.ogg", ToneOgg(9000, {0.3, 0.3, 0.3, 0.3, 0.3})},
      {".wav", "tone.wav", ToneOgg(900, {0.3})},
      {"no samples", "empty.ogg", ToneOgg(0, {0.3})},
      {"no samples, stereo", "empty2.ogg", ToneOgg(0, {0.3, 0.3})},
      {"garbage", "garbage.ogg", garbage},
      {"empty file", "nothing.ogg", {}},
      {"other name", "tone.mp3", ToneOgg(900, {0.3})},
      {"a rate too low for chunks", "slow.ogg", ToneOgg(9000, {0.3}, 500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CreateSoundFromFile(File(c.name, c.bytes), -1, 1.0f, true), nullptr);
    // The memory loader sees no file name, so only the cases holding valid mono Ogg under another
    // name (.wav, .mp3) load from memory; every other case fails both ways.
    EXPECT_EQ(CreateSoundFromMemory(c.bytes, kMemoryOggVorbis, 1.0f) != nullptr,
              std::string(c.what).find(".wav") != std::string::npos ||
                  std::string(c.what) == "other name");
  }
  EXPECT_EQ(CreateSoundFromFile(dir / "missing.ogg", 0, 1.0f, false), nullptr);
  // Valid Ogg bytes are still refused when the declared format is kMemoryWave or the unknown value
  // 7.
  EXPECT_EQ(CreateSoundFromMemory(ToneOgg(9000, {0.3}), kMemoryWave, 1.0f), nullptr);
  EXPECT_EQ(CreateSoundFromMemory(ToneOgg(9000, {0.3}), 7, 1.0f), nullptr);
  EXPECT_EQ(CreateSoundFromMemory(garbage, kMemoryOggVorbis, 1.0f), nullptr);
  EXPECT_EQ(CreateSoundFromMemory(std::vector<uint8_t>(100, 1), kMemoryOggVorbis, 1.0f), nullptr);
}

TEST_F(Decode, MemorySoundsNeverLoopAndPlayAtTheListener) {
  auto sound = CreateSoundFromMemory(ToneOgg(9000, {0.3}), kMemoryOggVorbis, 2.5f);
  ASSERT_NE(dynamic_cast<StreamingSound*>(sound.get()), nullptr);
  EXPECT_EQ(sound->loop, 0);
  EXPECT_FALSE(sound->positional);
  EXPECT_EQ(sound->referenceDistance, 2.5f);
}

TEST_F(Decode, AClaimedLengthNeverSizesTheDecode) {
  // Several audio pages, the last claiming 2^62 frames.
  const std::vector<uint8_t> honest = ToneOgg(200000, {0.3});
  // The forged granule reaches TotalFrames unchanged, but the decoded size must stay between
  // 200000 and 210000 mono frames of 2 bytes each.
  const std::vector<uint8_t> lying = WithLastGranule(honest, int64_t{1} << 62);
  OggStream stream;
  ASSERT_TRUE(stream.OpenMemory(lying));
  EXPECT_GT(stream.TotalFrames(), int64_t{1} << 40);
  std::vector<uint8_t> pcm;
  // Whatever it claims, the decode holds what is there.
  ASSERT_TRUE(DecodeWhole(stream, pcm));
  EXPECT_GE(pcm.size(), 200000u * 2);
  EXPECT_LE(pcm.size(), 210000u * 2);
  // A stream that claims 2^62 frames still streams without harm, from any offset.
  auto sound = CreateSoundFromMemory(lying, kMemoryOggVorbis, 1.0f);
  // The load may be refused; if it streams, eight fills from offset 2^50 must simply return, and
  // their results are not checked.
  if (auto* streamed = dynamic_cast<StreamingSound*>(sound.get())) {
    int64_t position = int64_t{1} << 50;
    int loop = -1;
    for (int i = 0; i < 8; ++i) streamed->FillChunk(position, loop);
  }
}

TEST_F(Decode, ChainedStreamsEndWhereTheFormatChanges) {
  const auto mono = ToneOgg(30000, {0.3});
  const auto moreMono = ToneOgg(20000, {0.3}, 44100, 440.0, 77);
  const auto stereo = ToneOgg(20000, {0.3, 0.3}, 44100, 440.0, 78);
  const auto slower = ToneOgg(20000, {0.3}, 22050, 440.0, 79);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int64_t frames;
  };
  // A second link in the same format adds its frames (30000 + 20000 = 50000); a change in channel
  // count or rate stops at the first link's 30000.
  const Case cases[] = {
      {"same format", sound_test::Chain(mono, moreMono), 50000},
      {"more channels", sound_test::Chain(mono, stereo), 30000},
      {"another rate", sound_test::Chain(mono, slower), 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WholeDecode(c.bytes).size(), static_cast<size_t>(c.frames) * 2);
    auto sound = CreateSoundFromMemory(c.bytes, kMemoryOggVorbis, 1.0f);
    auto* stream = dynamic_cast<StreamingSound*>(sound.get());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->frames, c.frames);
    int64_t position = 0;
    int loop = 0;
    size_t total = 0;
    // FillChunk returns the bytes it wrote and 0 at the end. With loop 0 there is one pass, so the
    // total must equal the whole decode.
    for (size_t got; (got = stream->FillChunk(position, loop)) > 0;) total += got;
    EXPECT_EQ(total, static_cast<size_t>(c.frames) * 2);
  }
  // A mono stream followed by one of 6 channels: too little room left for a 6-channel frame
  // ends the sound there too.
  const auto six = ToneOgg(20000, std::vector<double>(6, 0.3), 44100, 440.0, 80);
  // 1001 mono frames of 2 bytes give 2002 bytes; none of the 6-channel link is kept.
  EXPECT_EQ(WholeDecode(sound_test::Chain(ToneOgg(1001, {0.3}), six)).size(), 2002u);
}

// A 1.2 s stream read chunk by chunk from the start, with its loop count.
TEST_F(Decode, StreamChunksCompleteTheLastChunkFromTheStart) {
  // 52920 frames is 1.2 s at 44100 Hz, or 105840 bytes, against a 44100-byte chunk. A pass that
  // ends mid-chunk fills the rest of that chunk from the start while a loop remains.
  const std::vector<uint8_t> bytes = ToneOgg(52920, {0.5});
  const std::vector<uint8_t> pcm = WholeDecode(bytes);
  ASSERT_EQ(pcm.size(), 52920u * 2);
  for (int loopCount : {0, 1, 2, -1}) {
    SCOPED_TRACE(loopCount);
    auto sound = CreateSoundFromMemory(bytes, kMemoryOggVorbis, 1.0f);
    auto* stream = dynamic_cast<StreamingSound*>(sound.get());
    ASSERT_NE(stream, nullptr);
    int64_t position = 0;
    int loop = loopCount;
    std::vector<uint8_t> played;
    for (int i = 0; i < 40; ++i) {
      const size_t got = stream->FillChunk(position, loop);
      if (got == 0) break;
      // Every chunk but the last is full: the end of the stream leaves no gap.
      EXPECT_TRUE(got == stream->chunkBytes || loop == 0);
      played.insert(played.end(), stream->chunk.begin(), stream->chunk.begin() + static_cast<long>(got));
    }
    // Endless (-1) gives 40 full chunks; otherwise the stream plays loopCount + 1 times. For loop
    // 2 that is 3 × 105840 = 317520 bytes.
    const size_t expected = loopCount < 0 ? 40 * stream->chunkBytes : pcm.size() * static_cast<size_t>(loopCount + 1);
    ASSERT_EQ(played.size(), expected);
    // Sampling every 997th byte against the decode taken modulo its length checks that each wrap
    // rejoins the start.
    for (size_t i = 0; i < played.size(); i += 997) ASSERT_EQ(played[i], pcm[i % pcm.size()]) << i;
  }
}

// The header pages alone, closed by an empty last page that claims a second of audio: no sound
// (a stream that decodes nothing from its start could only loop without end).
TEST_F(Decode, AStreamOfHeadersOnlyIsNoSound) {
  const std::vector<uint8_t> full = ToneOgg(9000, {0.3});
  std::vector<uint8_t> headers;
  size_t at = 0;
  // Copies pages while their granule is 0 and stops at the first page that carries one.
  while (at + 27 <= full.size()) {
    size_t length = 27 + full[at + 26];
    for (size_t s = 0; s < full[at + 26]; ++s) length += full[at + 27 + s];
    int64_t granule = 0;
    std::memcpy(&granule, full.data() + at + 6, 8);
    if (granule != 0) break;
    headers.insert(headers.end(), full.begin() + static_cast<long>(at), full.begin() + static_cast<long>(at + length));
    at += length;
  }
  // A bare 27-byte header copied from that page is given the end-of-stream flag (4) and no
  // segments, and the low byte of its sequence number is raised by one. WithLastGranule then
  // claims 44100 frames for it and sets its checksum.
  std::vector<uint8_t> last(full.begin() + static_cast<long>(at), full.begin() + static_cast<long>(at) + 27);
  last[5] = 4;    // last page of the stream
  last[26] = 0;   // no segments
  last[18] = static_cast<uint8_t>(last[18] + 1);
  headers.insert(headers.end(), last.begin(), last.end());
  const std::vector<uint8_t> bytes = WithLastGranule(headers, 44100);
  // The size shows that the header pages were copied before the empty page.
  ASSERT_GT(bytes.size(), 2000u);
  EXPECT_EQ(CreateSoundFromMemory(bytes, kMemoryOggVorbis, 1.0f), nullptr);
}

TEST_F(Decode, ALoopingStreamThatDecodesNothingFromItsStartStops) {
  const std::vector<uint8_t> bytes = WithoutPlayablePackets(sound_test::NoiseOgg(44100));
  auto sound = CreateSoundFromMemory(bytes, kMemoryOggVorbis, 1.0f);
  auto* stream = dynamic_cast<StreamingSound*>(sound.get());
  ASSERT_NE(stream, nullptr);
  // The granules still claim frames, yet no packet decodes to audio.
  EXPECT_GT(stream->frames, 0);
  int64_t position = 0;
  int loop = -1;
  // An endless loop over a stream that yields nothing is cut off: FillChunk returns 0 and sets
  // `loop` to 0.
  EXPECT_EQ(stream->FillChunk(position, loop), 0u);
  EXPECT_EQ(loop, 0);
  // Played, it queues nothing and is no streaming voice.
  ASSERT_TRUE(system.StoreSound(5, std::move(sound)));
  system.PlaySound(3, 5, 0, true, {}, {});
  const int voice = system.VoiceOnChannel(3);
  ASSERT_GE(voice, 0);
  EXPECT_FALSE(system.VoiceAt(voice).streaming);
  ALint queued = -1;
  alGetSourcei(system.VoiceAt(voice).source, AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(queued, 0);
}

// Every prefix of a file is refused or plays a prefix of the whole sound. vorbisfile counts
// only the frames up to the last whole page, so a sound of one audio page gives nothing.
TEST_F(Decode, CutFilesGiveNothingOrAPlayablePrefix) {
  struct Case {
    std::vector<uint8_t> bytes;
    size_t step;
  };
  // `step` is the distance between cuts: every byte for the two tones, every 29 bytes for the
  // noise.
  const Case cases[] = {{ToneOgg(1000, {0.5}), 1}, {ToneOgg(6000, {0.4, 0.2}), 1},
                        {sound_test::NoiseOgg(44100), 29}};
  int loaded = 0;
  for (const Case& c : cases) {
    const std::vector<uint8_t> pcm = WholeDecode(c.bytes);
    ASSERT_FALSE(pcm.empty());
    // Each prefix decodes to nothing or to a leading part of the full PCM, never to other samples.
    for (size_t cut = 0; cut < c.bytes.size(); cut += c.step) {
      std::vector<uint8_t> prefix(c.bytes.begin(), c.bytes.begin() + static_cast<long>(cut));
      const std::vector<uint8_t> decoded = WholeDecode(prefix);
      ASSERT_LE(decoded.size(), pcm.size()) << cut;
      ASSERT_TRUE(std::equal(decoded.begin(), decoded.end(), pcm.begin())) << cut;
      auto sound = CreateSoundFromMemory(prefix, kMemoryOggVorbis, 1.0f);
      // A prefix that loads as a stream must play at least one byte, and what it plays must also
      // be a prefix of the full decode.
      if (auto* stream = dynamic_cast<StreamingSound*>(sound.get())) {
        ++loaded;
        int64_t position = 0;
        int loop = 0;
        std::vector<uint8_t> played;
        for (size_t got; (got = stream->FillChunk(position, loop)) > 0;) {
          played.insert(played.end(), stream->chunk.begin(), stream->chunk.begin() + static_cast<long>(got));
        }
        ASSERT_FALSE(played.empty()) << cut;
        ASSERT_LE(played.size(), pcm.size()) << cut;
        ASSERT_TRUE(std::equal(played.begin(), played.end(), pcm.begin())) << cut;
      }
    }
  }
  // At least one cut prefix must have loaded, so the checks on played streams ran at least once.
  EXPECT_GT(loaded, 0);
  // Whole-buffer sounds from cut files, at a coarser step.
  const std::vector<uint8_t> bytes = ToneOgg(1000, {0.5});
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    const std::string path = File("cut.ogg", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    auto sound = CreateSoundFromFile(path, 0, 1.0f, true);
    // A cut file loaded as a whole-buffer sound holds between 1 and 1000 frames.
    if (auto* raw = dynamic_cast<RawSound*>(sound.get())) {
      EXPECT_GT(raw->frames, 0);
      EXPECT_LE(raw->frames, 1000);
    }
  }
}
