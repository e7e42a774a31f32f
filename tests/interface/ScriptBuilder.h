// Builds interface script bytes statement by statement for the tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "bytes/ByteWriter.h"

// Every method returns *this, so a statement and its operands chain on one line. All bytes go into
// writer_ in call order, so a statement's operands must be appended straight after its Op.
class ScriptBuilder {
 public:
  // Starts a statement: its conditions (a number, or 0x8000 | number for "false") and opcode.
  ScriptBuilder& Op(uint8_t opcode, std::initializer_list<uint16_t> conditions = {}) {
    // The condition count comes first, then each condition as a U16, then the opcode. For example,
    // Op(36, {300}) writes the count 1, then 300 as a U16, then 36.
    writer_.U8(static_cast<uint8_t>(conditions.size()));
    for (uint16_t c : conditions) writer_.U16(c);
    writer_.U8(opcode);
    return *this;
  }
  // Each forwarder uses the comma operator: the writer call runs for its effect and *this is what
  // is returned.
  ScriptBuilder& U8(uint8_t v) { return writer_.U8(v), *this; }
  ScriptBuilder& U16(uint16_t v) { return writer_.U16(v), *this; }
  ScriptBuilder& I16(int16_t v) { return writer_.I16(v), *this; }
  ScriptBuilder& U32(uint32_t v) { return writer_.U32(v), *this; }
  ScriptBuilder& I32(int32_t v) { return writer_.I32(v), *this; }
  ScriptBuilder& F32(float v) { return writer_.F32(v), *this; }
  ScriptBuilder& Text16(std::string_view t) { return writer_.Text16(t), *this; }
  ScriptBuilder& Text8(std::string_view t) { return writer_.Text8(t), *this; }
  ScriptBuilder& Raw(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) writer_.U8(b);
    return *this;
  }
  // Common statements.
  ScriptBuilder& SetInt(uint16_t s, int32_t v, std::initializer_list<uint16_t> c = {}) { return Op(36, c).U16(s).I32(v); }
  // Only SetInt accepts conditions; SetFloat, SetText, Binary and Window pass none, so their
  // statements start with a zero condition count.
  ScriptBuilder& SetFloat(uint16_t s, float v) { return Op(37).U16(s).F32(v); }
  ScriptBuilder& SetText(uint16_t s, std::string_view t) { return Op(35).U16(s).Text16(t); }
  // The destination is written before both operand settings, in the dst, a, b order that the tests
  // read back.
  ScriptBuilder& Binary(uint8_t opcode, uint16_t dst, uint16_t a, uint16_t b) { return Op(opcode).U16(dst).U16(a).U16(b); }
  ScriptBuilder& Window(uint16_t w) { return Op(1).U16(w); }

  // The tests size a block's length field from this count of bytes written so far.
  size_t Size() const { return writer_.Size(); }
  const std::vector<uint8_t>& Bytes() const { return writer_.Bytes(); }

 private:
  ByteWriter writer_;
};
