// The skin compiler, its decompiler and its checker.
//
// Index: texts (UTF-8 to Windows-1252, quoting); tokenizer; pictures; the compiler (header,
// resources, script); the decompiler; the checker.
#include "writers/SkinCompiler.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "interface/ScriptLayout.h"
#include "writers/ImageWriter.h"
#include "writers/OggVorbisWriter.h"

namespace content {
namespace {

// --- Texts

// Windows-1252's bytes 0x80-0x9F; 0 where the code page has no character.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Maps a Unicode code point to its single Windows-1252 byte. Code points below 0x80 and from 0xA0
// to 0xFF keep their value, because the code page matches Latin-1 there. Any other code point is
// looked up in kCp1252High, and a match at index i becomes byte 0x80 + i. Code points 0x80-0x9F
// themselves are not in the table, so they come back empty.
std::optional<uint8_t> ToCp1252(uint32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<uint8_t>(code);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] != 0 && kCp1252High[i] == code) return static_cast<uint8_t>(0x80 + i);
  return std::nullopt;
}

// Appends the UTF-8 character at `text[i]` as one Windows-1252 byte; false when it has none.
bool AppendUtf8(std::string_view text, size_t& i, std::string& out) {
  // The lead byte decides how many continuation bytes follow and which of its low bits start the
  // code point. Example: "é" is C3 A9. 0xC3 gives code 0x03 with one extra byte, then (0x03 << 6)
  // | 0x29 = 0xE9, which ToCp1252 keeps as byte 0xE9.
  const auto c = static_cast<uint8_t>(text[i]);
  uint32_t code = 0;
  size_t extra = 0;
  if (c < 0x80) {
    code = c;
  } else if ((c & 0xE0) == 0xC0) {
    code = c & 0x1F, extra = 1;
  } else if ((c & 0xF0) == 0xE0) {
    code = c & 0x0F, extra = 2;
  } else if ((c & 0xF8) == 0xF0) {
    code = c & 0x07, extra = 3;
  } else {
    return false;
  }
  // The last continuation byte sits at index i + extra and must lie inside text.
  if (extra > 0 && i + extra >= text.size()) return false;
  for (size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<uint8_t>(text[i + k]);
    // Each continuation byte must have the form 10xxxxxx. Its low six bits are shifted into the
    // code point.
    if ((next & 0xC0) != 0x80) return false;
    code = (code << 6) | (next & 0x3F);
  }
  const std::optional<uint8_t> byte = ToCp1252(code);
  if (!byte) return false;
  out.push_back(static_cast<char>(*byte));
  // Leaves i on the last byte consumed, so the caller's own ++i moves on to the next character.
  i += extra;
  return true;
}

// Bytes as a quoted source text: printable ASCII as it is, everything else escaped.
std::string Quote(std::string_view bytes) {
  // Only the quote and the backslash get a backslash in front. Tokenize turns any other escaped
  // character back into itself and reads \x with exactly two hex digits, so the result tokenizes
  // back to the same bytes. Example: byte 0xE9 becomes \xE9 and a tab becomes \x09.
  std::string out = "\"";
  for (char ch : bytes) {
    const auto c = static_cast<uint8_t>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  return out + "\"";
}

// Writes two lowercase hex digits per byte. An empty vector is written as "-" so that it still
// forms one token, which ParseHex reads back as empty.
std::string Hex(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return "-";
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::optional<std::vector<uint8_t>> ParseHex(std::string_view text) {
  std::vector<uint8_t> out;
  if (text == "-") return out;
  // An odd digit count cannot form whole bytes.
  if (text.size() % 2 != 0) return std::nullopt;
  for (size_t i = 0; i < text.size(); i += 2) {
    uint8_t value = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    // Both characters must be hex digits. If from_chars stops early, for example at "g", the whole
    // text is rejected.
    if (result.ec != std::errc() || result.ptr != text.data() + i + 2) return std::nullopt;
    out.push_back(value);
  }
  return out;
}

// Writes a float so that ParseFloat restores its exact bits. Nine significant digits are enough to
// round-trip any finite float. As text, negative zero, infinities and NaNs would lose their sign
// or payload, so they are written as raw bits instead, for example -0.0f as bits:80000000.
std::string FormatFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char buffer[32];
  if (!std::isfinite(value) || (value == 0.0f && std::signbit(value))) {
    std::snprintf(buffer, sizeof buffer, "bits:%08X", bits);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
  }
  return buffer;
}

// --- Tokenizer

struct Token {
  std::string text;
  bool quoted = false;
};

struct Line {
  std::string file;
  int number = 0;
  std::vector<Token> tokens;
};

// Splits a line into tokens; quoted texts become Windows-1252 bytes. False with `error`.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
  // Splits at spaces, tabs and carriage returns, and a '#' outside a quoted text ends the line.
  // Quoted texts are decoded into Windows-1252 bytes and marked quoted, so Text() can tell the
  // text "12" from the number 12. Unquoted words are kept byte for byte.
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    Token token;
    if (c == '"') {
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        if (d == '\\') {
          // A backslash as the line's last character leaves the text unclosed, which is reported
          // below.
          if (i + 1 >= line.size()) break;
          const char e = line[i + 1];
          if (e == 'x') {
            uint8_t value = 0;
            // Indexes i+2 and i+3 must exist and both must be hex digits. Example: \x41 gives byte
            // 0x41.
            if (i + 3 >= line.size() ||
                std::from_chars(line.data() + i + 2, line.data() + i + 4, value, 16).ptr != line.data() + i + 4) {
              error = "bad \\x escape";
              return false;
            }
            token.text.push_back(static_cast<char>(value));
            i += 4;
            continue;
          }
          token.text.push_back(e);
          i += 2;
          continue;
        }
        // AppendUtf8 may advance i over continuation bytes. The ++i below then steps past the
        // whole character.
        if (!AppendUtf8(line, i, token.text)) {
          error = "text holds a character that Windows-1252 lacks";
          return false;
        }
        ++i;
      }
      if (!closed) {
        error = "text without its closing quote";
        return false;
      }
    } else {
      // An unquoted token runs to the next blank or '#', so a quote inside a word is part of the
      // word.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
        token.text.push_back(line[i]);
        ++i;
      }
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

template <typename T>
std::optional<T> ParseInteger(std::string_view text) {
  // Accepts an optional minus, then decimal digits or a 0x/0X hex prefix, and checks the result
  // against T's range. Example: ParseInteger<int8_t>("-0x80") reads magnitude 128 and gives -128,
  // which is in range, while ParseInteger<uint8_t>("256") fails the range test. "-0" gives 0 even
  // for unsigned types.
  int64_t value = 0;
  bool negative = false;
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  int base = 10;
  // The prefix needs at least one digit after it. "0x" alone stays decimal and then fails at the
  // 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return std::nullopt;
  // Capping the magnitude at 2^40 keeps the negation and the int64 comparisons below from
  // overflowing. The cap is still above the range of every T used in this file, which reach at
  // most 32 bits.
  if (magnitude > (uint64_t{1} << 40)) return std::nullopt;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
      value > static_cast<int64_t>(std::numeric_limits<T>::max()))
    return std::nullopt;
  return static_cast<T>(value);
}

