// The message stream: broken lengths, split and coalesced bytes, foreign session
// identifiers, ordering of many messages, the send-buffer room rule and batching.
#include <gtest/gtest.h>

#include <random>

#include "MessageTestFixture.h"

using namespace nettest;

namespace {

using StreamTest = MessageLayerTest;

// Each case opens a fresh raw peer, joins it, then sends a header that declares the case's total
// length. In this table the lengths 7 through 2816 are accepted, and everything outside that range
// ends the connection.
TEST_F(StreamTest, BrokenLengthsEndTheConnectionAndGoodOnesDoNot) {
  struct Case {
    uint16_t length;
    bool breaks;
  };
  const Case cases[] = {{0, true},    {6, true},      {7, false},      {2816, false},
                        {2817, true}, {0x8000, true}, {0xFFFF, true}};
  ASSERT_TRUE(Open(2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // The event log is cleared for each case, so the Left and Message counts below reflect only
    // this case's peer.
    events.clear();
    RawPeer peer;
    ASSERT_TRUE(RawJoin(peer, GoodJoin()));
    std::vector<uint8_t> bytes = RawHeader(kClientProgramSessionId, c.length, 40);
    // Good lengths are padded with 0xAB up to the declared total so that a whole message arrives.
    // Broken lengths send the bare header only, so the server must reject on the header without
    // waiting for a body.
    if (!c.breaks) bytes.resize(c.length, 0xAB);
    ASSERT_TRUE(peer.Send(bytes));
    if (c.breaks) {
      ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Left) == 1; }));
      EXPECT_TRUE(SeesClose(peer));
      // The server frees the slot as well as closing the socket, so the next case can join.
      EXPECT_EQ(BusySlots(), 0);
    } else {
      ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Message) == 1; }));
      // A declared length of 7 yields an empty payload and 2816 yields the largest one. The data
      // size is always the declared length minus the client header.
      EXPECT_EQ(events.back().data.size(), c.length - kClientHeaderSize);
      // The good peer is closed and its Left event awaited, so its slot is free before the next
      // case joins.
      peer.tcp.Close();
      ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Left) == 1; }));
    }
  }
}

// The peer is welcomed but never joins, then sends a join header whose length is too short.
TEST_F(StreamTest, BrokenLengthBeforeJoiningFreesTheSlotQuietly) {
  ASSERT_TRUE(Open(1));
  RawPeer peer;
  ASSERT_TRUE(RawWelcome(peer).ok);
  ASSERT_TRUE(peer.Send(RawHeader(kClientProgramSessionId, 3, KindJoin)));
  ASSERT_TRUE(PumpServer([&] { return BusySlots() == 0; }));
  EXPECT_TRUE(SeesClose(peer));
  // No Left event is raised, because a peer that never joined has nothing to report.
  EXPECT_TRUE(events.empty());
}

TEST_F(StreamTest, BytesOneAtATimeAndCoalesced) {
  ASSERT_TRUE(Open(1));
  RawPeer peer;
  ASSERT_TRUE(RawJoin(peer, GoodJoin()));
  std::vector<uint8_t> one = Frame(sessionId, 41, Text("single bytes"));
  // Polling after every single byte makes the server see each partial header and body in turn
  // before the message completes.
  for (uint8_t byte : one) {
    ASSERT_TRUE(peer.Send(std::span(&byte, 1)));
    PollServer();
  }
  ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Message) == 1; }));
  EXPECT_EQ(events.back().data, Text("single bytes"));

  std::vector<uint8_t> many;
  for (int i = 0; i < 50; ++i) {
    // Kinds cycle through 42, 43 and 44, and all 50 frames go out in one send so that the server
    // reads them coalesced.
    std::vector<uint8_t> m = Frame(sessionId, static_cast<uint8_t>(42 + i % 3), Text("item " + std::to_string(i)));
    many.insert(many.end(), m.begin(), m.end());
  }
  ASSERT_TRUE(peer.Send(many));
  ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Message) == 51; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(events[events.size() - 50 + static_cast<size_t>(i)].data, Text("item " + std::to_string(i)));
}

