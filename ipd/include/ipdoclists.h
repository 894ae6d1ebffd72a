// What a document keeps for as long as it lives besides its objects: the
// documents opened as sources of inserted pages (imported streams read their
// data from them), pages kept loaded by page operations, the auto-save file
// beside its path, and a linked comparison document. Temporary files are in
// ipdoc.h.
#pragma once
#include "ipfobject.h"

#include <cstddef>

struct IPPage;

// Source documents: the newest first; freed with the document.
int ipDocAddSourceDoc(IPDoc* doc, IPDoc* source);
// The source opened from the path (byte comparison), or NULL.
IPDoc* ipDocFindSourceDoc(IPDoc* doc, const char* path);
// The source of the path: the one the document holds (unless fresh), else
// the file opened and kept with the document; NULL when it cannot be opened.
IPDoc* ipDocOpenSourceDoc(IPDoc* doc, const char* path, int fresh);
void ipDocFreeSourceDocs(IPDoc* doc);

// Kept pages: each is released (unedited) when the document is freed.
int ipDocKeepPage(IPDoc* doc, IPPage* page);
void ipDocReleaseKeptPages(IPDoc* doc);

// The third list of the text layers starts again empty (page deletion).
void ipDocResetLineBuffer(IPDoc* doc);

// Auto-save. The file of a document path is "<folder>/<stem>(autosave).<ext>"
// (a name without extension keeps the dot); the recovered copy uses
// "(recovered)". Paths are never cut: a name that does not fit the buffer
// gives 13 "File name too long".
int ipDocAutoSavePath(char* out, size_t size, const char* path);
int ipDocRecoveredPath(char* out, size_t size, const char* path);
// 1 when the auto-save file exists and is newer than the document's file.
int ipDocAutoSaveIsNewer(const char* path);
// Saves the document to the auto-save file of the path (its own path when
// NULL) with the document's encryption; the document's settings are as they
// were afterwards. 0 or the error.
int ipDocWriteAutoSave(IPDoc* doc, const char* path, int serialiseOption, void* progress);
// Copies the auto-save file to the recovered path and opens the copy (marked
// modified; its encryption stays for the next save); the auto-save file is
// deleted only once the copy is open. NULL with the error, the auto-save
// file kept and no recovered copy left.
IPDoc* ipDocRecoverAutoSave(const char* path);
// Deletes the auto-save file of the path; 0 (also when there is none) or the error.
int ipDocDeleteAutoSave(const char* path);

// The comparison document linked to this one.
int ipDocOpenCompareDoc(IPDoc* doc, const char* path, int keep);
int ipDocReopenCompareDoc(IPDoc* doc);
void ipDocCloseCompareDoc(IPDoc* doc);
int ipDocHasCompareDoc(const IPDoc* doc);
IPDoc* ipDocGetCompareDoc(const IPDoc* doc);
int ipDocGetCompareKeep(const IPDoc* doc);
// The stored path, NULL when none.
const char* ipDocGetComparePath(const IPDoc* doc);
