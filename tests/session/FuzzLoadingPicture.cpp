// Fuzz target: the loading picture description; a picture it draws has its stated size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "LoadingPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  loadingpicture::Picture picture;
  std::string error;
  if (loadingpicture::DrawPicture(std::string_view(reinterpret_cast<const char*>(data), size), picture, error)) {
    if (picture.width < 1 || picture.height < 1 ||
        picture.rgb.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3)
      __builtin_trap();
  }
  return 0;
}
