// Turns AI bytecode back into the assembly text that `AssembleScriptText` reads, so test
// failures show readable scripts and any bytecode reassembles to the same bytes.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace content {

// One instruction per line, a label line (`L<offset>:`) before every jump or block target
// that starts an instruction (or is the code end). Bytes that form no complete instruction
// (unused opcodes, a truncated tail, unusual mode bits) come out as `.byte` lines.
std::string DisassembleScript(std::span<const uint8_t> code);

}  // namespace content
