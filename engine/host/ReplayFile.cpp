// Replay files: header and record encoding, the reader, recording and playback.
#include "host/ReplayFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "host/FileText.h"
#include "host/SaveFileNames.h"
#include "sys/Files.h"
#include "sys/Text1252.h"

// --- the format

bool EncodeReplayHeader(const ReplayHeader& header, ByteWriter& out) {
  // The length is checked before anything is written, so a refused header adds nothing to `out`.
  if (header.scenarioPath.size() > kMaxReplayPathLength) return false;
  // The layout is five magic bytes, the u32 version, the path as Text16, the u32 seed and the u16
  // player mask.
  out.Raw(kReplayMagic, 5).U32(kReplayVersion).Text16(header.scenarioPath).U32(header.randomSeed).U16(
      header.humanPlayerMask);
  return out.Ok();
}

bool EncodeReplayRecord(const ReplayRecord& record, ByteWriter& out) {
  if (record.data.size() > static_cast<size_t>(kMaxReplayRecordLength)) return false;
  out.U32(record.tick).U8(record.event).U8(record.kind).U8(record.player);
  // The length goes out as an i32, which ReadReplay checks against the same limit.
  out.I32(static_cast<int32_t>(record.data.size())).Raw(record.data);
  return out.Ok();
}

// --- the reader

bool ReadReplay(std::span<const uint8_t> bytes, ReplayFile& out, std::string& error) {
  ByteReader in(bytes);
  const std::span<const uint8_t> magic = in.Take(5);
  if (magic.empty() || std::memcmp(magic.data(), kReplayMagic, 5) != 0) {
    error = "not a replay file (magic \"CRRP\" expected)";
    return false;
  }
  const uint32_t version = in.U32();
  // Only a fully read version is compared; a cut-short one falls through to the cut-short error
  // below.
  if (in.Ok() && version != kReplayVersion) {
    error = "replay of an unknown version (" + std::to_string(version) + ")";
    return false;
  }
  ReplayFile file;
  const uint16_t pathLength = in.U16();
  if (in.Ok() && pathLength > kMaxReplayPathLength) {
    error = "replay names a scenario path of " + std::to_string(pathLength) + " bytes (at most 255)";
    return false;
  }
  const std::span<const uint8_t> path = in.Take(pathLength);
  file.header.scenarioPath.assign(path.begin(), path.end());
  file.header.randomSeed = in.U32();
  // Only the low 15 bits of the mask are kept.
  file.header.humanPlayerMask = static_cast<uint16_t>(in.U16() & 0x7FFFu);
  if (in.Failed()) {
    error = "replay header cut short";
    return false;
  }

  while (!in.AtEnd()) {
    ReplayRecord record;
    record.tick = in.U32();
    record.event = in.U8();
    record.kind = in.U8();
    record.player = in.U8();
    const int32_t length = in.I32();
    // A record that is cut short or claims an impossible length ends the list: nothing
    // after it can be trusted to start on a record boundary.
    if (in.Failed() || length < 0 || length > kMaxReplayRecordLength || !in.Has(static_cast<size_t>(length))) {
      // Records already read are kept and the file is still accepted; `endedEarly` tells the
      // caller that the list stopped early.
      file.endedEarly = true;
      break;
    }
    const std::span<const uint8_t> body = in.Take(static_cast<size_t>(length));
    record.data.assign(body.begin(), body.end());
    file.records.push_back(std::move(record));
  }
  out = std::move(file);
  return true;
}

bool LoadReplay(const std::string& path, ReplayFile& out, std::string& error) {
  return filetext::LoadFile(path, "replay", error,
                            [&](std::span<const uint8_t> bytes) { return ReadReplay(bytes, out, error); });
}

// --- the level's index kept beside a replay

std::string KeptLevelIndexPath(const std::string& replayPath) {
  // Only a trailing .rrp is replaced, so a.rrp gives a.tsc and a.dat gives a.dat.tsc.
  const bool named = replayPath.size() >= 4 && replayPath.compare(replayPath.size() - 4, 4, ".rrp") == 0;
  return (named ? replayPath.substr(0, replayPath.size() - 4) : replayPath) + ".tsc";
}

