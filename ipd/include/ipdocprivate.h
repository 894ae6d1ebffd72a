// The program's private catalogue dictionary "Quarn": the document's uid and
// translation target, the change list (who saved which pages when), the guide
// and grid settings, display units, locking and user restrictions, and the
// structure-valid flag built on its ModDate.
//
// How the rest of the library meets this module:
// - IPDoc holds the fields kept with these keys: `docUid` (char[200]),
//   `targetLang`, `showGuides`, `snapToGrid`, `showGrid`, `gridSpacing` (float),
//   `gridDivisions`, `structureValid`, `structureInvalidated`, `changeNumber`,
//   and the catalogue `catalog`.
// - Opening calls ipDocGetChangeNumber (the change number of this opening),
//   ipDocLoadGuideSettings, and decides the structure-valid flag with
//   ipDocLookupPrivateDict (no creation) and ipDocSetStructureValid.
// - Saving calls ipDocStoreGuideSettings and ipDocAddChangeInfoPages.
#pragma once
#include "global/core/olktypes.h"
#include "ipfobject.h"

// Output buffers of the change-record readers: ipChangeGetPagesText needs at
// least IP_CHANGE_PAGES_SIZE bytes, ipChangeGetUser and ipChangeGetDate at
// least IP_CHANGE_TEXT_SIZE.
#define IP_CHANGE_PAGES_SIZE 104
#define IP_CHANGE_TEXT_SIZE 200
// The document's uid field holds at most this many bytes and a terminator.
#define IP_DOC_UID_MAX 199
// A Pages text never expands to more page indices than this (a run such as
// "1-2000000000" in a hostile file would otherwise exhaust memory).
#define IP_CHANGE_INDICES_MAX 1000000

// The "Quarn" dictionary of the catalogue, created (with DocUid and TargetLang
// when the document has them) and put into the catalogue when absent. NULL
// without a document or catalogue, or when a put fails.
IPDict* ipDocGetPrivateDict(IPDoc* doc);
// The dictionary when the catalogue has it; never creates it.
IPDict* ipDocLookupPrivateDict(IPDoc* doc);
int ipDocHasPrivateDict(IPDoc* doc);
// Puts the UTF-8 text as a byte string under the key; 0 when an argument is NULL.
int ipDocSetPrivateString(IPDoc* doc, const char* key, const char* utf8);
// A new heap copy of the key's string, else of the default ("" for NULL); NULL
// without a document or key.
char* ipDocGetPrivateString(IPDoc* doc, const char* key, const char* defaultText);

// DocUid into the document's uid field; the uid, or NULL when empty. A DocUid
// longer than IP_DOC_UID_MAX bytes is ignored (a cut uid would be another id).
const char* ipDocLoadDocUid(IPDoc* doc);
void ipDocRemoveDocUid(IPDoc* doc);
// TargetLang (decimal text; 0 when absent or empty) into the document.
int ipDocLoadTargetLang(IPDoc* doc);
// ServerUrl as a new heap istr; NULL when absent or empty.
IChar* ipDocGetServerUrl(IPDoc* doc);

// The change list.
IPArray* ipDocGetChangeList(IPDoc* doc);
// Length of Changes + 1, or 1 without a list.
int ipDocGetChangeNumber(IPDoc* doc);
// Records the edited pages of the current opening in its change record: the
// flags hold one byte per page, non-zero for a page that is loaded and edited.
// (ipDocAddChangeInfo, which the save calls, gathers those flags from the
// loaded pages and passes them here.) Nothing happens without a document,
// with change number 0 or while saving as final. 0 or the error.
int ipDocAddChangeInfoPages(IPDoc* doc, const uint8_t* edited, int pageCount);
void ipChangeGetPagesText(char* out, IPArray* changes, int index);
void ipChangeGetUser(char* out, IPArray* changes, int index);
void ipChangeGetDate(char* out, IPArray* changes, int index);
// 0-based page indices of a Pages text ("1,3-5" gives 0, 2, 3, 4): a new heap
// array (free()), its length in *count; NULL with *count 0 when empty.
int* makeArrayFromChangeList(const char* text, int* count);

// Structure-valid flag.
int ipDocIsStructureValid(IPDoc* doc);
int ipDocWasStructureInvalidated(IPDoc* doc);
void ipDocSetStructureValid(IPDoc* doc, int flag);

// Guides and grid.
void ipDocLoadGuideSettings(IPDoc* doc);
int ipDocStoreGuideSettings(IPDoc* doc);
void ipDocSetShowGuides(IPDoc* doc, int value);
int ipDocGetShowGuides(IPDoc* doc);
void ipDocSetSnapToGrid(IPDoc* doc, int value);
int ipDocGetSnapToGrid(IPDoc* doc);
void ipDocSetShowGrid(IPDoc* doc, int flag);
int ipDocGetShowGrid(IPDoc* doc);
void ipDocSetGrid(IPDoc* doc, int divisions, float spacing);
float ipDocGetGrid(IPDoc* doc, int* divisions);

// Display units, locking and restrictions.
int ipDocSetDisplayUnits(IPDoc* doc, const char* unit);
int ipDocIsLockingAllowed(IPDoc* doc);
int ipDocSetLockingAllowed(IPDoc* doc, int allowed);
IPDict* ipDocGetUserRestrictions(IPDoc* doc);
int ipDocGetRestriction(IPDoc* doc, const char* name);
int ipDocSetRestriction(IPDoc* doc, const char* name, int flag);
int ipDocIsTemplate(IPDoc* doc);
void ipDocClearTemplate(IPDoc* doc);
int ipDocHasRestrictions(IPDoc* doc);
