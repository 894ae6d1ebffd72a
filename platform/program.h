// The running program: its folder and its version.
#pragma once
#include <cstddef>

// The folder of the executable as UTF-8, cut to size; returns the buffer.
char* getProgramFolderUTF8(char* buffer, size_t size);
// The three numbers of the program's version.
void getProgramVersion(int* major, int* minor, int* third);
