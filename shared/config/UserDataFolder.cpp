// The per-user data folder: "Vorlen" in the documents folder, filled on first use from the
// default user files installed beside the programs.
#include <optional>
#include <string>

#include "config/Configuration.h"
#include "sys/Files.h"
#include "sys/Folders.h"

std::optional<std::string> GetUserDataFolder() {
  std::optional<std::string> documents = sys::DocumentsFolder();
  if (!documents) return std::nullopt;
  std::string folder = *documents + "/Vorlen";
  // An existing folder is the player's, even when empty: nothing is copied into it.
  if (sys::IsDirectory(folder)) return folder;

  // The programs are started from the installation folder, which holds the default files.
  std::string startFolder = sys::CurrentDirectory();
  if (startFolder.empty()) return std::nullopt;
  std::string source = startFolder + "/Vorlen_LocalUserData";
  // Filled under a temporary name and renamed into place: an interrupted copy leaves no
  // folder behind, so the next start copies again.
  if (sys::CopyFolderAtomically(source, folder)) return folder;
  // Another program of the system may have made it at the same moment.
  if (sys::IsDirectory(source) && sys::IsDirectory(folder)) return folder;
  return std::nullopt;
}
