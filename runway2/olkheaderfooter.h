// Headers, footers, page numbers, dates and Bates numbers stamped onto the
// pages of PDF files and portfolios, and the refresh of the fields they hold.
//
// A run builds a template page at the end of each document: one text box per
// item, with the macros "[PAGENUM]", "[BATES]" and "[DATE]" made text fields.
// For every page the template's fields are refreshed to that page, the
// template is written as a one-page file and that page is placed onto the
// page as a marked form XObject. Long documents are saved and reopened every
// 101 pages so that memory stays flat.
#pragma once
#include "global/geometry/quad.h"
#include "global/text/istr.h"

#include <cstdint>
#include <string>
#include <vector>

struct Runway;
struct OLKDoc;
struct IPDoc;
struct IPPage;
struct IPColour;
struct TLSelection;

// One header or footer. The first item's range, filter and Bates number
// govern the run; the run writes box, pageNumber, pageCount, pageText,
// changed and the first item's batesNumber (a second run with the same items
// continues the Bates numbers).
struct HeaderFooterItem {
    int32_t batesDigits = 0; // 0 or less: no padding
    int32_t batesNumber = 1;
    IChar batesPrefix[100] {};
    IChar batesSuffix[100] {};
    const IChar* text = nullptr; // not owned
    uint8_t position = 1; // 1-3 top left, right, centre; 4-6 bottom
    float topMargin = 36, leftMargin = 36, bottomMargin = 36, rightMargin = 36;
    OLKRect box {};
    const char* fontName = nullptr; // null or empty: "Arial"
    const IPColour* fillColour = nullptr;
    const IPColour* strokeColour = nullptr;
    int32_t firstPage = 0, lastPage = -1; // 0-based, inclusive; -1 the last page
    int32_t pageFilter = 0; // 1 even page numbers, 2 odd, else every page
    int32_t pageNumberStart = 1;
    const char* pageNumberFormat = "%d";
    const char* dateFormat = "%x";
    int32_t pageNumber = 0, pageCount = 0;
    std::u16string pageText, lastText;
    int32_t changed = 0;
};

enum { OLK_HF_BATCH_PAGES = 101 };

// 1 when a page-number format holds at most two conversions of %d %i %u
// (flags and width allowed) besides "%%", else 0 (NULL is unsafe).
int olkHeaderFooterFormatIsSafe(const char* format);
// Checks the first item's page-number format: 0, or 19 "Unsafe page number
// format" before anything is touched.
int olkHeaderFooterCheckItems(const HeaderFooterItem* items, int count);

// A file the run could not stamp.
struct OLKHeaderFooterFailure {
    std::string path;
    int code;
    std::string message;
};

// Stamps every file into the output (a folder, or a file ending in ".pdf");
// a file that does not open stops the run before any file is changed (it is
// named in *failures). A failing file goes to *failures (path and error
// text) and the run goes on.
// 0, 31 when cancelled, or the first check's error.
int olkAddHeaderFooterToFiles(Runway* engine, HeaderFooterItem* items, int count, const char* const* files,
    int fileCount, const char* output, std::vector<OLKHeaderFooterFailure>* failures);
// One plain file or portfolio, stamped and saved to the output. 0 or the error.
int olkAddHeaderFooterToFile(Runway* engine, const char* path, HeaderFooterItem* items, int count,
    const char* output);
// Every PDF member of an open portfolio, then the portfolio saved to the output.
int addHeaderFooterToCollection(Runway* engine, IPDoc* collection, HeaderFooterItem* items, int count,
    const char* path, const char* output);

// An open document being stamped: the batches may replace its IPDoc (saved to
// a temporary file and reopened), which the record then owns.
struct OLKHeaderFooterDoc {
    OLKDoc* doc = nullptr;
    IPDoc* ipDoc = nullptr;
    std::string tempPath; // the document's own temporary file, "" when none
    int reopenCount = 0; // times the document was written out and reopened
    bool batches = true; // false: one batch (a portfolio member stays its portfolio's)
    std::vector<int32_t> galleys; // the template's text box (galley id) of each item
};
// Stamps the pages of the document; the template page stays as its last page
// (the caller deletes it before saving). The form files made go into *forms
// (the caller deletes them after saving). 0 or the error.
int addHeaderFooterToDoc(Runway* engine, OLKHeaderFooterDoc* record, HeaderFooterItem* items, int count,
    std::vector<std::string>* forms);
// Appends the upright template page (the size of page rangeFirst's visible
// box), puts a new OLKDoc around the record's IPDoc and sets the items' text
// boxes and fields on the page. 0 or the error (26 "Font %s not available").
int olkHeaderFooterBuildTemplate(Runway* engine, OLKHeaderFooterDoc* record, int rangeFirst,
    HeaderFooterItem* items, int count);
// Refreshes the template's fields to the page, lays its items out afresh
// when the page's visible box (its crop box as turned by its /Rotate) has
// another size than the template's, and, when its stamp differs from the
// previous one, writes the template as a one-page file: *formPath set, or
// left empty when the previous file serves. 0 or the error.
int modifyHeaderFooter(OLKHeaderFooterDoc* record, IPPage* page, int templateIndex, HeaderFooterItem* items,
    int count, bool first, std::string* formPath);
// Replaces the text of every PageNum, Bates Macro and Date Macro field of
// pages first..last (-1 the last) by its value (items null: page numbers from
// each field's PageNumFormat and PageNumOffset). *updated counts the fields
// replaced (may be null). 0 or the error.
int olkHeaderFooterUpdateFields(OLKDoc* doc, HeaderFooterItem* items, int count, int first, int last,
    int* updated);
// The replacement text of a field run; false when the field gets none.
bool olkHeaderFooterFieldText(TLSelection* field, HeaderFooterItem* items, std::u16string* out);
// Saves and frees the document: to path itself when toPath, else to the
// output file (ending in ".pdf") or to the output folder joined with the
// source's file name. A destination equal to the source is replaced safely.
int olkHeaderFooterSave(bool toPath, const char* source, IPDoc* doc, const char* output);

// Field values (UTF-16). The page number: with items the first item's format
// over pageNumber and pageCount; without, pageNumber + offset in decimal
// (kind 0), lower-case (1) or upper-case roman (2), decimal beyond 3999999.
std::u16string olkFieldMacroGenPageNumber(HeaderFooterItem* items, int pageNumber, int kind, int offset);
std::u16string olkFieldMacroGenBatesNumber(HeaderFooterItem* item);
std::u16string olkFieldMacroGenDate(HeaderFooterItem* item);
