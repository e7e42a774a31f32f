// Texts the platform layer takes from outside: key names from skins, SDL's typed text, and
// the driver's extension list with a name to look for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/GLExtensions.h"
#include "platform/Keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  uint8_t code = platform::ParseKeyName(input);
  std::string name = platform::GetKeyName(code);
  if (!name.empty() && platform::ParseKeyName(name) != code && !(code >= 'a' && code <= 'z')) std::abort();

  std::string typed = platform::TextInputToWindows1252(input);
  if (typed.size() > input.size() || typed.find('\0') != std::string::npos) std::abort();

  // "name\nlist": the list as the driver hands it, a terminated text.
  size_t split = input.find('\n');
  std::string extension(input.substr(0, split));
  std::string list(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));
  list = list.c_str();
  bool found = platform::HasGLExtension(extension.c_str(), list.c_str());
  if (found && list.find(extension.c_str()) == std::string::npos) std::abort();
  platform::FirstMissingRequiredExtension(list.c_str());
  platform::ChooseTextureFormats(list.c_str(), false);
  return 0;
}
