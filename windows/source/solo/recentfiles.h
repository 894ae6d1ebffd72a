// The recent-file list of the File menu: at most four files, newest first,
// kept in the profile section "Recent File List" under "File1" to "File4" as
// absolute, normalised paths. The profile is the only copy: the menu, the
// commands that open an entry and the test driver read it afresh, so a
// second window of the program sees what the first one added.
#pragma once
#include <string>
#include <vector>

// The number of files the list keeps, and the command ids of its entries
// (the class library's range; the list uses the first four).
constexpr int kRecentFileCount = 4;
constexpr int kCmdRecentFileFirst = 57616;
constexpr int kCmdRecentFileLast = 57631;

// The stored list, newest first. An entry that is empty, not absolute or
// already listed higher up is left out (a relative path names no file
// once the program runs elsewhere).
std::vector<std::string> recentFilesRead();
// Puts the file first: made absolute against the current folder and
// normalised (recentFileAbsolute), dropped from lower down, the list cut to
// four and written. Returns the list as written; an empty path changes
// nothing.
std::vector<std::string> recentFilesAdd(const std::string& path);
// Takes a file off the list (one that no longer opens); true when it was on it.
bool recentFilesRemove(const std::string& path);

// A path as the list keeps it: absolute against the current folder, with
// "." and ".." steps and repeated slashes removed; "" for "".
std::string recentFileAbsolute(const std::string& path);
// A path as the File menu shows it (at most maxLength characters where it
// can be): the home folder written "~", and a longer path cut after its
// first folder with "..." standing for the folders left out, keeping as
// many of the last folders as fit; the file's name always whole.
std::string recentFileDisplayPath(const std::string& path, const std::string& home, size_t maxLength = 30);
// The File menu's text of entry index (0 for the first): "&<n> " and the
// display path, the ampersands of the path doubled so that they show.
std::string recentFileMenuText(int index, const std::string& path, const std::string& home);
