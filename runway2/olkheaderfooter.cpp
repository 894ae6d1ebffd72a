// Headers, footers and Bates numbers: the template page, the per-page forms,
// the batches of long documents, the field refresh and the saving.
#include "runway2/olkheaderfooter.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/files/olkprogress.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipd/include/ipbatesnumbering.h"
#include "ipd/include/ipdoc.h"
#include "ipd/include/ipdoccollection.h"
#include "ipd/include/ipdocpages.h"
#include "ipd/include/ipfarray.h"
#include "ipd/include/ipfdict.h"
#include "ipd/include/ipfobject.h"
#include "ipd/include/ipnametree.h"
#include "ipd/include/ippage.h"
#include "ipd/include/ippageplace.h"
#include "ipd/include/ipselect.h"
#include "ipd/include/ipserialise.h"
#include "ipd/include/ipsettings.h"
#include "ipd/include/ipstyle.h"
#include "ipd/include/iptlfield.h"
#include "ipd/include/iptlgalley.h"
#include "ipd/include/iptlgalleydict.h"
#include "ipd/include/iptlpage.h"
#include "ipd/include/iptline.h"
#include "ipd/include/iptlreflow.h"
#include "ipd/include/iptlreplace.h"
#include "ipd/include/iptlselect.h"
#include "ipd/include/iptlstyle.h"
#include "runway2/olkdoc.h"
#include "runway2/olkeditbridge.h"
#include "runway2/olkeditfind.h"
#include "runway2/olkpage.h"
#include "runway2/olkreplace.h"
#include "runway2/runway.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

const char* const kFormPrefix = "OrlecFormH";
// A stamped page-number field's format over the number and the page count,
// so that a refresh without the stamp's items writes the same words.
const char* const kPatternKey = "PageNumPattern";

std::u16string fromUtf8(const char* text)
{
    std::u16string out;
    IChar* units = utf8toistrAlloc(text ? text : "");
    if (units)
        out.assign(reinterpret_cast<const char16_t*>(units));
    std::free(units);
    return out;
}

// The value of an item goes into its page text and marks it changed.
std::u16string noteValue(HeaderFooterItem* item, std::u16string value)
{
    item->pageText += value;
    item->changed = 1;
    return value;
}

bool endsWithPdf(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".pdf";
}

// A new private temporary name with ".pdf" appended.
int tempPdfName(std::string* out)
{
    char buffer[4096];
    if (int rc = olkTempFileName(buffer, sizeof buffer))
        return rc;
    std::remove(buffer);
    *out = std::string(buffer) + ".pdf";
    return 0;
}

// Runs one step with a per-thread setting switched and restores it.
template <class F> int withSetting(int (*get)(), void (*set)(int), int value, F step)
{
    int old = get();
    set(value);
    int rc = step();
    set(old);
    return rc;
}

// The first free form name of the page: "OrlecFormH-<p>", else with "-2", "-3"….
std::string freeFormName(IPPage* page, int index)
{
    char base[64];
    std::snprintf(base, sizeof base, "%s-%d", kFormPrefix, index);
    IPDict* resources = ipPageGetResources(page);
    IPDict* xobjects = resources ? ipDictGetQuietDict(resources, "XObject") : nullptr;
    olkClearError();
    std::string name = base;
    for (int n = 2; xobjects && ipDictFindEntryStr(xobjects, name.c_str()) && n < 100000; n++)
        name = std::string(base) + "-" + std::to_string(n);
    return name;
}

// The page lists the fields of the form placed on it (the template's, by
// their ids) as it lists those of its own text, also in its dictionary: a
// page whose content is not written anew keeps the list its dictionary
// holds, and the refresh looks for fields only on pages that list some.
int listPlacedFields(IPPage* page, IPArray* ids)
{
    for (int i = 0; i < ipArrayGetCount(ids); i++) {
        IPObj* id = ipArrayGet(ids, i);
        if (id && id->type == IPOBJ_INT && id->v.i > 0 && id->v.i <= INT32_MAX)
            ipPageAddFieldId(page, static_cast<int>(id->v.i));
    }
    olkClearError();
    if (ipArrayGetCount(page->fieldIds) <= 0)
        return 0;
    IPObj value;
    return ipDictPut(page->dict, ipNameIntern("FIDArray"), ipObjSetArray(page->fieldIds, &value));
}

