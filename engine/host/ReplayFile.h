// Replay files (".rrp", magic "CRRP"): the messages the engine's server took from the
// rendering clients, each stamped with the present tick, behind a header naming the
// scenario, the random seed and the human players.
//
// Index: the format; the reader; the level's index kept beside a replay; ReplayWriter
// (recording); ReplayPlayback (feeding the records back in at their ticks).
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class ByteWriter;

inline constexpr char kReplayMagic[] = "CRRP";  // stored with its zero byte: 5 bytes
inline constexpr uint32_t kReplayVersion = 0x101;
// A record's body is one message of the message layer, which is never longer than this.
inline constexpr int32_t kMaxReplayRecordLength = 2816;
// The path is a file path of a game's description, which holds at most 255 bytes.
inline constexpr size_t kMaxReplayPathLength = 255;
// Header: magic, version, path length, path, seed, human player mask.
inline constexpr size_t kReplayHeaderFixedSize = 5 + 4 + 2 + 4 + 2;
// Record: tick, event, kind, player, length, then the body.
inline constexpr size_t kReplayRecordHeadSize = 4 + 1 + 1 + 1 + 4;

// Server poll events that a record stores.
inline constexpr uint8_t kReplayEventMessage = 1;
inline constexpr uint8_t kReplayEventJoined = 2;
inline constexpr uint8_t kReplayEventLeft = 4;
// Not a poll event: the fog of war of a game whose fog is not the configuration's (a
// campaign level's), as its first record at tick 0 with a one-byte body (1 on, 0 off). The
// units' sight steers the game, so a replay watched with another EnableFogOfWar than the
// campaign's would otherwise play a game nobody played. Playback takes it before the game is
// built and never feeds it to the server.
inline constexpr uint8_t kReplayEventFogOfWar = 8;
inline constexpr uint8_t kCommandBatchKind = 16;
inline constexpr uint8_t kPauseRequestKind = 38;
inline constexpr uint8_t kSaveRequestKind = 40;
inline constexpr uint8_t kResignKind = 41;

struct ReplayHeader {
  std::string scenarioPath;      // the game's description path
  uint32_t randomSeed = 0;
  uint16_t humanPlayerMask = 0;  // the player mask without bit 15
  bool operator==(const ReplayHeader&) const = default;
};

struct ReplayRecord {
  uint32_t tick = 0;    // the present tick when the message was taken
  uint8_t event = 0;    // 1 message, 2 joined (body: the name), 4 left (no body)
  uint8_t kind = 0;     // message kind
  uint8_t player = 0;   // player number of the sending connection
  std::vector<uint8_t> data;
  bool operator==(const ReplayRecord&) const = default;
};

struct ReplayFile {
  ReplayHeader header;
  std::vector<ReplayRecord> records;
  // True when the record list ended at a cut or impossible record rather than at the end of
  // the file (what came before it is kept).
  bool endedEarly = false;
};

// The header; false (nothing written) when the path is longer than 255 bytes.
bool EncodeReplayHeader(const ReplayHeader& header, ByteWriter& out);
// One record; false (nothing written) when the body is longer than 2,816 bytes.
bool EncodeReplayRecord(const ReplayRecord& record, ByteWriter& out);

// Reads a whole replay. Refused: a wrong magic, a version other than 0x101, a path longer
// than 255 bytes, a cut header. Records are read up to the end of the file; a record cut
// short, or whose length lies outside 0..2,816, ends the list there. Bit 15 of the stored
// mask is dropped. On failure `out` is unchanged and `error` says why.
bool ReadReplay(std::span<const uint8_t> bytes, ReplayFile& out, std::string& error);
bool LoadReplay(const std::string& path, ReplayFile& out, std::string& error);

// A replay of a game opened from a level keeps a copy of the level's entry file beside it,
// under the replay's name with ".tsc". The entry file holds the check values of every file
// of the level, so a level edited (or replaced) since the game was recorded is told apart
// from the one the recorded orders were given on, which the replay would otherwise play on
// the new board as if they had been given there.
std::string KeptLevelIndexPath(const std::string& replayPath);
// Copies the level's entry file beside the replay; false when it cannot be read or written.
bool KeepLevelIndex(const std::string& replayPath, const std::string& entryPath);
// Empty when the replay plays on the level it was recorded on: the level's entry file holds
// what was kept beside the replay, or nothing was kept (a replay of a saved game, which keeps
// its own copy of the state, or one recorded before levels were kept). Otherwise why the
// replay cannot be played. An entry file that cannot be read is left to the opening that
// follows, which says why.
std::string LevelChangedSince(const std::string& replayPath, const std::string& entryPath);

// Records a replay into a new file. Every record is handed to the system as it is appended,
// so the file is complete up to the last message even when the engine is stopped.
class ReplayWriter {
 public:
  ReplayWriter() = default;
  ~ReplayWriter();
  ReplayWriter(const ReplayWriter&) = delete;
  ReplayWriter& operator=(const ReplayWriter&) = delete;

  // Creates "<folder>/replays/<date>-<display name>.rrp" (making the folder), never
  // replacing an existing file: a name in use gets the next free "-<n>" form. Writes the
  // header. False (no file kept) when no file can be created or the header is refused.
  bool Create(const std::string& dataFolder, const std::string& dateText, const std::string& displayName,
              const ReplayHeader& header);
  // The same for a game opened from a saved state, which the player may later save over or
  // delete: `copyStart` copies the saved state to the path it is given (beside the replay,
  // its name with ".sts"), and the header names that copy, so the replay keeps the state it
  // starts from. When the copy cannot be made, the replay names the header's own path.
  bool Create(const std::string& dataFolder, const std::string& dateText, const std::string& displayName,
              const ReplayHeader& header, const std::function<bool(const std::string& copyPath)>& copyStart);
  // Creates exactly `path` (failing when it exists) and writes the header.
  bool CreateAt(const std::string& path, const ReplayHeader& header);
  // Appends one record. False when the file is not open, the record is refused or the
  // write fails.
  bool Append(const ReplayRecord& record);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  // Why the last Create or CreateAt failed: the path and the system's reason, or the rule
  // the file broke; empty after one that succeeded.
  const std::string& Error() const { return error_; }
  void Close();

 private:
  bool WriteAll(const std::vector<uint8_t>& bytes);

  int fd_ = -1;
  std::string path_;
  std::string error_;
};

// Feeds a replay's records back in. Each frame step asks for the records due at the present
// tick, in their order; records whose tick has already passed (a damaged or reordered file)
// are skipped rather than holding back every record behind them, and recorded pause
// requests are skipped (playback is never paused by its recording).
class ReplayPlayback {
 public:
  ReplayPlayback() = default;
  explicit ReplayPlayback(std::vector<ReplayRecord> records) : records_(std::move(records)) {}

  // The next record stamped `presentTick`, consumed; null when the next record lies later
  // or none is left.
  const ReplayRecord* TakeDue(uint32_t presentTick);
  bool Finished() const { return next_ >= records_.size(); }
  size_t NextIndex() const { return next_; }
  size_t SkippedCount() const { return skipped_; }

  // In playback a live event from a joined client does not act on the recorded game:
  // command batches, resignations and leaves are ignored (joins still show the player its
  // view; chat, pauses and the time rate only change how it is watched).
  static bool IgnoresLive(uint8_t event, uint8_t kind) {
    return event == kReplayEventLeft ||
           (event == kReplayEventMessage && (kind == kCommandBatchKind || kind == kResignKind));
  }

 private:
  std::vector<ReplayRecord> records_;
  size_t next_ = 0;
  size_t skipped_ = 0;
};
