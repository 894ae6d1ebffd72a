// Helpers shared by several quarntool commands (beside the reading helpers of
// commands.h).
#pragma once

#include "global/core/olktypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct IPDoc;
struct IPDict;
struct OLKDoc;
struct CharRecord;
struct ToolCommand;
struct Prefs;
struct Runway;
struct OLKStyle;
struct OutputMap;

// A command that edits a document, saves it when asked and lists the result:
// the words all such commands take, and the edits in the order given.
struct ToolEditJob {
    const char* input = nullptr;
    const char* password = nullptr;
    const char* save = nullptr;
    std::vector<const char*> otherInputs; // files read besides the input
    std::vector<std::function<int(IPDoc*)>> edits; // each 0, or an error recorded in the thread
    bool codedErrors = false; // failures print their code (toolCodedError)
};

// Takes argv[*i] when it is "--password P", a first "--save <out>" or the
// first word not starting with "--" (the input), moving *i past a value; 1
// when taken, 0 when the word is the command's own (or wrong).
int toolTakeEditWord(ToolEditJob& job, int argc, char** argv, int* i);
// Without an input, the usage (2). An output (save) that is the input or one
// of the other inputs is refused (a message is printed; 2). Otherwise the
// input is opened with the password, the edits run in order (the first that
// fails ends the command with its message and 1), the document is saved when
// asked (the serialiser writes beside the target and renames over it only
// when complete), and list prints what the command shows and returns the
// exit code.
int toolRunEditJob(const ToolCommand& self, const ToolEditJob& job, const std::function<int(IPDoc*)>& list);

// Text as one field of a tab-separated line: \ tab newline and return written
// \\ \t \n \r.
std::string toolEscapeField(const char* text);
// A PDF name as the font commands print it: bytes outside 0x21-0x7E as #xx;
// "[none]" for NULL.
std::string toolEscapeName(const char* name);
// Appends text (UTF-8, NULL as empty) as a JSON string: quotes and
// backslashes escaped, control bytes as \u00XX.
void toolAppendJsonString(std::string& out, const char* text);

// The character at records[*i] of a run of count records: a high surrogate
// followed by a low one gives the code point of the pair, and *i moves to the
// low one.
uint32_t toolCodePointAt(const CharRecord* records, int count, int* i);
// Appends a code point as UTF-8.
void toolAppendUtf8(std::string& out, uint32_t u);
// The same over text[*i] of units that end at text[end].
uint32_t toolCodePointIn(const char16_t* text, int end, int* i);
// Appends a code point as the analysing commands write text: below 32 as
// \u00XX, otherwise UTF-8.
void toolAppendPrintable(std::string& out, uint32_t u);

// The text of a name entry of a dictionary; NULL for a NULL dictionary, a
// missing entry or another type.
const char* toolNameEntry(IPDict* dict, const char* key);
// Whether a font dictionary's Subtype is Type0.
bool toolIsType0(IPDict* font);

// An analysis error as the analysing commands report it, after what stdout
// holds: "quarntool: error <code>: <message>" on stderr, the code's own text
// when the library left no message; 1.
int toolAnalysisError(int code);
// A --features word: hexadecimal (an optional "0x") of at most 32 bits, the
// whole text; false otherwise. A leading space or sign is let through, as
// strtoul takes it (layout refuses them before asking).
bool toolParseHexWord(const char* text, uint32_t* word);

// --features of the analysing commands: a hexadecimal word, or a
// comma-separated list of DOCUMENT FEATURES names (any case) each with an
// optional '+' (set) or '-' (clear), applied in turn to *features (a word in
// the list replaces the word so far). false for an unknown name or a
// malformed item.
bool toolParseFeatures(const char* value, uint32_t* features);

// The words of an analysing command besides its options, "<pdf> [<page>]"
// and "--password P": the path, the password (NULL without one) and the
// 0-based page, -1 for every page. false for a wrong count or a page that is
// no number from 0 to INT_MAX (a larger one would wrap to another page).
bool toolParsePdfPage(int argc, char** argv, const char** path, const char** password, long* pageIndex);

// The commands that analyse pages: starts the library, opens the PDF at path
// (the password, when given, as the thread's user password) and an analysis
// document over it, runs job on that document (job returns the exit code)
// and frees all. features, when given, is the document's feature word
// exactly (zero included); without it the library's default stands. A PDF
// without pages is, with noPagesIsEmpty, nothing to do (0, job not run);
// otherwise the document fails as any other. A failure (the library not
// ready, the PDF not opening, the document not made) goes to fail with the
// thread's error code, and fail's return is the exit code.
int toolWithAnalysisDoc(const char* path, const char* password, const uint32_t* features, bool noPagesIsEmpty,
    const std::function<int(OLKDoc*)>& job, const std::function<int(int)>& fail);

// A preferences file read whole; NULL with the reader's error recorded.
Prefs* toolLoadPrefs(const char* path);
// The output style of a style file: its markups, its CSS definitions and its
// output map. A file with a "CHAR MAP" section says how every character is
// written (its entries over a map that only writes positioning gaps as
// spaces); without one the plain map serves (ligatures spelled out,
// typographic quotes made plain). The caller frees both (the style first),
// also after a failure. 0 or the code.
int toolMakeStyle(Runway* engine, const Prefs* prefs, OLKStyle** style, OutputMap** map);
// Writes length units of output text to standard output as UTF-8, the pieces
// around any U+0000 (a hostile font's code) in turn. 0 or the code.
int toolWriteOutputText(const IChar* text, int length);
// The font of a font dictionary given by object number; NULL with the error
// (a message when the object is no font dictionary).
struct IPFont;
IPFont* toolFontOfObject(IPDoc* doc, long number);
// Installed fonts are found through fontconfig, as the application finds
// them: a text box's font, or a font a document names but does not hold, may
// be one (the list is made when first asked for). The settings are the
// thread's, and a batch starts each command afresh: they are checked each
// time.
void toolUseInstalledFonts();
