# cmake -DINPUT=file -DOUTPUT=header -DNAME=identifier -P EmbedBytes.cmake: writes the bytes
# of INPUT as an inline constexpr array NAME (with NAME + Size) into the header OUTPUT.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}
  "// Written by the build from ${INPUT}.\n#pragma once\n#include <cstdint>\n\n"
  "inline constexpr uint8_t ${NAME}[] = {${bytes}};\n"
  "inline constexpr unsigned ${NAME}Size = ${size};\n")
