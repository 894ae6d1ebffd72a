// What a whole document says about itself: the Info dictionary, facts read
// from the catalogue and the trailer, and the small accessors through which
// other layers keep state on the document. A NULL document gives 0 or NULL.
#pragma once
#include "global/text/istr.h"
#include "ipfobject.h"

struct IPParseContext;
struct IPFont;

// ---------------------------------------------------------------------------
// The Info dictionary

// The trailer's Info; a new indirect Info dictionary when it is missing or no
// dictionary. NULL when one cannot be made.
IPDict* ipDocGetInfoDict(IPDoc* doc);
// The Info dictionary the file has, or NULL; never makes one (ipDocGetInfoDict
// makes an empty one for a document without).
IPDict* ipDocGetExistingInfoDict(IPDoc* doc);
// The text of an Info entry as a new heap istr: "(Unknown)" when the document
// has no usable Info dictionary, NULL when the key is absent; a string whose
// bytes are hexadecimal digits between < and > is read two digits a unit.
IChar* ipDocGetInfoStr(IPDoc* doc, const char* key);
// The same as new heap UTF-8 text, NULL when absent (no "(Unknown)").
char* ipDocGetInfoUTF8(IPDoc* doc, const char* key);
// Writes Title, Subject, Author and Keywords (NULL leaves a key alone) as PDF
// text strings and marks the document modified; 3 "Unable to add to info
// dict" without a document.
int ipDocSetInfo(IPDoc* doc, const IChar* title, const IChar* subject, const IChar* author, const IChar* keywords);
// Creator and Producer become the creator text; Author the author (UTF-16
// with a byte-order mark) or removed when NULL; Title, Subject, Keywords,
// ModDate and Trapped are removed. 0 or the error.
int ipDocResetInfo(IPDoc* doc, const char* creator, const IChar* author);
// A byte string of the UTF-8 text, or a PDF text string of the istr, under the key.
int ipDictSetText(IPDict* dict, const char* key, const char* utf8);
int ipDictSetIstr(IPDict* dict, const char* key, const IChar* text);
// The integer DocumentId of Info; when absent the current time (low 32 bits)
// is stored there first.
int ipDocGetDocumentId(IPDoc* doc);

// ---------------------------------------------------------------------------
// Facts

// 1 when the file's first object is a linearization dictionary whose L is the
// file's length.
int ipDocIsLinearized(IPDoc* doc);
// MarkInfo /Marked of the catalogue.
int ipDocIsTagged(IPDoc* doc);
// 1 when a page of the document has been edited, else 0. Only loaded pages
// can be: an edited page stays loaded until its document goes, so no page
// is loaded to ask.
int ipDocHasEditedPages(IPDoc* doc);
IPStream* ipDocGetMetadata(IPDoc* doc);
IPDict* ipDocGetEncryptDict(IPDoc* doc);
// The catalogue's Names /EmbeddedFiles.
IPDict* ipDocGetEmbeddedFiles(IPDoc* doc);
// A destination of the Names /Dests tree; NULL with 3 "No 'Dests' name tree"
// when there is none.
IPObj* ipDocFindDest(IPDoc* doc, const char* name);
// AcroForm /Fields exists and is not empty.
int ipDocHasFormFields(IPDoc* doc);
// 1 when the next save does not encrypt, else its copy permission.
int ipDocCanCopy(IPDoc* doc);
void ipDocRemovePerms(IPDoc* doc);
// A Field style named "TRANSEG" is held by a page (the named-style array).
int ipDocHasTranslationFields(IPDoc* doc);
// Runs the text (at most 65535 bytes) through the interpreter with the parse
// context; *out gets the top operand when it has the type asked for (35
// "Wrong type returned from '%s'" otherwise; 21 when there is none). In
// appearance mode the result stays null. 0 or the error.
int ipDocEvaluate(IPParseContext* ctx, IPObj* out, const char* text, int type);
// The document's form of the same: the text run with the parse context (its
// graphics-state-only mode changes the context's graphics state and hands
// nothing out: 0 with *out null). 0 or the error.
int ipDocRunString(IPDoc* doc, IPParseContext* ctx, IPObj* out, const char* text, int type);

