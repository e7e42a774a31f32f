// The level editor's reactions, run after the built-in ones in every frame a setting
// changed: opening a level (519, on every screen) and, while the editor is open, the shown
// player (328, 329), writing the scenario properties back and the saves of the map (504),
// the object list (507), the ".scn" (510) and the ".tsc" (513) with their messages.
#pragma once
#include <cstddef>

class ClientGame;
class GameMap;
class InterfaceRoot;

namespace EditorReactions {

// Message texts as the editor skin shows them.
inline constexpr char kCouldNotOpenLevel[] = "Could not open level";
inline constexpr char kMapNotWritten[] = "Could not write map file\n";
inline constexpr char kObjectListNotWritten[] = "Could not write olo file\n";
inline constexpr char kScnNotWritten[] = "Could not write scn file\n";
inline constexpr char kTscNotWritten[] = "Could not write tsc file\n";
inline constexpr char kAnotherLevelHasTheName[] = "another level has this name: the same Save as again replaces it";
// The longest name of a level's files before their extension. The engine names the level's
// replays and autosaves after it, behind a date (and a profile's name), and a file's name
// has at most 255 bytes: a longer name is refused before anything is written. The bound is
// on the file's name in UTF-8, where an accented letter takes two bytes and a few signs
// ("\x80") three.
inline constexpr size_t kLongestLevelName = 200;
inline constexpr char kLevelNameTooLong[] = "the name is too long: at most 200 characters, accented ones count as two";
// A level save whose scenario settings the engine's check refuses: the reason follows.
inline constexpr char kLevelSettingsRefused[] = "the level settings are refused: ";
// Leaving, or opening another level, with changes not saved: the first request says so.
inline constexpr char kUnsavedLeaving[] =
    "The level has changes that are not saved: Save keeps them; Menu, Esc, Quit or the close box again leaves without them.";
inline constexpr char kUnsavedOpening[] =
    "The level has changes that are not saved: Save keeps them; Open level or New again drops them.";

void Run(InterfaceRoot& root);

// A leave request made outside the frame's reactions (the window's close box): with changes
// not saved, the first is taken back and the level's message says so, as for Menu and Quit.
void AskBeforeLeaving(InterfaceRoot& root);

// After the game's settings are shown: the six file names of the open level as paths from
// the current folder (a ".tsc" stores them relative to its own folder), so that saving under
// a shown name writes the file the level was read from.
void ShowLevelFileNames(InterfaceRoot& root, const ClientGame& game);

// The open map's numbers in the map parameters (497 level height, 498 height scale, 499 and
// 500 width and height, 501 levels, 502 margin), so that the level settings show them and
// "Apply map" starts from the map as it is.
void ShowMapParameters(InterfaceRoot& root, const GameMap& map);

}  // namespace EditorReactions