TEST_F(StreamTest, ForeignSessionMessageIsDroppedWhole) {
  ASSERT_TRUE(Open(1));
  RawPeer peer;
  ASSERT_TRUE(RawJoin(peer, GoodJoin()));
  // The foreign message's payload looks like a message of ours; it must not surface.
  std::vector<uint8_t> inner = Frame(sessionId, 99, Text("smuggled"));
  // The outer frame carries another session identifier. Its whole declared length must be skipped
  // rather than rescanned, or the inner kind 99 would surface.
  std::vector<uint8_t> bytes = Frame(sessionId + 1, 40, inner);
  std::vector<uint8_t> good = Frame(sessionId, 41, Text("good"));
  bytes.insert(bytes.end(), good.begin(), good.end());
  ASSERT_TRUE(peer.Send(bytes));
  ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Message) == 1; }));
  // Extra polls give a late message, such as the inner one, the chance to appear before the count
  // is checked again.
  for (int i = 0; i < 10; ++i) PollServer();
  ASSERT_EQ(CountEvents(MessageServer::Message), 1);
  EXPECT_EQ(events.back().kind, 41);
  EXPECT_EQ(events.back().data, Text("good"));
}

TEST_F(StreamTest, ClientDropsForeignMessagesAndClosesOnBrokenLengths) {
  for (uint16_t brokenLength : {uint16_t{0}, uint16_t{10}, uint16_t{2817}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(brokenLength);
    // The error text is cleared per case so the check near the end sees only this case's
    // disconnect.
    NetworkErrorText().clear();
    FakeServer fake;
    ASSERT_TRUE(fake.Listen());
    MessageClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", fake.Port(), 0, "C", nullptr, nullptr, 0, 0));
    ASSERT_TRUE(fake.Accept());
    ByteWriter id;
    id.U32(0x51);
    // The trailing true selects the server-side header form for the frames this fake server sends.
    // The welcome's payload names 0x51 as the session.
    std::vector<uint8_t> bytes = Frame(0x51, KindWelcome, id.Bytes(), true);
    std::vector<uint8_t> foreign = Frame(0x52, 60, Frame(0x51, 61, Text("no"), true), true);
    std::vector<uint8_t> good = Frame(0x51, 62, Text("yes"), true, 1234);
    // The length 10 is treated as broken on this side, while a header-only frame is accepted, so
    // the server header must be longer than 10 bytes.
    std::vector<uint8_t> empty = Frame(0x51, 63, {}, true);  // exactly the header size
    std::vector<uint8_t> broken = RawHeader(0x51, brokenLength, 64, true);
    for (const auto* part : {&foreign, &good, &empty, &broken}) bytes.insert(bytes.end(), part->begin(), part->end());
    ASSERT_TRUE(fake.Send(bytes));

    std::vector<std::pair<int, ClientMessage>> seen;
    ASSERT_TRUE(WaitFor([&] {
      ClientMessage m;
      int event = client.Poll(m);
      if (event != MessageClient::Nothing) seen.push_back({event, m});
      return event == MessageClient::Closed;
    }));
    // Exactly three events surface: kind 62, kind 63 and Closed. The welcome and the foreign frame
    // produce no event.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, MessageClient::Message);
    EXPECT_EQ(seen[0].second.kind, 62);
    EXPECT_EQ(seen[0].second.parameter, 1234u);
    EXPECT_EQ(seen[1].second.kind, 63);
    EXPECT_TRUE(seen[1].second.data.empty());
    EXPECT_EQ(NetworkErrorText(), "Disconnected from server");
    EXPECT_EQ(client.State(), ClientIdle);
  }
}

TEST_F(StreamTest, TenThousandRandomMessagesArriveIntactAndInOrder) {
  ASSERT_TRUE(Open(1));
  MessageClient client;
  ASSERT_TRUE(JoinClient(client, "Flood"));
  std::mt19937 random(12345);
  auto payloadFor = [](int i, size_t size) {
    std::vector<uint8_t> p(size);
    // The payload is a pure function of the message index and the byte position. The receiver can
    // therefore rebuild the expected bytes without keeping the sent ones.
    for (size_t k = 0; k < size; ++k) p[k] = static_cast<uint8_t>(i * 31 + static_cast<int>(k) * 7);
    return p;
  };
  constexpr int kMessages = 10000;
  constexpr int kChunk = 40;
  std::vector<size_t> sizes;
  // Sizes run from an empty payload up to the largest client payload. The fixed seed makes each
  // run identical.
  for (int i = 0; i < kMessages; ++i) sizes.push_back(random() % (kMaxMessageSize - kClientHeaderSize + 1));

  // Client to server.
  size_t received = 0;
  // Messages go out in chunks of 40, and each chunk is fully received before the next is sent.
  for (int start = 0; start < kMessages; start += kChunk) {
    for (int i = start; i < start + kChunk; ++i)
      ASSERT_TRUE(client.Send(static_cast<uint8_t>(100 + i % 100), payloadFor(i, sizes[static_cast<size_t>(i)])));
    ASSERT_TRUE(WaitFor([&] {
      ServerMessage m;
      int event;
      // All ready messages are drained per poll. On a mismatch the wait returns early, and
      // ADD_FAILURE records the failure.
      while ((event = server.Poll(m)) == MessageServer::Message) {
        int i = static_cast<int>(received);
        if (m.kind != 100 + i % 100 || !std::ranges::equal(m.data, payloadFor(i, sizes[received]))) {
          ADD_FAILURE() << "message " << i << " differs";
          return true;
        }
        ++received;
      }
      return received == static_cast<size_t>(start + kChunk);
    }));
  }
  EXPECT_EQ(received, static_cast<size_t>(kMessages));

  // Server to client (payloads up to 2805 bytes).
  received = 0;
  for (int start = 0; start < kMessages; start += kChunk) {
    for (int i = start; i < start + kChunk; ++i) {
      // The server header is larger than the client's, so the sizes are clipped to the largest
      // server payload.
      size_t size = std::min(sizes[static_cast<size_t>(i)], kMaxMessageSize - kServerHeaderSize);
      // A return of 0 from SendToSlot means the message was accepted.
      ASSERT_EQ(server.SendToSlot(0, static_cast<uint8_t>(100 + i % 100), payloadFor(i, size), static_cast<uint32_t>(i)), 0);
    }
    ASSERT_TRUE(WaitFor([&] {
      ClientMessage m;
      while (client.Poll(m) == MessageClient::Message) {
        int i = static_cast<int>(received);
        size_t size = std::min(sizes[received], kMaxMessageSize - kServerHeaderSize);
        // The parameter carries the index, which checks the order independently of the kind's
        // cycle of 100.
        if (m.kind != 100 + i % 100 || m.parameter != static_cast<uint32_t>(i) || !std::ranges::equal(m.data, payloadFor(i, size))) {
          ADD_FAILURE() << "message " << i << " differs";
          return true;
        }
        ++received;
      }
      return received == static_cast<size_t>(start + kChunk);
    }));
  }
  EXPECT_EQ(received, static_cast<size_t>(kMessages));
}

TEST_F(StreamTest, OversizedPayloadsAreRefusedWholeOnBothEnds) {
  ASSERT_TRUE(Open(1));
  MessageClient client;
  ASSERT_TRUE(JoinClient(client, "Big"));
  // This payload is one byte over the largest client payload.
  std::vector<uint8_t> big(kMaxMessageSize - kClientHeaderSize + 1, 1);
  EXPECT_FALSE(client.Send(40, big));
  EXPECT_EQ(client.PendingBytes(), 0u);
  // The server likewise refuses a payload one byte over its own limit, returning 1. Both refusals
  // leave nothing pending.
  EXPECT_EQ(server.SendToSlot(0, 40, std::span(big).first(kMaxMessageSize - kServerHeaderSize + 1)), 1);
  EXPECT_EQ(server.Slot(0).send.Pending(), 0u);
  // Shrinking the payload to exactly the limit makes the same send succeed.
  big.resize(kMaxMessageSize - kClientHeaderSize);
  EXPECT_TRUE(client.Send(40, big));
  ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Message) == 1; }));
  EXPECT_EQ(events.back().data.size(), big.size());
}

