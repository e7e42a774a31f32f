// The list of network games a player can join: one entry per game the web service lists,
// with the ping its game-query answer measured.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct GameListEntry {
  std::string id;
  std::string host;  // numeric address of the hosting player
  uint16_t port = 0;       // lobby port (0: the configured game server port)
  uint16_t queryPort = 0;  // game-query port
  std::string scenarioPath;
  std::string gameName;
  int32_t players = 0;
  int32_t seats = 0;  // the game's most players
  bool isPrivate = false;
  bool inProgress = false;
  // When the query went out, and the round trip once its answer came (0 until then).
  uint32_t queryTime = 0;
  uint32_t ping = 0;
  bool answered = false;
};

class GameList {
 public:
  // A hostile list cannot grow the client without end.
  static constexpr size_t kMaxEntries = 4096;

  // False (nothing kept) once the list is full.
  bool Add(GameListEntry entry);
  void Clear() { entries_.clear(); }
  size_t Count() const { return entries_.size(); }
  GameListEntry& At(size_t index) { return entries_.at(index); }
  const GameListEntry& At(size_t index) const { return entries_.at(index); }
  // The first entry whose host and query port are these and that has no answer yet, else the
  // first with them, or null.
  GameListEntry* FindQueried(std::string_view host, uint16_t queryPort);

 private:
  std::vector<GameListEntry> entries_;
};