std::optional<float> ParseFloat(std::string_view text) {
  // "bits:" followed by hex is the form FormatFloat uses for negative zero and non-finite values.
  // The bits are copied into the float unchanged.
  if (text.rfind("bits:", 0) == 0) {
    uint32_t bits = 0;
    const std::string_view hex = text.substr(5);
    const auto result = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
    if (result.ec != std::errc() || result.ptr != hex.data() + hex.size()) return std::nullopt;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  float value = 0.0f;
  // from_chars reads the general format. It rejects trailing text and values outside float's
  // range.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// --- Pictures

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;  // 0..255
};

// A software canvas of straight RGBA doubles. Fill replaces every pixel, and every other drawing
// call composes over what is already there, so statements in a texture section paint in order.
// Channels turns the result into the byte planes that become the texture's colour and alpha PNGs.
class Picture {
 public:
  Picture(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height) {}

  void Fill(const Rgba& c) { std::fill(pixels_.begin(), pixels_.end(), c); }
  // Composes `c` over the pixel at (x, y).
  void Blend(int x, int y, const Rgba& c) {
    // Points outside the canvas are ignored.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    Rgba& d = pixels_[size_t(y) * width_ + x];
    // Source-over blending: the new colour is weighted by its alpha a and the old one by 1 - a,
    // and the alphas add. Example: alpha 51 (a = 0.2) over opaque black turns red 255 into 51, and
    // alpha stays 51 + 255 * 0.8 = 255. Alpha 255 replaces the pixel, and alpha 0 leaves it
    // unchanged.
    const double a = c.a / 255.0;
    d.r = c.r * a + d.r * (1 - a);
    d.g = c.g * a + d.g * (1 - a);
    d.b = c.b * a + d.b * (1 - a);
    d.a = c.a + d.a * (1 - a);
  }
  template <typename Inside>
  void Paint(const Rgba& c, Inside inside) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (inside(x + 0.5, y + 0.5)) Blend(x, y, c);
  }
  // Each pixel centre is projected onto the line from (x0, y0) to (x1, y1). Its position t along
  // that line is clamped to 0..1, so pixels before the start take `from` and pixels past the end
  // take `to`. Example: from (0,0) to (10,0), the centre (4.5, y) gets t = 0.45. A zero-length
  // line gives t = 0 everywhere. The colour is blended, so a translucent gradient shows what lies
  // beneath it.
  void Gradient(double x0, double y0, double x1, double y1, const Rgba& from, const Rgba& to) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double length2 = dx * dx + dy * dy;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        double t = length2 > 0 ? ((x + 0.5 - x0) * dx + (y + 0.5 - y0) * dy) / length2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        Blend(x, y, Rgba{from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
                         from.a + (to.a - from.a) * t});
      }
  }
  // With alpha set, writes one byte per pixel taken from a. Without it, writes three bytes r, g, b
  // per pixel in row order. Values are rounded and clamped to 0..255.
  std::vector<uint8_t> Channels(bool alpha) const {
    std::vector<uint8_t> out;
    out.reserve(pixels_.size() * (alpha ? 1 : 3));
    auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    for (const Rgba& p : pixels_) {
      if (alpha) {
        out.push_back(byte(p.a));
      } else {
        out.push_back(byte(p.r));
        out.push_back(byte(p.g));
        out.push_back(byte(p.b));
      }
    }
    return out;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_, height_;
  std::vector<Rgba> pixels_;
};

// Returns the distance from (px, py) to the nearest point of the segment. t is the projection
// clamped to the segment's ends, and a zero-length segment measures to its single point. Example:
// for a segment from (0,0) to (10,0), the point (12, 3) clamps to t = 1 and gets distance sqrt(4 +
// 9), about 3.6.
double SegmentDistance(double px, double py, double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0, dy = y1 - y0;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / length2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = x0 + t * dx - px, ey = y0 + t * dy - py;
  return std::sqrt(ex * ex + ey * ey);
}

// --- The compiler

struct Block {
  size_t lengthAt;  // where the u16 length stands in the script
  int line;
};

// Compiles skin source line by line into the SkinFile it is given. A mode decides which handler
// reads each line: top-level statements, or the body of a texture, animation or script section,
// each closed by "end". Names declared for windows, settings, textures, sounds and fonts are kept
// in names_ by kind and map to the numbers stored in the skin. Errors are collected rather than
// stopping the run, so one pass reports every problem.
class Compiler {
 public:
  Compiler(const SkinCompileOptions& options, SkinFile& skin, SkinDiagnostics& diagnostics)
      : options_(options), skin_(skin), diagnostics_(diagnostics) {
    // The root window is number 0, so declared windows are numbered from 1.
    names_["window"]["root"] = 0;
  }

