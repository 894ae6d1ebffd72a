// Font character-set audit: for each font family of a document, the
// characters of a needed set that none of its fonts can show, whether the
// family is embedded, has ToUnicode maps, merges letter cases in them, is
// installed and which style variants exist; and the HTML report of it.
#pragma once
#include "ipd.h"
#include "ipfont.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct IPDoc;

#define IP_FONT_AUDIT_MAX_SEGMENTS 10
// The character set: one byte per 16-bit Unicode value.
#define IP_CHARSET_SIZE 65536

// One record per family (and style keys). Made zeroed by ipFontAuditCreate
// and freed, with every list, by ipFontAuditFree.
struct IPFontAudit {
    std::string name; // the checked name (subset tag removed), or the text's display name
    int32_t fontCount = 0; // document fonts of the family
    int32_t report = 0; // 1: the record has something to report
    std::vector<uint16_t> missing; // characters no font of the family shows
    int32_t onDisk = 0; // an installed font has the name key, or shows every missing character
    // The family name once per font without an embedded program, without a
    // ToUnicode CMap, with a ToUnicode CMap that merges letter cases; each
    // list holds at most room (the family's font count) entries.
    std::vector<std::string> unembedded;
    int32_t unembeddedRoom = 0;
    std::vector<std::string> noToUnicode;
    int32_t noToUnicodeRoom = 0;
    std::vector<std::string> mergedCases;
    int32_t mergedCasesRoom = 0;
    int32_t style = 0; // IP_STYLE_NORMAL .. IP_STYLE_BOLD_ITALIC of the name
    int32_t hasRegular = 0;
    int32_t hasBold = 0;
    int32_t hasItalic = 0;
    int32_t hasBoldItalic = 0;
    std::string secondName; // the checked name under a display name; later the replacement's name
    std::vector<uint16_t> characters; // the set's characters
    int32_t segments[IP_FONT_AUDIT_MAX_SEGMENTS] = {};
    int32_t segmentCount = 0;
    int32_t boldKey = 0; // the text style's filters: 0 any, 1 not bold (italic), 2 bold (italic)
    int32_t italicKey = 0;
};

// What one family check is given.
struct IPFontAuditContext {
    const char* name = nullptr; // the font name to check
    const char* altName = nullptr; // tried when no document font has name
    const uint8_t* charSet = nullptr; // IP_CHARSET_SIZE bytes, 1 for a needed value
    int charCount = 0;
    int* recordCount = nullptr; // records filled so far; raised when this one reports
    int merge = 0; // may add to the record just before (same name key and keys)
    int checkStyles = 0;
    int secondAttempt = 0; // a character also counts when the font accepts it as its own code
    const char* displayName = nullptr; // the text's font name, or NULL
    const int32_t* segments = nullptr;
    int segmentCount = 0;
    int boldKey = 0;
    int italicKey = 0;
};

// A text found for the report's token section, with the name keys of the
// fonts it is set in.
struct IPFontAuditToken {
    std::u16string text;
    std::vector<std::string> fonts;
};

// An opened report (written beside its path, put in place at close).
struct IPReport {
    FILE* file = nullptr;
    std::string path;
    std::string tempPath;
};

// ---------------------------------------------------------------------------
// Records

// count zeroed records (NULL with 4 when they cannot be made, or count < 1).
IPFontAudit* ipFontAuditCreate(int count);
void ipFontAuditFree(IPFontAudit* records, int count);
// 1 when a record has missing characters.
int ipFontAuditHasMissing(const IPFontAudit* records, int count);
// The next record from *position with missing characters (*position moves
// past it); NULL and *position = 0 at the end.
IPFontAudit* ipFontAuditNextMissing(IPFontAudit* records, int count, int* position);

// ---------------------------------------------------------------------------
// The audit

// Audits the families of the document's fonts (all of them, or those of the
// given fonts) against the characters of the first page of charSetPath.
// *count records; NULL (with *error and the thread's error, or 0 when all is
// well) when nothing is reported.
IPFontAudit* ipDocCheckFontsCharSets(IPDoc* doc, int* count, const char* charSetPath, IPFont** fonts,
    int fontCount, int checkStyles, int* error);
// Checks one family into records[*context->recordCount] (or the record before
// it when merging). 0 or the error.
int ipFontAuditFamily(const IPFontAuditContext* context, IPDoc* doc, IPFontAudit* records);

// The characters of the first page of a PDF file: a table of IP_CHARSET_SIZE
// bytes (freed with std::free) and the count of values set; NULL with the
// error when the file cannot be read.
uint8_t* loadCharacterSetForFlightCheck(const char* path, int* count);
// The same characters, each once, in order of first appearance (freed with
// std::free; zero-terminated), and their count.
IChar* loadCharacterSetFromPDF(const char* path, int* count);

// ---------------------------------------------------------------------------
// Font questions

// 1 when the font's program is in the document.
int ipFontIsEmbedded(IPDoc* doc, IPFont* font);
// 1 when both names give the same name key (without the PS/MT step).
int ipFontSameFamilyName(const char* a, const char* b);
int ipFontSameFamilyNameW(const IChar* a, const IChar* b);
// 1 when an installed face has the name's key (with the PS/MT step).
int ipFontFamilyIsInstalled(IPDoc* doc, const char* name);

// ---------------------------------------------------------------------------
// The HTML report

// Opens the report with its header naming the document; NULL with the error.
IPReport* ipReportOpen(const char* path, const char* docName);
// Writes the font section. tokens, second records and colour spaces may be NULL.
void ipFontAuditWriteReport(const IPFontAudit* records, int recordCount, FILE* file,
    const IPFontAuditToken* tokens, int tokenCount, const IPFontAudit* second, int secondCount, int showStyles,
    const char* const* colourSpaces, int colourCount);
// Writes the tail, closes and puts the file in place. 0 or the error.
int ipReportClose(IPReport* report);
