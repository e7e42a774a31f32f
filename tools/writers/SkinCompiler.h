// The skin compiler: readable skin sources to SkinFile values and back.
//
// A source holds one statement per line ("#" starts a comment; texts stand in double quotes,
// UTF-8 that becomes Windows-1252, with \" \\ and \xNN escapes):
//   include "file"                 statements of another source (client-settings.txt)
//   setting NAME NUMBER            a name for a setting number
//   signature "12345" | reserved N | design W H | text-factor F | unit-list N M
//   timeline N M | message-capacity N | music "file" | setting-count N
//   window-text-colour R G B A (also second-window-text-colour, panel-text-colour, timeline-colour)
//   define SETTING FLAGS "name"    FLAGS: named, persistent, named+persistent or a number
//   window NAME [PARENT]           the next window; PARENT a window name or number (root: 0)
//   texture NAME W H ... end       a picture: fill, rect, gradient, frame, line, circle, polygon
//   texture NAME raw HEX HEX       colour and alpha blobs as stored ("-" for none)
//   sound NAME tone HZ MS | sound NAME raw FORMAT HEX
//   font NAME SIZE "face"
//   animation INDEX PERIOD [count N] ... end   with lines: frame START TEXTURE X Y W H
//   script ... end                 statements: [when COND... :] MNEMONIC OPERANDS,
//                                  if COND... / endif (a block), op N, bytes HEX
// A condition is a setting, or !setting for "false".
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/SkinFile.h"

namespace content {

struct SkinDiagnostics {
  std::vector<std::string> errors;    // "file:line: text"
  std::vector<std::string> warnings;  // "file:line: warning: text"
};

struct SkinCompileOptions {
  // Reads an included file (by the path the source names, relative to the including file's
  // folder); false when it cannot be read.
  std::function<bool(const std::string& path, std::string& text)> readFile;
  // True for key names the client knows; other names fall back to their first character.
  std::function<bool(std::string_view)> isKeyName;
};

// Compiles `text` (named `fileName` in diagnostics). False when there were errors.
bool CompileSkinSource(std::string_view text, const std::string& fileName, const SkinCompileOptions& options,
                       SkinFile& skin, SkinDiagnostics& diagnostics);

// A source that compiles back to the same bytes.
std::string DecompileSkin(const SkinFile& skin);

// What the client would mend or refuse in a skin, one line each.
std::vector<std::string> CheckSkin(const SkinFile& skin);

// The face names fonts-dejavu-core provides.
bool IsDejaVuCoreFace(std::string_view face);

}  // namespace content
