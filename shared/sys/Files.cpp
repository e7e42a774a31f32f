#include "sys/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/Random.h"

namespace sys {
namespace fs = std::filesystem;

namespace {

std::string TemporarySibling(const std::string& path) {
  uint32_t tag = 0;
  RandomBytes(&tag, sizeof tag);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tmp%d.%08x", static_cast<int>(getpid()), tag);
  return path + suffix;
}

template <typename Container>
bool ReadInto(const std::string& path, Container& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Size the buffer once from the file's size, then read straight into it; a file that
  // grows meanwhile is still read to its end.
  struct stat info {};
  size_t expected = (fstat(fd, &info) == 0 && info.st_size > 0) ? static_cast<size_t>(info.st_size) : 0;
  out.resize(expected + 1);
  size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() + std::max<size_t>(65536, out.size() / 2));
    ssize_t got = read(fd, out.data() + used, out.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      close(fd);
      out.clear();
      return false;
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  close(fd);
  out.resize(used);
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) { return ReadInto(path, bytes); }
bool ReadWholeFile(const std::string& path, std::string& text) { return ReadInto(path, text); }

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  std::string temporary = TemporarySibling(path);
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      close(fd);
      unlink(temporary.c_str());
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool MakeDirectories(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return IsDirectory(path);
}

bool CopyFolderAtomically(const std::string& source, const std::string& destination) {
  if (!IsDirectory(source)) return false;
  std::string temporary = TemporarySibling(destination);
  std::error_code error;
  fs::copy(source, temporary, fs::copy_options::recursive, error);
  if (error || !IsDirectory(temporary)) {
    RemoveTree(temporary);
    return false;
  }
  if (rename(temporary.c_str(), destination.c_str()) != 0) {
    RemoveTree(temporary);
    return false;
  }
  return true;
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
}

}  // namespace sys