bool passesFilter(int filter, int index)
{
    int number = index + 1;
    return filter == 1 ? number % 2 == 0 : filter == 2 ? number % 2 == 1 : true;
}

// Reports a status text; 31 when the user cancelled.
int progressCancelled(Runway* engine, const std::string& text)
{
    OLKProgress* progress = engine ? runwayGetProgress(engine) : nullptr;
    if (!progress)
        return 0;
    return olkProgressMessage(progress, 0, "%s", text.c_str()) ? OLK_SET_ERROR(OLK_E_CANCEL, "User cancelled operation")
                                                              : 0;
}

std::string numbered(const char* format, int a, int b)
{
    char buffer[160];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buffer, sizeof buffer, format, a, b);
#pragma GCC diagnostic pop
    return buffer;
}

// The box of an item on a page box, by its position and margins.
void itemBox(const HeaderFooterItem& item, const OLKRect& pageBox, OLKRect* out)
{
    IPHeaderSettings s {};
    s.place = item.position;
    s.verticalMargin = item.position >= 4 ? item.bottomMargin : item.topMargin;
    s.leftMargin = item.leftMargin;
    s.rightMargin = item.rightMargin;
    ipHeaderGetBox(&s, &pageBox, out);
}

// The page's box as the viewer sees it, at the origin: the crop box's size,
// width and height swapped for a quarter turn. The template is laid out
// upright on this box and its form is turned back by the page's rotation
// when placed, so every item reads upright whatever the page's /Rotate.
OLKRect visibleBox(IPPage* page)
{
    OLKRect crop;
    ipPageGetCropBox(page, &crop);
    float width = std::fabs(crop.right - crop.left), height = std::fabs(crop.top - crop.bottom);
    if (page->rotationCode % 2)
        std::swap(width, height);
    return OLKRect {height, 0, 0, width};
}

bool sameSize(const OLKRect& a, const OLKRect& b)
{
    return std::fabs((a.right - a.left) - (b.right - b.left)) < 0.0005f
        && std::fabs((a.top - a.bottom) - (b.top - b.bottom)) < 0.0005f;
}

// Moves each item's text box to its place on a template box of another size,
// by the distance its item box moves (a footer keeps its text on the edge),
// and makes the box the template's.
int relayoutTemplate(IPPage* templ, const std::vector<int32_t>& galleys, HeaderFooterItem* items, int count,
    const OLKRect& box)
{
    for (int k = 0; k < count && k < static_cast<int>(galleys.size()); k++) {
        IPVis* galley = nullptr;
        for (Galley* g = templ->galleys; g && !galley; g = g->next)
            if (ipTLGalleyGetId(ipTLGalleyOfEntry(g)) == galleys[static_cast<size_t>(k)])
                galley = ipTLGalleyOfEntry(g);
        if (!galley)
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Header or footer text box missing");
        OLKRect moved;
        itemBox(items[k], box, &moved);
        float dx = moved.left - items[k].box.left, dy = moved.bottom - items[k].box.bottom;
        OLKRect rect;
        ipTLGalleyGetRect(galley, &rect);
        rect.left += dx;
        rect.right += dx;
        rect.top += dy;
        rect.bottom += dy;
        // The box's move shifts its lines; the reflow sets them again by
        // their alignment in the moved box.
        if (int rc = ipTLGalleySetBox(galley, &rect))
            return rc;
        if (int rc = ipTLReflowChain(ipTLGalleyGetFirstLine(galley), nullptr))
            return rc;
        items[k].box = moved;
    }
    int rc = ipHeaderFooterFitTemplate(templ, &box);
    return rc == 1 ? 0 : rc;
}

// Gives the template's text boxes new ids before it is written as another
// page's form: a document holds one text box of an id, and the boxes of
// forms placed turned apart (pages of other rotations) differ.
int renumberTemplateGalleys(IPPage* templ, std::vector<int32_t>* galleys)
{
    for (int32_t& id : *galleys) {
        IPVis* galley = nullptr;
        for (Galley* g = templ->galleys; g && !galley; g = g->next)
            if (ipTLGalleyGetId(ipTLGalleyOfEntry(g)) == id)
                galley = ipTLGalleyOfEntry(g);
        if (!galley)
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Header or footer text box missing");
        if (int rc = ipTLGalleyTakeNewId(galley))
            return rc;
        id = ipTLGalleyGetId(galley);
    }
    return 0;
}

