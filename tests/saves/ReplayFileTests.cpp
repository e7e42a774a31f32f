// Replay files: round trips through real files, the header and record sizes, refused
// headers, record lists that end early, the file name of concurrent engines, and playback.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "SaveSamples.h"
#include "TestSupport.h"
#include "bytes/ByteWriter.h"
#include "host/ReplayFile.h"
#include "host/SaveFileNames.h"

using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Builds a replay header whose claimed path length and path bytes are given apart, so a test can
// make them disagree. After the path come a 4-byte value of 7 and a 2-byte value of 1. The last
// two bytes are the human player mask, as StoredMaskLosesBit15 relies on.
std::vector<uint8_t> Header(uint32_t version, uint16_t pathLength, const std::string& path) {
  ByteWriter out;
  out.Raw(kReplayMagic, 5).U32(version).U16(pathLength).Raw(path.data(), path.size()).U32(7).U16(1);
  return out.Take();
}

// Appends one raw record: the tick, three single bytes (1, 16, 0), a signed 4-byte body length and
// then `bodyBytes` zero bytes. The declared length and the body are independent, so a record can
// claim more, less or a negative size. The head is 4 + 1 + 1 + 1 + 4 = 11 bytes.
void AppendRecord(std::vector<uint8_t>& bytes, uint32_t tick, int32_t length, size_t bodyBytes) {
  ByteWriter out(bytes);
  out.U32(tick).U8(1).U8(16).U8(0).I32(length).Zeros(bodyBytes);
}

}  // namespace

TEST(ReplayFile, RecordedGameReadsBackThroughARealFile) {
  TempDir dir;
  const ReplayFile sample = savesamples::Replay();
  ReplayWriter writer;
  ASSERT_TRUE(writer.Create(dir.Path(), "2024.01.02_03.04.05", "Level1", sample.header));
  EXPECT_EQ(writer.Path(), dir.Path() + "/replays/2024.01.02_03.04.05-Level1.rrp");
  for (const ReplayRecord& record : sample.records) {
    ASSERT_TRUE(writer.Append(record));
    // Every record is in the file as soon as it is appended.
    ReplayFile sofar;
    std::string error;
    ASSERT_TRUE(LoadReplay(writer.Path(), sofar, error)) << error;
    EXPECT_EQ(sofar.records.back(), record);
  }
  writer.Close();

  ReplayFile read;
  std::string error;
  ASSERT_TRUE(LoadReplay(dir.Path() + "/replays/2024.01.02_03.04.05-Level1.rrp", read, error)) << error;
  EXPECT_EQ(read.header, sample.header);
  EXPECT_EQ(read.records, sample.records);
  EXPECT_FALSE(read.endedEarly);
  // The file holds exactly the header and records as ReplayBytes encodes them, with nothing added
  // by the writer.
  EXPECT_EQ(ReadBytes(writer.Path()), savesamples::ReplayBytes(sample));
}

TEST(ReplayFile, HeaderAndRecordSizes) {
  ReplayHeader header{"maps/Level1.tsc", 1, 1};
  ByteWriter out;
  ASSERT_TRUE(EncodeReplayHeader(header, out));
  // 5 magic bytes, a 4-byte version, a 2-byte path length, the 15 path bytes, then 4 and 2 bytes:
  // 32 in all, with no padding between fields.
  EXPECT_EQ(out.Size(), size_t{5 + 4 + 2 + 15 + 4 + 2});
  ByteWriter record;
  ASSERT_TRUE(EncodeReplayRecord({9, kReplayEventLeft, 0, 3, {}}, record));
  EXPECT_EQ(record.Size(), 11u);
  // Traced: tick 9 as a little-endian U32 (9, 0, 0, 0), the event byte 4 for kReplayEventLeft,
  // kind 0, the fourth field 3, then a zero length and no body.
  EXPECT_EQ(record.Bytes(), (std::vector<uint8_t>{9, 0, 0, 0, 4, 0, 3, 0, 0, 0, 0}));

  ReplayFile empty;
  std::string error;
  // A header with no records at all is a valid replay, read with an empty record list.
  ASSERT_TRUE(ReadReplay(out.Bytes(), empty, error)) << error;
  EXPECT_TRUE(empty.records.empty());
  EXPECT_EQ(empty.header, header);
}