  // Tokenizes and runs each line in turn, setting line_ first so that errors name the file and
  // line. An include calls this again with depth + 1. The result reflects every error in the
  // shared diagnostics so far, not only this file's.
  bool CompileFile(std::string_view text, const std::string& fileName, int depth) {
    if (depth > 8) {
      Error("includes nest deeper than 8");
      return false;
    }
    size_t start = 0;
    int number = 0;
    // `<=` together with the break below makes a text without a final newline still run its last
    // piece. After a final newline, one empty line runs and does nothing.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ++number;
      line_.file = fileName;
      line_.number = number;
      line_.tokens.clear();
      std::string error;
      if (!Tokenize(text.substr(start, end - start), line_.tokens, error)) {
        Error(error);
      } else if (!line_.tokens.empty()) {
        Statement(depth);
      }
      if (end == text.size()) break;
      start = end + 1;
    }
    return diagnostics_.errors.empty();
  }

  // Runs after the top file. A section or if-block that is still open means an "end" or "endif" is
  // missing. The window count is the number of window statements, which the window handler caps at
  // 0xFFFF.
  void Finish() {
    line_.tokens.clear();
    if (mode_ != Mode::kTop) Error("the source ends inside a section (missing \"end\")");
    if (!blocks_.empty()) Error("the source ends inside an \"if\" block (missing \"endif\")");
    skin_.windowCount = static_cast<uint16_t>(skin_.parents.size());
  }

 private:
  enum class Mode { kTop, kTexture, kAnimation, kScript };

  void Error(const std::string& text) {
    diagnostics_.errors.push_back(line_.file + ":" + std::to_string(line_.number) + ": " + text);
  }
  void Warning(const std::string& text) {
    diagnostics_.warnings.push_back(line_.file + ":" + std::to_string(line_.number) + ": warning: " + text);
  }
  const std::string& Word(size_t i) const { return line_.tokens[i].text; }
  size_t Count() const { return line_.tokens.size(); }
  // count includes the keyword, so Expect(3) asks for two operands.
  bool Expect(size_t count) {
    if (Count() == count) return true;
    Error("\"" + Word(0) + "\" takes " + std::to_string(count - 1) + " operands");
    return false;
  }

  template <typename T>
  std::optional<T> Number(size_t i) {
    if (i >= Count()) return Error("missing operand"), std::nullopt;
    std::optional<T> value = ParseInteger<T>(Word(i));
    if (!value) Error("\"" + Word(i) + "\" is not a number in range");
    return value;
  }
  std::optional<float> Float(size_t i) {
    if (i >= Count()) return Error("missing operand"), std::nullopt;
    std::optional<float> value = ParseFloat(Word(i));
    if (!value) Error("\"" + Word(i) + "\" is not a number");
    return value;
  }
  std::optional<std::string> Text(size_t i) {
    if (i >= Count() || !line_.tokens[i].quoted) return Error("a quoted text is expected"), std::nullopt;
    return Word(i);
  }
  // A name of `kind` or a number.
  std::optional<uint16_t> Name(const char* kind, size_t i, uint16_t limit = 0xFFFF) {
    // A word starting with a digit or '-' is read as a number and checked against limit. Any other
    // word must already be declared for kind. Example: with window "main" declared as 3, both
    // "main" and "3" give 3. names_[kind] creates an empty table for a kind never declared, and
    // the lookup then fails.
    if (i >= Count()) return Error("missing operand"), std::nullopt;
    const std::string& word = Word(i);
    if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-')) {
      std::optional<uint16_t> value = ParseInteger<uint16_t>(word);
      if (!value || *value > limit) Error("\"" + word + "\" is not a " + kind + " number");
      return value;
    }
    const auto& table = names_[kind];
    const auto found = table.find(word);
    if (found == table.end()) {
      Error(std::string("unknown ") + kind + " \"" + word + "\"");
      return std::nullopt;
    }
    return found->second;
  }
  // Rejects names that Name would read as numbers (a leading digit or '-') and names starting with
  // '!', which Conditions reads as negation. Each kind has its own table, so "a" may name both a
  // texture and a sound, but never two textures.
  bool Declare(const char* kind, const std::string& name, uint16_t value) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '-' || name[0] == '!') {
      Error(std::string("\"") + name + "\" cannot name a " + kind);
      return false;
    }
    if (!names_[kind].emplace(name, value).second) {
      Error(std::string(kind) + " \"" + name + "\" is named twice");
      return false;
    }
    return true;
  }
  // Reads four u8 operands, R G B A, starting at token `first`. The first bad one ends the read.
  std::optional<SkinColour> Colour(size_t first) {
    SkinColour c;
    uint8_t* parts[4] = {&c.r, &c.g, &c.b, &c.a};
    for (size_t k = 0; k < 4; ++k) {
      std::optional<uint8_t> v = Number<uint8_t>(first + k);
      if (!v) return std::nullopt;
      *parts[k] = *v;
    }
    return c;
  }
  std::optional<Rgba> PictureColour(size_t first) {
    std::optional<SkinColour> c = Colour(first);
    if (!c) return std::nullopt;
    return Rgba{double(c->r), double(c->g), double(c->b), double(c->a)};
  }

  // Inside a section, every line goes to that section's handler, so "include" and the other
  // top-level statements are only recognised at the top level.
  void Statement(int depth) {
    switch (mode_) {
      case Mode::kTexture: return PictureStatement();
      case Mode::kAnimation: return AnimationStatement();
      case Mode::kScript: return ScriptStatement();
      case Mode::kTop: break;
    }
    const std::string& keyword = Word(0);
    if (keyword == "include") {
      if (!Expect(2)) return;
      std::optional<std::string> path = Text(1);
      if (!path) return;
      std::string folder;
      // A relative path is resolved from the including file's folder, up to its last '/'. A path
      // starting with '/' is used as it stands.
      if (const size_t slash = line_.file.rfind('/'); slash != std::string::npos) folder = line_.file.substr(0, slash + 1);
      const std::string full = (*path)[0] == '/' ? *path : folder + *path;
      std::string text;
      // Files are read only through options_.readFile, so without it every include fails.
      if (!options_.readFile || !options_.readFile(full, text)) return Error("cannot read \"" + full + "\"");
      // The nested CompileFile overwrites line_, and restoring it makes line_ describe this
      // include line again. mode_ and blocks_ are shared, so a section opened in an included file
      // continues in the file that included it.
      const Line saved = line_;
      CompileFile(text, full, depth + 1);
      line_ = saved;
    } else if (keyword == "setting") {
      if (!Expect(3)) return;
      // Binds a name to a setting number. Example: "setting music 12" lets later statements write
      // music for 12.
      if (std::optional<uint16_t> n = Number<uint16_t>(2)) Declare("setting", Word(1), *n);
    } else if (keyword == "signature") {
      if (!Expect(2)) return;
      std::optional<std::string> text = Text(1);
      if (!text) return;
      // The signature is stored as exactly five raw bytes.
      if (text->size() != 5) return Error("the signature has 5 bytes");
      std::memcpy(skin_.signature.data(), text->data(), 5);
    } else if (keyword == "reserved") {
      if (Expect(2)) {
        if (auto v = Number<uint32_t>(1)) skin_.reserved = *v;
      }
    } else if (keyword == "design") {
      if (!Expect(3)) return;
      auto w = Number<uint16_t>(1);
      auto h = Number<uint16_t>(2);
      if (w && h) skin_.designWidth = *w, skin_.designHeight = *h;
    } else if (keyword == "text-factor") {
      if (Expect(2)) {
        if (auto v = Float(1)) skin_.textFactor = *v;
      }
    } else if (keyword == "unit-list") {
      if (!Expect(3)) return;
      auto a = Number<uint16_t>(1);
      // The second unit-list value is signed, so it ranges from -128 to 127.
      auto b = Number<int8_t>(2);
      if (a && b) skin_.unitListFirst = *a, skin_.unitListSecond = *b;
    } else if (keyword == "timeline") {
      if (!Expect(3)) return;
      auto a = Number<uint16_t>(1);
      auto b = Number<uint16_t>(2);
      if (a && b) skin_.timelineFirst = *a, skin_.timelineSecond = *b;
    } else if (keyword == "message-capacity") {
      if (Expect(2)) {
        if (auto v = Number<uint16_t>(1)) skin_.messageCapacity = *v;
      }
    } else if (keyword == "music") {
      if (!Expect(2)) return;
      if (auto text = Text(1)) {
        if (text->size() > 255) return Error("the music name is longer than 255 bytes");
        skin_.musicName = *text;
      }
    } else if (keyword == "setting-count") {
      if (Expect(2)) {
        if (auto v = Number<uint16_t>(1)) skin_.settingCount = *v;
      }
    } else if (keyword == "window-text-colour" || keyword == "second-window-text-colour" ||
               keyword == "panel-text-colour" || keyword == "timeline-colour") {
      if (!Expect(5)) return;
      std::optional<SkinColour> c = Colour(1);
      if (!c) return;
      if (keyword == "window-text-colour") skin_.windowTextColour = *c;
      if (keyword == "second-window-text-colour") skin_.secondWindowTextColour = *c;
      if (keyword == "panel-text-colour") skin_.panelTextColour = *c;
      if (keyword == "timeline-colour") skin_.timelineColour = *c;
    } else if (keyword == "define") {
      Define();
    } else if (keyword == "window") {
      if (Count() != 2 && Count() != 3) return Error("window NAME [PARENT]");
      // The new window gets the next number after the root, so the first window is 1. The parent
      // may be the root, a window declared earlier, or any number. Numbers are not checked against
      // the table here; CheckSkin reports them.
      const uint16_t index = static_cast<uint16_t>(skin_.parents.size() + 1);
      if (skin_.parents.size() >= 0xFFFF) return Error("too many windows");
      uint16_t parent = 0;
      if (Count() == 3) {
        std::optional<uint16_t> p = Name("window", 2);
        if (!p) return;
        parent = *p;
      }
      if (Word(1) != "-") Declare("window", Word(1), index);
      skin_.parents.push_back(parent);
    } else if (keyword == "texture") {
      Texture();
    } else if (keyword == "sound") {
      Sound();
    } else if (keyword == "font") {
      if (!Expect(4)) return;
      auto size = Number<uint16_t>(2);
      auto face = Text(3);
      if (!size || !face) return;
      if (face->size() > 255) return Error("the face name is longer than 255 bytes");
      // Fonts are referenced by a single byte in 'F' operands, so at most 255 are stored.
      if (skin_.fonts.size() >= 255) return Error("more than 255 fonts");
      if (!IsDejaVuCoreFace(*face)) Warning("font face \"" + *face + "\" is not one of fonts-dejavu-core's");
      // A font's number is its position in skin_.fonts.
      Declare("font", Word(1), static_cast<uint16_t>(skin_.fonts.size()));
      skin_.fonts.push_back(SkinFont{*size, *face});
    } else if (keyword == "animation") {
      if (Count() != 3 && Count() != 5) return Error("animation INDEX PERIOD [count N]");
      auto index = Number<uint8_t>(1);
      auto period = Number<uint32_t>(2);
      if (!index || !period) return;
      if (*index >= SkinFile::kAnimationCount) return Error("animations are numbered 0 to 19");
      // Declaring the same animation index again replaces its period and frames.
      animation_ = &skin_.animations[*index];
      animation_->periodMs = *period;
      animation_->frames.clear();
      explicitCount_.reset();
      if (Count() == 5) {
        if (Word(3) != "count") return Error("animation INDEX PERIOD [count N]");
        // An explicit count is signed and may be negative. The check at "end" compares it with the
        // frames.
        explicitCount_ = Number<int16_t>(4);
      }
      mode_ = Mode::kAnimation;
    } else if (keyword == "script") {
      if (!Expect(1)) return;
      mode_ = Mode::kScript;
    } else {
      Error("unknown statement \"" + keyword + "\"");
    }
  }

  void Define() {
    if (!Expect(4)) return;
    std::optional<uint16_t> number = Name("setting", 1);
    std::optional<std::string> name = Text(3);
    if (!number || !name) return;
    uint8_t flags = 0;
    const std::string& f = Word(2);
    if (f == "named") {
      flags = 1;
    } else if (f == "persistent") {
      flags = 2;
    } else if (f == "named+persistent") {
      flags = 3;
    } else if (auto n = ParseInteger<uint8_t>(f)) {
      flags = *n;
    } else {
      return Error("flags are named, persistent, named+persistent or a number");
    }
    if (name->size() > 255) return Error("a setting name has at most 255 bytes");
    skin_.definitions.push_back(SkinSettingDefinition{*number, flags, *name});
  }

  // Takes one of two forms. Raw hex blobs are stored as they are; otherwise a W x H picture is
  // drawn by the following section and encoded at its "end". The texture's number is its position
  // in skin_.textures. That slot is reserved now with empty blobs, so later declarations keep
  // their numbers.
  void Texture() {
    if (Count() < 3) return Error("texture NAME W H ... end, or texture NAME raw COLOUR ALPHA");
    if (skin_.textures.size() >= 0xFFFF) return Error("too many textures");
    const uint16_t index = static_cast<uint16_t>(skin_.textures.size());
    if (Word(2) == "raw") {
      if (!Expect(5)) return;
      auto colour = ParseHex(Word(3));
      auto alpha = ParseHex(Word(4));
      if (!colour || !alpha) return Error("blobs are hex bytes or \"-\"");
      Declare("texture", Word(1), index);
      skin_.textures.push_back(SkinTextureBlobs{*colour, *alpha});
      // A raw texture's size is not known here, so it counts as square and never draws the
      // non-square warning.
      squareTextures_.push_back(true);
      return;
    }
    if (!Expect(4)) return;
    auto w = Number<uint16_t>(2);
    auto h = Number<uint16_t>(3);
    if (!w || !h) return;
    if (*w == 0 || *h == 0 || *w > 4096 || *h > 4096) return Error("a picture is 1 to 4096 texels on each side");
    Declare("texture", Word(1), index);
    picture_.emplace(*w, *h);
    skin_.textures.emplace_back();
    // squareTextures_ stays index-aligned with skin_.textures. Operands reads it for the opcode 14
    // warning.
    squareTextures_.push_back(*w == *h);
    mode_ = Mode::kTexture;
  }

  // Each drawing statement paints over the canvas in order. Coordinates are floats in texels, with
  // pixel centres at half-integers.
  void PictureStatement() {
    Picture& p = *picture_;
    const std::string& keyword = Word(0);
    if (keyword == "end") {
      if (!Expect(1)) return;
      // At "end" the canvas becomes two PNGs: one with three colour channels and one with a single
      // alpha channel.
      SkinTextureBlobs& blobs = skin_.textures.back();
      blobs.colour = MakeImageBlob(BlobFormat::Png, p.Width(), p.Height(), 3, p.Channels(false));
      blobs.alpha = MakeImageBlob(BlobFormat::Png, p.Width(), p.Height(), 1, p.Channels(true));
      if (blobs.colour.empty() || blobs.alpha.empty()) Error("the picture could not be encoded");
      picture_.reset();
      mode_ = Mode::kTop;
    } else if (keyword == "fill") {
      if (!Expect(5)) return;
      // fill R G B A replaces every pixel, alpha included.
      if (auto c = PictureColour(1)) p.Fill(*c);
    } else if (keyword == "rect" || keyword == "frame") {
      const bool frame = keyword == "frame";
      // The rect form is rect X Y W H R G B A; the frame form adds a thickness T after H.
      if (!Expect(frame ? 10 : 9)) return;
      auto x = Float(1), y = Float(2), w = Float(3), h = Float(4);
      auto t = frame ? Float(5) : std::optional<float>(0.0f);
      auto c = PictureColour(frame ? 6 : 5);
      if (!x || !y || !w || !h || !t || !c) return;
      const double x0 = *x, y0 = *y, x1 = *x + *w, y1 = *y + *h, thick = *t;
      p.Paint(*c, [&](double px, double py) {
        // The bounds are half-open. Example: rect 0 0 2 2 covers pixels whose centres are 0.5 and
        // 1.5 on each axis, a 2 x 2 block.
        const bool inside = px >= x0 && px < x1 && py >= y0 && py < y1;
        if (!frame) return inside;
        // A frame keeps only centres within `thick` of one of the four edges. Example: frame 0 0 4
        // 4 1 leaves the inner pixels, whose centres are 1.5 and 2.5, unpainted.
        return inside && (px < x0 + thick || px >= x1 - thick || py < y0 + thick || py >= y1 - thick);
      });
    } else if (keyword == "gradient") {
      // The form is gradient X0 Y0 X1 Y1, followed by the start colour in tokens 5-8 and the end
      // colour in tokens 9-12.
      if (!Expect(13)) return;
      auto x0 = Float(1), y0 = Float(2), x1 = Float(3), y1 = Float(4);
      auto from = PictureColour(5), to = PictureColour(9);
      if (x0 && y0 && x1 && y1 && from && to) p.Gradient(*x0, *y0, *x1, *y1, *from, *to);
    } else if (keyword == "line") {
      if (!Expect(10)) return;
      auto x0 = Float(1), y0 = Float(2), x1 = Float(3), y1 = Float(4), t = Float(5);
      auto c = PictureColour(6);
      if (!x0 || !y0 || !x1 || !y1 || !t || !c) return;
      // A line paints centres within half its thickness of the segment, so its ends come out
      // round.
      p.Paint(*c, [&](double px, double py) { return SegmentDistance(px, py, *x0, *y0, *x1, *y1) <= *t / 2.0; });
    } else if (keyword == "circle") {
      if (!Expect(8)) return;
      auto cx = Float(1), cy = Float(2), r = Float(3);
      auto c = PictureColour(4);
      if (!cx || !cy || !r || !c) return;
      // Compares squared distances, so no square root is needed per pixel.
      p.Paint(*c, [&](double px, double py) { return (px - *cx) * (px - *cx) + (py - *cy) * (py - *cy) <= *r * *r; });
    } else if (keyword == "polygon") {
      // The keyword and the four colour tokens take five slots. The rest are X Y pairs, and at
      // least three points are needed.
      if (Count() < 11 || (Count() - 5) % 2 != 0) return Error("polygon R G B A X0 Y0 X1 Y1 X2 Y2 ...");
      auto c = PictureColour(1);
      std::vector<std::pair<double, double>> points;
      // All points are parsed even when the colour failed, so every bad operand gets reported.
      for (size_t i = 5; i + 1 < Count(); i += 2) {
        auto x = Float(i), y = Float(i + 1);
        if (!x || !y) return;
        points.emplace_back(*x, *y);
      }
      if (!c) return;
      p.Paint(*c, [&](double px, double py) {  // even-odd rule
        bool inside = false;
        // j trails i and starts at the last point, so each pass tests the edge from point j to
        // point i and the polygon closes on itself. An edge counts when it crosses the horizontal
        // line through the centre to the right of it. Horizontal edges fail the first test, so the
        // division never has a zero divisor.
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
          const auto [xi, yi] = points[i];
          const auto [xj, yj] = points[j];
          if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
        }
        return inside;
      });
    } else {
      Error("unknown picture statement \"" + keyword + "\"");
    }
  }

  // "frame" lines add frames, and "end" settles the frame count and returns to the top level.
  void AnimationStatement() {
    if (Word(0) == "end") {
      if (!Expect(1)) return;
      const size_t frames = animation_->frames.size();
      if (explicitCount_) {
        // A negative explicit count must come with no frames and is stored as written. A
        // non-negative count must equal the number of frames.
        const size_t expected = *explicitCount_ > 0 ? size_t(*explicitCount_) : 0;
        if (expected != frames) Error("the animation's count does not match its frames");
        animation_->frameCount = *explicitCount_;
      } else {
        // Without an explicit count the frames are counted, up to int16's 32767.
        if (frames > 32767) Error("too many frames");
        animation_->frameCount = static_cast<int16_t>(frames);
      }
      mode_ = Mode::kTop;
      return;
    }
    if (Word(0) != "frame" || !Expect(7)) return Error("frame START TEXTURE X Y W H");
    auto start = Number<uint32_t>(1);
    auto texture = Name("texture", 2);
    auto x = Number<uint16_t>(3), y = Number<uint16_t>(4), w = Number<uint16_t>(5), h = Number<uint16_t>(6);
    if (!start || !texture || !x || !y || !w || !h) return;
    animation_->frames.push_back(SkinSpriteFrame{*start, *texture, *x, *y, *w, *h});
  }

  // --- Script statements

  bool Conditions(size_t from, size_t to, std::vector<uint16_t>& out) {
    for (size_t i = from; i < to; ++i) {
      std::string word = Word(i);
      bool negated = false;
      if (!word.empty() && word[0] == '!') {
        negated = true;
        word.erase(0, 1);
      }
      // The token's text is rewritten without the '!', so Name sees the bare word.
      line_.tokens[i].text = word;
      std::optional<uint16_t> number = Name("setting", i, 0x7FFF);
      if (!number) return false;
      out.push_back(static_cast<uint16_t>(*number | (negated ? 0x8000 : 0)));
    }
    if (out.size() > 255) return Error("more than 255 conditions"), false;
    return true;
  }

  // Every statement starts with its condition count, then one u16 per condition, then the opcode.
  // Operands, if any, follow.
  void WriteHead(ByteWriter& w, const std::vector<uint16_t>& conditions, uint8_t opcode) {
    w.U8(static_cast<uint8_t>(conditions.size()));
    for (uint16_t c : conditions) w.U16(c);
    w.U8(opcode);
  }

  void ScriptStatement() {
    std::vector<uint8_t>& script = skin_.script;
    ByteWriter w(script);
    const std::string& keyword = Word(0);
    if (keyword == "end") {
      if (!Expect(1)) return;
      if (!blocks_.empty()) return Error("\"end\" inside an \"if\" block");
      mode_ = Mode::kTop;
      return;
    }
    if (keyword == "bytes") {
      if (!Expect(2)) return;
      auto bytes = ParseHex(Word(1));
      if (!bytes) return Error("hex bytes expected");
      w.Raw(bytes->data(), bytes->size());
      return;
    }
    // An "if" writes a block statement with a placeholder length and remembers it on blocks_ until
    // its "endif" patches the length. Blocks can nest.
    if (keyword == "if") {
      std::vector<uint16_t> conditions;
      if (Count() < 2) return Error("if needs at least one condition");
      if (!Conditions(1, Count(), conditions)) return;
      WriteHead(w, conditions, script_layout::kBlock);
      // lengthAt is taken before the placeholder is written, so it points at the length's first
      // byte.
      blocks_.push_back(Block{script.size(), line_.number});
      w.U16(0);
      return;
    }
    if (keyword == "endif") {
      if (!Expect(1)) return;
      if (blocks_.empty()) return Error("\"endif\" without \"if\"");
      const Block block = blocks_.back();
      blocks_.pop_back();
      // The length runs from the length field itself to the current end, so it includes its own
      // two bytes. Example: an "if" whose body compiles to 5 bytes gets length 7.
      const size_t length = script.size() - block.lengthAt;
      if (length > 0xFFFF) return Error("the block is longer than 65535 bytes");
      // The length is patched low byte first.
      script[block.lengthAt] = static_cast<uint8_t>(length & 0xFF);
      script[block.lengthAt + 1] = static_cast<uint8_t>(length >> 8);
      return;
    }
    std::vector<uint16_t> conditions;
    size_t at = 0;
    // when CONDITIONS : STATEMENT puts conditions on a single statement; without "when" the
    // statement has none. The colon must be a token of its own.
    if (keyword == "when") {
      size_t colon = 1;
      while (colon < Count() && Word(colon) != ":") ++colon;
      if (colon >= Count()) return Error("when CONDITIONS : STATEMENT");
      if (!Conditions(1, colon, conditions)) return;
      at = colon + 1;
      if (at >= Count()) return Error("when CONDITIONS : STATEMENT");
    }
    const std::string& mnemonic = Word(at);
    if (mnemonic == "op") {
      auto opcode = Number<uint8_t>(at + 1);
      if (!opcode) return;
      if (Count() != at + 2) return Error("op N takes no operands");
      // "op N" writes a bare opcode with no operands, so it is only allowed for opcodes that have
      // no mnemonic.
      if (script_layout::Info(*opcode).mnemonic) return Error("opcode " + Word(at + 1) + " has a name and operands");
      WriteHead(w, conditions, *opcode);
      return;
    }
    std::optional<uint8_t> opcode = script_layout::OpcodeOf(mnemonic);
    if (!opcode) return Error("unknown script statement \"" + mnemonic + "\"");
    std::vector<uint8_t> operands;
    // Operands are collected in their own buffer first, so a statement with a bad operand adds
    // nothing to the script.
    if (!Operands(*opcode, at + 1, operands)) return;
    WriteHead(w, conditions, *opcode);
    w.Raw(operands.data(), operands.size());
  }

  // Reads tokens from i according to the opcode's operand codes from script_layout and writes
  // their bytes. Names are written as u16 for w, s, x and n, and as a u8 for F. Codes b, H, h, i,
  // u and f are numbers; c takes four tokens; t and k are quoted texts with u16 and u8 length
  // prefixes; A takes all remaining tokens. Errors are counted rather than returned at once, so
  // every bad operand is reported.
  bool Operands(uint8_t opcode, size_t i, std::vector<uint8_t>& out) {
    ByteWriter w(out);
    const char* codes = script_layout::Info(opcode).operands;
    const size_t errorsBefore = diagnostics_.errors.size();
    for (const char* code = codes; *code; ++code) {
      switch (*code) {
        case 'w': {
          auto v = Name("window", i++);
          if (v) w.U16(*v);
          break;
        }
        case 's': {
          auto v = Name("setting", i++);
          if (v) w.U16(*v);
          break;
        }
        case 'x': {
          auto v = Name("texture", i++);
          if (v) {
            w.U16(*v);
            // The warning applies only to opcode 14. An index beyond squareTextures_ gives no
            // warning.
            if (opcode == 14 && *v < squareTextures_.size() && !squareTextures_[*v])
              Warning("a picture over a non-square texture: its s coordinate is divided by the height");
          }
          break;
        }
        case 'n': {
          auto v = Name("sound", i++);
          if (v) w.U16(*v);
          break;
        }
        case 'F': {
          auto v = Name("font", i++, 0xFF);
          if (v) w.U8(static_cast<uint8_t>(*v));
          break;
        }
        case 'b': {
          auto v = Number<uint8_t>(i++);
          if (v) {
            w.U8(*v);
            if (opcode == 17 && *v == 1) Warning("sound mode 1 plays unforced (skins use mode 3)");
          }
          break;
        }
        case 'H': {
          auto v = Number<uint16_t>(i++);
          if (v) w.U16(*v);
          break;
        }
        case 'h': {
          auto v = Number<int16_t>(i++);
          if (v) w.I16(*v);
          break;
        }
        case 'i': {
          auto v = Number<int32_t>(i++);
          if (v) w.I32(*v);
          break;
        }
        case 'u': {
          auto v = Number<uint32_t>(i++);
          if (v) w.U32(*v);
          break;
        }
        case 'f': {
          auto v = Float(i++);
          if (v) w.F32(*v);
          break;
        }
        case 'c': {
          auto c = Colour(i);
          // c advances past its four tokens even when the colour failed, so later operands are
          // read from the right tokens.
          i += 4;
          if (c) w.U8(c->r).U8(c->g).U8(c->b).U8(c->a);
          break;
        }
        case 't': {
          auto t = Text(i++);
          if (t) {
            if (t->size() > 0xFFFF) return Error("a text has at most 65535 bytes"), false;
            w.Text16(*t);
          }
          break;
        }
        case 'k': {
          auto t = Text(i++);
          if (t) {
            if (t->size() > 255) return Error("a key name has at most 255 bytes"), false;
            // An empty key is accepted with a warning. A one-character name is never checked
            // against isKeyName.
            if (t->empty()) Warning("an empty key name binds nothing");
            else if (options_.isKeyName && !options_.isKeyName(*t) && t->size() > 1)
              Warning("key name \"" + *t + "\" is unknown: it binds its first character");
            w.Text8(*t);
          }
          break;
        }
        case 'A': {
          // Each frame is six tokens, END TEXTURE A B C D, and becomes 14 bytes (u32, u16, u16,
          // u16, i16, i16) after a u16 frame count. The `i > Count()` test guards the subtraction
          // when earlier operands have run past the line.
          if (i > Count() || (Count() - i) % 6 != 0) return Error("frames are groups of END TEXTURE A B C D"), false;
          const size_t frames = (Count() - i) / 6;
          if (frames > 0xFFFF) return Error("too many frames"), false;
          w.U16(static_cast<uint16_t>(frames));
          for (size_t f = 0; f < frames; ++f) {
            auto end = Number<uint32_t>(i);
            auto texture = Name("texture", i + 1);
            auto a = Number<uint16_t>(i + 2), b = Number<uint16_t>(i + 3);
            auto c = Number<int16_t>(i + 4), d = Number<int16_t>(i + 5);
            i += 6;
            if (end && texture && a && b && c && d) w.U32(*end).U16(*texture).U16(*a).U16(*b).I16(*c).I16(*d);
          }
          break;
        }
        default: break;
      }
    }
    // Any error reported above fails the statement.
    if (diagnostics_.errors.size() != errorsBefore) return false;
    // i must end exactly after the last token, so leftover tokens are reported.
    if (i != Count()) return Error("too many operands"), false;
    return true;
  }

  // The raw form stores the bytes with their format flag. The tone form synthesizes a tone,
  // encodes it with EncodeOggVorbis, and stores it with format 1.
  void Sound() {
    if (Count() < 3) return Error("sound NAME tone HZ MS, or sound NAME raw FORMAT HEX");
    if (skin_.sounds.size() >= 0xFFFF) return Error("too many sounds");
    const uint16_t index = static_cast<uint16_t>(skin_.sounds.size());
    if (Word(2) == "raw") {
      if (!Expect(5)) return;
      auto format = Number<uint8_t>(3);
      auto bytes = ParseHex(Word(4));
      if (!format || !bytes) return Error("sound NAME raw FORMAT HEX");
      Declare("sound", Word(1), index);
      skin_.sounds.push_back(SkinSound{*format, *bytes});
      return;
    }
    if (Word(2) != "tone" || !Expect(5)) return Error("sound NAME tone HZ MS");
    auto hz = Float(3);
    auto ms = Number<uint16_t>(4);
    if (!hz || !ms) return;
    constexpr int kRate = 22050;
    // The sample count is ms * 22050 / 1000; for example, 100 ms gives 2205 samples.
    PcmSound pcm = MakeTone(kRate, int64_t{*ms} * kRate / 1000, *hz, {0.5});
    // Short fades at both ends, so the tone starts and stops without a click.
    const size_t fade = std::min<size_t>(pcm.samples.size() / 2, 220);
    // The gain rises linearly over up to 220 samples at each end, about 10 ms at 22050 Hz. A tone
    // shorter than 440 samples fades over half its length each way. Example with fade 220: the
    // first and last samples get gain 0, and sample 110 from either end gets 0.5.
    for (size_t k = 0; k < fade; ++k) {
      const double gain = double(k) / fade;
      pcm.samples[k] = static_cast<int16_t>(pcm.samples[k] * gain);
      pcm.samples[pcm.samples.size() - 1 - k] = static_cast<int16_t>(pcm.samples[pcm.samples.size() - 1 - k] * gain);
    }
    std::vector<uint8_t> bytes = EncodeOggVorbis(pcm);
    if (bytes.empty()) return Error("the tone could not be encoded");
    Declare("sound", Word(1), index);
    skin_.sounds.push_back(SkinSound{1, std::move(bytes)});
  }

  const SkinCompileOptions& options_;
  SkinFile& skin_;
  SkinDiagnostics& diagnostics_;
  // Holds the line being compiled; Error and Warning read its file and number.
  Line line_;
  Mode mode_ = Mode::kTop;
  // Maps kind to name to number, for example "window" to "root" to 0.
  std::map<std::string, std::map<std::string, uint16_t>> names_;
  // Present only inside a texture section.
  std::optional<Picture> picture_;
  std::vector<bool> squareTextures_;
  // Points at the animation being filled while in animation mode.
  SkinSpriteAnimation* animation_ = nullptr;
  // Holds the "count N" of the current animation, or is empty when none was given.
  std::optional<int16_t> explicitCount_;
  // Holds the open "if" blocks, innermost last.
  std::vector<Block> blocks_;
};

