/*
 * Encodes interleaved 16-bit PCM into a single Ogg Vorbis stream held in memory. EncodeOggVorbis
 * configures an Encoder and puts the three header packets on their own page. It then feeds the
 * samples in 4096-frame chunks, calling Drain after each chunk to turn finished packets into pages
 * appended to the output. MakeTone builds test input, and SaveOggVorbis writes to disk only when
 * encoding produced bytes.
 */
#include "writers/OggVorbisWriter.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "writers/WriterFiles.h"

namespace content {
namespace {

void AppendPage(const ogg_page& page, std::vector<uint8_t>& out) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// libvorbis' encoder state, released in reverse order of creation.
struct Encoder {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_stream_state stream;
  // Set only after the matching init calls, so the destructor clears just the parts that were set
  // up.
  bool dspReady = false;
  bool streamReady = false;
  Encoder() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
  }
  ~Encoder() {
    if (streamReady) ogg_stream_clear(&stream);
    if (dspReady) {
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
};

// Takes every finished packet out of the encoder and every full page into `out`.
void Drain(Encoder& enc, std::vector<uint8_t>& out) {
  ogg_packet packet;
  ogg_page page;
  // Each analysis block goes through analysis and bitrate management, and every packet it yields
  // enters the stream; only full pages are taken out here.
  while (vorbis_analysis_blockout(&enc.dsp, &enc.block) == 1) {
    vorbis_analysis(&enc.block, nullptr);
    vorbis_bitrate_addblock(&enc.block);
    while (vorbis_bitrate_flushpacket(&enc.dsp, &packet) == 1) {
      ogg_stream_packetin(&enc.stream, &packet);
      while (ogg_stream_pageout(&enc.stream, &page) != 0) AppendPage(page, out);
    }
  }
}

}  // namespace

std::vector<uint8_t> EncodeOggVorbis(const PcmSound& pcm, float quality, int serial) {
  std::vector<uint8_t> out;
  if (pcm.channels < 1 || pcm.channels > 255 || pcm.rate < 1) return out;
  // A partial trailing frame is refused here rather than silently dropped by Frames().
  if (pcm.samples.size() % static_cast<size_t>(pcm.channels) != 0) return out;

  Encoder enc;
  if (vorbis_encode_setup_vbr(&enc.info, pcm.channels, pcm.rate, quality) != 0) return out;
  // libvorbisenc 1.3.7 loses a block for each 6-channel stream it couples; uncoupled channels
  // encode the same sound without it.
  if (pcm.channels == 6) {
    int coupling = 0;
    vorbis_encode_ctl(&enc.info, OV_ECTL_COUPLING_SET, &coupling);
  }
  // A quality or rate the library refuses fails either here or at setup_vbr, and the result is
  // empty.
  if (vorbis_encode_setup_init(&enc.info) != 0) return out;
  vorbis_comment_add_tag(&enc.comment, "ENCODER", "vorlen content writers");
  if (vorbis_analysis_init(&enc.dsp, &enc.info) != 0) return out;
  vorbis_block_init(&enc.dsp, &enc.block);
  enc.dspReady = true;
  ogg_stream_init(&enc.stream, serial);
  enc.streamReady = true;

  ogg_packet identification, comments, codebooks;
  vorbis_analysis_headerout(&enc.dsp, &enc.comment, &identification, &comments, &codebooks);
  ogg_stream_packetin(&enc.stream, &identification);
  ogg_stream_packetin(&enc.stream, &comments);
  ogg_stream_packetin(&enc.stream, &codebooks);
  ogg_page page;
  // The audio starts on a page of its own, as decoders expect.
  while (ogg_stream_flush(&enc.stream, &page) != 0) AppendPage(page, out);

  const int64_t frames = pcm.Frames();
  constexpr int64_t kBlock = 4096;
  for (int64_t first = 0; first < frames; first += kBlock) {
    // The last chunk is shorter: 10,000 frames give chunks of 4096, 4096 and 1808.
    const int count = static_cast<int>(std::min(kBlock, frames - first));
    float** buffer = vorbis_analysis_buffer(&enc.dsp, count);
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < pcm.channels; ++c) {
        // Dividing by 32768 maps -32768..32767 onto -1.0 up to just under 1.0; for example, 16384
        // becomes 0.5. Vorbis takes one buffer per channel, so the interleaved samples are split
        // apart here.
        buffer[c][i] = pcm.samples[static_cast<size_t>((first + i) * pcm.channels + c)] / 32768.0f;
      }
    }
    vorbis_analysis_wrote(&enc.dsp, count);
    Drain(enc, out);
  }
  // Writing zero frames marks the end of the stream. The final Drain then emits the last packets,
  // and the flush pushes out the partly filled last page.
  vorbis_analysis_wrote(&enc.dsp, 0);
  Drain(enc, out);
  while (ogg_stream_flush(&enc.stream, &page) != 0) AppendPage(page, out);
  return out;
}

PcmSound MakeTone(int rate, int64_t frames, double frequency, const std::vector<double>& amplitudes) {
  PcmSound pcm;
  pcm.channels = static_cast<int>(amplitudes.size());
  pcm.rate = rate;
  if (pcm.channels < 1 || rate < 1 || frames < 0) return pcm;
  pcm.samples.resize(static_cast<size_t>(frames * pcm.channels));
  for (int64_t i = 0; i < frames; ++i) {
    const double wave = std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
    for (int c = 0; c < pcm.channels; ++c) {
      // Scaling by 32767 keeps an amplitude of 1 at the wave's peak within int16.
      pcm.samples[static_cast<size_t>(i * pcm.channels + c)] =
          static_cast<int16_t>(std::lround(wave * amplitudes[static_cast<size_t>(c)] * 32767.0));
    }
  }
  return pcm;
}

bool SaveOggVorbis(const std::string& path, const PcmSound& pcm, float quality) {
  std::vector<uint8_t> bytes = EncodeOggVorbis(pcm, quality);
  return !bytes.empty() && SaveBytes(path, bytes);
}

}  // namespace content