TEST(ReplayFile, WriterRefusesWhatNoReaderWouldTake) {
  ByteWriter out;
  // 256 path bytes and 2817 data bytes are each one past what is accepted (255 and 2816), so both
  // encoders refuse.
  EXPECT_FALSE(EncodeReplayHeader({std::string(256, 'a'), 0, 0}, out));
  EXPECT_FALSE(EncodeReplayRecord({0, 1, 16, 0, std::vector<uint8_t>(2817)}, out));
  // Both refusals wrote nothing, so a refused record never leaves half its bytes behind.
  EXPECT_EQ(out.Size(), 0u);
  EXPECT_TRUE(EncodeReplayRecord({0, 1, 16, 0, std::vector<uint8_t>(2816)}, out));

  TempDir dir;
  ReplayWriter writer;
  // A header that cannot be encoded makes Create fail, the writer stays closed, and Append on it
  // returns false.
  EXPECT_FALSE(writer.Create(dir.Path(), "d", "x", {std::string(300, 'a'), 0, 0}));
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_FALSE(writer.Append({}));
}

TEST(ReplayFile, RefusedHeaders) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Only the first magic byte is changed and the rest of the header is valid, so the magic alone
  // causes the refusal.
  std::vector<uint8_t> wrongMagic = Header(kReplayVersion, 1, "a");
  wrongMagic[0] = 'X';
  const Case cases[] = {
      {"wrong magic", wrongMagic},
      {"older version", Header(0x100, 1, "a")},
      {"newer version", Header(0x102, 1, "a")},
      {"path of 256 bytes", Header(kReplayVersion, 256, std::string(256, 'p'))},
      {"path of 65535 bytes claimed", Header(kReplayVersion, 0xFFFF, "abc")},
      {"path longer than the file", Header(kReplayVersion, 40, "abc")},
  };
  for (const Case& c : cases) {
    ReplayFile out;
    // "before" shows whether a refused read touched its output; each refusal must leave it as it
    // was, not half filled.
    out.header.scenarioPath = "before";
    std::string error;
    EXPECT_FALSE(ReadReplay(c.bytes, out, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(out.header.scenarioPath, "before") << c.what;
  }
  ReplayFile out;
  std::string error;
  // 255 path bytes is accepted, one under the refused 256.
  EXPECT_TRUE(ReadReplay(Header(kReplayVersion, 255, std::string(255, 'p')), out, error)) << error;
  EXPECT_EQ(out.header.scenarioPath.size(), 255u);
}

TEST(ReplayFile, ImpossibleRecordLengthEndsTheListLikeACutRecord) {
  struct Case {
    int32_t length;
    size_t body;
    size_t kept;
  };
  // Each case is {declared length, body bytes actually present, 2 when the middle record is good}.
  // Negative lengths, 2817 even with all its bytes present, and a huge length are treated like a
  // cut record; 2816 and 0 read normally.
  const Case cases[] = {{-1, 0, 1}, {INT32_MIN, 0, 1}, {2817, 2817, 1}, {0x7FFFFFFF, 16, 1},
                        {2816, 2816, 2}, {0, 0, 2}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Header(kReplayVersion, 1, "a");
    AppendRecord(bytes, 3, 2, 2);
    AppendRecord(bytes, 4, c.length, c.body);
    AppendRecord(bytes, 5, 1, 1);  // after a bad record nothing is read
    ReplayFile out;
    std::string error;
    ASSERT_TRUE(ReadReplay(bytes, out, error)) << error;
    // With a good middle record all three are read. Otherwise only the record of tick 3 is kept
    // and endedEarly is set, yet ReadReplay still returns true.
    const size_t expected = c.kept == 2 ? 3 : 1;
    EXPECT_EQ(out.records.size(), expected) << c.length;
    EXPECT_EQ(out.endedEarly, c.kept != 2) << c.length;
    EXPECT_EQ(out.records[0].tick, 3u);
  }
}

TEST(ReplayFile, StoredMaskLosesBit15) {
  std::vector<uint8_t> bytes = Header(kReplayVersion, 1, "a");
  // The mask is the last two header bytes, little-endian, so these writes make it 0x8005; the
  // reader returns 0x0005, dropping bit 15.
  bytes[bytes.size() - 1] = 0x80;
  bytes[bytes.size() - 2] = 0x05;
  ReplayFile out;
  std::string error;
  ASSERT_TRUE(ReadReplay(bytes, out, error));
  EXPECT_EQ(out.header.humanPlayerMask, 0x0005);
}

TEST(ReplayFile, EveryCutIsRefusedOrKeepsTheWholeRecordsBeforeIt) {
  const ReplayFile sample = savesamples::Replay();
  const std::vector<uint8_t> bytes = savesamples::ReplayBytes(sample);
  // For the sample, 17 fixed bytes plus the 15-byte path give a 32-byte header.
  const size_t headerSize = kReplayHeaderFixedSize + sample.header.scenarioPath.size();
  std::vector<size_t> recordEnds;
  size_t at = headerSize;
  // The records hold 5, 0, 8, 2 and 0 data bytes after an 11-byte head, so they end at 48, 59, 78,
  // 91 and 102, the whole file.
  for (const ReplayRecord& record : sample.records) recordEnds.push_back(at += kReplayRecordHeadSize + record.data.size());
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    ReplayFile out;
    std::string error;
    const bool ok = ReadReplay(std::span(bytes).first(cut), out, error);
    if (cut < headerSize) {
      EXPECT_FALSE(ok) << cut;
      continue;
    }
    ASSERT_TRUE(ok) << cut;
    size_t whole = 0;
    while (whole < recordEnds.size() && recordEnds[whole] <= cut) ++whole;
    ASSERT_EQ(out.records.size(), whole) << cut;
    // A cut exactly at a record end, or at the header's end when no record is whole, is a clean
    // end. For example, cut 59 keeps two records with endedEarly false, and cut 60 keeps two with
    // endedEarly true.
    EXPECT_EQ(out.endedEarly, whole == 0 ? cut != headerSize : recordEnds[whole - 1] != cut) << cut;
    for (size_t i = 0; i < whole; ++i) EXPECT_EQ(out.records[i], sample.records[i]);
  }
}