// The macro a bracketed piece names: its callout name and description, or null.
const char* const* macroOf(const std::u16string& piece)
{
    static const char* const kMacros[][3] = {
        {"[PAGENUM]", "PageNum", "Page Number Field"},
        {"[BATES]", "Bates Macro", "Bates Number Field"},
        {"[DATE]", "Date Macro", "Date Field"},
    };
    for (const auto& m : kMacros)
        if (piece == fromUtf8(m[0]))
            return &m[1];
    return nullptr;
}

void freeRecordDoc(OLKHeaderFooterDoc* record)
{
    olkDocFree(record->doc);
    record->doc = nullptr;
}

// Deletes the template page (the last) and saves the document to the
// destination; the document is freed.
int saveWithoutTemplate(OLKHeaderFooterDoc* record, bool toPath, const char* source, const char* output)
{
    freeRecordDoc(record);
    int pages = ipDocGetPageCount(record->ipDoc);
    int rc = pages > 1 ? ipDocDeletePage(record->ipDoc, pages - 1) : 0;
    if (!rc)
        rc = olkHeaderFooterSave(toPath, source, record->ipDoc, output);
    else
        ipDocFree(record->ipDoc);
    record->ipDoc = nullptr;
    return rc;
}

} // namespace

int olkHeaderFooterFormatIsSafe(const char* format)
{
    int conversions = olkFormatCountConversions(format, "diu", 3);
    return conversions >= 0 && conversions <= 2 ? 1 : 0;
}

int olkHeaderFooterCheckItems(const HeaderFooterItem* items, int count)
{
    if (!items || count <= 0)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No header or footer items");
    if (!olkHeaderFooterFormatIsSafe(items[0].pageNumberFormat))
        return OLK_SET_ERROR(OLK_E_RANGE, "Unsafe page number format");
    return 0;
}

namespace {

// A page-number format over the number and the page count; empty for a
// format with other conversions (checked before a run, but a field read
// from a file may carry any text).
std::u16string formatPageNumber(const char* format, int number, int count)
{
    if (!olkHeaderFooterFormatIsSafe(format))
        return u"";
    char buffer[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buffer, sizeof buffer, format, number, count);
#pragma GCC diagnostic pop
    return fromUtf8(buffer);
}

} // namespace

std::u16string olkFieldMacroGenPageNumber(HeaderFooterItem* items, int pageNumber, int kind, int offset)
{
    char buffer[128];
    if (items)
        return noteValue(
            &items[0], formatPageNumber(items[0].pageNumberFormat, items[0].pageNumber, items[0].pageCount));
    long long number = static_cast<long long>(pageNumber) + offset;
    char roman[32];
    const char* text = nullptr;
    if (kind != 0 && number > 0 && number <= 3999999)
        text = olkRomanNumeral(static_cast<int>(number), roman);
    if (!text) {
        std::snprintf(buffer, sizeof buffer, "%lld", number);
        return fromUtf8(buffer);
    }
    std::string r = text;
    if (kind == 2)
        for (char& c : r)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return fromUtf8(r.c_str());
}

std::u16string olkFieldMacroGenBatesNumber(HeaderFooterItem* item)
{
    char buffer[64];
    int digits = item->batesDigits > 40 ? 40 : item->batesDigits;
    if (digits > 0)
        std::snprintf(buffer, sizeof buffer, "%0*d", digits, item->batesNumber);
    else
        std::snprintf(buffer, sizeof buffer, "%d", item->batesNumber);
    std::u16string value = reinterpret_cast<const char16_t*>(item->batesPrefix);
    value += fromUtf8(buffer);
    value += reinterpret_cast<const char16_t*>(item->batesSuffix);
    return noteValue(item, value);
}

std::u16string olkFieldMacroGenDate(HeaderFooterItem* item)
{
    char buffer[101] = "";
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    if (item->dateFormat && *item->dateFormat) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        if (!std::strftime(buffer, sizeof buffer, item->dateFormat, &local))
            buffer[0] = 0;
#pragma GCC diagnostic pop
    }
    return noteValue(item, fromUtf8(buffer));
}

