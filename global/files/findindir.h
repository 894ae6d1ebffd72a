// Folder listing with a name pattern.
#pragma once
#include "global/core/olktypes.h"

struct FindInDir;

// Lists the folder of searchPath, whose last component is the name pattern
// ("<folder>/*", "<folder>/*.ttf"; '\\' separates too when the path has no
// '/'), matched ignoring case with the pattern rules of cstrMatchPattern.
// Returns the listing with the first matching entry's name copied into name
// (UTF-8, in its own case, cut to size minus one and terminated), or NULL when
// there is none or the folder cannot be listed (a NULL searchPath records
// error 10). Folders are returned only when wantFolders is set, and then every
// folder whatever the pattern; *isFolder says which the entry is. Symbolic
// links count as files (they are not followed).
FindInDir* findInDirFirst(const char* searchPath, char* name, size_t size, int wantFolders, int* isFolder);
// 1 with the next matching entry, 0 at the end.
int findInDirNext(FindInDir* listing, char* name, size_t size, int* isFolder);
void findInDirClose(FindInDir* listing);
// 1 when a name matches a pattern by the listing's rules (ignoring case), for
// callers that list folders and want only the matching ones.
int findInDirNameMatches(const char* name, const char* pattern);
