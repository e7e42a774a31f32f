// The settings table of the interface root: setters, change marks, named settings and the
// persistent values kept in a real configuration.ini.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "ScriptBuilder.h"
#include "TestSupport.h"
#include "config/Configuration.h"
#include "interface/ConsoleWindows.h"
#include "interface/InterfaceRoot.h"
#include "sys/Files.h"
#include "sys/Folders.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr uint16_t kPersistent = 400;  // "Volume", persistent
constexpr uint16_t kNamedOnly = 401;   // "Label", named, not persistent
constexpr uint16_t kUnnamedFlag = 402; // "Hidden", name given but the named flag clear

// Each test starts from a fresh temporary configuration.ini. It holds a comment, Volume=7 and a
// key no skin defines, alongside a skin that defines three settings by index, flag value and name.
class SettingsTable : public ::testing::Test {
 protected:
  SettingsTable() {
    WriteFile(Ini(), "# kept\nVolume=7\nOther=1\n");
    store.Load(Ini());
    skin.definitions = {{kPersistent, 3, "Volume"}, {kNamedOnly, 1, "Label"}, {kUnnamedFlag, 0, "Hidden"}};
  }
  std::string Ini() const { return folder / "configuration.ini"; }
  // Build clears settingsChanged, so each test sees only the change marks its own calls make.
  std::unique_ptr<InterfaceRoot> Build() {
    auto root = std::make_unique<InterfaceRoot>(800, 600, "test.skn", 0, 0, 1.0f);
    // Building from the store loads persistent values from it. As the NewKey test shows, it also
    // writes missing keys to the file at once.
    root->BuildFromSkin(skin, &store);
    root->settingsChanged = false;
    return root;
  }

  TempDir folder;
  Configuration store;
  SkinFile skin;
};

TEST_F(SettingsTable, SameValueMarksNothingAndLeavesTheFileAlone) {
  auto root = Build();
  // Setting 300 starts at integer 0, so 5 is a change. Setting 5 again is not.
  root->SetSettingInt(300, 5);
  EXPECT_TRUE(root->settingsChanged);
  root->settingsChanged = false;
  root->SetSettingInt(300, 5);
  EXPECT_FALSE(root->settingsChanged);

  root->SetSettingBool(301, 1);
  root->settingsChanged = false;
  root->SetSettingBool(301, 2);  // any non-zero byte is true
  EXPECT_FALSE(root->settingsChanged);
  EXPECT_EQ(root->SettingAt(301)->GetInt(), 1);

  const std::string before = ReadFile(Ini());
  // Volume already holds the text "7" from the file. Writing "7", or integer 7, marks nothing and
  // leaves the file byte for byte as it was.
  root->SetSettingString(kPersistent, "7");  // the stored text already
  root->SavePersistentSettings();
  EXPECT_FALSE(root->settingsChanged);
  EXPECT_EQ(ReadFile(Ini()), before);
  root->SetSettingInt(kPersistent, 7);  // read as integer it is 7 already
  root->SavePersistentSettings();
  EXPECT_EQ(ReadFile(Ini()), before);
}

TEST_F(SettingsTable, PersistentTextIsOneLineAndSavedOncePerRun) {
  auto root = Build();
  // The 13-byte string keeps its embedded NUL. The CR, LF and NUL are dropped when saved, so the
  // value stays on one line and does not become a Gamma key of its own.
  root->SetSettingString(kPersistent, std::string("a\r\nGamma=9\0x", 13));
  EXPECT_EQ(ReadFile(Ini()), "# kept\nVolume=7\nOther=1\n") << "saved only at the end of a run";
  root->ApplySettingChanges(1);
  Configuration reread;
  reread.Load(Ini());
  EXPECT_EQ(reread.Find("Volume"), "aGamma=9x");
  EXPECT_FALSE(reread.Find("Gamma"));
  // The rewrite keeps the comment and the unknown key Other, and ends every line with CRLF.
  EXPECT_EQ(ReadFile(Ini()), "# kept\r\nVolume=aGamma=9x\r\nOther=1\r\n");
}

