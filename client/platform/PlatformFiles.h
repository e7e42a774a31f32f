// Paths and folders for the choosers and the editor: relative paths, folder listings,
// deletion of files and folder trees. "\" is read as a separator throughout.
#pragma once
#include <string>
#include <vector>

namespace platform {

// The target's path relative to the base ("./b/c.map", "../b/c.map"). The base counts as a
// folder when it is one on disk, else as a file whose folder is used. Separators in the
// result are "/". When either path is empty the target comes back unchanged.
std::string MakeRelativePath(const std::string& target, const std::string& base);

// The names in `folder` matching "*.<extension>" (case-insensitive; "*" matches every
// name): only folders when `folders` is set, else only files. Folder lists for "*" start
// with "." and ".." (so a chooser can go up); the rest is sorted. Empty when unreadable.
std::vector<std::string> ListDirectory(const std::string& extension, const std::string& folder, bool folders);

// Deletes a file or a whole folder tree without asking. Refuses the empty path, the root and
// paths that name "." or ".."; a symbolic link is removed itself, never followed. True when
// something was there and is gone.
bool DeletePath(const std::string& path);

// Why a file could not be written, for the player, from the errno of the failed write: "the
// disk is full", "a folder stands in its place", ...
std::string FileWriteProblem(int error);

}  // namespace platform
