/*
 * Reads the client's switches from environment variables on each call: a flag is on only when its
 * value is exactly "1", and the video driver name compares without regard to case.
 */
#include "Environment.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace platform {
namespace {

bool IsOne(const char* name) {
  const char* value = std::getenv(name);
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace

bool MessageBoxesDisabled() { return IsOne("VORLEN_NO_MESSAGE_BOXES"); }

bool PlainTextureFormats() { return IsOne("VORLEN_PLAIN_TEXTURE_FORMATS"); }

bool VideoDriverRequested(const char* driver) {
  const char* value = std::getenv("SDL_VIDEODRIVER");
  return value && strcasecmp(value, driver) == 0;
}

}  // namespace platform
