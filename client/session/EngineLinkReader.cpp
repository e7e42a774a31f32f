// Assembling progress words and the key block from the link's reads.
#include "session/EngineLinkReader.h"

#include <algorithm>

#include "bytes/ByteReader.h"

size_t EngineLinkReader::Wanted() const {
  switch (step_) {
    case Step::Progress:
      return word_.size() - wordBytes_;
    case Step::Keys:
      return block_.size() - blockBytes_;
    default:
      return 0;
  }
}

// Progress bytes go into the two-byte word one at a time, but key bytes are copied in runs, so one
// call can finish the progress words and start the key block. The loop stops on Done or Failed and
// leaves any later bytes unused for the caller.
size_t EngineLinkReader::Feed(std::span<const uint8_t> bytes, const std::function<void(float)>& progress) {
  size_t used = 0;
  while (used < bytes.size() && (step_ == Step::Progress || step_ == Step::Keys)) {
    if (step_ == Step::Progress) {
      word_[wordBytes_++] = bytes[used++];
      if (wordBytes_ < word_.size()) continue;
      // The count is reset before the word is judged, so the next word starts empty whatever this
      // one meant.
      wordBytes_ = 0;
      ByteReader in(word_);
      const uint16_t word = in.U16();
      if (word == 0xFFFF) {
        step_ = Step::Keys;
      } else if (word == 0) {
        step_ = Step::Failed;
      } else if (progress) {
        // For example, bytes 0x00 0x80 give 32768, which is reported as about 0.5.
        progress(static_cast<float>(word / 65535.0));
      }
    } else {
      const size_t take = std::min(bytes.size() - used, block_.size() - blockBytes_);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(used), take, block_.begin() + static_cast<std::ptrdiff_t>(blockBytes_));
      blockBytes_ += take;
      used += take;
      if (blockBytes_ == block_.size()) {
        ByteReader in(block_);
        // Fifteen u32 keys fill the 60-byte block exactly.
        for (uint32_t& key : keys_) key = in.U32();
        step_ = Step::Done;
      }
    }
  }
  return used;
}
