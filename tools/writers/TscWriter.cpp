/*
 * Encodes the six-slot .tsc file and computes the sum and length check values it stores for each
 * named file. WriteTscFile resolves each name against the .tsc's folder, reads that file for its
 * values, then passes the filled entries to EncodeTsc and saves the result.
 */
#include "writers/TscWriter.h"

#include "bytes/ByteWriter.h"
#include "sys/Files.h"
#include "writers/WriterFiles.h"

namespace content {

FileCheckValues ComputeFileCheckValues(std::span<const uint8_t> bytes) {
  FileCheckValues values;
  for (size_t at = 0; at < bytes.size(); at += 4) {
    uint32_t word = 0;
    // Each word is little-endian, and a short tail is zero-padded: trailing bytes 01 02 give
    // 0x0201.
    for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k) word |= static_cast<uint32_t>(bytes[at + k]) << (8 * k);
    values.sum += word;
  }
  values.length = static_cast<uint32_t>(bytes.size());
  return values;
}

FileCheckValues ComputeFileCheckValues(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes)) return {};
  return ComputeFileCheckValues(bytes);
}

std::vector<uint8_t> EncodeTsc(const TscEntries& entries, uint32_t version) {
  ByteWriter out;
  out.Raw("CTSC", 5);  // the four letters and their zero byte
  out.U32(version);
  for (const TscEntry& entry : entries) {
    out.Text8(entry.name);
    out.U32(entry.sum).U32(entry.length).U32(entry.extra);
  }
  if (!out.Ok()) return {};
  return out.Take();
}

bool WriteTscFile(const std::string& path, const std::array<std::string, 6>& names, const std::array<uint32_t, 6>& extras) {
  std::string folder;
  size_t slash = path.rfind('/');
  // The folder keeps its trailing slash; if the path has no slash, names are used unchanged.
  if (slash != std::string::npos) folder = path.substr(0, slash + 1);
  TscEntries entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].name = names[i];
    std::string target = !names[i].empty() && names[i][0] == '/' ? names[i] : folder + names[i];
    // An empty slot reads no file and stores 0 and 0.
    FileCheckValues values = names[i].empty() ? FileCheckValues{} : ComputeFileCheckValues(target);
    entries[i].sum = values.sum;
    entries[i].length = values.length;
    entries[i].extra = extras[i];
  }
  std::vector<uint8_t> bytes = EncodeTsc(entries);
  return !bytes.empty() && SaveBytes(path, bytes);
}

}  // namespace content
