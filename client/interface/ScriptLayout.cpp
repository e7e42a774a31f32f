// The operand layout table of the interface script.
#include "interface/ScriptLayout.h"

#include <array>

#include "bytes/ByteReader.h"

namespace script_layout {
namespace {

constexpr Layout Fixed(uint8_t width) { return Layout{Shape::kFixed, width, 0}; }
constexpr Layout Counted(uint8_t prefix, uint8_t element) { return Layout{Shape::kCounted16, prefix, element}; }
constexpr Layout KeyName() { return Layout{Shape::kKeyName, 0, 0}; }

constexpr std::array<Layout, 256> BuildTable() {
  std::array<Layout, 256> table{};
  auto set = [&table](int first, int last, Layout layout) {
    for (int op = first; op <= last; ++op) table[static_cast<size_t>(op)] = layout;
  };
  set(1, 1, Fixed(2));     // window
  set(2, 2, Fixed(8));     // anchors
  set(3, 3, Fixed(4));     // position
  set(4, 5, Fixed(14));    // setting mapped to x / y
  set(9, 10, Fixed(12));   // position animations
  set(11, 11, Fixed(4));   // size
  set(12, 13, Fixed(12));  // size animations
  set(14, 14, Fixed(10));
  set(15, 16, Counted(4, 14));
  set(17, 17, Fixed(3));   // sound
  set(18, 18, Fixed(1));   // built-in window id
  set(19, 20, Counted(1, 1));
  set(21, 21, Counted(5, 1));
  set(24, 25, Fixed(3));
  set(26, 26, Fixed(7));
  set(32, 34, Fixed(2));
  set(35, 35, Counted(2, 1));
  set(36, 37, Fixed(6));
  set(38, 38, Fixed(4));
  set(39, 40, Fixed(14));
  set(41, 41, Counted(0, 1));
  set(42, 43, Fixed(2));
  set(44, 45, Fixed(6));
  set(46, 46, Fixed(2));
  set(48, 50, Fixed(4));
  set(56, 58, KeyName());
  set(59, 61, Fixed(4));
  set(62, 64, KeyName());
  set(65, 67, Fixed(4));
  set(72, 79, Fixed(6));
  set(80, 83, Fixed(4));
  set(84, 84, Fixed(6));  // the third operand is never read
  set(85, 86, Fixed(4));
  set(87, 95, Fixed(6));
  set(96, 96, Fixed(4));
  set(97, 98, Fixed(6));
  set(99, 99, Fixed(4));
  set(104, 105, Fixed(6));
  set(106, 107, Fixed(4));
  return table;
}

constexpr std::array<Layout, 256> kLayouts = BuildTable();

}  // namespace

Layout LayoutOf(uint8_t opcode) { return kLayouts[opcode]; }

std::optional<size_t> OperandSize(uint8_t opcode, const uint8_t* bytes, size_t available) {
  const Layout layout = kLayouts[opcode];
  ByteReader reader(bytes, available);
  switch (layout.shape) {
    case Shape::kFixed: reader.Skip(layout.width); break;
    case Shape::kCounted16: {
      reader.Skip(layout.width);
      const size_t count = reader.U16();
      reader.Skip(count * layout.element);
      break;
    }
    case Shape::kKeyName: {
      const size_t length = reader.U8();
      reader.Skip(length);
      reader.Skip(2);
      break;
    }
  }
  if (reader.Failed()) return std::nullopt;
  return reader.Position();
}

}  // namespace script_layout