TEST_F(SettingsTable, NanMarksAChangeButNeverRewrites) {
  auto root = Build();
  const std::string before = ReadFile(Ini());
  // NaN never compares equal, so every NaN write marks a change. Yet a NaN is never written to the
  // file.
  root->SetSettingFloat(kPersistent, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(root->settingsChanged);
  root->settingsChanged = false;
  root->SetSettingFloat(kPersistent, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(root->settingsChanged);
  root->SavePersistentSettings();
  EXPECT_EQ(ReadFile(Ini()), before);
  root->SetSettingFloat(kPersistent, 0.5f);
  root->SavePersistentSettings();
  // A float is saved with six decimals, so 0.5 becomes "0.500000".
  EXPECT_EQ(store.Find("Volume"), "0.500000");
}

TEST_F(SettingsTable, NamesThatCannotBeKeysAreNotPersisted) {
  // Only "Fine" is saved. The empty name, the names holding '=' or a line break, and the name
  // starting with '#' are left out of the file.
  skin.definitions = {{410, 3, ""}, {411, 3, "a=b"}, {412, 3, "#c"}, {413, 3, "d\ne"}, {414, 3, "Fine"}};
  auto root = Build();
  for (uint16_t n : {410, 411, 412, 413, 414}) root->SetSettingInt(n, 3);
  root->SavePersistentSettings();
  Configuration reread;
  reread.Load(Ini());
  EXPECT_EQ(reread.Find("Fine"), "3");
  EXPECT_EQ(ReadFile(Ini()), "# kept\r\nVolume=7\r\nOther=1\r\nFine=3\r\n");
}

// A configuration file that cannot be written is said once on stderr, not at every change;
// the next save that works writes every change kept meanwhile, and a new failure is said again.
TEST_F(SettingsTable, AnUnwritableFileIsSaidOnceUntilASaveWorks) {
  // This folder does not exist yet, so every save fails until it is created.
  const std::filesystem::path gone = folder / "gone";
  const std::string ini = (gone / "configuration.ini").string();
  store.Load(ini);
  const std::string said = "Settings could not be saved to " + ini;
  const auto count = [&said](const std::string& text) {
    size_t n = 0;
    // Counts occurrences, stepping one character past each hit.
    for (size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1)) ++n;
    return n;
  };
  testing::internal::CaptureStderr();
  auto root = Build();  // adds the skin's missing keys: a first save, which fails
  // Said on the console too, which the root has by the time it first saves.
  ASSERT_NE(ConsoleOutput(*root), nullptr);
  EXPECT_EQ(ConsoleOutput(*root)->ring.Line(0), said + "; they hold until Vorlen ends");
  root->SetSettingInt(kPersistent, 3);
  root->SavePersistentSettings();
  root->SetSettingInt(kPersistent, 4);
  root->SavePersistentSettings();
  // Three failed saves produce one report, because it is said only once while failures continue.
  EXPECT_EQ(count(testing::internal::GetCapturedStderr()), 1u);
  // The sentence also stands in its message setting, for a skin to show, while saves fail.
  const auto message = [&root] { return *root->SettingAt(SettingIndex::kSettingsNotSaved)->GetString(); };
  EXPECT_EQ(message(), said + "; they hold until Vorlen ends");

  // Creating the folder lets the next save work. Nothing is said, the message setting is emptied
  // and Volume=5 reaches the disk.
  std::filesystem::create_directory(gone);
  testing::internal::CaptureStderr();
  root->SetSettingInt(kPersistent, 5);
  root->SavePersistentSettings();
  EXPECT_EQ(count(testing::internal::GetCapturedStderr()), 0u);
  EXPECT_EQ(message(), "");
  Configuration reread;
  reread.Load(ini);
  EXPECT_EQ(reread.Find("Volume"), "5");

  // Removing the folder again makes the next save fail anew, so the failure is said once more.
  std::filesystem::remove_all(gone);
  testing::internal::CaptureStderr();
  root->SetSettingInt(kPersistent, 6);
  root->SavePersistentSettings();
  EXPECT_EQ(count(testing::internal::GetCapturedStderr()), 1u);
  EXPECT_EQ(message(), said + "; they hold until Vorlen ends");
}

// A folder named with accented letters is named by its letters where the player reads it (the
// console and the message setting, Windows-1252 inside), and as it is on disk on stderr.
TEST_F(SettingsTable, AnUnwritableFileIsNamedByItsLetters) {
  const std::filesystem::path gone = folder / "Dok\xC3\xBCmente";  // "Dokümente" in UTF-8
  const std::string ini = (gone / "configuration.ini").string();
  store.Load(ini);
  testing::internal::CaptureStderr();
  auto root = Build();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Settings could not be saved to " + ini), std::string::npos) << err;
  // The shown path turns the two UTF-8 bytes of ü into the single Windows-1252 byte 0xFC. The
  // stderr text keeps the path as it is on disk.
  const std::string shown = "Settings could not be saved to " + (folder / "Dok\xFCmente") + "/configuration.ini" +
                            "; they hold until Vorlen ends";
  ASSERT_NE(ConsoleOutput(*root), nullptr);
  EXPECT_EQ(ConsoleOutput(*root)->ring.Line(0), shown);
  EXPECT_EQ(*root->SettingAt(SettingIndex::kSettingsNotSaved)->GetString(), shown);
}

TEST_F(SettingsTable, PersistentValueSurvivesIntoASecondCore) {
  // NewKey is not in the file, so the build writes it with an empty value.
  skin.definitions.push_back({403, 2, "NewKey"});
  {
    auto root = Build();
    EXPECT_EQ(*root->SettingAt(kPersistent)->GetString(), "7");
    EXPECT_EQ(*root->SettingAt(403)->GetString(), "");
    EXPECT_EQ(ReadFile(Ini()), "# kept\r\nVolume=7\r\nOther=1\r\nNewKey=\r\n") << "missing key added empty";
    root->SetSettingFloat(kPersistent, 0.25f);
    root->SetSettingInt(403, -4);
  }  // the destructor saves what is pending
  Configuration reread;
  reread.Load(Ini());
  auto second = std::make_unique<InterfaceRoot>(800, 600, "test.skn", 0, 0, 1.0f);
  // A second root built from the reread file gets back float 0.25 and int -4, so both values
  // survived the destructor's save.
  second->BuildFromSkin(skin, &reread);
  EXPECT_FLOAT_EQ(second->SettingAt(kPersistent)->GetFloat(), 0.25f);
  EXPECT_EQ(second->SettingAt(403)->GetInt(), -4);
}

TEST_F(SettingsTable, DefinitionsBeyondTheTableDroppedRepeatsReplace) {
  skin.settingCount = 600;
  // The two definitions for 550 leave the later name in place. 700 lies past the 600 settings and
  // is dropped.
  skin.definitions = {{550, 1, "First"}, {550, 1, "Second"}, {700, 1, "Beyond"}};
  auto root = Build();
  EXPECT_EQ(root->SettingCount(), 600u);
  EXPECT_EQ(root->SettingAt(550)->Name(), "Second");
  EXPECT_FALSE(root->GetNamedSettingString("First"));
  EXPECT_FALSE(root->GetNamedSettingString("Beyond"));
  root->SetSettingInt(700, 1);  // beyond: no write, reads as 0
  EXPECT_FALSE(root->SettingBool(700));
}

// The file choosers start from these: the menu's replays page lists "<377>/replays".
TEST_F(SettingsTable, StartFolderAndUserDataFolderAreStartValues) {
  // The build puts the user data folder into setting 377 and the current working folder into 376.
  store.userDataFolder = folder / "Documents/Vorlen";
  auto root = Build();
  ASSERT_TRUE(root->SettingAt(377)->GetString());
  EXPECT_EQ(*root->SettingAt(377)->GetString(), folder / "Documents/Vorlen");
  ASSERT_TRUE(root->SettingAt(376)->GetString());
  EXPECT_EQ(*root->SettingAt(376)->GetString(), std::filesystem::current_path().string());
  // Without a configuration store the folder is an empty text, never "0".
  InterfaceRoot bare(800, 600, "test.skn", 0, 0, 1.0f);
  bare.BuildFromSkin(skin, nullptr);
  ASSERT_TRUE(bare.SettingAt(377)->GetString());
  EXPECT_EQ(*bare.SettingAt(377)->GetString(), "");
}

TEST_F(SettingsTable, NamedLookUps) {
  auto root = Build();
  root->SetNamedSettingString("Hidden", "x");  // named flag clear: skipped
  EXPECT_EQ(*root->SettingAt(kUnnamedFlag)->GetString(), "");
  // An unknown name changes nothing.
  root->SetNamedSettingString("Nobody", "x");
  root->SetNamedSettingString("Label", "hello");
  std::optional<std::string> copy = root->GetNamedSettingString("Label");
  ASSERT_TRUE(copy);
  root->SetSettingString(kNamedOnly, "changed");
  EXPECT_EQ(*copy, "hello") << "a copy, not a view into the setting";
  // An int written to a named setting reads back by name as "12", and the setting is left as text.
  root->SetSettingInt(kNamedOnly, 12);
  EXPECT_EQ(root->GetNamedSettingString("Label"), "12");
  EXPECT_EQ(root->SettingAt(kNamedOnly)->Type(), Setting::kString);
}

TEST_F(SettingsTable, TextSetterCases) {
  auto root = Build();
  root->SetSettingInt(300, 42);
  root->settingsChanged = false;
  // Text "42" on integer 42 only changes the type to text; no change is marked.
  root->SetSettingString(300, "42");
  EXPECT_FALSE(root->settingsChanged);
  EXPECT_EQ(root->SettingAt(300)->Type(), Setting::kString) << "converted in place, nothing else";

  root->SetSettingString(301, "0abc");
  // A bool on "0abc", which reads false, turns the setting into integer 1. On "yes", which is
  // already true, it marks nothing and the setting stays text.
  root->SetSettingBool(301, 1);
  EXPECT_EQ(root->SettingAt(301)->Type(), Setting::kInt);
  root->SetSettingString(302, "yes");
  root->settingsChanged = false;
  root->SetSettingBool(302, 1);
  EXPECT_FALSE(root->settingsChanged);
  EXPECT_EQ(root->SettingAt(302)->Type(), Setting::kString);

  // SetSettingNull turns the text "yes" into an integer without marking a change.
  root->SetSettingNull(302);
  EXPECT_FALSE(root->settingsChanged);
  EXPECT_EQ(root->SettingAt(302)->Type(), Setting::kInt);

  // 70000 characters exceed the text limit and are cut to kMaxTextLength.
  root->SetSettingString(303, std::string(70000, 'x'));
  EXPECT_EQ(root->SettingAt(303)->GetString()->size(), InterfaceRoot::kMaxTextLength);
}

TEST_F(SettingsTable, ConcatenationOnItselfStopsAtTheTextLimit) {
  ScriptBuilder script;
  // Setting 300 becomes 300 joined with itself on each run, doubling its text. Starting from
  // "abcd", it reaches the limit within the 20 frames and is cut there, keeping its start.
  script.Binary(104, 300, 300, 300);
  skin.script = script.Bytes();
  auto root = Build();
  root->SetSettingString(300, "abcd");
  for (uint32_t frame = 0; frame < 20; ++frame) root->ApplySettingChanges(frame);
  EXPECT_EQ(root->SettingAt(300)->GetString()->size(), InterfaceRoot::kMaxTextLength);
  EXPECT_EQ(root->SettingAt(300)->GetString()->substr(0, 8), "abcdabcd");
}

TEST_F(SettingsTable, DesignSizeFromTheScreensAspect) {
  // A zero design width is derived from the height and the 800 x 600 screen: 480 * 800 / 600 =
  // 640. Window 0 then spans that width. With both sizes zero, the design stays 0 x 0.
  skin.designWidth = 0;
  skin.designHeight = 480;
  auto root = Build();
  EXPECT_EQ(root->DesignWidth(), 640);
  EXPECT_EQ(root->WindowCount(), 1u);
  EXPECT_EQ(root->Window(0).width, 640.0f);
  skin.designHeight = 0;
  auto empty = Build();
  EXPECT_EQ(empty->DesignWidth(), 0);
  EXPECT_EQ(empty->DesignHeight(), 0);
}

// The configuration of a player's home: the user data folder found through HOME, read the way
// the client reads it at start-up.
TEST(SettingsInHome, RewrittenOnlyOnRealChangesAndKeptForTheNextScreen) {
  TempDir home;
  testing_support::ScopedHome scoped(home.Path());
  // HOME points at the temporary folder, so the documents folder and configuration.ini are found
  // inside it.
  const std::optional<std::string> documents = sys::DocumentsFolder();
  ASSERT_TRUE(documents);
  ASSERT_TRUE(sys::MakeDirectories(*documents + "/Vorlen"));
  const std::string ini = *documents + "/Vorlen/configuration.ini";
  WriteFile(ini, "MenuVolume=7\r\n");
  SkinFile skin;
  skin.settingCount = 640;
  skin.definitions = {{600, 3, "MenuVolume"}, {601, 2, "MenuName"}};
  {
    Configuration store = Configuration::Read();
    InterfaceRoot root(800, 600, "menu.skn", 0, 0, 1.0f);
    root.BuildFromSkin(skin, &store);
    const std::string built = ReadFile(ini);
    EXPECT_NE(built.find("MenuName=\r\n"), std::string::npos);
    // 7 equals the file's MenuVolume, and "" equals the empty MenuName just added, so this run
    // must not rewrite the file.
    root.SetSettingInt(600, 7);
    root.SetSettingString(601, "");
    root.ApplySettingChanges(1);
    EXPECT_EQ(ReadFile(ini), built);
    // The extra comment line survives only if no rewrite happens, which makes any unneeded save
    // visible.
    WriteFile(ini, built + "# a mark that only a rewrite removes\r\n");
    root.SetSettingInt(600, 7);
    root.SetSettingBool(600, 9);  // 7 is true already
    root.ApplySettingChanges(2);
    EXPECT_NE(ReadFile(ini).find("# a mark"), std::string::npos) << "nothing changed: no rewrite";
    // 8 is a real change, so this run rewrites the file.
    root.SetSettingInt(600, 8);
    root.ApplySettingChanges(3);
    EXPECT_NE(ReadFile(ini).find("MenuVolume=8\r\n"), std::string::npos);
  }
  // A fresh read from the file gives the second root the saved 8.
  Configuration next = Configuration::Read();
  InterfaceRoot second(800, 600, "menu.skn", 0, 0, 1.0f);
  second.BuildFromSkin(skin, &next);
  EXPECT_EQ(second.SettingAt(600)->GetInt(), 8);
}

}  // namespace
