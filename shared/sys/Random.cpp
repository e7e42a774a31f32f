// getrandom() in place of the platform's crypto provider.
#include "sys/Random.h"

#include <cerrno>
#include <sys/random.h>

#include "sys/FatalError.h"

namespace sys {

// Loops until all `size` bytes are written, because getrandom may return fewer bytes than asked.
// EINTR and EAGAIN retry the call, and any other error returns false at once.
bool RandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t got = getrandom(out + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

uint32_t RandomU32() {
  uint32_t value = 0;
  // Any failure here is fatal, so a caller always gets a value.
  if (!RandomBytes(&value, sizeof value)) Fatal("Error", "No random source is available.");
  return value;
}

}  // namespace sys
