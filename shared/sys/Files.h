// Whole-file reads, crash-safe whole-file writes, and folder operations.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// Reads the whole file. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
bool ReadWholeFile(const std::string& path, std::string& text);

// Writes the bytes to a temporary file beside `path`, flushes it, renames it over `path`
// and flushes the folder, so a reader sees either the old or the new file, never a part of
// one, and the new name survives a power cut once this returns true. Temporary files that
// killed writers left in the folder are removed first (see RemoveStaleTemporaries).
bool WriteFileAtomically(const std::string& path, std::string_view bytes);
// The same, with the bytes handed over in pieces: `next` fills `piece` with the next bytes and
// returns true, or returns false when there are no more (an empty piece is skipped). Lets a
// large file go out through one small reused buffer instead of a whole copy in memory.
bool WriteFileAtomically(const std::string& path, const std::function<bool(std::string_view& piece)>& next);

// One file of a set written together: its path and its whole content.
struct FileToWrite {
  std::string path;
  std::string_view bytes;
};

// Writes the files as one: each whole under a temporary name beside it, flushed; only once
// every one is written are they renamed into place, in the order given (the file that ties
// the others together goes last), and their folders flushed. True when all are in place.
// On false no file at the paths has changed and no temporary stays: a rename that fails
// puts back the files already renamed (the old ones kept meanwhile under a second name, a
// hard link, where the file system has them). `failed` is then the index of the file that
// could not be written or renamed, and errno says why.
bool WriteFilesTogether(const std::vector<FileToWrite>& files, size_t& failed);

// Removes what interrupted atomic writes and folder copies left in `folder`: entries named
// "<name>.tmp<pid>.<8 hex digits>" whose process no longer runs. Those of running processes
// (this one included) stay: they may be writing now.
void RemoveStaleTemporaries(const std::string& folder);

// Flushes the folder's entries (a rename or a new file in it) to the disk.
bool SyncFolder(const std::string& folder);

bool IsDirectory(const std::string& path);
bool FileExists(const std::string& path);

// mkdir -p; true when the folder exists afterwards.
bool MakeDirectories(const std::string& path);

// Copies the contents of `source` into `destination`, which is first filled under a
// temporary sibling name and then renamed into place, so an interrupted copy leaves no
// half-filled destination. False (and nothing at `destination`) on any failure.
bool CopyFolderAtomically(const std::string& source, const std::string& destination);

// rm -rf; used for temporary folders.
void RemoveTree(const std::string& path);

}  // namespace sys
