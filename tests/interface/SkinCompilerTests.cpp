// The skin reader and writer, and the skin compiler: round trips through the decompiler, a
// skin written byte by byte from the file layout, operand widths, diagnostics and texts, and
// every built skin cut at every offset.
#include <gtest/gtest.h>

#include <algorithm>

#include "ScriptBuilder.h"
#include "TestSupport.h"
#include "bytes/ByteWriter.h"
#include "interface/InterfaceRoot.h"
#include "interface/ScriptLayout.h"
#include "interface/SkinFile.h"
#include "platform/Keys.h"
#include "session/PendingRequest.h"
#include "sys/Files.h"
#include "writers/SkinCompiler.h"
#include "writers/SkinWriter.h"

namespace {

// The three folders come from build definitions, so the tests read the same sources and built
// skins as the build itself.
const std::string kSkinSources = VORLEN_SKIN_SOURCES;  // data/skins
const std::string kBuiltSkins = VORLEN_BUILT_SKINS;    // build/bin/skins
const std::string kTestSkins = VORLEN_TEST_SKINS;      // tests/interface/skins

// Both callbacks are needed by the compiler: readFile serves "include" statements (a failed read
// gives "cannot read"), and isKeyName decides which bind-press names draw an unknown-key warning.
content::SkinCompileOptions Options() {
  content::SkinCompileOptions options;
  options.readFile = [](const std::string& path, std::string& text) { return sys::ReadWholeFile(path, text); };
  // As vorlen-skinc asks the client's key table: a known name does not fall back to its first letter.
  options.isKeyName = [](std::string_view name) {
    // Empty and one-character names always count as keys.
    if (name.size() <= 1) return true;
    const auto first = static_cast<uint8_t>(name[0]);
    // A longer name is a key only when ParseKeyName gives something other than its upper-cased
    // first letter: "f1" parsing to 'F' equals 'f' - 'a' + 'A', so it warns as unknown.
    return platform::ParseKeyName(name) != ((first >= 'a' && first <= 'z') ? first - 'a' + 'A' : first);
  };
  return options;
}

// ok is false when either compiling or writing failed, and bytes stays empty in both cases.
struct Compiled {
  bool ok = false;
  SkinFile skin;
  std::vector<uint8_t> bytes;
  content::SkinDiagnostics diagnostics;
};

// The write runs only after a successful compile; its error text is dropped, so a write failure
// shows only as ok being false.
Compiled Compile(std::string_view text, const std::string& name = "src.txt") {
  Compiled out;
  out.ok = content::CompileSkinSource(text, name, Options(), out.skin, out.diagnostics);
  std::string error;
  if (out.ok) out.ok = content::WriteSkinFile(out.skin, out.bytes, error);
  return out;
}

// The path becomes the diagnostics' file name; a failed read is reported, but an empty text is
// still compiled.
Compiled CompileFile(const std::string& path) {
  std::string text;
  EXPECT_TRUE(sys::ReadWholeFile(path, text)) << path;
  return Compile(text, path);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The script bytes of a one-statement source.
std::vector<uint8_t> ScriptOf(const std::string& statements) {
  // The preamble gives the statement names to use: settings a (600) and b (601), texture t and
  // font f. Only the script bytes are returned.
  Compiled c = Compile("setting a 600\nsetting b 601\ntexture t raw 01 -\nfont f 10 \"DejaVu Sans\"\nscript\n" +
                       statements + "\nend\n");
  EXPECT_TRUE(c.ok) << Joined(c.diagnostics.errors);
  return c.skin.script;
}

TEST(SkinCompiler, EverySkinRecompilesToTheSameBytes) {
  const std::vector<std::pair<std::string, std::string>> skins = {
      {kSkinSources + "/menu.txt", kBuiltSkins + "/menu.skn"},
      {kSkinSources + "/game.txt", kBuiltSkins + "/game.skn"},
      {kSkinSources + "/editor.txt", kBuiltSkins + "/LevelEditor.skn"},
      {kTestSkins + "/all-opcodes.txt", ""},
  };
  for (const auto& [source, built] : skins) {
    const Compiled first = CompileFile(source);
    ASSERT_TRUE(first.ok) << source << "\n" << Joined(first.diagnostics.errors);
    if (!built.empty()) {
      EXPECT_EQ(testing_support::ReadBytes(built), first.bytes) << built;
      EXPECT_TRUE(first.diagnostics.warnings.empty()) << Joined(first.diagnostics.warnings);
    }
    SkinFile read;
    std::string error;
    ASSERT_TRUE(ReadSkinFile(first.bytes, read, error)) << error;
    EXPECT_TRUE(read == first.skin);
    const std::string decompiled = content::DecompileSkin(read);
    const Compiled second = Compile(decompiled, "decompiled.txt");
    ASSERT_TRUE(second.ok) << Joined(second.diagnostics.errors);
    EXPECT_EQ(second.bytes, first.bytes) << source;
  }
}

TEST(SkinCompiler, AllOpcodesSourceCoversEveryNamedOpcode) {
  const Compiled c = CompileFile(kTestSkins + "/all-opcodes.txt");
  ASSERT_TRUE(c.ok);
  std::vector<bool> seen(256);
  size_t pos = 0;
  const std::vector<uint8_t>& s = c.skin.script;
  while (pos < s.size()) {
    // Each statement is a count byte, that many two-byte values, then the opcode. A count of 1 at
    // pos 0 puts the opcode at 3.
    const size_t opAt = pos + 1 + 2 * size_t{s[pos]};
    // A cut statement or an opcode without a known operand size ends the walk, so the opcodes
    // after it count as unseen.
    if (opAt >= s.size()) break;
    const auto size = script_layout::OperandSize(s[opAt], s.data() + opAt + 1, s.size() - opAt - 1);
    if (!size) break;
    seen[s[opAt]] = true;
    pos = opAt + 1 + *size;
  }
  // Every opcode that has a mnemonic must occur at least once in the source.
  for (int op = 0; op < 256; ++op) {
    if (script_layout::Info(static_cast<uint8_t>(op)).mnemonic) {
      EXPECT_TRUE(seen[op]) << "opcode " << op;
    }
  }
  // Texts are stored in Windows-1252, so é is the single byte 0xE9.
  EXPECT_EQ(c.skin.musicName, "th\xE9me.ogg");
  EXPECT_EQ(c.skin.definitions[0].name, "\xC4 name");
  EXPECT_EQ(c.skin.windowCount, 3);
  EXPECT_EQ(c.skin.parents, (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(c.skin.animations[2].frameCount, -3);
  ASSERT_EQ(c.skin.textures.size(), 3u);
  EXPECT_EQ(c.skin.textures[0].colour[0], 1);  // format byte, then a real PNG signature
  EXPECT_EQ(std::vector<uint8_t>(c.skin.textures[0].colour.begin() + 1, c.skin.textures[0].colour.begin() + 5),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(std::string(c.skin.sounds[0].bytes.begin(), c.skin.sounds[0].bytes.begin() + 4), "OggS");

  // CheckSkin's notes are matched by substring, so other notes may appear as well.
  const std::string notes = Joined(content::CheckSkin(c.skin));
  for (const char* expected : {"window 5000 beyond the table selects none", "an empty key name binds nothing",
                               "block length 0 counts as 2", "the statement is cut", "negative frame count",
                               "format flag 0", "\"Liberation Sans\" is not one of fonts-dejavu-core's"})
    EXPECT_NE(notes.find(expected), std::string::npos) << expected << "\n" << notes;
}

TEST(SkinCompiler, WidthsPinEachLayout) {
  struct Case {
    const char* statement;
    size_t bytes;  // the whole statement: count, opcode, operands
  };
  const Case cases[] = {
      {"abs a b 0", 2 + 6},
      {"animation-once 1", 2 + 6},
      {"animation-loop 1 0 t 0 0 0 0 5 t 1 1 1 1", 2 + 6 + 14 * 2},
      {"text-coloured 1 2 3 4 f \"\"", 2 + 7},
      {"text-coloured 1 2 3 4 f \"abc\"", 2 + 7 + 3},
      {"picture t 0 0 1 1", 2 + 10},
      {"move 1 2 3 4 5", 2 + 12},
      {"map-x a 0 1 2 3", 2 + 14},
      {"bind-press \"esc\" a", 2 + 1 + 3 + 2},
      {"sound 3 0", 2 + 3},
      {"when a !b : set-true a", 2 + 4 + 2},
      {"op 101", 2},
  };
  // Each size includes the two-byte statement head, so the operand bytes alone are the rest.
  for (const Case& c : cases) EXPECT_EQ(ScriptOf(c.statement).size(), c.bytes) << c.statement;
  // "if a" gives count 1, 600 as 0x58 0x02 and opcode 46, then a block length of 10: its own two
  // bytes plus two four-byte set-true statements. endif adds no bytes.
  EXPECT_EQ(ScriptOf("if a\nset-true a\nset-true b\nendif"), (std::vector<uint8_t>{1, 0x58, 0x02, 46, 10, 0, 0, 32, 0x58,
                                                                                  0x02, 0, 32, 0x59, 0x02}));
}

TEST(SkinCompiler, SkinWrittenByteByByteEqualsTheCompilers) {
  const Compiled c = Compile(
      "signature \"ABCDE\"\nreserved 7\ndesign 640 480\nwindow-text-colour 1 2 3 4\n"
      "second-window-text-colour 5 6 7 8\ntext-factor 2\nunit-list 9 -1\npanel-text-colour 10 11 12 13\n"
      "timeline 14 15\ntimeline-colour 16 17 18 19\nmessage-capacity 20\nmusic \"m\"\nsetting-count 530\n"
      "texture t raw 01aabb 01cc\nsound s raw 1 0102\nfont f 12 \"DejaVu Sans\"\n"
      "animation 1 250\nframe 5 t 1 2 3 4\nend\n"
      "define 522 3 \"Key\"\nwindow w\nwindow v w\nscript\nwindow v\nend\n");
  ASSERT_TRUE(c.ok) << Joined(c.diagnostics.errors);
  ByteWriter w;
  // The header fields are written in source order; the text colours are four U8 each and
  // text-factor is a F32.
  w.Raw("ABCDE", 5).U32(7).U16(640).U16(480);
  w.U8(1).U8(2).U8(3).U8(4).U8(5).U8(6).U8(7).U8(8);
  w.F32(2.0f).U16(9).I8(-1);
  w.U8(10).U8(11).U8(12).U8(13);
  w.U16(14).U16(15);
  w.U8(16).U8(17).U8(18).U8(19);
  // Message capacity, then the music name as a length byte and its bytes.
  w.U16(20).U8(1).Raw("m", 1);
  // Twenty animation slots, each a U32 period and an I16 frame count. Slot 1 holds "animation 1
  // 250" and its one frame: a U32, texture t as index 0, and the four U16 values.
  for (int a = 0; a < 20; ++a) {
    if (a == 1) {
      w.U32(250).I16(1).U32(5).U16(0).U16(1).U16(2).U16(3).U16(4);
    } else {
      w.U32(0).I16(0);
    }
  }
  w.U16(2).U16(530).U32(4).U8(0).U8(1).U16(2);  // two windows, the script: "window v"
  // One definition: its number, the value 3, then "Key" behind its length byte.
  w.U16(1).U16(522).U8(3).U8(3).Raw("Key", 3);
  w.U16(0).U16(1);                               // parents of windows 1 and 2
  // One texture, made of two blobs, each a U32 size followed by its bytes.
  w.U16(1).U32(3).U8(1).U8(0xAA).U8(0xBB).U32(2).U8(1).U8(0xCC);
  // One sound: its mode byte 1, then its two data bytes behind a U32 size.
  w.U16(1).U8(1).U32(2).U8(1).U8(2);
  // One font: its size as U16, then the face name behind its length byte.
  w.U8(1).U16(12).U8(11).Raw("DejaVu Sans", 11);
  EXPECT_EQ(c.bytes, w.Bytes());
}

TEST(SkinCompiler, DiagnosticsNameFileAndLine) {
  struct Case {
    const char* source;
    const char* message;
    bool error;
  };
  const Case cases[] = {
      {"script\nbind-press \"f1\" 600\nend", "src.txt:2: warning: key name \"f1\" is unknown", false},
      {"script\nsound 1 0\nend", "src.txt:2: warning: sound mode 1 plays unforced", false},
      {"texture w 8 4\nfill 1 1 1 1\nend\nscript\npicture w 0 0 8 4\nend",
       "src.txt:5: warning: a picture over a non-square texture", false},
      {"font f 10 \"Comic\"", "src.txt:1: warning: font face \"Comic\" is not one of fonts-dejavu-core's", false},
      {"\nfrobnicate 1", "src.txt:2: unknown statement \"frobnicate\"", true},
      {"music \"\xE2\x98\x83\"", "src.txt:1: text holds a character that Windows-1252 lacks", true},
      {"script\nset-int nowhere 1\nend", "src.txt:2: unknown setting \"nowhere\"", true},
      {"script\nif 3\nset-true 4\nend", "\"end\" inside an \"if\" block", true},
      {"script\nset-int 3 1 2\nend", "src.txt:2: too many operands", true},
      {"include \"missing.txt\"", "src.txt:1: cannot read \"missing.txt\"", true},
  };
  for (const Case& c : cases) {
    const Compiled out = Compile(c.source);
    EXPECT_EQ(out.ok, !c.error) << c.source;
    // Errors are looked for only when the case expects failure, and warnings only otherwise.
    const std::string all = Joined(c.error ? out.diagnostics.errors : out.diagnostics.warnings);
    EXPECT_NE(all.find(c.message), std::string::npos) << c.source << "\n" << all;
  }
  // UTF-8 input is mapped to Windows-1252: € becomes 0x80 and é becomes 0xE9.
  const Compiled euro = Compile("music \"\xE2\x82\xAC \xC3\xA9\"");
  EXPECT_EQ(euro.skin.musicName, "\x80 \xE9");
}

TEST(SkinReader, CountsBeyondTheBytesFailWithAText) {
  SkinFile skin;
  skin.windowCount = 1;
  skin.parents = {0};
  skin.script = {0, 32, 1, 0};
  skin.textures = {SkinTextureBlobs{{1, 2, 3}, {}}};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(content::WriteSkinFile(skin, bytes, error));
  SkinFile read;
  ASSERT_TRUE(ReadSkinFile(bytes, read, error));
  EXPECT_TRUE(read == skin);
  // The texture's colour size claims more than is left.
  const size_t colourSizeAt = bytes.size() - 1 - 2 - 4 - 4 - 3;
  std::vector<uint8_t> bad = bytes;
  // The size is little-endian, so this sets its top byte, and the size then far exceeds the bytes
  // left.
  bad[colourSizeAt + 3] = 0x7F;
  EXPECT_FALSE(ReadSkinFile(bad, read, error));
  EXPECT_EQ(error, "Skin file ends inside its textures.");
  EXPECT_FALSE(LoadSkinFile("/nonexistent/x.skn", read, error));
  EXPECT_EQ(error, "Could not load skin file /nonexistent/x.skn.");
}

TEST(SkinReader, EveryBuiltSkinCutAtEveryOffsetIsRefusedOrReadCleanly) {
  for (const char* name : {"menu.skn", "game.skn", "LevelEditor.skn"}) {
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(kBuiltSkins + "/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    SkinFile whole;
    std::string error;
    ASSERT_TRUE(ReadSkinFile(bytes, whole, error)) << error;
    size_t refused = 0;
    // Every proper prefix must fail with a text; none may read as a whole skin.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      SkinFile skin;
      if (ReadSkinFile(bytes.data(), cut, skin, error)) {
        ADD_FAILURE() << name << " cut at " << cut << " read as whole";
      } else {
        EXPECT_FALSE(error.empty());
        ++refused;
      }
    }
    EXPECT_EQ(refused, bytes.size());
    // The whole skin builds a root whose script runs.
    InterfaceRoot root(1024, 768, name, 0, 0, 1.0f);
    root.BuildFromSkin(whole, nullptr);
    root.ApplySettingChanges(100);
    // The root's window count is one more than the skin's window count.
    EXPECT_EQ(root.WindowCount(), size_t{whole.windowCount} + 1);
  }
}

TEST(SkinReader, BuiltMenuAnswersTheMouse) {
  std::string error;
  InterfaceRoot missing(1024, 768, kBuiltSkins + "/none.skn", 0, 0, 1.0f);
  EXPECT_FALSE(missing.BuildFromSkinFile(nullptr, error));
  EXPECT_EQ(error, "Could not load skin file " + kBuiltSkins + "/none.skn.");
  InterfaceRoot root(1024, 768, kBuiltSkins + "/menu.skn", 0, 0, 1.0f);
  ASSERT_TRUE(root.BuildFromSkinFile(nullptr, error)) << error;
  root.ApplySettingChanges(10);
  EXPECT_EQ(*root.SettingAt(177)->GetString(), "1.1.0.0");
  // Escape is bound: on the first page, without the text line, it quits.
  const uint16_t esc = root.keyTables[InterfaceRoot::kPressTable][0x1B][0];
  ASSERT_NE(esc, 0);
  PendingRequest = RequestCode::kNone;
  // Setting the bound setting acts as the key press, and the next script run reacts to it.
  root.SetSettingBool(esc, 1);
  root.ApplySettingChanges(15);
  EXPECT_EQ(PendingRequest, RequestCode::kQuit) << "escape quits";
  // A click on "Quit" (design 62..292 x 602..642, the design area is the screen).
  PendingRequest = RequestCode::kNone;
  root.UpdateMousePosition(150, 620);
  root.ApplySettingChanges(20);
  // Moving the mouse over the button requests nothing; only a press and a release do.
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
  root.OnLeftButtonDown(false);
  root.OnLeftButtonUp();
  root.ApplySettingChanges(30);
  // The quit request's reaction resets it and leaves the quit for the next frame.
  EXPECT_EQ(PendingRequest, RequestCode::kQuit);
  EXPECT_FALSE(root.SettingBool(50));
  EXPECT_FALSE(root.SettingBool(185));
  PendingRequest = RequestCode::kNone;
}

TEST(SkinCompilerProgram, ErrorsFailAndEachModeWorks) {
  testing_support::TempDir folder;
  const std::string bad = folder / "bad.txt";
  testing_support::WriteFile(bad, "design 10 10\nscript\n  set-int 3\nend\n");
  // A compile error exits with 1, names the file and line, and writes no output file.
  testing_support::ProcessResult result = testing_support::RunProcess(VORLEN_SKINC, {bad, folder / "bad.skn"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find(bad + ":3: missing operand"), std::string::npos) << result.output;
  EXPECT_FALSE(sys::FileExists(folder / "bad.skn"));

  const std::string menu = kBuiltSkins + "/menu.skn";
  result = testing_support::RunProcess(VORLEN_SKINC, {"-d", menu, folder / "menu.txt"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  result = testing_support::RunProcess(VORLEN_SKINC, {folder / "menu.txt", folder / "menu.skn"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(testing_support::ReadBytes(folder / "menu.skn"), testing_support::ReadBytes(menu));

  // "--check" prints nothing for an intact skin. The 100-byte cut then fails with the reader's
  // text.
  result = testing_support::RunProcess(VORLEN_SKINC, {"--check", menu});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "") << "the built menu needs no mending";
  const std::vector<uint8_t> bytes = testing_support::ReadBytes(menu);
  testing_support::WriteFile(folder / "cut.skn", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
  result = testing_support::RunProcess(VORLEN_SKINC, {"--check", folder / "cut.skn"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("Skin file ends inside its"), std::string::npos) << result.output;
}

TEST(SkinReader, GameSkinPressStartsADragOnlyOverTheGameView) {
  std::string error;
  // y 300 lies over the game view and y 740 does not, so only the first press may start a drag.
  for (const auto& [y, overView] : {std::pair{300, true}, std::pair{740, false}}) {
    InterfaceRoot root(1024, 768, kBuiltSkins + "/game.skn", 0, 0, 1.0f);
    ASSERT_TRUE(root.BuildFromSkinFile(nullptr, error)) << error;
    root.inGame = true;
    root.ApplySettingChanges(1);  // the script lays the windows out
    root.UpdateMousePosition(500, y);
    root.OnLeftButtonDown(false);
    // pressActive answers at once, on the button going down, with no script run between.
    EXPECT_EQ(root.pressActive, overView) << y;
    root.UpdateMousePosition(520, y);
    root.ApplySettingChanges(2);
    // The 20-unit move is enough for the drag threshold only after a press over the view.
    EXPECT_EQ(root.SettingBool(SettingIndex::kDragBeyondThreshold), overView) << y;
  }
}

}  // namespace
