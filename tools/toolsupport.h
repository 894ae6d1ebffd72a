// Helpers shared by several quarntool commands (beside the reading helpers of
// commands.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct IPDoc;
struct CharRecord;

// The tail of the commands that edit a document and list the result: an
// output (save) that is the input or one of otherInputs is refused (a message
// is printed; 2). Otherwise the input is opened with the password, edit runs
// on it (0, or an error recorded in the thread: its message is printed and the
// exit code is 1), the document is saved to save when given (the serialiser
// writes beside the target and renames over it only when complete), and list
// prints what the command shows and returns the exit code.
int toolEditAndList(const char* input, const char* password, const char* save,
    const std::vector<const char*>& otherInputs, const std::function<int(IPDoc*)>& edit,
    const std::function<int(IPDoc*)>& list);

// Text as one field of a tab-separated line: \ tab newline and return written
// \\ \t \n \r.
std::string toolEscapeField(const char* text);

// The character at records[*i] of a run of count records: a high surrogate
// followed by a low one gives the code point of the pair, and *i moves to the
// low one.
uint32_t toolCodePointAt(const CharRecord* records, int count, int* i);
// Appends a code point as UTF-8.
void toolAppendUtf8(std::string& out, uint32_t u);
