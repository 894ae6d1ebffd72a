// The EC name table of the CMap folder ("ecnames.txt": lines of a key, a colon
// and a value), kept per thread in the library settings.
#pragma once

// Reads the file of the thread's CMap folder into the thread's EC name table:
// per line optional blanks, the key (its spaces kept), ':', optional blanks,
// the value up to the line end (any run of control characters); a line
// without ':' ends the table. 0; 5 when the file cannot be opened, 28 when it
// is over 4 MiB (the previous table stays); 4.
int ipReadECNames();
// The same parse over a text in place (the table points into it; a null
// pair ends it; the caller frees both). 0 or 4.
struct IPECName;
int ipParseECNames(char* text, IPECName** table);
// The key of the first pair whose value is the name (byte for byte), or NULL;
// the 16-bit form converts the name to UTF-8 first.
const char* ipECNamesLookup(const char* name);
const char* ipECNamesLookupIstr(const char16_t* name);
// The value of a key, or NULL.
const char* ipECNameLookup(const char* key);
// 1 when the name is a value of the table (another name of a listed East
// Asian font). A name with '+' is cut first: after it when the part before is
// plain ASCII (a subset tag), else before it.
int ipECNamesHasName(const char* name);
