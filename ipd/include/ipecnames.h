// The EC name table of the CMap folder ("ecnames.txt": lines of a key, a colon
// and a value), kept per thread in the library settings.
#pragma once

// Reads the file of the thread's CMap folder into the thread's EC name table
// (an empty table when the file is absent). 0, or 4 when memory runs out.
int ipReadECNames();
// The value of a key, or NULL.
const char* ipECNameLookup(const char* key);
// 1 when the name is a value of the table (another name of a listed East
// Asian font). A name with '+' is cut first: after it when the part before is
// plain ASCII (a subset tag), else before it.
int ipECNamesHasName(const char* name);
