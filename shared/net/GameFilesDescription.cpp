/*
 * The writer and the reader use one layout: the path, the six names as fixed-width texts, then the
 * check values column by column (every entry's first check, then every second, then every third).
 */
#include "net/GameFilesDescription.h"

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"

void GameFilesDescription::WriteWire(ByteWriter& out) const {
  out.FixedText(path, kTextWidth);
  for (const Entry& entry : entries) out.FixedText(entry.name, kTextWidth);
  for (int array = 0; array < 3; ++array)
    for (const Entry& entry : entries) out.U32(entry.check[array]);
}

bool GameFilesDescription::ReadWire(ByteReader& in) {
  // The size is checked up front, so a short block fails before any field changes.
  if (!in.Has(kWireSize)) {
    in.Fail();
    return false;
  }
  path = in.FixedText(kTextWidth);
  for (Entry& entry : entries) entry.name = in.FixedText(kTextWidth);
  for (int array = 0; array < 3; ++array)
    for (Entry& entry : entries) entry.check[array] = in.U32();
  return in.Ok();
}
