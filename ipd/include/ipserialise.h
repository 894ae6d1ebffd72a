// Writing PDF syntax.
#pragma once
#include "global/olktypes.h"

// "/" and the name, every byte outside 0x21-0x7E and each of # % ( ) / < > [ ] { }
// written as "#" and two lower-case hex digits. Writes at most size - 1
// characters and a terminator (770 bytes hold any name); returns the buffer.
char* szFormatName(const char* name, char* buffer, size_t size);
