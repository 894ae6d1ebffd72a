// Folder listing with a name pattern.
#pragma once
#include "global/core/olktypes.h"

struct FindInDir;

// Lists the folder of searchPath, whose last component is the name pattern
// ("<folder>/*", "<folder>/*.ttf"; '\\' separates too when the path has no
// '/'), matched ignoring case with the pattern rules of cstrMatchPattern.
// Returns the listing with the first matching entry's name copied into name
// (UTF-8, cut to size), or NULL when there is none or the folder cannot be
// listed. Folders are returned only when wantFolders is set; *isFolder says
// which the entry is. Symbolic links count as files (they are not followed).
FindInDir* findInDirFirst(const char* searchPath, char* name, size_t size, int wantFolders, int* isFolder);
// 1 with the next matching entry, 0 at the end.
int findInDirNext(FindInDir* listing, char* name, size_t size, int* isFolder);
void findInDirClose(FindInDir* listing);
