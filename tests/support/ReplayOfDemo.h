#pragma once
// A replay as a watcher opens one: a replay file of the demo holding its header alone, and the
// game the client opens to play it back. Header-only: the tests that use it already link the
// engine's file readers and the session.

#include <memory>
#include <string>

#include "TestSupport.h"
#include "bytes/ByteWriter.h"
#include "host/ReplayFile.h"
#include "session/ClientGame.h"

// The demo's replay written as `folder`/"shown.rrp" and opened; null, with `error` set, when it
// does not open.
inline std::unique_ptr<ClientGame> OpenDemoReplay(const testing_support::TempDir& folder, std::string& error) {
  ByteWriter out;
  ReplayHeader header;
  header.scenarioPath = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";
  if (!EncodeReplayHeader(header, out)) {
    error = "replay header not encoded";
    return nullptr;
  }
  testing_support::WriteFile(folder / "shown.rrp", out.Bytes());
  return ClientGame::Open(folder / "shown.rrp", false, false, error);
}