// --- The decompiler

void DecompileScript(const std::vector<uint8_t>& script, std::string& out) {
  // Turns script bytes back into source lines that compile to the same bytes. Each statement is
  // read as its head (condition count, conditions, opcode) plus operand bytes, whose size
  // script_layout measures from the bytes themselves. All references come out as numbers, which
  // Name accepts. No if or endif is written; a block statement is printed like any other
  // statement.
  size_t pos = 0;
  while (pos < script.size()) {
    // A fresh reader is made per statement, so Position() counts from pos.
    ByteReader reader(script.data() + pos, script.size() - pos);
    const uint8_t count = reader.U8();
    std::vector<uint16_t> conditions;
    for (uint8_t i = 0; i < count; ++i) conditions.push_back(reader.U16());
    const uint8_t opcode = reader.U8();
    std::optional<size_t> operandSize;
    // OperandSize is only asked for when the head was read whole.
    if (reader.Ok())
      operandSize = script_layout::OperandSize(opcode, script.data() + pos + reader.Position(),
                                               script.size() - pos - reader.Position());
    if (!operandSize) {  // a cut statement: the rest as it stands
      // The whole tail goes on one "bytes" line, which the compiler appends verbatim.
      out += "  bytes " + Hex(std::vector<uint8_t>(script.begin() + static_cast<ptrdiff_t>(pos), script.end())) + "\n";
      return;
    }
    out += "  ";
    if (!conditions.empty()) {
      out += "when";
      // Bit 15 marks negation and prints as '!'; the low 15 bits are the setting number.
      for (uint16_t c : conditions) out += (c & 0x8000) ? " !" + std::to_string(c & 0x7FFF) : " " + std::to_string(c);
      out += " : ";
    }
    const script_layout::OpcodeInfo& info = script_layout::Info(opcode);
    if (!info.mnemonic) {
      out += "op " + std::to_string(opcode) + "\n";
      // Only the statement's head is consumed here.
      pos += reader.Position();
      continue;
    }
    out += info.mnemonic;
    // The operand reader is limited to the measured operand size.
    ByteReader op(script.data() + pos + reader.Position(), *operandSize);
    for (const char* code = info.operands; *code; ++code) {
      out += ' ';
      switch (*code) {
        case 'F':
        case 'b': out += std::to_string(op.U8()); break;
        case 'w':
        case 's':
        case 'x':
        case 'n':
        case 'H': out += std::to_string(op.U16()); break;
        case 'h': out += std::to_string(op.I16()); break;
        case 'i': out += std::to_string(op.I32()); break;
        case 'u': out += std::to_string(op.U32()); break;
        // FormatFloat keeps the exact bits, for example of negative zero.
        case 'f': out += FormatFloat(op.F32()); break;
        case 'c': {
          const uint8_t r = op.U8(), g = op.U8(), b = op.U8(), a = op.U8();
          out += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " " + std::to_string(a);
          break;
        }
        case 't': {
          const uint16_t n = op.U16();
          const auto bytes = op.Take(n);
          // Quote escapes the bytes so they tokenize back unchanged.
          out += Quote(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
          break;
        }
        case 'k': {
          const uint8_t n = op.U8();
          const auto bytes = op.Take(n);
          out += Quote(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
          break;
        }
        case 'A': {
          const uint16_t n = op.U16();
          for (uint16_t f = 0; f < n; ++f) {
            const uint32_t end = op.U32();
            const uint16_t texture = op.U16(), a = op.U16(), b = op.U16();
            const int16_t c = op.I16(), d = op.I16();
            // Frame groups are separated by single spaces. The first group follows the space
            // already added before the operand.
            out += (f ? " " : "") + std::to_string(end) + " " + std::to_string(texture) + " " + std::to_string(a) + " " +
                   std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d);
          }
          // With no frames, the space added before the operand is removed again.
          if (n == 0) out.pop_back();
          break;
        }
        default: break;
      }
    }
    out += "\n";
    // The next statement starts after the head and the measured operands.
    pos += reader.Position() + *operandSize;
  }
}

// Writes four decimal numbers, the form that colour statements read.
std::string ColourText(const SkinColour& c) {
  return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " + std::to_string(c.a);
}

}  // namespace

