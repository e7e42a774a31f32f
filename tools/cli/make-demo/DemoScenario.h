// The demo scenario: two players (red and blue), a 32 x 32 map with two layers, riflemen and
// walkers of both sides that march towards each other, fire across the middle of the map and
// fall when their hit points are gone through automatic actions; every unit's script steps it
// across the field towards the nearest enemy it sees. Players give four orders (hunt, stop,
// move to a cell, attack a unit), each run by a script of its own; the global script takes a
// side without units out of the game and signals the clients once one side is left.
#pragma once
#include <string>

namespace demo {

// The entry file's name inside the folder.
inline constexpr char kEntryFile[] = "demo.tsc";

// Writes every file of the scenario into `folder` (made when missing). False with a reason
// in `error` when a file cannot be written.
bool WriteDemoScenario(const std::string& folder, std::string& error);

}  // namespace demo
