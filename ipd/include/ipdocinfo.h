// What a whole document says about itself: the Info dictionary, facts read
// from the catalogue and the trailer, and the small accessors through which
// other layers keep state on the document. A NULL document gives 0 or NULL.
#pragma once
#include "global/text/istr.h"
#include "ipfobject.h"

struct IPParseContext;

// ---------------------------------------------------------------------------
// The Info dictionary

// The trailer's Info; a new indirect Info dictionary when it is missing or no
// dictionary. NULL when one cannot be made.
IPDict* ipDocGetInfoDict(IPDoc* doc);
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
// The catalogue's OCProperties names optional-content groups.
int ipDocHasOptionalContent(IPDoc* doc);
// A Field style named "TRANSEG" is held by a page (the named-style array).
int ipDocHasTranslationFields(IPDoc* doc);
// Runs the text (at most 65535 bytes) through the interpreter with the parse
// context; *out gets the top operand when it has the type asked for (35
// "Wrong type returned from '%s'" otherwise; 21 when there is none). In
// appearance mode the result stays null. 0 or the error.
int ipDocEvaluate(IPParseContext* ctx, IPObj* out, const char* text, int type);

// ---------------------------------------------------------------------------
// Accessors of the document's own fields

// Highlighted change ids: 0 up to end (0 switches it off).
void ipDocSetChangeHighlight(IPDoc* doc, int end);
int ipDocIsChangeHighlight(const IPDoc* doc);
// The next glyph-run id (raised by one), and MaxGID as loaded with the next id.
int ipDocNextGlyphRunId(IPDoc* doc);
void ipDocGetMaxGID(const IPDoc* doc, int* loaded, int* next);
void* ipDocGetImageCache(const IPDoc* doc);
void ipDocSetOcrCorrection(IPDoc* doc, void* mode);
void* ipDocGetOcrCorrection(const IPDoc* doc);
// The count of anonymous paragraph-style dictionaries the text layer collected.
int ipDocGetAnonStyleCount(const IPDoc* doc);
// Loads and reads every page and marks it edited (the pages stay loaded);
// the first read's error, else 0.
int ipDocParseAllPages(IPDoc* doc);
