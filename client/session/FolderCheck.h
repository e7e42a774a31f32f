// Why the engine could not write into a folder, as this program sees it. The engine runs as
// the same user on the same machine: what keeps this program from a folder kept the engine
// from it too.
#pragma once
#include <string>

struct FolderCheck {
  enum class State { Writable, Missing, NotAFolder, NotWritable };
  State state = State::Writable;
  int error = 0;  // errno of the failed look, for Missing and NotWritable

  static FolderCheck Of(const std::string& folder);
  // The reason as a sentence's end, naming the folder by its letters: "X is not a folder.",
  // "the folder X cannot be made (…).", "the folder X cannot be written to (…)."; empty when
  // the folder can be written.
  std::string Reason(const std::string& folder) const;
};
