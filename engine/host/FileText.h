// Small helpers shared by the scenario file readers: texts as the files store them, counts
// checked against what is left, and whole-file reads with a clear error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class ByteReader;

namespace filetext {

// Reads a whole file; false when it cannot be opened or read. The loader's readers take one
// so that tests can serve files from memory.
using BytesReader = std::function<bool(const std::string& path, std::vector<uint8_t>& bytes)>;

// A fixed text field of `width` bytes, always terminated: the text up to its first zero
// byte, and at most width - 1 characters when the field holds no zero byte.
std::string FixedField(ByteReader& in, size_t width);
// A text cut at its first zero byte, as a terminated copy of the stored bytes reads.
std::string Terminated(std::string text);
// Fails the reader unless `count` entries of at least `each` bytes can still follow, so no
// loop runs over (and nothing is allocated for) a count that the file cannot hold.
bool CountFits(ByteReader& in, uint64_t count, size_t each);
// `name` resolved against `folder` unless it is absolute or the folder is empty.
std::string Resolve(const std::string& folder, const std::string& name);
// Texts that name a file name it as the game's text (sys::TextFromFileName), so that a name
// written in UTF-8 reads as its letters wherever the text is shown.
//
// Reads a whole file through `read` (empty: from the file system); false with
// "<what>: cannot read <path>" in `error`.
bool ReadFile(const std::string& path, const char* what, std::vector<uint8_t>& bytes, std::string& error,
              const BytesReader& read = {});
// "<path>: <error>", unless the error already starts with the path.
std::string WithPath(const std::string& path, const std::string& error);

// Reads the file at `path` from the file system and hands its bytes to `parse`, which sets
// `error` when it refuses them; that error then names the path.
template <typename Parse>
bool LoadFile(const std::string& path, const char* what, std::string& error, Parse parse) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, what, bytes, error)) return false;
  if (parse(std::span<const uint8_t>(bytes))) return true;
  error = WithPath(path, error);
  return false;
}

}  // namespace filetext
