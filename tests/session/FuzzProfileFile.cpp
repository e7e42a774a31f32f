// Fuzz target: the profile file reader. An accepted file written back gives its own first
// bytes (the name and the eight records), the records it lacked as zeros.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "session/ProfileManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProfileFile profile;
  std::string error;
  const std::span<const uint8_t> bytes(data, size);
  if (!ReadProfileFile(bytes, profile, error)) {
    if (size != 0 && size_t{data[0]} + 1 <= size) __builtin_trap();  // the name was there
    return 0;
  }
  const std::vector<uint8_t> written = EncodeProfileFile(profile);
  const size_t full = ProfileRecordOffset(profile.campaignFile.size(), ProfileFile::kRecords);
  if (written.size() != full) __builtin_trap();
  // Whole records read back as they were; the rest was taken as zeros.
  const size_t records = std::min<size_t>((size - (1 + profile.campaignFile.size())) / ProfileFile::kRecordBytes,
                                          ProfileFile::kRecords);
  const size_t kept = ProfileRecordOffset(profile.campaignFile.size(), records);
  if (!std::equal(written.begin(), written.begin() + static_cast<long>(kept), bytes.begin())) __builtin_trap();
  for (size_t i = kept; i < written.size(); ++i)
    if (written[i] != 0) __builtin_trap();
  return 0;
}
