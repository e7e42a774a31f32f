#include "session/GameList.h"

bool GameList::Add(GameListEntry entry) {
  if (entries_.size() >= kMaxEntries) return false;
  if (entries_.capacity() == 0) entries_.reserve(1024);
  entries_.push_back(std::move(entry));
  return true;
}

GameListEntry* GameList::FindQueried(std::string_view host, uint16_t queryPort) {
  for (GameListEntry& entry : entries_) {
    if (entry.host == host && entry.queryPort == queryPort) return &entry;
  }
  return nullptr;
}
