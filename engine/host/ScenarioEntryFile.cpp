/*
 * Reads the u32 version and six file entries, each a name and three u32 check values, that follow
 * a 5-byte magic in both scenario entry files and saved state heads. ReadScenarioEntryFile checks
 * the "CTSC" magic first, and LoadScenarioEntryFile hands the file's bytes from filetext::LoadFile
 * to it.
 */
#include "host/ScenarioEntryFile.h"

#include <cstring>
#include <vector>

#include "bytes/ByteReader.h"
#include "host/FileText.h"

bool ReadGameFilesEntries(ByteReader& in, const std::string& path, GameFilesDescription& out, std::string& error) {
  // Fills a local description and moves it into `out` only after the reader's failure state is
  // checked once after every read, so a short input leaves `out` untouched.
  GameFilesDescription description;
  description.path = path;
  in.U32();  // version, not checked
  for (GameFilesDescription::Entry& entry : description.entries) {
    entry.name = filetext::Terminated(in.Text8());
    for (uint32_t& check : entry.check) check = in.U32();
  }
  if (in.Failed()) {
    error = "file list too short";
    return false;
  }
  out = std::move(description);
  return true;
}

bool ReadScenarioEntryFile(std::span<const uint8_t> bytes, const std::string& path, GameFilesDescription& out,
                           std::string& error) {
  ByteReader in(bytes);
  std::span<const uint8_t> magic = in.Take(5);
  // Five bytes cover "CTSC" and its zero byte; an empty span from a short input is rejected before
  // memcmp touches it.
  if (magic.empty() || std::memcmp(magic.data(), kScenarioEntryMagic, 5) != 0) {
    error = "not a scenario entry file (magic \"CTSC\" expected)";
    return false;
  }
  return ReadGameFilesEntries(in, path, out, error);
}

bool LoadScenarioEntryFile(const std::string& path, GameFilesDescription& out, std::string& error) {
  return filetext::LoadFile(path, "scenario entry file", error, [&](std::span<const uint8_t> bytes) {
    return ReadScenarioEntryFile(bytes, path, out, error);
  });
}
