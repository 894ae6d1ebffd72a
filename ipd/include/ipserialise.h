// Writing a document as a new PDF file. A save is always a complete rewrite:
// the header, every object the document still needs (each once, under its own
// number and generation), then a classic cross-reference table with a trailer
// or a cross-reference stream. Before the objects are written the serialiser
// brings the document into a writable state (encryption of the new file, page
// resources, the program's bookkeeping) and the clean-up drops what nothing
// refers to.
//
// A save to a path writes a new file beside the target and renames it over the
// target only when everything succeeded: a failed save leaves the file that was
// there as it was. A result of 0 means the file is in place; anything else
// means the target was not touched.
//
// How the rest of the library meets this module:
// - ipDocSerialise is the save; szObjToText writes one value as PDF text for
//   the layers that make content and dictionaries.
// - The writer reads stream data from the bottom feed of each stream's chain,
//   so a document opened from an encrypted file is written from its decrypted
//   data; strings and streams are encrypted with the save settings
//   (IPDoc::saveSecurity, prepared by ipEncryptPrepare).
// - Reals are written with ipFormatReal: the shortest text that reads back as
//   the same float, never with an exponent.
#pragma once
#include "global/core/diag.h"
#include "global/core/olktypes.h"
#include "global/files/olksink.h"
#include "ipfobject.h"

#include <cstdio>

struct OLKBuffer;
struct OLKChain;
struct IPDict;
struct IPStream;
struct IPSelect;

// One text to redact: every string the save writes has each occurrence (case
// ignored; whole words only, or as a wildcard pattern with '?' and '*', when
// asked) replaced by "XXXX".
struct IPRedaction {
    IChar* text;
    uint8_t wholeWord;
    uint8_t wildcard;
};

// One written object: its number, generation and the offset of its header line.
struct SerialisationOffset {
    int32_t number;
    int32_t generation;
    int64_t offset;
};

// Called before and after the content of an edited page that holds paragraph
// styles is regenerated (user data, page index).
typedef void (*IPPageCallback)(void* userData, int pageIndex);
struct IPPageCallbacks {
    IPPageCallback beforePage;
    IPPageCallback afterPage;
    void* userData;
};

#define SZ_SCRATCH_SIZE (256 * 1024)
#define SZ_LINE_MAX 80

// The record of one save job (allocation tag "Serialisation info").
struct SerialisationInfo {
    IPDoc* doc;
    OLKSink out; // the output (the new file, or memory) with the bytes written so far
    OLKBuffer* memory; // the output when no path was given
    int objectCount; // cross-reference entries of the document
    OLKChain* arena; // temporary objects of the job
    char* scratch; // every formatted piece is printed here first
    char line[SZ_LINE_MAX]; // the pending line and its length
    int lineLength;
    IPRedaction* redactions; // texts to redact and their count
    int redactionCount;
    int skippedCount; // objects passed over because they were marked
    int writtenCount; // entries in the offset table
    uint8_t largeGeneration; // an object with a generation above 255 was written
    OLKBuffer* offsets; // SerialisationOffset entries

    char* path; // the target (heap); NULL for a memory job
    char* tempPath; // the new file beside the target (heap)
    uint8_t encryptOn; // objects are encrypted with the save settings
    uint8_t objectOpen; // an object's header has been written
    int objectNumber; // the object being written
    int objectGeneration;
    OLKErrorState failure; // the first object that failed (code 0 while none did)
    int unredactedStreams; // stream data that still hold a text to redact
    uint8_t* data; // stream data of the object being written, and its room
    size_t dataCapacity;
};

// ---------------------------------------------------------------------------
// The save

// Saves the document as a new PDF file (UTF-8 path; NULL writes into memory and
// discards the result). plain: no page clean-up, regeneration or object
// clean-up. batch (with ipGetBatchMode): an unattended save. noSubset and
// subsetOption go to the font subsetter; callbacks may be NULL; collection is
// set when a portfolio save calls back for a member. 0 on success (the file is
// in place), else the error code with the message in the thread's error slot.
int ipDocSerialise(const char* path, IPDoc* doc, int plain, int batch, int noSubset, int subsetOption,
    const IPPageCallbacks* callbacks, int collection);

// Records the edited pages of the current opening in the private change list
// (the flags of the loaded, edited pages). 0 or the error.
int ipDocAddChangeInfo(IPDoc* doc);

// ---------------------------------------------------------------------------
// Jobs

// Opens the output: the new file beside the target (creating missing folders
// once when that fails; error 5 "'%s', reason: %s" on the second failure), or a
// memory buffer for a NULL path. Takes the redaction texts of the document's
// selection. NULL with the error recorded.
SerialisationInfo* szCreate(const char* path, IPDoc* doc);
// Ends the pending line, closes and deletes an uncommitted new file, and frees
// the job. NULL does nothing.
void szFree(SerialisationInfo* job);
// Closes the output; with commit set (and nothing failed) renames the new file
// over the target. 0, or the error (22 write failed, 5 rename failed).
int szClose(SerialisationInfo* job, int commit);
// Copies the redaction texts into the job (replacing earlier ones). 0 or 4.
int szSetRedactions(SerialisationInfo* job, const IPRedaction* redactions, int count);
// One value as the file writer writes it: a new heap text (free()) and its
// length, NULL with the error recorded.
char* szObjToText(IPDoc* doc, const IPObj* value, int* length);

// The start of the file: szCreate, the header line, Info's ModDate and the
// application keys, the change record, the private dictionary's named styles
// and ModDate, and the Encrypt dictionary's object. NULL with the error.
SerialisationInfo* szStart(const char* path, IPDoc* doc);
// Writes one object of the cross-reference (skipping what is marked, not in
// use, private or cannot be loaded). 0, or the error of a value that failed.
int szWriteObject(SerialisationInfo* job, uint32_t ref);
// The cross-reference section and trailer; clears the edit counters of loaded
// pages unless in batch, restores the clean-up state, closes the output
// (committing the new file when every step and object succeeded) and frees
// the job. 0 or the error.
int szEnd(SerialisationInfo* job, int batch);

// Values.
int szWriteValue(SerialisationInfo* job, const IPObj* value);
int szWriteDict(SerialisationInfo* job, IPDict* dict);
void szWriteRef(SerialisationInfo* job, uint32_t ref);
int szStream(SerialisationInfo* job, IPStream* stream);


// The text layer: formatted pieces go through an 80-column line buffer;
// szPutc, szPuts and szWrite bypass it (and leave its length alone).
int szPrintf(SerialisationInfo* job, const char* format, ...) OLK_PRINTF(2, 3);
void szPutc(SerialisationInfo* job, int c);
void szPuts(SerialisationInfo* job, const char* text);
void szWrite(SerialisationInfo* job, const void* bytes, size_t n);
void szEndLine(SerialisationInfo* job, int lineFeed);

// Info bookkeeping: ModDate now, and the application's keys and Creator text.
int szSetModDate(SerialisationInfo* job);
int addQuarnCreator(SerialisationInfo* job);

// The cross-reference section and trailer in its two forms.
int szBuildXRefStream(SerialisationInfo* job);
int szWriteXRefTable(SerialisationInfo* job);

// ---------------------------------------------------------------------------
// Redaction records

// The redaction texts of the selection's undo store, newest first, sorted by
// text with equal texts dropped (a new heap array the caller frees with
// szFreeRedactions); NULL when there are none or font writing is off.
IPRedaction* ipSelectUndoGetRedactions(IPSelect* selection, int* count);
void szFreeRedactions(IPRedaction* redactions, int count);
int ipDocHasRedactions(IPDoc* doc);
