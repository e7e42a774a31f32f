// Drives the byte reader with operations chosen by the input itself.
#include <cstddef>
#include <cstdint>

#include "bytes/ByteReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader r(data, size);
  while (r.Ok() && !r.AtEnd()) {
    switch (r.U8() % 8) {
      case 0: r.U16(); break;
      case 1: r.U32(); break;
      case 2: r.U64(); break;
      case 3: r.F32(); break;
      case 4: r.Text8(); break;
      case 5: r.Text16(); break;
      case 6: r.FixedText(r.U8()); break;
      case 7: r.Skip(r.U16()); break;
    }
  }
  return 0;
}
