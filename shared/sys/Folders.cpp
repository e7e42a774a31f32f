/*
 * Finds the user's documents folder from the environment, the XDG user-dirs file or the home
 * folder, creating it when missing, and reads the working directory.
 */
#include "sys/Folders.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "sys/Files.h"

namespace sys {
namespace {

// An unset variable and an empty one both come back as empty text.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Reads XDG_DOCUMENTS_DIR="..." from a user-dirs.dirs file, expanding a leading $HOME.
std::string FromUserDirsFile(const std::string& home) {
  std::string configHome = Env("XDG_CONFIG_HOME");
  if (configHome.empty()) configHome = home + "/.config";
  std::ifstream in(configHome + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    // Quotes around the value are dropped only when both ends have one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // Example: "$HOME/Docs" with home /home/u becomes /home/u/Docs; a result that is not absolute
    // is skipped and the next matching line tried.
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}

}  // namespace

std::optional<std::string> DocumentsFolder() {
  std::string home = Env("HOME");
  std::string documents = Env("XDG_DOCUMENTS_DIR");
  if (documents.empty() && !home.empty()) documents = FromUserDirsFile(home);
  if (documents.empty() && !home.empty()) documents = home + "/Documents";
  if (documents.empty()) return std::nullopt;
  while (documents.size() > 1 && documents.back() == '/') documents.pop_back();
  if (!MakeDirectories(documents)) return std::nullopt;
  return documents;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  // Any failure, not only a short buffer, doubles the buffer from 4096 bytes; once a 2 MiB attempt
  // also fails the result is empty.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

}  // namespace sys