// Checks for an exact, case-sensitive match against six face names.
bool IsDejaVuCoreFace(std::string_view face) {
  static constexpr std::string_view kFaces[] = {"DejaVu Sans",      "DejaVu Sans Bold",      "DejaVu Sans Mono",
                                                "DejaVu Sans Mono Bold", "DejaVu Serif", "DejaVu Serif Bold"};
  return std::find(std::begin(kFaces), std::end(kFaces), face) != std::end(kFaces);
}

// The skin is reset first. diagnostics are appended to, so the result is false when any error is
// present, including errors the caller passed in.
bool CompileSkinSource(std::string_view text, const std::string& fileName, const SkinCompileOptions& options,
                       SkinFile& skin, SkinDiagnostics& diagnostics) {
  skin = SkinFile{};
  Compiler compiler(options, skin, diagnostics);
  compiler.CompileFile(text, fileName, 0);
  compiler.Finish();
  return diagnostics.errors.empty();
}

// Writes source that compiles back to this skin, with header fields in a fixed order and every
// reference as a number. Textures and sounds are written raw so their bytes survive exactly. Their
// generated names t0, s0 and f0 are declared in table order, so each keeps its number.
std::string DecompileSkin(const SkinFile& skin) {
  std::string out = "# Decompiled skin: settings, windows, textures, sounds and fonts by number.\n";
  out += "signature " + Quote(std::string_view(reinterpret_cast<const char*>(skin.signature.data()), 5)) + "\n";
  out += "reserved " + std::to_string(skin.reserved) + "\n";
  out += "design " + std::to_string(skin.designWidth) + " " + std::to_string(skin.designHeight) + "\n";
  out += "window-text-colour " + ColourText(skin.windowTextColour) + "\n";
  out += "second-window-text-colour " + ColourText(skin.secondWindowTextColour) + "\n";
  out += "text-factor " + FormatFloat(skin.textFactor) + "\n";
  out += "unit-list " + std::to_string(skin.unitListFirst) + " " + std::to_string(skin.unitListSecond) + "\n";
  out += "panel-text-colour " + ColourText(skin.panelTextColour) + "\n";
  out += "timeline " + std::to_string(skin.timelineFirst) + " " + std::to_string(skin.timelineSecond) + "\n";
  out += "timeline-colour " + ColourText(skin.timelineColour) + "\n";
  out += "message-capacity " + std::to_string(skin.messageCapacity) + "\n";
  out += "music " + Quote(skin.musicName) + "\n";
  out += "setting-count " + std::to_string(skin.settingCount) + "\n";
  for (size_t i = 0; i < skin.textures.size(); ++i)
    out += "texture t" + std::to_string(i) + " raw " + Hex(skin.textures[i].colour) + " " + Hex(skin.textures[i].alpha) + "\n";
  for (size_t i = 0; i < skin.sounds.size(); ++i)
    out += "sound s" + std::to_string(i) + " raw " + std::to_string(skin.sounds[i].format) + " " + Hex(skin.sounds[i].bytes) + "\n";
  for (size_t i = 0; i < skin.fonts.size(); ++i)
    out += "font f" + std::to_string(i) + " " + std::to_string(skin.fonts[i].size) + " " + Quote(skin.fonts[i].face) + "\n";
  // Every animation slot is written, empty ones too. A count is written only when it is negative,
  // since the compiler otherwise derives it from the frames.
  for (size_t i = 0; i < SkinFile::kAnimationCount; ++i) {
    const SkinSpriteAnimation& a = skin.animations[i];
    out += "animation " + std::to_string(i) + " " + std::to_string(a.periodMs);
    if (a.frameCount < 0) out += " count " + std::to_string(a.frameCount);
    out += "\n";
    for (const SkinSpriteFrame& f : a.frames)
      out += "  frame " + std::to_string(f.startMs) + " " + std::to_string(f.texture) + " " + std::to_string(f.x) + " " +
             std::to_string(f.y) + " " + std::to_string(f.width) + " " + std::to_string(f.height) + "\n";
    out += "end\n";
  }
  for (const SkinSettingDefinition& d : skin.definitions)
    out += "define " + std::to_string(d.number) + " " + std::to_string(d.flags) + " " + Quote(d.name) + "\n";
  // Windows are written without names, with their parent numbers. The compiler numbers windows in
  // order, so window i + 1 keeps its number, and a parent naming a later window is still accepted
  // as a plain number.
  for (size_t i = 0; i < skin.parents.size(); ++i) out += "window - " + std::to_string(skin.parents[i]) + "\n";
  out += "script\n";
  DecompileScript(skin.script, out);
  out += "end\n";
  return out;
}