// A queued run waits in the send buffer while it has room, flushes only to make room, and
// reaches the client whole and in order once the run is flushed.
TEST_F(StreamTest, QueuedRunFlushesOnlyForRoomAndArrivesInOrder) {
  ASSERT_TRUE(Open(1));  // 5632-byte send buffers: about one full message of room
  MessageClient client;
  ASSERT_TRUE(JoinClient(client, "Run"));
  auto framed = [&](int i) {
    ByteWriter out;
    MessageHeader header;
    header.sessionId = server.SessionId();
    // The total length of 1000 counts the header, and the loop below pads with the index byte
    // until the frame is 1000 bytes long.
    header.totalLength = 1000;
    header.kind = static_cast<uint8_t>(60 + i);
    header.parameter = static_cast<uint32_t>(i);
    header.Write(out, true);
    while (out.Size() < 1000) out.U8(static_cast<uint8_t>(i));
    return out.Take();
  };
  EXPECT_TRUE(server.QueueFramedToSlot(0, framed(0)));
  // The first 1000 bytes stay queued, since there is plenty of room after them.
  EXPECT_EQ(server.Slot(0).send.Pending(), 1000u);  // nothing sent yet
  EXPECT_TRUE(server.QueueFramedToSlot(0, framed(1)));
  EXPECT_TRUE(server.QueueFramedToSlot(0, framed(2)));
  EXPECT_EQ(server.Slot(0).send.Pending(), 3000u);
  // 3000 + 2816 bytes would pass the end: the queue is flushed first, then takes it.
  EXPECT_TRUE(server.QueueFramedToSlot(0, framed(3)));
  // Only framed(3) remains pending, so the flush sent all 3000 earlier bytes.
  EXPECT_EQ(server.Slot(0).send.Pending(), 1000u);
  // At 1000 pending, another largest message still fits, so framed(4) simply queues.
  EXPECT_TRUE(server.QueueFramedToSlot(0, framed(4)));
  server.FlushSlot(0);
  EXPECT_EQ(server.Slot(0).send.Pending(), 0u);
  EXPECT_FALSE(server.QueueFramedToSlot(1, framed(5)));  // no such player
  const std::vector<uint8_t> cut = framed(5);
  // A frame shorter than a server header is refused.
  EXPECT_FALSE(server.QueueFramedToSlot(0, std::span(cut).first(kServerHeaderSize - 1)));

  int received = 0;
  ASSERT_TRUE(WaitFor([&] {
    ClientMessage m;
    while (client.Poll(m) == MessageClient::Message) {
      EXPECT_EQ(m.kind, 60 + received);
      EXPECT_EQ(m.parameter, static_cast<uint32_t>(received));
      // Each payload is the 1000-byte frame minus the server header.
      EXPECT_EQ(m.data.size(), 1000u - kServerHeaderSize);
      ++received;
    }
    return received == 5;
  }));
}