// ---------------------------------------------------------------------------
// Accessors of the document's own fields

// Highlighted change ids: 0 up to end (0 switches it off).
void ipDocSetChangeHighlight(IPDoc* doc, int end);
int ipDocIsChangeHighlight(const IPDoc* doc);
// The next galley id (raised by one; 0 once the largest id is used), and MaxGID
// as loaded with the next id.
int ipDocNextGalleyId(IPDoc* doc);
void ipDocGetMaxGID(const IPDoc* doc, int* loaded, int* next);
void* ipDocGetImageCache(const IPDoc* doc);
void ipDocSetOcrCorrection(IPDoc* doc, void* mode);
void* ipDocGetOcrCorrection(const IPDoc* doc);
// Whether the renderer has told about a shading it cannot draw (once a document).
int ipDocGetShadingWarned(const IPDoc* doc);
void ipDocSetShadingWarned(IPDoc* doc, int warned);
// The count of anonymous paragraph-style dictionaries the text layer collected.
int ipDocGetAnonStyleCount(const IPDoc* doc);
// Loads and reads every page and marks it edited (the pages stay loaded);
// the first read's error, else 0.
int ipDocParseAllPages(IPDoc* doc);

// Hyphenation of the document's text (on at open). Changing it marks every
// text line of every galley of the loaded pages changed, so they reflow.
void ipDocSetHyphenation(IPDoc* doc, int on);
int ipDocGetHyphenation(const IPDoc* doc);
// A pointer and a count the text layer keeps on the document.
void ipDocSetTextSlot(IPDoc* doc, void* slot, int count);
void* ipDocGetTextSlot(const IPDoc* doc, int* count);
// A value the text layer keeps on the document.
void ipDocSetTextValue(IPDoc* doc, int value);
int ipDocGetTextValue(const IPDoc* doc);
// The anonymous paragraph styles are processed from the start index on: the
// text layer's SpaceAfter pass runs on each (from 0 when the index is out of
// range). 0 or the first error.
void ipDocSetAnonStyleStart(IPDoc* doc, int start);
int ipDocApplyAnonStyles(IPDoc* doc);
// A sorted list of unique font names (fonts not on disc, for instance):
// adding a name already listed does nothing, else a copy joins the list in
// istrcmp order. 0, 4 when out of memory, 3 for a NULL document or name.
int ipDocAddFontName(IPDoc* doc, const IChar* name);
const IChar* const* ipDocGetFontNames(const IPDoc* doc, int* count);
void ipDocFreeFontNames(IPDoc* doc);
// The index of a font's entry in the document's font list; -1 when absent.
int ipDocFindFontListEntry(const IPDoc* doc, const IPFont* font);
// Records other layers hang on the document; the document owns none of them.
// (The installed-font list is the font layer's: ipDocGetInstalledFontList.)
void ipDocSetFontCache(IPDoc* doc, void* cache);
void* ipDocGetFontCache(const IPDoc* doc);
void ipDocSetUnicodeMap(IPDoc* doc, void* map);
void* ipDocGetUnicodeMap(const IPDoc* doc);
// The renderer's flag: set only to 1.
void ipDocSetRenderFlag(IPDoc* doc);
int ipDocGetRenderFlag(const IPDoc* doc);
// The count optional content keeps: layer-state changes so far.
int ipDocGetLayerCount(const IPDoc* doc);
// Every page in turn (progress per page, cancel honoured with 31): each text
// object is marked for rewriting and a page that has any is marked edited.
// 0, the first page's error, or 31.
int ipDocMarkAllTextEdited(IPDoc* doc);
// Every page in turn ("Clearing marked text on page %d"): a page with
// paragraph styles but no galleys is handed to the callback (when given);
// every galley marked for export loses the mark and its page is marked
// edited. 0, the first page's error, or 31 when cancelled.
typedef void (*IPPageIndexCallback)(int pageIndex);
int ipDocClearMarkForExport(IPDoc* doc, IPPageIndexCallback callback);