// Reports what in a loaded skin will not behave as written: references beyond their tables,
// duplicate or unusable setting definitions, parent cycles, unreadable images and questionable
// script operands. It only reads the skin and returns one text per finding.
std::vector<std::string> CheckSkin(const SkinFile& skin) {
  std::vector<std::string> notes;
  // The setting table is taken as settingCount entries, but never fewer than 521.
  const size_t settingCount = std::max<size_t>(skin.settingCount, 521);
  // Windows are numbered from 1 with 0 as the root, so valid numbers run up to windowCount.
  const size_t windowCount = size_t{skin.windowCount} + 1;
  auto note = [&notes](std::string text) { notes.push_back(std::move(text)); };

  std::set<uint16_t> defined;
  for (const SkinSettingDefinition& d : skin.definitions) {
    if (d.number >= settingCount) note("setting definition " + std::to_string(d.number) + " lies beyond the table: dropped");
    if (!defined.insert(d.number).second) note("setting " + std::to_string(d.number) + " is defined twice: the last one holds");
    // The character set includes '\0', so the string_view needs its explicit length of 4; a plain
    // literal would end at the NUL.
    if (d.Persistent() && (d.name.empty() || d.name[0] == '#' || d.name.find_first_of(std::string_view("=\r\n\0", 4)) != std::string::npos))
      note("persistent setting " + std::to_string(d.number) + " has a name that cannot be a configuration key: not kept");
  }
  for (size_t i = 0; i < skin.parents.size(); ++i)
    if (skin.parents[i] >= windowCount) note("window " + std::to_string(i + 1) + " has parent " + std::to_string(skin.parents[i]) + " beyond the table: the root instead");
  // Follows the parents up from each window. Reaching 0 means the window leads to the root, and an
  // out-of-range parent counts as the root. After more than windowCount steps without reaching 0,
  // the path must repeat. Example: parents {2, 1} make windows 1 and 2 point at each other, and
  // both are reported. `i - 1 < parents.size()` limits the walk to the parents actually stored.
  for (size_t i = 1; i < windowCount && i - 1 < skin.parents.size(); ++i) {
    size_t at = i, steps = 0;
    while (at != 0 && steps <= windowCount) {
      const uint16_t parent = skin.parents[at - 1];
      at = parent < windowCount ? parent : 0;
      ++steps;
    }
    if (at != 0) note("window " + std::to_string(i) + " lies in a cycle of parents: the root instead");
  }
  for (size_t i = 0; i < SkinFile::kAnimationCount; ++i) {
    const SkinSpriteAnimation& a = skin.animations[i];
    if (a.frameCount < 0) note("animation " + std::to_string(i) + " has a negative frame count: none");
    for (const SkinSpriteFrame& f : a.frames)
      if (f.texture >= skin.textures.size())
        note("animation " + std::to_string(i) + " shows texture " + std::to_string(f.texture) + " beyond the table: draws nothing");
  }
  for (size_t i = 0; i < skin.textures.size(); ++i) {
    const SkinTextureBlobs& t = skin.textures[i];
    // A colour blob must exist and start with byte 1 or 2. An empty alpha blob draws no note.
    if (t.colour.empty() || (t.colour[0] != 1 && t.colour[0] != 2)) note("texture " + std::to_string(i) + " has no readable colour image");
    if (!t.alpha.empty() && t.alpha[0] != 1 && t.alpha[0] != 2) note("texture " + std::to_string(i) + " alpha image is unreadable: opaque");
  }
  for (size_t i = 0; i < skin.sounds.size(); ++i)
    if (skin.sounds[i].format == 0) note("sound " + std::to_string(i) + " has format flag 0: not loaded");
  for (const SkinFont& f : skin.fonts)
    if (!IsDejaVuCoreFace(f.face)) note("font face \"" + f.face + "\" is not one of fonts-dejavu-core's");

  const std::vector<uint8_t>& script = skin.script;
  size_t pos = 0;
  while (pos < script.size()) {
    ByteReader reader(script.data() + pos, script.size() - pos);
    const uint8_t count = reader.U8();
    for (uint8_t i = 0; i < count; ++i) {
      const uint16_t c = reader.U16();
      // A condition is checked only when it was read whole.
      if (reader.Ok() && (c & 0x7FFF) >= settingCount) note("script at " + std::to_string(pos) + ": condition on setting " + std::to_string(c & 0x7FFF) + " beyond the table reads as 0");
    }
    const uint8_t opcode = reader.U8();
    const size_t operandAt = pos + reader.Position();
    std::optional<size_t> size;
    if (reader.Ok()) size = script_layout::OperandSize(opcode, script.data() + operandAt, script.size() - operandAt);
    if (!size) {
      note("script at " + std::to_string(pos) + ": the statement is cut: the run ends there");
      break;
    }
    // Operands are read in the order they were written. Codes with nothing to check are skipped by
    // their size, so later operands stay aligned.
    ByteReader op(script.data() + operandAt, *size);
    const char* codes = script_layout::Info(opcode).operands;
    for (const char* code = codes; *code; ++code) {
      const std::string where = "script at " + std::to_string(pos) + ": ";
      switch (*code) {
        case 'w': {
          const uint16_t w = op.U16();
          if (w >= windowCount) note(where + "window " + std::to_string(w) + " beyond the table selects none");
          break;
        }
        case 's': {
          const uint16_t s = op.U16();
          if (s >= settingCount) note(where + "setting " + std::to_string(s) + " beyond the table: reads 0, takes no write");
          break;
        }
        case 'x': {
          const uint16_t x = op.U16();
          if (x >= skin.textures.size()) note(where + "texture " + std::to_string(x) + " beyond the table");
          break;
        }
        case 'n': {
          const uint16_t n = op.U16();
          if (n >= skin.sounds.size()) note(where + "sound " + std::to_string(n) + " beyond the skin's sounds");
          break;
        }
        case 'F': {
          const uint8_t f = op.U8();
          if (f >= skin.fonts.size()) note(where + "font " + std::to_string(f) + " beyond the table");
          break;
        }
        case 'b': {
          const uint8_t b = op.U8();
          if (opcode == 17 && b == 1) note(where + "sound mode 1 plays unforced");
          if (opcode == 17 && b > 3) note(where + "sound mode " + std::to_string(b) + " plays nothing");
          break;
        }
        case 'H': {
          const uint16_t h = op.U16();
          if (opcode == 46 && h < 2) note(where + "block length " + std::to_string(h) + " counts as 2");
          break;
        }
        case 'h': op.Skip(2); break;
        case 'i':
        case 'u':
        case 'f':
        case 'c': op.Skip(4); break;
        // t is a u16 length followed by that many bytes; k uses a u8 length.
        case 't': op.Skip(op.U16()); break;
        case 'k': {
          const uint8_t n = op.U8();
          if (n == 0) note(where + "an empty key name binds nothing");
          op.Skip(n);
          break;
        }
        // Each frame takes 14 bytes after the u16 count, as Operands writes them.
        case 'A': op.Skip(size_t{op.U16()} * 14); break;
        default: break;
      }
    }
    // pos moves to the next statement's head.
    pos = operandAt + *size;
  }
  return notes;
}

}  // namespace content