bool olkHeaderFooterFieldText(TLSelection* field, HeaderFooterItem* items, std::u16string* out)
{
    IPDict* dict = field ? ipTLSelectGetField(field) : nullptr;
    char* name = dict ? ipStyleGetStr(dict, "CalloutName") : nullptr;
    olkClearError();
    if (!name)
        return false;
    std::string callout = name;
    std::free(name);
    if (callout == "PageNum") {
        IPPage* onPage = field->line ? field->line->page : nullptr;
        int page = onPage ? onPage->pageIndex : 0;
        int kind = ipStyleGetInt(dict, "PageNumFormat");
        int offset = ipStyleGetInt(dict, "PageNumOffset");
        char* pattern = items ? nullptr : ipStyleGetStr(dict, kPatternKey);
        olkClearError();
        // A field read from a file may carry any text: a format with other
        // conversions counts as none.
        if (pattern && !olkHeaderFooterFormatIsSafe(pattern)) {
            std::free(pattern);
            pattern = nullptr;
        }
        if (pattern) {
            // A stamped number keeps the words around it and counts the
            // document's pages as they are now.
            long long number = std::clamp(static_cast<long long>(page) + 1 + offset,
                static_cast<long long>(INT32_MIN), static_cast<long long>(INT32_MAX));
            *out = formatPageNumber(
                pattern, static_cast<int>(number), onPage ? ipDocGetPageCount(onPage->doc) : 0);
            std::free(pattern);
        } else {
            *out = olkFieldMacroGenPageNumber(items, page + 1, kind, offset);
        }
        return true;
    }
    if (callout == "Bates Macro" && items) {
        *out = olkFieldMacroGenBatesNumber(&items[0]);
        return true;
    }
    if (callout == "Date Macro" && items) {
        *out = olkFieldMacroGenDate(&items[0]);
        return true;
    }
    return false;
}