// The receive buffer on its own: a stream several buffers long, with foreign messages among
// ours, fed in receives of random sizes up to the room offered; every message of ours comes
// out whole and in order, and the room is never empty.
TEST(MessageAssemblerStream, RandomReceivesAcrossTheBufferKeepEveryMessage) {
  constexpr uint32_t kId = 0x00FAFCBC;
  std::mt19937 random(777);
  std::vector<uint8_t> stream;
  std::vector<std::vector<uint8_t>> expected;
  // The stream runs to at least four buffer lengths, so messages wrap through the assembler's
  // buffer several times.
  while (stream.size() < 4 * MessageAssembler::kBufferSize) {
    const size_t size = random() % (kMaxMessageSize - kClientHeaderSize + 1);
    std::vector<uint8_t> payload(size);
    for (uint8_t& b : payload) b = static_cast<uint8_t>(random());
    // Roughly one message in seven carries the neighbouring identifier and is left out of the
    // expected list.
    const bool foreign = random() % 7 == 0;
    std::vector<uint8_t> m = Frame(foreign ? kId + 1 : kId, 40, payload);
    stream.insert(stream.end(), m.begin(), m.end());
    if (!foreign) expected.push_back(payload);
  }
  MessageAssembler a(kClientHeaderSize);
  size_t fed = 0;
  size_t got = 0;
  while (fed < stream.size()) {
    // If the room were zero, n would be zero and the loop would stop making progress.
    ASSERT_GT(a.WriteRoom(), 0u);
    // Each receive is capped by the room, the bytes left and a random size of up to 20000.
    const size_t n = std::min({a.WriteRoom(), stream.size() - fed, size_t{1} + random() % 20000});
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(fed), n, a.WritePointer());
    fed += n;
    MessageAssembler::Step step = a.Advance(n, true, kId);
    while (step == MessageAssembler::Complete) {
      ASSERT_LT(got, expected.size());
      ASSERT_TRUE(std::ranges::equal(a.Payload(), expected[got])) << "message " << got;
      ++got;
      // After a Complete step more bytes may still hold the next message, so Next is called until
      // Incomplete.
      ASSERT_TRUE(a.MayHoldMessage());
      step = a.Next(true, kId);
    }
    ASSERT_EQ(step, MessageAssembler::Incomplete);
    EXPECT_FALSE(a.MayHoldMessage());
  }
  EXPECT_EQ(got, expected.size());
  EXPECT_TRUE(a.SawForeignHeader());
  // The stream ends on a message boundary, so every byte has been consumed and nothing is held.
  EXPECT_EQ(a.Received(), 0u);
}

