/*
 * Turns paths from the choosers and the editor into forms the standard filesystem library can use,
 * reading every backslash as a separator. On that basis it builds relative paths from normalized
 * absolute ones, sorted folder listings filtered by a case-insensitive extension, guarded
 * recursive deletion, and texts for the player from the errno of a failed write. The functions
 * share no state and each call stands alone. Every filesystem call takes an error_code, so
 * failures come back as return values (an unchanged target, an empty list, false) rather than as
 * exceptions.
 */
#include "PlatformFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace platform {
namespace fs = std::filesystem;

namespace {

// On POSIX a backslash is an ordinary file-name character, so "maps\b.map" would name one file;
// after this it names b.map inside maps.
std::string ForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The absolute, normal form without a trailing separator.
fs::path Normal(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(ForwardSlashes(path)), error);
  // An empty path tells the callers that this path could not be made absolute.
  if (error) return {};
  fs::path normal = absolute.lexically_normal();
  // lexically_normal keeps a trailing separator as an empty file name ("/g/maps/" stays so), which
  // would give lexically_relative an extra "." step; it is cut to "/g/maps", while the root "/"
  // stays as it is.
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

// Only A to Z are folded, so bytes above 0x7F (Windows-1252 game text) must match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool MatchesExtension(const std::string& name, const std::string& extension) {
  if (extension == "*") return true;
  // The suffix includes the dot: for "map", "C.MAP" matches but "cmap" does not.
  std::string suffix = "." + extension;
  return name.size() >= suffix.size() &&
         EqualsIgnoringAsciiCase(std::string_view(name).substr(name.size() - suffix.size()), suffix);
}

}  // namespace

std::string MakeRelativePath(const std::string& target, const std::string& base) {
  if (target.empty() || base.empty()) return target;
  fs::path targetPath = Normal(target);
  fs::path basePath = Normal(base);
  if (targetPath.empty() || basePath.empty()) return target;
  std::error_code error;
  // A base that does not exist, or whose kind cannot be read, counts as a file: "/g/maps/x.sts"
  // becomes "/g/maps", and target "/g/maps/b/c.map" then gives "b/c.map", returned as "./b/c.map".
  if (!fs::is_directory(basePath, error)) basePath = basePath.parent_path();
  fs::path relative = targetPath.lexically_relative(basePath);
  // lexically_relative is empty when no relative path exists, such as for paths under different
  // roots.
  if (relative.empty()) return target;
  std::string text = relative.generic_string();
  // A result that already starts with "..", such as "../b/c.map", or that is the same folder "."
  // gets no "./" prefix.
  if (text == "." || text.rfind("..", 0) == 0) return text;
  return "./" + text;
}

std::vector<std::string> ListDirectory(const std::string& extension, const std::string& folder, bool folders) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(fs::path(ForwardSlashes(folder)), error);
  if (error) return names;
  for (const fs::directory_entry& entry : it) {
    std::error_code kindError;
    bool isFolder = entry.is_directory(kindError);
    // Entries whose kind cannot be read are left out rather than guessed.
    if (kindError || isFolder != folders) continue;
    std::string name = entry.path().filename().string();
    if (MatchesExtension(name, extension)) names.push_back(std::move(name));
  }
  // Sorted byte by byte, so upper-case ASCII names come before lower-case ones.
  std::sort(names.begin(), names.end());
  // directory_iterator never yields "." and "..", so they are put back ahead of the sorted names.
  if (folders && extension == "*") names.insert(names.begin(), {".", ".."});
  return names;
}

bool DeletePath(const std::string& path) {
  if (path.empty()) return false;
  fs::path given(ForwardSlashes(path));
  fs::path normal = given.lexically_normal();
  // Never the root, the current folder or a parent of it.
  if (normal.relative_path().empty()) return false;
  // For "maps/" the normal form has an empty file name, so the last component comes from the
  // parent ("maps"); "a/.." normalises to "." and is refused here.
  std::string last = normal.has_filename() ? normal.filename().string() : normal.parent_path().filename().string();
  if (last.empty() || last == "." || last == "..") return false;
  // remove_all looks at the link itself and does not follow links inside the tree either;
  // a trailing separator would make a link to a folder resolve, so it is dropped.
  fs::path target = normal.has_filename() ? normal : normal.parent_path();
  std::error_code error;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present and is removed.
  if (!fs::exists(fs::symlink_status(target, error))) return false;
  fs::remove_all(target, error);
  // remove_all's count is not used; only its error decides the result.
  return !error;
}

// Several errno values share one text where the player's remedy is the same; any other value falls
// back to the system's description from strerror.
std::string FileWriteProblem(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT: return "the disk is full";
    case EFBIG: return "the file would be larger than the disk takes";
    case EACCES:
    case EPERM: return "its folder may not be changed";
    case EROFS: return "its folder is on a disk that is read-only";
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST: return "a folder stands in its place";
    case ENOENT:
    case ENOTDIR: return "its folder does not exist";
    case ENAMETOOLONG: return "its name is too long";
    case EIO: return "the disk could not write it";
    default: return std::strerror(error);
  }
}

}  // namespace platform