bool KeepLevelIndex(const std::string& replayPath, const std::string& entryPath) {
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(entryPath, bytes)) return false;
  // Keeps a byte-for-byte copy of the level's entry file; nothing is written if that file cannot
  // be read.
  return sys::WriteFileAtomically(KeptLevelIndexPath(replayPath),
                                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string LevelChangedSince(const std::string& replayPath, const std::string& entryPath) {
  std::vector<uint8_t> kept;
  std::vector<uint8_t> now;
  // An empty result means no change was found, including when either file cannot be read.
  if (!sys::ReadWholeFile(KeptLevelIndexPath(replayPath), kept)) return {};
  if (!sys::ReadWholeFile(entryPath, now) || now == kept) return {};
  // The level's file name alone: the main menu shows the reason on one line behind the
  // replay's name.
  return "its level " + sys::TextFromFileName(std::filesystem::path(entryPath).filename().string()) +
         " has changed since it was recorded";
}

// --- recording

ReplayWriter::~ReplayWriter() { Close(); }

void ReplayWriter::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ReplayWriter::WriteAll(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop resumes from `done`. An interrupted call
    // is retried, and any other error stops the loop.
    const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

bool ReplayWriter::CreateAt(const std::string& path, const ReplayHeader& header) {
  // A writer holds at most one file, so any open one is closed first.
  Close();
  ByteWriter bytes;
  if (!EncodeReplayHeader(header, bytes)) {
    error_ = "its level's path is longer than " + std::to_string(kMaxReplayPathLength) + " bytes";
    return false;
  }
  // O_EXCL: an existing replay is never truncated, also when another engine creates the
  // same name at the same moment.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    // errno is saved before the message is built and restored after it, so Create can still test
    // it for EEXIST.
    const int openError = errno;
    error_ = sys::TextFromFileName(path) + ": " + std::strerror(openError);
    errno = openError;
    return false;
  }
  path_ = path;
  if (!WriteAll(bytes.Bytes())) {
    error_ = sys::TextFromFileName(path) + ": " + std::strerror(errno);
    // A file whose header did not fully go out is closed and removed, so no partial replay stays
    // under that name.
    Close();
    ::unlink(path.c_str());
    path_.clear();
    return false;
  }
  error_.clear();
  return true;
}

bool ReplayWriter::Create(const std::string& dataFolder, const std::string& dateText, const std::string& displayName,
                          const ReplayHeader& header) {
  return Create(dataFolder, dateText, displayName, header, {});
}

bool ReplayWriter::Create(const std::string& dataFolder, const std::string& dateText, const std::string& displayName,
                          const ReplayHeader& header, const std::function<bool(const std::string&)>& copyStart) {
  Close();
  // Checked before any folder or file is made.
  if (header.scenarioPath.size() > kMaxReplayPathLength) {
    error_ = "its level's path is longer than " + std::to_string(kMaxReplayPathLength) + " bytes";
    return false;
  }
  sys::MakeDirectories(dataFolder + "/replays");
  // Enough attempts for any number of engines started in one second.
  for (unsigned attempt = 1; attempt <= 1000; ++attempt) {
    // An empty path means no name of the allowed length can hold this date.
    const std::string path = ReplayFileName(dataFolder, dateText, displayName, attempt);
    if (path.empty()) {
      error_ = "no file name of " + std::to_string(kMaxFileNameBytes) + " bytes holds its date \"" + dateText + "\"";
      return false;
    }
    ReplayHeader named = header;
    std::string copyPath;
    if (copyStart) {
      // The state copy takes the replay's name with its last four characters replaced by .sts. If
      // that path is too long for the header, no copy is made and the original path stays.
      copyPath = path.substr(0, path.size() - 4) + ".sts";
      if (copyPath.size() <= kMaxReplayPathLength) named.scenarioPath = copyPath;
      else copyPath.clear();
    }
    if (!CreateAt(path, named)) {
      // Only a name that is already taken moves on to the next attempt number; any other failure
      // ends here.
      if (errno != EEXIST) return false;
      continue;
    }
    if (copyPath.empty() || copyStart(copyPath)) return true;
    // No copy: the replay names the saved state the game was opened from after all.
    Close();
    ::unlink(path.c_str());
    // The same name is created again with the original header, whose path was checked above.
    return CreateAt(path, header);
  }
  error_ = "every name it could take in " + sys::TextFromFileName(dataFolder + "/replays") + " is in use";
  return false;
}

bool ReplayWriter::Append(const ReplayRecord& record) {
  if (fd_ < 0) return false;
  ByteWriter bytes;
  if (!EncodeReplayRecord(record, bytes)) return false;
  return WriteAll(bytes.Bytes());
}

// --- playback

const ReplayRecord* ReplayPlayback::TakeDue(uint32_t presentTick) {
  // Records are taken in file order, each only once. With present tick 10 and record ticks 8, 10,
  // 10, 12, the first call counts 8 as skipped and returns the first 10. The next call returns the
  // second 10, and the third stops at 12 and returns null, leaving 12 for a later tick.
  while (next_ < records_.size()) {
    const ReplayRecord& record = records_[next_];
    if (record.tick > presentTick) return nullptr;
    ++next_;
    if (record.tick < presentTick) {
      ++skipped_;  // its tick has passed: it can never be matched
      continue;
    }
    // Pause requests are consumed here and never handed out.
    if (record.event == kReplayEventMessage && record.kind == kPauseRequestKind) continue;
    return &record;
  }
  return nullptr;
}