// The room rule accepts an append while fewer than 2816 bytes are pending, whatever the new
// message's size.
TEST(SendQueueRoom, NewMessageCountsOnlyBelowTheLimit) {
  SendQueue queue(5632);
  MessageHeader header{1, 0, 40, 0};
  std::vector<uint8_t> payload(2815 - kClientHeaderSize, 3);
  ASSERT_TRUE(queue.Append(header, false, payload));
  ASSERT_EQ(queue.Pending(), 2815u);
  std::vector<uint8_t> largest(kMaxMessageSize - kClientHeaderSize, 4);
  // This works out as 2815 + kMaxMessageSize = 5631, which still fits the 5632-byte queue.
  EXPECT_TRUE(queue.Append(header, false, largest)) << "2815 pending: still sent";
  EXPECT_EQ(queue.Pending(), 2815u + kMaxMessageSize);
  // Consuming down to 2816 puts the queue exactly at the limit.
  queue.Consume(queue.Pending() - 2816);
  ASSERT_EQ(queue.Pending(), 2816u);
  std::vector<uint8_t> before(queue.Bytes().begin(), queue.Bytes().end());
  EXPECT_FALSE(queue.Append(header, false, {})) << "2816 pending: dropped";
  EXPECT_EQ(std::vector<uint8_t>(queue.Bytes().begin(), queue.Bytes().end()), before) << "nothing written";
  // One consumed byte brings the pending count to 2815, and an append is allowed again.
  queue.Consume(1);
  EXPECT_TRUE(queue.Append(header, false, {}));
}

class BatchTest : public MessageLayerTest {
 protected:
  // Every batch test starts with one open slot and a client that has already joined.
  void SetUp() override {
    MessageLayerTest::SetUp();
    ASSERT_TRUE(Open(1));
    ASSERT_TRUE(JoinClient(client, "Cmd"));
  }

  // The batches that have reached the server: item counts and item sizes.
  std::vector<std::vector<uint8_t>> Batches() {
    std::vector<std::vector<uint8_t>> batches;
    for (const auto& e : events)
      if (e.event == MessageServer::Message && e.kind == KindCommandBatch) batches.push_back(e.data);
    return batches;
  }

