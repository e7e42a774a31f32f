// Windows-1252 text, the game's text inside both programs (one byte a letter), where it
// meets the UTF-8 of the system: file names, message boxes, typed text. And the order of
// names in the game's lists.
#pragma once
#include <string>
#include <string_view>

namespace sys {

// The Windows-1252 byte of a code point; 0 when it has none (and for NUL).
unsigned char Windows1252Byte(char32_t codePoint);
// The code point of a Windows-1252 byte. The five bytes the code page leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their value.
char32_t Windows1252CodePoint(unsigned char byte);

// Windows-1252 text as UTF-8: "K\xf6ln" gives "K\xc3\xb6ln". ASCII stays as it is.
std::string Utf8FromWindows1252(std::string_view text);

// UTF-8 as Windows-1252 text: a character without a Windows-1252 byte, and each byte of a
// malformed, over-long or cut-off sequence, becomes `replacement`, or is dropped when
// `replacement` is 0.
std::string Windows1252FromUtf8(std::string_view utf8, char replacement);
// Whether the bytes are well-formed UTF-8 (over-long forms are not).
bool IsWellFormedUtf8(std::string_view bytes);

// The file name under which a name the player typed (Windows-1252 text) goes to the disk:
// UTF-8, as every other program on this system reads file names. Only names go through
// here, never a whole path: folders from the environment (HOME, the XDG folders) are UTF-8
// already and may hold letters Windows-1252 lacks.
std::string FileNameFromText(std::string_view text);
// A name read from the disk as the game's text. A well-formed UTF-8 name beyond ASCII
// ("K\xc3\xb6ln.tsc", written by this game or another program) becomes Windows-1252, a
// character without a Windows-1252 byte showing as "?". Any other name is kept as it is:
// earlier builds wrote names in Windows-1252 bytes, which are hardly ever well-formed UTF-8
// beyond ASCII, so "K\xf6ln.tsc" shows as the same "K\xf6ln".
std::string TextFromFileName(std::string_view name);

// A path whose last part is a name the player typed (the game's text) and whose folder came
// from the disk or the environment, as the path to open or write: as it is when something
// of exactly those bytes exists (a name an earlier build wrote in Windows-1252, or a path
// taken from the disk), else with only its last part turned into a file name
// (FileNameFromText), the folder kept as it is.
std::string PathWithTypedName(std::string_view path);

// A path read from the disk as the game's text to show: its last part as TextFromFileName
// gives it where that text turns back into exactly those bytes (PathWithTypedName then finds
// the same file), else the path as it is; the folder is kept as it is.
std::string PathAsText(std::string_view path);

// The order of names in lists: letter case ignored and accented letters sorted with their
// base letters ("\xc9mile" before "Zo\xeb", "\xe6" as "ae", "\xdf" as "ss"); names equal so
// far are ordered unaccented before accented, then by their bytes. <0, 0 or >0.
int CompareTextForLists(std::string_view a, std::string_view b);

// Text to show on one line (a log line, a note): line ends and tabs as blanks, every other
// control byte as "?".
std::string WithoutControlBytes(std::string_view text);

}  // namespace sys
