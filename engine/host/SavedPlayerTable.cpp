// Reads the file table of a saved state.
#include "SavedPlayerTable.h"

#include "host/ScenarioEntryFile.h"

bool ReadPlayerTable(GameFilesDescription& description, std::string_view fileName, ByteReader& in) {
  std::string error;
  return ReadGameFilesEntries(in, std::string(fileName.substr(0, GameFilesDescription::kTextWidth - 1)), description,
                              error);
}
