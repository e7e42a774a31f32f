// Parsing a 4,096-entry game list that arrives chunked (the HTTP reader, the chunk decoder
// and the list reader) beside the baseline of splitting the same bytes at line feeds; the
// target is at most 5x the baseline.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "session/WebServiceReply.h"

namespace {

std::string ChunkedReply() {
  std::string body;
  for (int i = 0; i < 4096; ++i) {
    body += "game" + std::to_string(i) + "\\2\\4\\levels/demo.tsc\\10.0.0." + std::to_string(i % 250) +
            "\\Evening game " + std::to_string(i) + "\\0\\7014\\7013\\host\\0\\\\\n";
  }
  std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  char size[16];
  for (size_t at = 0; at < body.size(); at += 4000) {
    const std::string_view piece = std::string_view(body).substr(at, 4000);
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    reply += size;
    reply += piece;
    reply += "\r\n";
  }
  return reply + "0\r\n\r\n";
}

const std::string& Reply() {
  static const std::string reply = ChunkedReply();
  return reply;
}

void BM_ParseChunkedGameList(benchmark::State& state) {
  const std::string& reply = Reply();
  std::vector<WebService::GameListEntry> list;  // kept, as the client keeps its list
  for (auto _ : state) {
    WebService::HttpReplyReader reader;
    for (size_t at = 0; at < reply.size(); at += 2047) reader.Feed(std::string_view(reply).substr(at, 2047));
    WebService::ParseGameList(reader.Body(), list);
    benchmark::DoNotOptimize(list.data());
    if (list.size() != 4096) state.SkipWithError("list not whole");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}

// Baseline: the same bytes cut into lines, each copied out.
void BM_SplitAtLineFeeds(benchmark::State& state) {
  const std::string& reply = Reply();
  for (auto _ : state) {
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = reply.find('\n', start)) != std::string::npos) {
      lines.emplace_back(reply, start, end - start);
      start = end + 1;
    }
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}

}  // namespace

BENCHMARK(BM_SplitAtLineFeeds);
BENCHMARK(BM_ParseChunkedGameList);
