// Font fixes: installed fonts set on the resource pages with the characters
// the new text needs.
#include "ipfontfix.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/files/file.h"
#include "ipcharset.h"
#include "ipdoc.h"
#include "ipfontlist.h"
#include "ippage.h"
#include "iprespage.h"
#include "ipserialise.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlreflow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The size the characters are set in and the text box that holds them.
constexpr float kFixSize = 12;
constexpr float kFixBoxWidth = 594;
constexpr float kFixBoxHeight = 828;

// A new temporary file the document deletes when it is freed.
int fixTempFile(IPDoc* doc, std::string* path)
{
    char buffer[4096];
    if (int rc = olkTempFileName(buffer, sizeof buffer))
        return rc;
    if (int rc = ipDocAddTempFile(doc, buffer)) {
        std::remove(buffer);
        return rc;
    }
    *path = buffer;
    return 0;
}

// The pages the fonts are set on, as a file: the document's resource pages,
// or a copy of the template.
int fixWorkingFile(IPDoc* doc, const char* templatePath, std::string* path)
{
    if (int rc = fixTempFile(doc, path))
        return rc;
    if (ipDocHasResourcePages(doc))
        return ipDocExtractResourcePages(doc, path->c_str(), nullptr);
    if (!templatePath || !*templatePath)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No template file");
    IPDoc* templ = ipDocCreate(templatePath);
    if (!templ)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    int rc = ipDocSerialise(path->c_str(), templ, 0, 0, 0, 0, nullptr, 0);
    ipDocFree(templ);
    return rc;
}

// Inserts the characters in font at the start of the line, last first, so
// they read in order with a line break after every full line of them.
int fixInsertChars(TLine* line, IPFont* font, const IChar* chars, int count)
{
    for (int i = count - 1; i >= 0; i--) {
        if (int rc = ipTLInsertChar(line, 0, chars[i], font, kFixSize, nullptr, nullptr))
            return rc;
        if (i > 0 && i % IP_FONT_FIX_LINE_LENGTH == 0)
            if (int rc = ipTLInsertChar(line, 0, 13, nullptr, kFixSize, nullptr, nullptr))
                return rc;
    }
    return 0;
}

// The working document gets its own copy of the document's installed list:
// an entry keeps the font it loaded, and that font lives in the document
// that loaded it, which the working document does not outlive.
int fixCopyInstalledList(IPDoc* doc, IPDoc* work)
{
    int count = 0;
    IPFontListEntry* list = ipDocInstalledFontListBuilt(doc, &count);
    if (!list || count < 1)
        return 0;
    IPFontListEntry* copy = ipFontListCreate(count);
    if (!copy)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    for (int i = 0; i < count; i++) {
        const IPFontListEntry& e = list[i];
        char* family = e.family ? strdup(e.family) : nullptr;
        char* subFamily = e.subFamily ? strdup(e.subFamily) : nullptr;
        if ((e.family && !family) || (e.subFamily && !subFamily)) {
            std::free(family);
            std::free(subFamily);
            ipFontListFree(copy, count);
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Installed font list");
        }
        if (int rc = ipFontListAddEntry(copy, e.name, e.filePath, family, subFamily, i, e.collectionIndex, e.flags)) {
            ipFontListFree(copy, count);
            return rc;
        }
        std::memcpy(copy[i].nameKey, e.nameKey, sizeof e.nameKey);
    }
    ipDocSetInstalledFontList(work, copy, count);
    return 0;
}

// Sets every character in the installed font of each record on the first
// page of the working document, and lays the text out.
int fixSetFonts(IPDoc* doc, IPDoc* work, const std::vector<const IPFontAudit*>& fixes, const IChar* chars,
    int count)
{
    IPPage* page = work->pageCount > 0 ? ipDocLoadPage(work, 0) : nullptr;
    if (!page)
        return work->pageCount > 0 ? olkErrorOr(OLK_E_READ_FAILED)
                                   : OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "The resource pages have no page");
    TLine* first = nullptr;
    int rc = fixCopyInstalledList(doc, work);
    for (size_t k = 0; k < fixes.size() && !rc; k++) {
        const IPFontAudit* r = fixes[k];
        char key[IP_FONT_NAME_SIZE];
        ipFontNameGetFamilyName(nullptr, key, r->name.c_str(), nullptr, 1);
        IPFont* font = ipLoadSystemFontByName(nullptr, 0, work, key, 1);
        if (!font) {
            rc = OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Font %s not available", r->name.c_str());
            break;
        }
        if (!first) {
            OLKRect crop {};
            ipPageGetCropBox(page, &crop);
            OLKRect box {};
            box.left = crop.left;
            box.top = crop.top > crop.bottom ? crop.top : crop.bottom;
            box.right = box.left + kFixBoxWidth;
            box.bottom = box.top - kFixBoxHeight;
            first = ipTLCreateTextBox(page, &box, kFixSize, font, nullptr);
            if (!first) {
                rc = olkErrorOr(OLK_E_CREATE_FAILED);
                break;
            }
        } else if ((rc = ipTLInsertChar(first, 0, 13, nullptr, kFixSize, nullptr, nullptr))) {
            // Each further font's text starts a line of its own.
            break;
        }
        if ((rc = fixInsertChars(first, font, chars, count)))
            break;
    }
    if (!rc && first)
        rc = ipTLReflowChain(first, nullptr);
    ipPageRelease(page);
    return rc;
}

} // namespace

int ipFontFixNeeded(const IPFontAudit* r)
{
    if (!r || !r->onDisk)
        return 0;
    bool allUnembedded = r->fontCount > 0 && static_cast<int>(r->unembedded.size()) >= r->fontCount;
    return !r->missing.empty() || allUnembedded ? 1 : 0;
}

int ipDocPerformFontFixes(IPDoc* doc, IPFontAudit* records, int count, const char* charSetPath,
    const char* templatePath, int* done, const IPFontFixSave* save)
{
    if (done)
        *done = 0;
    if (!doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No document");
    std::vector<const IPFontAudit*> fixes;
    for (int i = 0; records && i < count; i++)
        if (ipFontFixNeeded(&records[i]))
            fixes.push_back(&records[i]);
    if (fixes.empty())
        return OLK_SET_ERROR(OLK_E_CANCEL, "Not an error");

    std::string workPath;
    if (int rc = fixWorkingFile(doc, templatePath, &workPath))
        return rc;
    int charCount = 0;
    IChar* chars = loadCharacterSetFromPDF(charSetPath, &charCount);
    if (!chars)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    IPDoc* work = ipDocCreate(workPath.c_str());
    if (!work) {
        std::free(chars);
        return olkErrorOr(OLK_E_OPEN_FAILED);
    }
    int rc = fixSetFonts(doc, work, fixes, chars, charCount);
    std::free(chars);
    std::string fixedPath;
    if (!rc)
        rc = fixTempFile(doc, &fixedPath);
    if (!rc) {
        IPFontFixSave defaults;
        const IPFontFixSave& s = save ? *save : defaults;
        rc = ipDocSerialise(fixedPath.c_str(), work, s.plain, s.batch, s.noSubset, s.subsetOption, nullptr, 0);
    }
    ipDocFree(work);
    if (!rc)
        rc = ipDocSetResourcePages(doc, fixedPath.c_str());
    if (!rc && done)
        *done = 1;
    return rc;
}