TEST(ReplayFile, EnginesStartedInTheSameSecondRecordIntoTheirOwnFiles) {
  TempDir dir;
  const ReplayHeader first{"maps/Level1.tsc", 1, 1};
  const ReplayHeader second{"maps/Level1.tsc", 2, 1};
  ReplayWriter a;
  ReplayWriter b;
  ASSERT_TRUE(a.Create(dir.Path(), "2024.01.02_03.04.05", "Level1", first));
  ASSERT_TRUE(b.Create(dir.Path(), "2024.01.02_03.04.05", "Level1", second));
  // The second writer for the same date and name gets "-2" before the ending instead of writing
  // into the first writer's file.
  EXPECT_EQ(b.Path(), dir.Path() + "/replays/2024.01.02_03.04.05-Level1-2.rrp");
  ASSERT_TRUE(a.Append({1, 1, 16, 0, {1}}));
  ASSERT_TRUE(b.Append({2, 1, 16, 1, {2}}));
  ReplayFile readA;
  ReplayFile readB;
  std::string error;
  ASSERT_TRUE(LoadReplay(a.Path(), readA, error));
  ASSERT_TRUE(LoadReplay(b.Path(), readB, error));
  // The distinct seeds show that each file got its own header.
  EXPECT_EQ(readA.header.randomSeed, 1u);
  EXPECT_EQ(readB.header.randomSeed, 2u);
  ASSERT_EQ(readA.records.size(), 1u);
  EXPECT_EQ(readA.records[0].tick, 1u);

  // An existing file of that name, whatever made it, is never truncated.
  WriteFile(dir / "replays/2024.01.02_03.04.06-Level1.rrp", std::string("keep"));
  ReplayWriter c;
  // Create still succeeds with that name already taken.
  ASSERT_TRUE(c.Create(dir.Path(), "2024.01.02_03.04.06", "Level1", first));
  EXPECT_EQ(testing_support::ReadFile(dir / "replays/2024.01.02_03.04.06-Level1.rrp"), "keep");
}

TEST(ReplayFile, UncreatableFileIsNotFatal) {
  TempDir dir;
  // A plain file named "replays" stands where the folder must go, so no replay file can be made.
  // The writer reports this only through false returns from Create and Append.
  WriteFile(dir / "replays", std::string("a file where the folder should be"));
  ReplayWriter writer;
  EXPECT_FALSE(writer.Create(dir.Path(), "d", "x", {"p", 0, 0}));
  EXPECT_FALSE(writer.Append({0, 1, 16, 0, {}}));
}

