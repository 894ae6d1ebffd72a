// The folders the program reads and writes, after the XDG base-directory rules.
#pragma once
#include <string>

// $XDG_DATA_HOME/quarn (default ~/.local/share/quarn): log, personal lists, font cache.
std::string platformUserDataFolder();
// $XDG_CONFIG_HOME/quarn (default ~/.config/quarn): settings.
std::string platformConfigFolder();
// $XDG_CACHE_HOME/quarn (default ~/.cache/quarn).
std::string platformCacheFolder();
// The folder of the running executable (from /proc/self/exe).
std::string platformProgramFolder();
// The data the program ships: <prefix>/share/quarn beside an installed
// executable, else the source tree's resources/ folder of a build tree.
std::string platformProgramDataFolder();
// The data a build makes rather than ships as files of the source tree (the
// UniFont): the build tree's resources/ folder.
std::string platformBuildDataFolder();
