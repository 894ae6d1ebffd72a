// New text into editable text lines: a string or a list of styled tokens at a
// position, copied characters pasted back, and the replacement of a
// selection's text (or only of its attributes) through a replace request that
// also keeps a log of what was changed.
//
// Every character goes in through single-character insertion (font fallback,
// ligatures, undo). Reflow is the caller's: string, token and paste insertion
// never reflow; replacement places the new text itself only in "Text" mode.
#pragma once
#include "global/core/olktypes.h"
#include "global/text/istr.h"
#include "ipcolour.h"

#include <cstdint>
#include <vector>

struct IPDoc;
struct IPFont;
struct IPVisText;
struct TLCopy;
struct TLine;
struct TLSelection;
struct TLAutoFitSettings;

// Flags of a token that is not a paragraph end.
enum : uint16_t {
    IP_RT_BOLD = 0x01,
    IP_RT_ITALIC = 0x02,
    IP_RT_STRIKEOUT = 0x04,
    IP_RT_SUBSCRIPT = 0x08,
    IP_RT_SUPERSCRIPT = 0x10,
    IP_RT_UNDERLINE = 0x20,
    IP_RT_SERIF = 0x40, // carried, not acted on
};
// Alignment flags of a paragraph-end token, tested in this order; none set
// reads as start.
enum : uint16_t {
    IP_RT_ALIGN_START = 0x01,
    IP_RT_ALIGN_CENTER = 0x02,
    IP_RT_ALIGN_END = 0x04,
    IP_RT_ALIGN_JUSTIFY = 0x08,
};

// One styled character of a token list; a list ends with character 0.
// Character 10 is a paragraph end (flags: alignment; font and colours
// ignored), 13 a line break.
struct ReplaceToken {
    uint16_t character;
    uint16_t flags;
    IPFont* font;
    float size;
    float rise; // points, positive upwards
    IPColour fill;
    IPColour stroke; // used only when its family is not 0
    float startIndent, firstLineOffset, endIndent; // carried for paragraph ends
};

// One entry of a request's log. Kind 1: the selection that now covers new
// text. Kind 2: an occurrence the find layer recorded.
struct ReplaceLogEntry {
    int32_t kind = 0;
    int32_t startIndex = 0; // kind 2; 0 for kind 1
    int32_t count = 0; // kind 2; -1 for kind 1
    TLine* selLine = nullptr; // kind 1: the selection's four fields
    IPVisText* selFirst = nullptr;
    IPVisText* selLast = nullptr;
    int32_t selLength = 0;
    TLine* line = nullptr; // kind 2
    void* item = nullptr; // kind 2: the located item
};

// Replacement modes (reflowMode).
enum { IP_REPLACE_TEXT = 0, IP_REPLACE_LINE = 1, IP_REPLACE_PARA = 2 };

// A replace request and its log (ipReplaceInfoCreate / ipReplaceInfoFree).
// Fields named find* belong to the find-and-replace layer: kept here so it can
// hold its state in the request; this layer never reads them.
struct IPReplaceInfo {
    const IChar* text; // owned by the caller; NULL for none
    ReplaceToken* tokens; // taken before text; NULL for none
    IPFont* font;
    char* fontName; // owned by the caller
    char* familyName; // owned by the caller; NULL or empty: none
    int32_t weight; // -1: unchanged
    float size; // 0: unchanged
    IPColour* fill;
    void* findFill[3];
    IPColour* stroke;
    void* findStroke[3];
    int32_t noStroke;
    int32_t noFill;
    int32_t adaptCase;
    int32_t align; // 'L', 'C', 'R', 'F' or 0
    int32_t reflowMode; // IP_REPLACE_*
    void* findMode[3];
    TLAutoFitSettings* autoFit; // owned (one tagged block); freed with the request
    void* findSaved[2];
    uint8_t useCharSpace, useWordSpace;
    float charSpace, wordSpace; // thousandths of the font size
    void* findRefit[2];
    std::vector<ReplaceLogEntry>* log; // owned
    void* textProvider;
    void* problemCallback;
    void* doneCallback;
    void* afterReplaceCallback;
    int32_t missingChar;
    void* userData;
};

