// The per-process global record and the per-thread settings block.
//
// The start-up thread creates the record (olkGlobalInit); every worker thread
// attaches to it (olkGlobalAttach) before it calls the libraries.
#pragma once
#include "global/core/olktypes.h"

struct OLKLock;
struct GStrTable;
struct OLKHistory;
struct UConverter;

struct OLKGlobal {
    // navigation history
    OLKHistory* historyHead;
    OLKHistory* historyCurrent;
    int historyCount;
    // hyphenation cache
    void* hyphenDict;
    int hyphenDictUses;
    char* hyphenDictFile;
    // The result buffers of icharName, olkPDFDateNow, olkFontNamePrettify and
    // istrDebugStr, the title-case word start and the last progress percentage
    // are thread_local in their modules: threads at work at once keep their own.
    // TIFF output settings
    uint16_t tiffCompression; // 0xFFFF: that of the source image
    uint16_t tiffPredictor;   // for LZW and Deflate; 0 = none
    int32_t tiffJpegQuality;
    int32_t tiffJpegColourMode;
    const char* numberFormat; // printf format of one double, "%.3f"
    GStrTable* messageTable;
    char language[16]; // empty reads as "EN"
    OLKLock* lock;     // the lock "global"
};

// How code units of 256 and above become bytes on this thread.
enum {
    OLK_ESCAPE_HEX = 2,     // "%04x" between prefix and suffix
    OLK_ESCAPE_DECIMAL = 8, // with HEX: "%d" of the unit as a signed 16-bit value
    OLK_ESCAPE_UTF8 = 16,   // the stream writers write UTF-8
};

struct OLKLocal {
    int flags;
    char prefix[20];
    int prefixLength;
    char suffix[20];
    int suffixLength;
    UConverter* converter;  // set by istrSetEncoding
    IChar* conversionBuffer; // room for 65,536 units, with the first converter
};

int olkGlobalKeysCreate();
OLKGlobal* olkGlobalInit();
void olkGlobalAttach(OLKGlobal* global);
OLKGlobal* olkGlobalGet();
OLKLocal* olkGlobalGetLocal();
const char* olkGlobalGetNumberFormat();
void olkGlobalSetNumberFormat(const char* format);
const char* olkGlobalGetLanguage();
void olkGlobalSetLanguage(const char* language);
void olkGlobalRelease();
void olkGlobalTerm();
void olkGlobalKeysDelete();

// Modules above the core keep their own state in the record and the per-thread
// block; they register how to free it the first time they store any, so the
// core frees it without knowing them. OLK_CLEANUP_THREAD runs when a thread
// releases its block, OLK_CLEANUP_TERM at the last olkGlobalTerm. Registering
// the same function twice keeps one entry.
enum { OLK_CLEANUP_THREAD = 0, OLK_CLEANUP_TERM = 1 };
void olkGlobalAddCleanup(int when, void (*cleanup)());
