// Where the per-user files live: the user's documents folder, found the XDG way.
#pragma once
#include <optional>
#include <string>

namespace sys {

// The documents folder: $XDG_DOCUMENTS_DIR, else its line in the user-dirs.dirs file
// ($XDG_CONFIG_HOME or ~/.config), else $HOME/Documents. The folder is created when
// missing. Empty when there is no home or the folder cannot be created.
std::optional<std::string> DocumentsFolder();

// The current working directory (empty on failure).
std::string CurrentDirectory();

}  // namespace sys
