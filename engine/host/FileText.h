// Small helpers shared by the scenario file readers: texts as the files store them, and
// whole-file reads with a clear error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ByteReader;

namespace filetext {

// A fixed text field of `width` bytes, always terminated: the text up to its first zero
// byte, and at most width - 1 characters when the field holds no zero byte.
std::string FixedField(ByteReader& in, size_t width);
// A text cut at its first zero byte, as a terminated copy of the stored bytes reads.
std::string Terminated(std::string text);
// `name` resolved against `folder` unless it is absolute or the folder is empty.
std::string Resolve(const std::string& folder, const std::string& name);
// Reads a whole file; false with "<what>: cannot read <path>" in `error`.
bool ReadFile(const std::string& path, const char* what, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace filetext