  MessageClient client;
};

TEST_F(BatchTest, ItemCountSplitsAt255) {
  client.BeginBatch();
  // The 256th append sends the first 255 items as one batch and keeps only itself.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(client.AppendToBatch(std::vector<uint8_t>{static_cast<uint8_t>(i)}));
  EXPECT_EQ(client.BatchItemCount(), 1u);
  client.Flush(client.BatchLength());
  ASSERT_TRUE(PumpServer([&] { return Batches().size() == 2; }));
  auto batches = Batches();
  ASSERT_EQ(batches[0].size(), 1u + 255u);
  EXPECT_EQ(batches[0][0], 255);
  for (int i = 0; i < 255; ++i) EXPECT_EQ(batches[0][1 + static_cast<size_t>(i)], static_cast<uint8_t>(i));
  ASSERT_EQ(batches[1].size(), 2u);
  EXPECT_EQ(batches[1][0], 1);
  // The second batch holds count 1 and the single item byte 255.
  EXPECT_EQ(batches[1][1], 255);
}

TEST_F(BatchTest, Exactly255ItemsStayInOneBatch) {
  client.BeginBatch();
  // Exactly 255 items never trigger the count split, so they wait for the flush.
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(client.AppendToBatch(std::vector<uint8_t>{1, 2}));
  client.Flush(client.BatchLength());
  ASSERT_TRUE(PumpServer([&] { return Batches().size() == 1; }));
  for (int i = 0; i < 10; ++i) PollServer();
  ASSERT_EQ(Batches().size(), 1u);
  // One count byte plus 255 items of 2 bytes gives 511.
  EXPECT_EQ(Batches()[0].size(), 1u + 255 * 2);
  EXPECT_EQ(client.BatchItemCount(), 0u) << "a sent batch is not sent again";
}

TEST_F(BatchTest, SizeSplitsBefore2816Bytes) {
  client.BeginBatch();
  std::vector<uint8_t> item(1000, 9);
  ASSERT_TRUE(client.AppendToBatch(item));
  ASSERT_TRUE(client.AppendToBatch(item));
  // Two items of 1000 bytes give a length of 2008, which is 8 bytes beyond the items themselves.
  EXPECT_EQ(client.BatchLength(), 2008u);
  ASSERT_TRUE(client.AppendToBatch(item));  // 3008 would pass 2816: the first two go
  EXPECT_EQ(client.BatchLength(), 1008u);
  std::vector<uint8_t> largest(MessageClient::kMaxBatchItem, 5);
  EXPECT_FALSE(client.AppendToBatch(std::vector<uint8_t>(MessageClient::kMaxBatchItem + 1, 5)));
  ASSERT_TRUE(client.AppendToBatch(largest));
  // The largest item alone fills a whole message (8 + kMaxBatchItem), so the 1000-byte item was
  // sent first as its own batch.
  EXPECT_EQ(client.BatchLength(), kMaxMessageSize);
  client.Flush(client.BatchLength());
  ASSERT_TRUE(PumpServer([&] { return Batches().size() == 3; }));
  auto batches = Batches();
  EXPECT_EQ(batches[0].size(), 1u + 2000);
  EXPECT_EQ(batches[1].size(), 1u + 1000);
  EXPECT_EQ(batches[2].size(), 1u + MessageClient::kMaxBatchItem);
}

TEST_F(BatchTest, BatchCallsOnAClosedConnectionDoNothing) {
  // After Close, the batch calls below and Send write nothing and report failure where they return
  // a value.
  client.Close();
  client.BeginBatch();
  EXPECT_FALSE(client.AppendToBatch(std::vector<uint8_t>{1}));
  client.Flush(client.BatchLength());
  EXPECT_EQ(client.BatchLength(), 0u);
  EXPECT_EQ(client.PendingBytes(), 0u);
  EXPECT_FALSE(client.Send(40, {}));
}

}  // namespace
