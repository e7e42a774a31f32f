// Windows-1252 text against UTF-8, and the order of names in lists.
//
// Index: the code page; UTF-8 decoding; conversions; file names and typed paths; list order.
#include "sys/Text1252.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace sys {

// --- the code page

namespace {

// The code points Windows-1252 places in 0x80-0x9F (0 where the code is unassigned).
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// ASCII and 0xA0–0xFF map to themselves. Other code points are searched for in the table, where
// the `!= 0` test stops unassigned slots from matching. Code points in 0x80–0x9F fall through to
// 0, so U+0081 gets 0 here although Windows1252CodePoint(0x81) gives 0x81.
unsigned char Windows1252Byte(char32_t codePoint) {
  // NUL is answered first so that 0 can serve as the "no byte" result. Callers therefore see NUL
  // the same way as an unmappable character.
  if (codePoint == 0) return 0;
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<unsigned char>(codePoint);
  for (size_t i = 0; i < kHighControls.size(); ++i)
    if (kHighControls[i] != 0 && kHighControls[i] == codePoint) return static_cast<unsigned char>(0x80 + i);
  return 0;
}

char32_t Windows1252CodePoint(unsigned char byte) {
  // Bytes outside 0x80–0x9F are their own code points. Inside that range the table gives the code
  // point, and an empty slot leaves the byte's own value.
  if (byte < 0x80 || byte >= 0xA0) return byte;
  const char16_t high = kHighControls[byte - 0x80u];
  return high != 0 ? high : byte;
}

// --- UTF-8 decoding

namespace {

// A four-byte sequence carries at most 21 bits, so no decoded character can ever equal this
// marker.
constexpr char32_t kMalformed = 0xFFFFFFFFu;

// Calls `take` with each character of well-formed UTF-8 and with kMalformed for each byte of
// a malformed, over-long or cut-off sequence; gives whether every sequence was well formed.
template <typename Take>
bool DecodeUtf8(std::string_view utf8, Take take) {
  bool wellFormed = true;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    // The lead byte sets the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
    // 4. Continuation bytes and 0xF8–0xFF give 0, which marks a stray byte.
    const size_t length =
        lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A bad lead, or a sequence running past the end, reports one kMalformed and advances a single
    // byte, so each bad byte is reported on its own.
    if (length == 0 || i + length > utf8.size()) {
      take(kMalformed);  // a stray or cut-off byte
      wellFormed = false;
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead. For length 2 it is 0x7F >> 2 = 0x1F (five
    // bits), for 3 it is 0x0F, and for 4 it is 0x07.
    char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = true;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      // A byte that is not 10xxxxxx breaks the sequence. Only the lead is consumed, so the
      // breaking byte is decoded afresh as a lead on the next turn.
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Over-long forms are malformed.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // kSmallest holds the least value each length may carry. For example, C0 80 decodes to 0,
    // which is below 0x80, so it is rejected as over-long.
    if (!valid || codePoint < kSmallest[length]) {
      take(kMalformed);
      wellFormed = false;
      ++i;
      continue;
    }
    take(codePoint);
    // This is the only place where `i` skips a whole sequence.
    i += length;
  }
  return wellFormed;
}

// Writes at most three bytes, because the only caller passes values from Windows1252CodePoint,
// which all lie below 0x10000.
void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    // For 0xF6 this gives 0xC0 | (0xF6 >> 6) = 0xC3 and then 0x80 | 0x36 = 0xB6.
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    // Every Windows-1252 character lies in the basic plane.
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

}  // namespace

// --- conversions

std::string Utf8FromWindows1252(std::string_view text) {
  std::string out;
  // Reserves one byte per input byte. Bytes from 0x80 up take two or three output bytes, so the
  // string may still grow.
  out.reserve(text.size());
  for (const char c : text) AppendUtf8(out, Windows1252CodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string Windows1252FromUtf8(std::string_view utf8, char replacement) {
  std::string out;
  DecodeUtf8(utf8, [&](char32_t codePoint) {
    // kMalformed is turned into 0 before the lookup, so malformed bytes, characters with no byte
    // and NUL all take the replacement path: they are replaced, or dropped when `replacement` is
    // 0.
    const unsigned char byte = codePoint == kMalformed ? 0 : Windows1252Byte(codePoint);
    if (byte != 0) {
      out.push_back(static_cast<char>(byte));
    } else if (replacement != 0) {
      out.push_back(replacement);
    }
  });
  return out;
}

bool IsWellFormedUtf8(std::string_view bytes) {
  // The callback ignores the characters; only the returned well-formed flag matters.
  return DecodeUtf8(bytes, [](char32_t) {});
}

// --- file names

std::string FileNameFromText(std::string_view text) { return Utf8FromWindows1252(text); }

std::string TextFromFileName(std::string_view name) {
  // A pure-ASCII name is the same in both encodings and comes back unchanged. A name with high
  // bytes that is not valid UTF-8 is taken as Windows-1252 bytes already.
  const bool beyondAscii = std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (!beyondAscii || !IsWellFormedUtf8(name)) return std::string(name);
  return Windows1252FromUtf8(name, '?');
}

std::string PathWithTypedName(std::string_view path) {
  const std::string asGiven(path);
  struct stat status {};
  // If something with these exact bytes exists, the path is used as given. Otherwise only the part
  // after the last '/' is converted, so "dir/K\xf6ln" becomes "dir/K\xc3\xb6ln" and the folder's
  // bytes stay untouched.
  if (::stat(asGiven.c_str(), &status) == 0) return asGiven;
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(path.substr(0, nameStart)) + FileNameFromText(path.substr(nameStart));
}

std::string PathAsText(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = path.substr(nameStart);
  const std::string text = TextFromFileName(name);
  // The path comes back unchanged when the name needed no change, or when converting the shown
  // text back does not give the same bytes (for example, a character shown as '?'). This ensures
  // FileNameFromText rebuilds exactly the name on disk.
  if (text == name || FileNameFromText(text) != name) return std::string(path);
  return std::string(path.substr(0, nameStart)) + text;
}

// --- list order

namespace {

// The lower-case letter of a Windows-1252 byte; other bytes as they are.
unsigned char LowerCase(unsigned char byte) {
  // ASCII capitals and the capitals 0xC0–0xDE move up by 0x20. 0xD7 is skipped because 0xF7 is not
  // its lower case, and 0xDF lies outside the range so it stays as it is.
  if (byte >= 'A' && byte <= 'Z') return static_cast<unsigned char>(byte - 'A' + 'a');
  if (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7) return static_cast<unsigned char>(byte + 0x20);
  switch (byte) {
    case 0x8A: return 0x9A;  // Š
    case 0x8C: return 0x9C;  // Œ
    case 0x8E: return 0x9E;  // Ž
    case 0x9F: return 0xFF;  // Ÿ
    default: return byte;
  }
}

// The base letters a lower-case Windows-1252 letter sorts as ("ae" for æ); the byte itself
// for anything else.
std::string_view BaseLetters(unsigned char lower, char& self) {
  // Returns a view. In the default case the view points at the caller's `self`, so it is valid
  // only while that char lives; BaseKey appends it at once.
  switch (lower) {
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE4: case 0xE5: return "a";
    case 0xE6: return "ae";
    case 0xE7: return "c";
    case 0xE8: case 0xE9: case 0xEA: case 0xEB: return "e";
    case 0xEC: case 0xED: case 0xEE: case 0xEF: return "i";
    case 0xF0: return "d";
    case 0xF1: return "n";
    case 0xF2: case 0xF3: case 0xF4: case 0xF5: case 0xF6: case 0xF8: return "o";
    case 0xF9: case 0xFA: case 0xFB: case 0xFC: return "u";
    case 0xFD: case 0xFF: return "y";
    case 0xFE: return "th";
    case 0xDF: return "ss";
    case 0x9A: return "s";
    case 0x9C: return "oe";
    case 0x9E: return "z";
    default:
      self = static_cast<char>(lower);
      return std::string_view(&self, 1);
  }
}

// Each byte is lowered and then expanded, so the key can be longer than the text: "\xc6on" and
// "\xe6on" both give "aeon".
std::string BaseKey(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (const char c : text) {
    char self = 0;
    key += BaseLetters(LowerCase(static_cast<unsigned char>(c)), self);
  }
  return key;
}

// Plain unsigned byte order, with a shorter prefix first. The unsigned cast makes bytes from 0x80
// up sort after ASCII whatever the signedness of char.
int CompareBytes(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

int CompareTextForLists(std::string_view a, std::string_view b) {
  // Ties are broken in three passes: base letters, then lower case with accents, then raw bytes.
  // The result is 0 only for identical strings. For "\xe9" against "e" the keys are both "e", and
  // then 0xE9 > 'e' puts the accented one after; "Emile" sorts before "emile" only in the last
  // pass.
  if (const int c = CompareBytes(BaseKey(a), BaseKey(b)); c != 0) return c;
  std::string lowerA(a), lowerB(b);
  for (char& c : lowerA) c = static_cast<char>(LowerCase(static_cast<unsigned char>(c)));
  for (char& c : lowerB) c = static_cast<char>(LowerCase(static_cast<unsigned char>(c)));
  if (const int c = CompareBytes(lowerA, lowerB); c != 0) return c;
  return CompareBytes(a, b);
}

std::string WithoutControlBytes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    // Line ends and tabs become blanks so the text stays on one line. Other bytes below 0x20 and
    // 0x7F become '?', while bytes from 0x80 up are kept.
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    else if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return out;
}

}  // namespace sys
