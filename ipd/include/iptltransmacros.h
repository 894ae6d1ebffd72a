// The macros of translation templates and the nesting of character markup.
// Each macro reads the current state of a translation context (its page,
// galley, line, paragraph, character, character style or sentence) and is a
// target of the context's macro engine; names are matched exactly.
#pragma once
#include "global/core/olktypes.h"

#include <cstdint>

struct IPTranslate;
struct Srep;
struct SrepTarget;

// Template expansion through the context's engine and output map: a new
// istr (the buffer starts at 1024 units and doubles while it is too small),
// or NULL with the macro's error; the UTF-8 form likewise.
IChar* parseMacros2UTF8(IPTranslate* context, const IChar* text);
char* ipTransMacroExpandUTF8(IPTranslate* context, const IChar* text);

// Registration of every translation macro with the context's engine; the
// first failing registration's error (the macros before it stay).
int ipTransMacroRegisterAll(IPTranslate* context, const char* documentPath);
int ipTransMacroPos(IPTranslate* context);
int addPageNumMacro(IPTranslate* context);
int addPageOIDMacro(IPTranslate* context);
int addFIDMacro(IPTranslate* context);
int addListLevelMacro(IPTranslate* context);
int ipTransMacroAddGalleyID(IPTranslate* context);
int addGalleyIDMacro(IPTranslate* context);
int ipTransMacroAddGalleyNext(IPTranslate* context);
int ipTransMacroAddGalleyPrev(IPTranslate* context);
int addGalleyOrderMacro(IPTranslate* context);
int addAlignMacro(IPTranslate* context);
int addFontMacro(IPTranslate* context);
int ipTransMacroAddFontSize(IPTranslate* context);
int addFontIDMacro(IPTranslate* context);
int ipTransMacroAddFileName(IPTranslate* context, const char* documentPath);
int ipTransMacroAddColour(IPTranslate* context);
int addColourIDMacro(IPTranslate* context);
int ipTransMacroAddColourOffset(IPTranslate* context);
int addIsRawCharMacro(IPTranslate* context);
int ipTransMacroAddTextRise(IPTranslate* context);
int ipTransMacroAddTextScale(IPTranslate* context);
int ipTransMacroPageCountMacro(IPTranslate* context);
int ipTransMacroAddCharStyleDefs(IPTranslate* context);
int ipTransMacroAddGalleyDefs(IPTranslate* context);
int ipTransMacroAddSegments(IPTranslate* context);
int ipTransMacroAddHasAlpha(IPTranslate* context);
int ipTransMacroAddHash(IPTranslate* context);
int ipTransMacroAddStyleNum(IPTranslate* context);
int ipTransMacroUnderlineRise(IPTranslate* context);

// Character markup of the context's current character: closes and opens
// entries so that their templates nest, appending their Ends and Starts to
// the context's text buffer. 0 or the error.
int ipTransMarkupUpdate(IPTranslate* context, int isSpace);
int ipTransMarkupCloseAll(IPTranslate* context);
// Closes every entry above entry (and entry itself unless keepEntry) into the close list.
void ipTransMarkupClose(IPTranslate* context, int entry, int keepEntry);
void ipTransMarkupOpen(IPTranslate* context, int entry);
void ipTransMarkupPush(IPTranslate* context, int entry);
int ipTransMarkupPop(IPTranslate* context);
int ipTransMarkupTop(const IPTranslate* context);
// The entry's stack index, or -1.
int ipTransMarkupFind(const IPTranslate* context, int entry);
// Appends an entry's expanded Start (opening) or End (closing, state 0).
int ipTransMarkupWrite(IPTranslate* context, int entry, int opening);

// 1 for '!', '.' and '?'.
int ipTransIsSentenceEnd(IChar unit);
// Sentences of a paragraph's text (its paragraph mark already dropped): the
// start and length of each (count returned, at most max).
struct TransSentence {
    int32_t start;
    int32_t length;
    int32_t hasAlpha;
};
int ipTransSplitSentences(const IChar* text, int length, TransSentence* out, int max);
// Position values: value in points scaled and converted by the arguments
// ("cm", "mm", "in", "tw" or a scale); 0 and the text, or 12 on a bad argument.
int ipTransFormatMeasure(double value, int argc, const char* const* argv, char* out, int size);
