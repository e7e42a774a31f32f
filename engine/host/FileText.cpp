/*
 * Helpers for the scenario readers: cutting stored texts at zero bytes, checking entry counts
 * against the bytes left, resolving names against a folder, and reading whole files with errors
 * that name the path.
 */
#include "host/FileText.h"

#include "bytes/ByteReader.h"
#include "sys/Files.h"
#include "sys/Text1252.h"

namespace filetext {

std::string FixedField(ByteReader& in, size_t width) {
  std::string text = in.FixedText(width);
  // A text that fills the field has no terminator, so its last byte is dropped. A width of 8
  // holding "ABCDEFGH" reads as "ABCDEFG".
  if (width > 0 && text.size() >= width) text.resize(width - 1);
  return text;
}

std::string Terminated(std::string text) {
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

bool CountFits(ByteReader& in, uint64_t count, size_t each) {
  // A reader that has already failed also fails here. A count of 10 entries of 6 bytes each needs
  // at least 60 bytes left.
  if (in.Ok() && count * each <= in.Remaining()) return true;
  in.Fail();
  return false;
}

std::string Resolve(const std::string& folder, const std::string& name) {
  if (folder.empty() || name.empty() || name[0] == '/') return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool ReadFile(const std::string& path, const char* what, std::vector<uint8_t>& bytes, std::string& error,
              const BytesReader& read) {
  if (read ? read(path, bytes) : sys::ReadWholeFile(path, bytes)) return true;
  error = std::string(what) + ": cannot read " + sys::TextFromFileName(path);
  return false;
}

std::string WithPath(const std::string& path, const std::string& error) {
  const std::string shown = sys::TextFromFileName(path);
  // rfind at position 0 is a prefix test, so an error that already names the path is not prefixed
  // twice.
  return error.rfind(shown, 0) == 0 ? error : shown + ": " + error;
}

}  // namespace filetext