// Inserts each code unit of text at the position with the font and size
// (font fallback, ligatures and undo as single-character insertion does),
// stamping each with the document's change number; fill and stroke, when
// given, colour the new characters (a colour of family 0 removes it). The
// number of characters added, or -1 (characters inserted so far stay).
// Reflow is the caller's.
int ipTLInsertStr(TLine* line, int index, const IChar* text, IPFont* font, float size, const IPColour* fill,
    const IPColour* stroke);
// Inserts the tokens up to the terminating one, each styled by its flags.
// The number of characters added, or -1.
int ipTLInsertTokens(TLine* line, int index, const ReplaceToken* tokens);
// Tokens before the terminating one (0 for NULL).
int ipTLTokenCount(const ReplaceToken* tokens);
// Applies the token's style to the character just inserted. 0, or the error
// of the first setter that failed (26 where a setter is not built yet).
int ipTLApplyTokenStyle(TLine* line, IPVisText* character, const ReplaceToken* token);

// Puts the copied characters (clones where needed) in at the position; a null
// entry becomes a space unless a paragraph mark or line break went before.
// 0 or the thread's error.
int ipTLPasteChars(TLine* line, int index, const TLCopy* copied);

// Replaces the selection's text by the request's tokens or text (or only its
// attributes when it has neither); selection then covers the new text and a
// kind 1 entry is logged. 0, 50 when characters are missing from the target
// font, else the error of the failing step (nothing rolled back).
int ipTLSelectReplace(TLSelection* selection, IPReplaceInfo* request);
// The attribute-only replacement on its own.
int ipTLSelectReplaceAttribs(TLSelection* selection, IPReplaceInfo* request);
// Lays the selected characters out again from the characters before them;
// writes the text matrix after the last one (six floats) to matrixOut when
// given. 0 or the error.
int ipTLSelectRelayout(TLSelection* selection, float* matrixOut);

// A zeroed request, weight -1, empty log; NULL out of memory.
IPReplaceInfo* ipReplaceInfoCreate();
void ipReplaceInfoFree(IPReplaceInfo* request);
// Appends a kind 1 entry. 0 or the allocation error.
int ipReplaceInfoAddArea(IPReplaceInfo* request, const TLSelection* selection);
// Appends a kind 2 entry. 0 or the allocation error.
int ipReplaceInfoAddFound(IPReplaceInfo* request, TLine* line, void* item, int startIndex, int count);
int ipReplaceInfoGetCount(const IPReplaceInfo* request);
// NULL when index is outside 0 .. count - 1.
const ReplaceLogEntry* ipReplaceInfoGetEntry(const IPReplaceInfo* request, int index);
void ipReplaceInfoClear(IPReplaceInfo* request);
// Takes reflowMode and align from the selected characters' private
// properties when every character agrees.
void ipReplaceInfoReadCharAttrs(TLSelection* selection, IPReplaceInfo* request);

// "Text" 0, "Line" 1, "Para" 2; any other code writes "Text", any other name
// reads as 2.
const char* ipReplaceModeName(int mode);
int ipReplaceModeFromName(const char* name);
// "None" 0, "Upper" 1, "Lower" 2; others write "None" and read as 0.
const char* ipReplaceCaseName(int code);
int ipReplaceCaseFromName(const char* name);
// "Single" 0, "Multiple" 1; any other code is NULL with the thread's error
// set to invalid parameter ("Unknown edit type requested"); any other name
// reads as fallback.
const char* ipReplaceEditTypeName(int code);
int ipReplaceEditTypeFromName(const char* name, int fallback);

// Adds the family of a font kept as it is ("OffDisc") to the document's
// missing font names when no installed font has that family. name NULL: the
// installed-font list's name for the font.
void ipTLNoteOffDiscFont(IPDoc* document, IPFont* font, const char* name);