TEST(ReplayPlayback, RecordsOfATickComeTogetherInTheirOrder) {
  // The sample has records at ticks 0, 0, 12, 12 and 15.
  ReplayPlayback playback(savesamples::Replay().records);
  // Tick 0: the join and the unpause request.
  const ReplayRecord* r = playback.TakeDue(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->event, kReplayEventJoined);
  r = playback.TakeDue(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, 37);
  EXPECT_EQ(playback.TakeDue(0), nullptr);
  // Ticks with no records give nullptr without moving past the records of tick 12.
  for (uint32_t tick = 1; tick < 12; ++tick) EXPECT_EQ(playback.TakeDue(tick), nullptr) << tick;
  r = playback.TakeDue(12);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, 16);
  r = playback.TakeDue(12);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, 33);
  EXPECT_EQ(playback.TakeDue(12), nullptr);
  // Finished is still false while the tick 15 record is pending.
  EXPECT_FALSE(playback.Finished());
  r = playback.TakeDue(15);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->event, kReplayEventLeft);
  EXPECT_TRUE(playback.Finished());
  EXPECT_EQ(playback.SkippedCount(), 0u);
}

TEST(ReplayPlayback, PassedRecordsAreSkippedNotBlocking) {
  // Ticks out of order: the record of tick 3 comes after tick 8 was played.
  std::vector<ReplayRecord> records{{5, 1, 16, 0, {}}, {8, 1, 16, 0, {}}, {3, 1, 33, 0, {}}, {9, 1, 16, 0, {}}};
  ReplayPlayback playback(records);
  // After ticks 5 and 8 are played, the tick 3 record lies in the past. Asking for tick 9 drops
  // it, counts it in SkippedCount and returns the tick 9 record rather than stalling on it.
  EXPECT_NE(playback.TakeDue(5), nullptr);
  EXPECT_NE(playback.TakeDue(8), nullptr);
  const ReplayRecord* r = playback.TakeDue(9);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->tick, 9u);
  EXPECT_EQ(playback.SkippedCount(), 1u);
  EXPECT_TRUE(playback.Finished());

  // A playback that starts late skips everything before its present.
  ReplayPlayback late(records);
  // Every record is before tick 20, so all are passed over and nothing is returned.
  EXPECT_EQ(late.TakeDue(20), nullptr);
  EXPECT_TRUE(late.Finished());
}

TEST(ReplayPlayback, RecordedPauseRequestsAreNotReplayedUnpausesAre) {
  std::vector<ReplayRecord> records{{4, kReplayEventMessage, kPauseRequestKind, 0, {}},
                                    {4, kReplayEventMessage, 37, 0, {}},
                                    {4, kReplayEventJoined, kPauseRequestKind, 0, {'x'}}};
  ReplayPlayback playback(records);
  // The pause request at the front is dropped within this same call, so the first record returned
  // is kind 37.
  const ReplayRecord* r = playback.TakeDue(4);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, 37);
  r = playback.TakeDue(4);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->event, kReplayEventJoined);  // only a message of kind 38 is a pause request
  EXPECT_EQ(playback.TakeDue(4), nullptr);
}

TEST(ReplayPlayback, LiveCommandBatchesResignationsAndLeavesAreIgnored) {
  // IgnoresLive is static and needs only an event and a kind. It is true for a message of the
  // command batch or resign kind and for any leave. It is false for a join and for messages of
  // kinds 37, 71 and 33.
  EXPECT_TRUE(ReplayPlayback::IgnoresLive(kReplayEventMessage, kCommandBatchKind));
  EXPECT_TRUE(ReplayPlayback::IgnoresLive(kReplayEventMessage, kResignKind));
  EXPECT_FALSE(ReplayPlayback::IgnoresLive(kReplayEventMessage, 37));
  EXPECT_FALSE(ReplayPlayback::IgnoresLive(kReplayEventMessage, 71));
  EXPECT_TRUE(ReplayPlayback::IgnoresLive(kReplayEventLeft, 0));
  EXPECT_FALSE(ReplayPlayback::IgnoresLive(kReplayEventJoined, 0));
  EXPECT_FALSE(ReplayPlayback::IgnoresLive(kReplayEventMessage, 33));
}
