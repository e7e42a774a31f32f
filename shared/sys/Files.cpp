#include "sys/Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/Random.h"

namespace sys {
namespace fs = std::filesystem;

namespace {

// The longest name of one folder entry the file systems we run on take.
constexpr size_t kLongestEntryName = 255;

// "<path>.tmp<pid>.<8 hex digits>": the pid names the writer, so a later write can tell a
// killed writer's leftover from a file being written right now. A file whose own name is
// near the longest an entry may have gets a temporary named after the start of it, so that
// every file that can exist can be written.
std::string TemporarySibling(const std::string& path) {
  uint32_t tag = 0;
  RandomBytes(&tag, sizeof tag);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tmp%d.%08x", static_cast<int>(getpid()), tag);
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t nameRoom = kLongestEntryName - std::strlen(suffix);
  if (path.size() - nameStart <= nameRoom) return path + suffix;
  return path.substr(0, nameStart + nameRoom) + suffix;
}

// The writer's pid of a temporary sibling's name, or -1 when the name is no such sibling.
long TemporaryOwner(std::string_view name) {
  constexpr size_t kTagDigits = 8;
  if (name.size() < kTagDigits + 1) return -1;
  std::string_view tag = name.substr(name.size() - kTagDigits);
  if (!std::all_of(tag.begin(), tag.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
    return -1;
  name.remove_suffix(kTagDigits);
  if (name.back() != '.') return -1;
  name.remove_suffix(1);
  size_t digits = 0;
  while (digits < name.size() && digits < 10 && std::isdigit(static_cast<unsigned char>(name[name.size() - 1 - digits])))
    ++digits;
  if (digits == 0 || digits == 10) return -1;
  std::string_view pid = name.substr(name.size() - digits);
  name.remove_suffix(digits);
  constexpr std::string_view kMark = ".tmp";
  if (name.size() <= kMark.size() || name.substr(name.size() - kMark.size()) != kMark) return -1;
  long owner = 0;
  for (char c : pid) owner = owner * 10 + (c - '0');
  return owner;
}

// True unless the process is known to be gone.
bool ProcessRuns(long pid) {
  if (pid <= 0) return false;
  if (pid == static_cast<long>(getpid())) return true;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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

namespace {

// The bytes as one piece for the writers that take their content piece by piece.
std::function<bool(std::string_view&)> OnePiece(std::string_view bytes) {
  return [bytes, given = false](std::string_view& piece) mutable {
    if (given) return false;
    given = true;
    piece = bytes;
    return true;
  };
}

// Writes what `next` gives, whole, into a new temporary beside `path` and flushes it: the
// temporary's name, or empty (errno set, nothing left) when that fails.
std::string WriteTemporary(const std::string& path, const std::function<bool(std::string_view& piece)>& next) {
  std::string temporary = TemporarySibling(path);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return {};
  int error = 0;
  std::string_view bytes;
  while (error == 0 && next(bytes)) {
    size_t done = 0;
    while (error == 0 && done < bytes.size()) {
      const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) error = errno;
      else if (wrote == 0) error = EIO;
      else done += static_cast<size_t>(wrote);
    }
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return temporary;
  unlink(temporary.c_str());
  errno = error;
  return {};
}

// Removes the files and keeps errno as it was.
void RemoveQuietly(const std::vector<std::string>& paths) {
  const int error = errno;
  for (const std::string& path : paths)
    if (!path.empty()) unlink(path.c_str());
  errno = error;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  return WriteFileAtomically(path, OnePiece(bytes));
}

bool WriteFileAtomically(const std::string& path, const std::function<bool(std::string_view& piece)>& next) {
  const std::string folder = FolderOf(path);
  RemoveStaleTemporaries(folder);
  const std::string temporary = WriteTemporary(path, next);
  if (temporary.empty()) return false;
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    RemoveQuietly({temporary});
    return false;
  }
  // Until the folder is flushed a power cut may bring back the old name (or none).
  return SyncFolder(folder);
}

bool WriteFilesTogether(const std::vector<FileToWrite>& files, size_t& failed) {
  failed = 0;
  std::vector<std::string> folders;
  for (const FileToWrite& file : files) {
    const std::string folder = FolderOf(file.path);
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    RemoveStaleTemporaries(folder);
  }
  // Every file whole beside its place first: a full disk or a folder that takes no new
  // file stops the save before anything at the paths has changed.
  std::vector<std::string> temporaries(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    temporaries[i] = WriteTemporary(files[i].path, OnePiece(files[i].bytes));
    if (temporaries[i].empty()) {
      failed = i;
      RemoveQuietly(temporaries);
      return false;
    }
  }
  // The files there now stay reachable under a second name until every rename has worked,
  // so that a rename that fails can put them back.
  // (A link to a symbolic link is a second name of the link itself.)
  std::vector<std::string> kept(files.size());
  std::vector<bool> existed(files.size(), false);
  for (size_t i = 0; i < files.size(); ++i) {
    struct stat info {};
    if (lstat(files[i].path.c_str(), &info) != 0) continue;
    existed[i] = true;
    if (S_ISDIR(info.st_mode)) continue;  // its rename fails below
    std::string second = TemporarySibling(files[i].path);
    if (link(files[i].path.c_str(), second.c_str()) == 0) {
      kept[i] = std::move(second);
    } else if (errno == ENOSPC || errno == EDQUOT || errno == EIO) {
      // A disk that takes no second name now would take no rename back either. (A file
      // system without hard links is written without the way back.)
      failed = i;
      RemoveQuietly(temporaries);
      RemoveQuietly(kept);
      return false;
    }
  }
  // Puts the files renamed before `upTo` back as they were and removes what is left.
  const auto putBack = [&](size_t upTo) {
    const int error = errno;
    for (size_t i = upTo; i-- > 0;) {
      if (!kept[i].empty()) {
        if (rename(kept[i].c_str(), files[i].path.c_str()) == 0) kept[i].clear();
      } else if (!existed[i]) {
        unlink(files[i].path.c_str());
      }
      // (An old file without a second name, on a file system without hard links, stays
      // replaced.)
    }
    RemoveQuietly(temporaries);
    RemoveQuietly(kept);
    errno = error;
  };
  for (size_t i = 0; i < files.size(); ++i) {
    if (rename(temporaries[i].c_str(), files[i].path.c_str()) != 0) {
      failed = i;
      putBack(i);
      return false;
    }
    temporaries[i].clear();
  }
  // Until the folders are flushed a power cut may bring back the old names (or none).
  for (const std::string& folder : folders) {
    if (!SyncFolder(folder)) {
      failed = files.size() - 1;
      putBack(files.size());
      return false;
    }
  }
  RemoveQuietly(kept);
  return true;
}

void RemoveStaleTemporaries(const std::string& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    const long owner = TemporaryOwner(name);
    if (owner < 0 || ProcessRuns(owner)) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

bool SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int result = fsync(fd);
  // Some file systems cannot flush a folder; their renames are as safe as they get.
  bool ok = result == 0 || errno == EINVAL || errno == ENOTSUP;
  close(fd);
  return ok;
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
  SyncFolder(FolderOf(destination));
  return true;
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
}

}  // namespace sys
