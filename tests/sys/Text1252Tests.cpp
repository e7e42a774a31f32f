// The game's Windows-1252 text against the system's UTF-8: file names written and read back,
// and the order of names in lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "sys/Files.h"
#include "sys/Text1252.h"

namespace {

struct TextCase {
  const char* from;
  const char* to;
};

TEST(FileNameFromText, TypedLettersReachTheDiskAsUtf8) {
  const TextCase cases[] = {
      {"K\xf6ln", "K\xc3\xb6ln"},                          // Köln
      {"Zo\xeb", "Zo\xc3\xab"},                              // Zoë
      {"\xd6" "dland.tsc", "\xc3\x96" "dland.tsc"},           // Ödland
      {"\x80 \x8c\x9f", "\xe2\x82\xac \xc5\x92\xc5\xb8"},    // € Œ Ÿ
      {"demo.tsc", "demo.tsc"},
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(sys::FileNameFromText(c.from), c.to) << c.from;
}

// Every letter the game can hold comes back from its file name as the same byte; names an
// earlier build wrote in Windows-1252 read as they are.
TEST(TextFromFileName, EveryWindows1252ByteComesBackFromItsFileName) {
  for (int byte = 1; byte < 256; ++byte) {
    if (sys::Windows1252CodePoint(static_cast<unsigned char>(byte)) == static_cast<char32_t>(byte) && byte >= 0x80 &&
        byte < 0xA0)
      continue;  // the five bytes without a character are never typed
    const std::string text = std::string("a") + static_cast<char>(byte) + "b";
    EXPECT_EQ(sys::TextFromFileName(sys::FileNameFromText(text)), text) << byte;
  }
  const TextCase kept[] = {
      {"K\xf6ln", "K\xf6ln"},                  // an earlier build's name
      {"\xc3\xb6\xf6", "\xc3\xb6\xf6"},        // not UTF-8 as a whole
      {"\xc5\x81ukasz", "?ukasz"},             // "Ł" has no Windows-1252 byte
      {"\xd0\x9c\xd0\xb8\xd1\x80", "???"},     // nor has Cyrillic
  };
  for (const TextCase& c : kept) EXPECT_EQ(sys::TextFromFileName(c.from), c.to) << c.from;
}

TEST(Utf8FromWindows1252, UnassignedBytesKeepTheirValue) {
  EXPECT_EQ(sys::Utf8FromWindows1252("\x81"), "\xc2\x81");
  EXPECT_TRUE(sys::IsWellFormedUtf8(sys::Utf8FromWindows1252(std::string(1, '\x9d'))));
  EXPECT_FALSE(sys::IsWellFormedUtf8("\xc0\xa9"));  // over-long
}

// Only the typed last part becomes UTF-8: a folder from the environment passes untouched,
// even with letters Windows-1252 lacks; a file an earlier build wrote is used as it is.
TEST(PathWithTypedName, TheFolderStaysTheTypedNameBecomesUtf8UnlessItsOldFileExists) {
  testing_support::TempDir dir;
  const std::string folder = dir / "\xc5\x81ukasz";  // "Łukasz" in UTF-8
  ASSERT_TRUE(sys::MakeDirectories(folder));
  EXPECT_EQ(sys::PathWithTypedName(folder + "/K\xf6ln.sts"), folder + "/K\xc3\xb6ln.sts");
  EXPECT_EQ(sys::PathWithTypedName(folder), folder);
  ASSERT_TRUE(sys::WriteFileAtomically(folder + "/alt K\xf6ln.sts", "old"));
  EXPECT_EQ(sys::PathWithTypedName(folder + "/alt K\xf6ln.sts"), folder + "/alt K\xf6ln.sts");
  EXPECT_EQ(sys::PathWithTypedName("K\xf6ln"), "K\xc3\xb6ln");
}

// A path from the disk is shown with its last part as the game's text only where that text
// leads back to the same bytes; the folder is never touched.
TEST(PathAsText, TheLastPartIsShownAsTextWhereItTurnsBackIntoTheSameName) {
  struct Case {
    const char* path;
    const char* shown;
  };
  const Case cases[] = {
      {"levels/\xc3\x96" "dland.tsc", "levels/\xd6" "dland.tsc"},  // UTF-8 as this build writes it
      {"levels/\xd6" "dland.tsc", "levels/\xd6" "dland.tsc"},       // Windows-1252 as earlier builds did
      {"levels/\xc5\x81\xc3\xb3" "d\xc5\xba.tsc", "levels/\xc5\x81\xc3\xb3" "d\xc5\xba.tsc"},  // no such bytes: kept
      {"\xc5\x81ukasz/K\xc3\xb6ln.tsc", "\xc5\x81ukasz/K\xf6ln.tsc"},  // the folder as it is
      {"./levels/demo.tsc", "./levels/demo.tsc"},
      {"K\xc3\xb6ln", "K\xf6ln"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sys::PathAsText(c.path), c.shown) << c.path;
}

TEST(CompareTextForLists, AccentedLettersSortWithTheirBaseLettersIgnoringCase) {
  std::vector<std::string> names = {"Zo\xeb", "\xc9mile", "emma", "Eva", "\xe9tude", "Ode", "\xd6" "dland",
                                    "Stra\xdf" "e", "Strasse", "strasse", "\xc6gir", "Adam", "zoe", "\x8awej"};
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return sys::CompareTextForLists(a, b) < 0; });
  const std::vector<std::string> expected = {
      "Adam",
      "\xc6gir",       // Æ as "ae": after "Adam"
      "\xc9mile",      // É with E
      "emma",
      "\xe9tude",
      "Eva",
      "Ode",
      "\xd6" "dland",  // Ö with O
      "Strasse",       // equal but for case and accents: plain first, then upper before lower
      "strasse",
      "Stra\xdf" "e",  // ß as "ss"
      "\x8awej",       // Š with S
      "zoe",
      "Zo\xeb",
  };
  EXPECT_EQ(names, expected);
  EXPECT_EQ(sys::CompareTextForLists("abc", "abc"), 0);
  EXPECT_LT(sys::CompareTextForLists("", "a"), 0);
}

// A file name shown on one log line: line ends and tabs blank, other control bytes "?",
// letters of the code page (0x80 and up) kept.
TEST(WithoutControlBytes, OneLineWithTheLettersKept) {
  EXPECT_EQ(sys::WithoutControlBytes("a\nb\r\tc"), "a b  c");
  EXPECT_EQ(sys::WithoutControlBytes(std::string_view("\x01x\x7f\x1b[2J", 7)), "?x??[2J");
  EXPECT_EQ(sys::WithoutControlBytes("K\xf6ln \x80"), "K\xf6ln \x80");
  EXPECT_EQ(sys::WithoutControlBytes(std::string_view("a\0b", 3)), std::string("a?b"));
}

}  // namespace
