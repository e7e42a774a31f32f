// The readable assembly text of AI scripts: one instruction per line, labels, comments.
//
//   ; comment (also after '#')
//   loop:                      a label; may also stand before an instruction
//       add r12, 1, r12        registers are rN, immediates integers (decimal or 0x hex)
//       fmul r13, 0.5, r13     or floats (with a point or an exponent)
//       jnz r12, loop          targets are labels or raw offsets
//       print "text\n"         texts take \n \r \t \0 \\ \" and \xHH
//       fold r0, r20, max, filter, done      fold: max, min, avg, sum or a number
//       ext get_var, 5, r10    sub-codes by name or number; no destination where none
//       .byte 0x12, 0          bytes as they stand
//
// The mnemonics are those of the opcode table in ScriptBytecodeWriter.h.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace content {

// Assembles `source`; false with "line N: ..." in `error` on the first fault.
bool AssembleScriptText(std::string_view source, std::vector<uint8_t>& code, std::string& error);

}  // namespace content
