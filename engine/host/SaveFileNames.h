// File names of what the engine writes about a game: replays, autosaves, and the game's
// display name that both carry.
#pragma once
#include <cstddef>
#include <ctime>
#include <string>

// "%d.%.2d.%.2d_%.2d.%.2d.%.2d": year, month, day, hour, minute, second of a local time.
std::string StartDateText(const std::tm& local);

// The game's display name, as the game's text (Windows-1252), from the path of the file it
// was opened from: the last path component; an autosave's name ("Autosave_" and its date, 29 characters) loses that prefix
// and its two extensions; any other name loses a three-letter extension.
std::string GameDisplayName(const std::string& path);

// The display name of a game played back from a replay: the replay's own name without the
// start date it was recorded under ("2024.01.02_03.04.05-Level1.rrp" gives "Level1"), so that
// watching a replay records under the game's name, not under a name that gathers one more
// date with every watching (the copy of a saved state kept beside a replay bears its date).
std::string ReplayDisplayName(const std::string& replayPath);

// The file names below take the display name and the profile name as the game's text and
// write them as this system's file names (sys::FileNameFromText); the data folder is kept
// as it is.
//
// The longest file name the file systems take, in bytes. A file name made of a game's display
// name keeps within it by cutting the display name short, between two letters.
inline constexpr size_t kMaxFileNameBytes = 255;

// "<folder>/replays/<date>-<display name>.rrp" for attempt 1; later attempts add "-<n>"
// before ".rrp", so that two engines started in the same second on the same scenario
// record into different files. The display name is cut to keep the file's name within
// kMaxFileNameBytes; empty when even the date and the ending would not fit.
std::string ReplayFileName(const std::string& dataFolder, const std::string& dateText,
                           const std::string& displayName, unsigned attempt = 1);

// "<folder>/profiles/Autosave_<date>_<display name>.<profile>.sts", the display name cut as
// for a replay; empty when the engine was started without a profile name (no autosave is
// written then), or with one so long that no file name holds it.
std::string AutosaveFileName(const std::string& dataFolder, const std::string& dateText,
                             const std::string& displayName, const std::string& profileName);
