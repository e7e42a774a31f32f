#include "session/GameList.h"

bool GameList::Add(GameListEntry entry) {
  if (entries_.size() >= kMaxEntries) return false;
  if (entries_.capacity() == 0) entries_.reserve(1024);
  entries_.push_back(std::move(entry));
  return true;
}

GameListEntry* GameList::FindQueried(std::string_view host, uint16_t queryPort) {
  // One host can be listed more than once (a game it hosts now beside an older one the list
  // still holds): each entry sent its own query, so each answer goes to the first entry still
  // waiting for one, and the later listings get their ping too.
  GameListEntry* first = nullptr;
  for (GameListEntry& entry : entries_) {
    if (entry.host != host || entry.queryPort != queryPort) continue;
    if (!entry.answered) return &entry;
    if (!first) first = &entry;
  }
  return first;
}