int olkHeaderFooterUpdateFields(OLKDoc* doc, HeaderFooterItem* items, int, int first, int last, int* updated)
{
    if (updated)
        *updated = 0;
    if (!doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No document");
    int pages = olkDocGetNumPages(doc);
    if (last < 0 || last >= pages)
        last = pages - 1;
    if (first < 0)
        first = 0;
    OLKFind* find = olkFindCreate(doc, nullptr, 0, 0);
    IPReplaceInfo* request = find ? ipReplaceInfoCreate() : nullptr;
    if (!request) {
        olkFindFree(find);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    request->reflowMode = IP_REPLACE_PARA;
    request->align = 0;
    // The search hands back a field's run without a use of its page: the
    // pages holding fields stay loaded for the walk, else a page read from
    // the file would go, and the run's lines with it, before the replace.
    struct HeldPages {
        std::vector<OLKPage*> pages;
        ~HeldPages()
        {
            for (OLKPage* p : pages)
                olkPageFree(p);
        }
    } held;
    for (int p = first; p < pages; p++) {
        OLKPage* loaded = olkDocGetPage(doc, p);
        if (loaded && ipPageHasFields(loaded->ipPage))
            held.pages.push_back(loaded);
        else
            olkPageFree(loaded);
    }
    olkClearError();
    ipDocClearFieldVisits(olkDocGetIPDoc(doc));
    int rc = 0, page = first;
    // Each field is visited once; the bound only guards against a document
    // whose fields keep coming back.
    for (int guard = 0; guard < 1000000; guard++) {
        // The search looks at its first page whether or not that page lists
        // fields (a file may list none for the fields it holds): that page
        // stays loaded too until its field is replaced.
        struct HeldStart {
            OLKPage* page;
            ~HeldStart() { olkPageFree(page); }
        } start {olkDocGetPage(doc, page)};
        olkClearError();
        TLSelection* match = olkFindFirstField(doc, page, nullptr, 0);
        if (!match)
            break;
        int at = match->line && match->line->page ? match->line->page->pageIndex : pages;
        if (at > last) {
            std::free(match);
            break;
        }
        page = at;
        std::u16string value;
        if (olkHeaderFooterFieldText(match, items, &value)) {
            IPDict* field = ipTLSelectGetField(match);
            int mode = field ? ipStyleGetInt(field, "ReflowMode") : 2;
            olkClearError();
            request->reflowMode = mode == 1 ? IP_REPLACE_LINE : mode == 0 && field && ipStyleGet(field, "ReflowMode")
                ? IP_REPLACE_TEXT
                : IP_REPLACE_PARA;
            olkClearError();
            request->text = reinterpret_cast<const IChar*>(value.c_str());
            OLKPage* held = olkDocGetPage(doc, at);
            rc = olkReplace(find, request, match);
            // The new text takes the attributes of the text around it: it is
            // made the field's text again, so that the next refresh finds it.
            if (!rc && field && match->first && ipTLSelectSetField(field, match))
                rc = olkErrorOr(OLK_E_INVALID_ARGUMENT);
            olkPageFree(held);
            request->text = nullptr;
            if (!rc && updated)
                ++*updated;
        }
        std::free(match);
        if (rc)
            break;
    }
    ipDocClearFieldVisits(olkDocGetIPDoc(doc));
    ipReplaceInfoFree(request);
    olkFindFree(find);
    return rc ? olkErrorOr(rc) : 0;
}

int olkHeaderFooterBuildTemplate(Runway* engine, OLKHeaderFooterDoc* record, int rangeFirst,
    HeaderFooterItem* items, int count)
{
    IPDoc* ipDoc = record->ipDoc;
    int pages = ipDocGetPageCount(ipDoc);
    if (pages <= 0)
        return olkErrorOr(OLK_E_INVALID_ARGUMENT);
    IPPage* firstPage = ipDocLoadPage(ipDoc, rangeFirst);
    if (!firstPage)
        return olkErrorOr(OLK_E_RANGE);
    OLKRect templateBox = visibleBox(firstPage);
    ipPageRelease(firstPage);
    if (int rc = ipDocInsertBlankPage(ipDoc, pages - 1, 0, rangeFirst, templateBox.right, templateBox.top))
        return rc;
    int index = pages;
    olkDocFree(record->doc);
    record->doc = olkDocCreateFromIPDoc(engine, ipDoc, 0);
    if (!record->doc)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    OLKPage* page = olkDocGetPage(record->doc, index);
    if (!page)
        return olkErrorOr(OLK_E_RANGE);
    // The blank page took the reference page's rotation: the template stays upright.
    int rc = ipPageSetRotate(page->ipPage, 0);
    record->galleys.clear();
    if (!rc)
        rc = olkPageBeginEdit(page, nullptr);
    const char* fontName = items[0].fontName && *items[0].fontName ? items[0].fontName : "Arial";
    IPFont* font = rc ? nullptr : ipHeaderLoadFont(ipDoc, fontName);
    if (!rc && !font)
        rc = OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Font %s not available", fontName);
    OLKRect crop;
    ipPageGetCropBox(page->ipPage, &crop);
    for (int k = 0; k < count && !rc; k++) {
        HeaderFooterItem& item = items[k];
        itemBox(item, crop, &item.box);
        TLine* line = ipTLCreateTextBox(page->ipPage, &item.box, 24, font, nullptr);
        if (!line) {
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
            break;
        }
        record->galleys.push_back(ipTLGalleyGetId(line->galley));
        IPObj align {};
        int code = ipHeaderGetAlignment(item.position);
        ipObjSetName(code == 'R' ? "End" : code == 'C' ? "Center" : "Start", &align);
        if ((rc = ipTLSetParaAttrib(line, "TextAlign", &align)))
            break;
        int pieceCount = 0;
        IChar** pieces = ipHeaderSplitTextIntoMacros(item.text, &pieceCount);
        if (!pieces) {
            rc = olkErrorOr(OLK_E_BUFFER_TOO_SMALL);
            break;
        }
        TLine* chain = line;
        int position = 0;
        for (int i = 0; i < pieceCount && !rc; i++) {
            std::u16string piece = reinterpret_cast<const char16_t*>(pieces[i]);
            TLine* at = chain;
            int atIndex = position;
            // The chain position as a line and index.
            while (at && atIndex > at->numChars && at->next) {
                atIndex -= at->numChars;
                at = at->next;
            }
            int added = ipTLInsertStr(at, atIndex, pieces[i], font, 12, item.fillColour, item.strokeColour);
            if (added < 0) {
                rc = olkErrorOr(OLK_E_INVALID_ARGUMENT);
                break;
            }
            TLine* startLine = at;
            int startIndex = atIndex;
            TLine* endLine = at;
            int endIndex = atIndex + added;
            while (endLine && endIndex > endLine->numChars && endLine->next) {
                endIndex -= endLine->numChars;
                endLine = endLine->next;
            }
            TLSelection* selection = added > 0 ? ipTLSelectBetween(startLine, startIndex, endLine, endIndex) : nullptr;
            const char* const* macro = macroOf(piece);
            if (selection && macro) {
                IPDict* field = ipTLFieldCreate(page->ipPage, macro[0]);
                if (!field || ipStyleSetStr(field, "Description", macro[1]) || ipTLSelectSetField(field, selection))
                    rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
                // The page number the stamp shows is pageNumberStart + index.
                else if (std::strcmp(macro[0], "PageNum") == 0
                    && (ipStyleSetInt(field, "PageNumOffset",
                            static_cast<int>(std::max(static_cast<long long>(items[0].pageNumberStart) - 1,
                                static_cast<long long>(INT32_MIN))))
                        || ipStyleSetStr(field, kPatternKey,
                            items[0].pageNumberFormat ? items[0].pageNumberFormat : "%d")))
                    rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
            } else {
                if (selection)
                    ipTLSelectSetField(nullptr, selection);
                item.pageText += piece;
            }
            std::free(selection);
            olkClearError();
            position += added;
            if (!rc)
                rc = ipTLReflowChain(chain, nullptr);
        }
        for (int i = 0; i < pieceCount; i++)
            std::free(pieces[i]);
        std::free(pieces);
        if (!rc && item.position >= 4) {
            // A footer's text sits on its box's bottom edge.
            TLine* lastLine = ipTLGetLast(chain);
            OLKRect box;
            ipTLGalleyGetRect(chain->galley, &box);
            // The bottom of the last line is the bottom of its box (below the
            // baseline by the descent); the ink rectangle reaches lower and
            // left the text standing above the edge.
            if (lastLine)
                ipTLComputeBBox(lastLine);
            float drop = lastLine ? lastLine->bbox.bottom - box.bottom : 0;
            if (drop > 0.01f && drop < IP_HEADER_BOX_HEIGHT) {
                OLKRect moved = box;
                moved.top -= drop;
                moved.bottom -= drop;
                rc = ipTLGalleySetBox(chain->galley, &moved);
            }
        }
    }
    olkPageFree(page);
    return rc;
}

int modifyHeaderFooter(OLKHeaderFooterDoc* record, IPPage* page, int templateIndex, HeaderFooterItem* items,
    int count, bool first, std::string* formPath)
{
    OLKDoc* doc = record->doc;
    formPath->clear();
    items[0].changed = 0;
    IPDoc* ipDoc = olkDocGetIPDoc(doc);
    IPPage* templ = ipDocLoadPage(ipDoc, templateIndex);
    if (!templ)
        return olkErrorOr(OLK_E_RANGE);
    // The form is placed by its top left corner, so only the size of the
    // page's visible box matters; another size lays the items out afresh.
    OLKRect box = visibleBox(page), templateBox;
    ipPageGetCropBox(templ, &templateBox);
    bool same = sameSize(box, templateBox);
    int rc = same ? 0 : relayoutTemplate(templ, record->galleys, items, count, box);
    // The page texts gather every value of the document: the forms' font is
    // consolidated over them at the end, and a character missing there (a
    // digit only an earlier page showed) would lose its glyph and width.
    if (!rc)
        rc = olkHeaderFooterUpdateFields(doc, items, count, templateIndex, templateIndex, nullptr);
    if (rc) {
        ipPageRelease(templ);
        return rc;
    }
    ipPageSetEdited(templ);
    bool produced = items[0].changed != 0;
    bool needed = !same || produced || first;
    if (!rc && needed)
        rc = renumberTemplateGalleys(templ, &record->galleys);
    if (!rc && needed) {
        std::string path;
        rc = tempPdfName(&path);
        if (!rc)
            rc = withSetting(ipGetAddQuarnInfo, ipSetAddQuarnInfo, 1, [&] {
                return withSetting(ipGetSubsetFonts, ipSetSubsetFonts, 0,
                    [&] { return ipDocExtractPages(ipDoc, path.c_str(), templateIndex, 1, 0, 0, 0, nullptr); });
            });
        if (!rc)
            *formPath = path;
        else
            std::remove(path.c_str());
    }
    ipPageRelease(templ);
    return rc;
}

int addHeaderFooterToDoc(Runway* engine, OLKHeaderFooterDoc* record, HeaderFooterItem* items, int count,
    std::vector<std::string>* forms)
{
    int pages = ipDocGetPageCount(record->ipDoc);
    int first = items[0].firstPage < 0 ? 0 : items[0].firstPage;
    int last = items[0].lastPage < 0 || items[0].lastPage >= pages ? pages - 1 : items[0].lastPage;
    if (first > last)
        return OLK_SET_ERROR(OLK_E_RANGE, "Invalid page range");
    for (int k = 0; k < count; k++)
        items[k].pageText = items[k].lastText;
    std::string current;
    bool firstPage = true;
    const int batchPages = record->batches ? OLK_HF_BATCH_PAGES : last - first + 1;
    for (int batch = first; batch <= last; batch += batchPages) {
        if (batch > first) {
            // Write the stamped batch out and reopen it, so that the pages
            // and forms of earlier batches leave memory.
            std::string path;
            if (int rc = tempPdfName(&path))
                return rc;
            if (int rc = saveWithoutTemplate(record, true, path.c_str(), nullptr))
                return rc;
            if (!record->tempPath.empty())
                std::remove(record->tempPath.c_str());
            record->tempPath = path;
            record->ipDoc = ipDocCreate(path.c_str());
            if (!record->ipDoc)
                return olkErrorOr(OLK_E_OPEN_FAILED);
            record->reopenCount++;
            current.clear();
            firstPage = true;
        }
        if (int rc = olkHeaderFooterBuildTemplate(engine, record, batch, items, count))
            return rc;
        int templateIndex = pages;
        // One use of the template page held for the batch keeps its text
        // lines, so the field refresh of each page does not build them again.
        struct Held {
            OLKPage* page;
            ~Held() { olkPageFree(page); }
        } held {olkDocGetPage(record->doc, templateIndex)};
        int end = std::min(last, batch + batchPages - 1);
        for (int p = batch; p <= end; p++) {
            if (!passesFilter(items[0].pageFilter, p))
                continue;
            if (int rc = progressCancelled(engine, numbered("Adding Header/Footers to Page %d of %d...", p + 1, pages)))
                return rc;
            IPPage* page = ipDocLoadPage(record->ipDoc, p);
            if (!page)
                return olkErrorOr(OLK_E_RANGE);
            for (int k = 0; k < count; k++) {
                items[k].pageNumber = items[0].pageNumberStart + p;
                items[k].pageCount = pages;
            }
            std::string made;
            int rc = modifyHeaderFooter(record, page, templateIndex, items, count, firstPage, &made);
            if (!rc && !made.empty()) {
                forms->push_back(made);
                current = made;
            }
            firstPage = false;
            items[0].batesNumber++;
            if (!rc) {
                IPPlaceSettings place;
                place.doc = record->ipDoc;
                place.pageIndex = p;
                place.sourcePath = current;
                place.sourcePage = 0;
                place.fit = IP_PLACE_FIT_NONE;
                place.asForm = 1;
                place.header = 1;
                OLKRect crop;
                ipPageGetCropBox(page, &crop);
                place.targetArea = &crop;
                place.formName = freeFormName(page, p);
                rc = ipPagePlaceFromFile(&place);
            }
            if (!rc)
                rc = listPlacedFields(page, ipDocGetPageIds(record->ipDoc, templateIndex, "FIDArray"));
            ipPageRelease(page);
            if (rc)
                return rc;
        }
    }
    if (int rc = progressCancelled(engine, "Consolidating Fonts..."))
        return rc;
    std::vector<IPHeaderSettings> settings(static_cast<size_t>(count));
    int rc = 0;
    for (int k = 0; k < count && !rc; k++) {
        settings[k].place = items[k].position;
        settings[k].fontName = const_cast<char*>(items[0].fontName);
        settings[k].text = olkBufferCreate();
        // A later refresh may write any number into the item's page-number
        // and Bates fields (pages deleted, moved or inserted): the forms'
        // font keeps every digit and the minus sign for them.
        std::u16string text = items[k].pageText;
        std::u16string source = items[k].text ? reinterpret_cast<const char16_t*>(items[k].text) : u"";
        if (source.find(u"[PAGENUM]") != std::u16string::npos
            || source.find(u"[BATES]") != std::u16string::npos)
            text += u"0123456789-";
        if (!settings[k].text
            || olkBufferAppendIstr(settings[k].text, reinterpret_cast<const IChar*>(text.c_str())))
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (!rc)
        rc = ipHeaderFooterReplaceFonts(record->ipDoc, settings.data(), count);
    for (auto& s : settings)
        olkBufferFree(s.text);
    if (!rc)
        ipDocSetModified(record->ipDoc);
    return rc;
}

int olkHeaderFooterSave(bool toPath, const char* source, IPDoc* doc, const char* output)
{
    std::string destination;
    if (toPath)
        destination = source;
    else if (output && endsWithPdf(output))
        destination = output;
    else
        destination = (std::filesystem::path(output ? output : ".") / std::filesystem::path(source).filename()).string();
    // The save writes a new file beside the destination and renames it over
    // the destination only once it is whole, so a destination equal to the
    // source is replaced safely. The editing data go with it: the date they
    // are vouched for by makes a later reading take the stamped forms' text
    // boxes and fields again, so that their fields can be refreshed.
    int rc = withSetting(ipGetCleanUpOnSave, ipSetCleanUpOnSave, 1, [&] {
        return withSetting(ipGetAddQuarnInfo, ipSetAddQuarnInfo, 1, [&] {
            return withSetting(ipGetSubsetFonts, ipSetSubsetFonts, 0,
                [&] { return ipDocSerialise(destination.c_str(), doc, 0, 1, 1, 0, nullptr, 0); });
        });
    });
    ipDocFree(doc);
    return rc;
}

int addHeaderFooterToCollection(Runway* engine, IPDoc* collection, HeaderFooterItem* items, int count,
    const char* path, const char* output)
{
    int entries = 0;
    IPCollectionEntry* list = ipDocGetCollectionEntries(collection, &entries);
    int rc = 0;
    std::vector<std::string> forms;
    for (int i = 0; i < entries && !rc; i++) {
        if (list[i].kind != 1)
            continue;
        IPDoc* member = ipDocGetMember(collection, i);
        if (!member) {
            rc = olkErrorOr(OLK_E_OPEN_FAILED);
            break;
        }
        OLKHeaderFooterDoc record;
        record.ipDoc = member;
        record.batches = false;
        // A member is stamped in one batch: its document belongs to the
        // portfolio and is written back into it by the portfolio's save.
        rc = addHeaderFooterToDoc(engine, &record, items, count, &forms);
        freeRecordDoc(&record);
        int pages = ipDocGetPageCount(member);
        if (pages > 1)
            ipDocDeletePage(member, pages - 1);
        list[i].changed = 1;
    }
    if (!rc)
        rc = ipCollectionPrepareSave(collection);
    if (!rc)
        rc = olkHeaderFooterSave(false, path, collection, output);
    else
        ipDocFree(collection);
    for (const auto& f : forms)
        std::remove(f.c_str());
    return rc;
}

int olkAddHeaderFooterToFile(Runway* engine, const char* path, HeaderFooterItem* items, int count,
    const char* output)
{
    if (int rc = olkHeaderFooterCheckItems(items, count))
        return rc;
    IPDoc* ipDoc = ipDocCreate(path);
    if (!ipDoc)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    if (ipDocIsCollection(ipDoc))
        return addHeaderFooterToCollection(engine, ipDoc, items, count, path, output);
    OLKHeaderFooterDoc record;
    record.ipDoc = ipDoc;
    std::vector<std::string> forms;
    int rc = addHeaderFooterToDoc(engine, &record, items, count, &forms);
    if (!rc && !progressCancelled(engine, "Saving File..."))
        rc = saveWithoutTemplate(&record, false, path, output);
    else if (!rc)
        rc = OLK_E_CANCEL;
    freeRecordDoc(&record);
    ipDocFree(record.ipDoc);
    if (!record.tempPath.empty())
        std::remove(record.tempPath.c_str());
    for (const auto& f : forms)
        std::remove(f.c_str());
    return rc;
}

int olkAddHeaderFooterToFiles(Runway* engine, HeaderFooterItem* items, int count, const char* const* files,
    int fileCount, const char* output, std::vector<OLKHeaderFooterFailure>* failures)
{
    if (int rc = olkHeaderFooterCheckItems(items, count))
        return rc;
    for (int i = 0; i < fileCount; i++)
        if (!ipDocTryOpen(files[i])) {
            int rc = olkErrorOr(OLK_E_OPEN_FAILED);
            if (failures) {
                const char* message = olkGetErrorMessage();
                failures->push_back({files[i], rc, message && *message ? message : "Cannot open the file"});
            }
            return rc;
        }
    for (int i = 0; i < fileCount; i++) {
        if (progressCancelled(engine, numbered("Adding Header/Footer to File %d of %d...", i + 1, fileCount)))
            return OLK_E_CANCEL;
        olkClearError();
        int rc = olkAddHeaderFooterToFile(engine, files[i], items, count, output);
        if (rc == OLK_E_CANCEL)
            return rc;
        if (rc && failures) {
            const char* message = olkGetErrorMessage();
            failures->push_back({files[i], rc, message && *message ? message : "Stamping failed"});
        }
    }
    return 0;
}
