// The free-text annotation's text written as its appearance.
#include "ipannotappearance.h"

#include "ipannot.h"

#include "global/core/diag.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfannot.h"
#include "ipfarray.h"
#include "ipfield.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipselect.h"
#include "ipvisual.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipgroup.h"
#include "ipinteractiveform.h"
#include "ipnametree.h"
#include "ipstring.h"
#include "global/text/utils.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <cmath>
#include <vector>

namespace {

// A number as DA writes it: C locale, at most three decimals, no trailing
// zeros (1 for 1.0, 0.5 for 0.5).
std::string markupDANumber(float value)
{
    return olkFormatFloat("%.3f", std::isfinite(value) ? static_cast<double>(value) : 0.0);
}

// The font's name as the appearance's resources and DA use it: the base
// font name without a subset tag.
std::string markupFontName(IPFont* font)
{
    IPObj* base = font && font->dict ? ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME) : nullptr;
    const char* name = base && base->v.name ? olkStripSubsetTag(base->v.name->text) : nullptr;
    return name && *name ? name : "Helv";
}

const IPVisText* markupFirstText(IPVis* first)
{
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_TEXT)
            return static_cast<const IPVisText*>(v);
    return nullptr;
}

// DA: "/<name> <size> Tf <r> <g> <b> rg " with the name written as a PDF
// name, so spaces and delimiters in a font's name are escaped.
int markupWriteDA(IPDict* annot, const std::string& fontName, float size, const float rgb[3])
{
    // The formatted name starts with its "/"; 770 bytes hold any name.
    char name[800];
    szFormatName(fontName.c_str(), name, sizeof name);
    int whole = std::isfinite(size) ? static_cast<int>(std::lround(std::clamp(size, 0.0f, 10000.0f))) : 12;
    std::string da = std::string(name) + " " + std::to_string(whole) + " Tf " + markupDANumber(rgb[0]) + " "
        + markupDANumber(rgb[1]) + " " + markupDANumber(rgb[2]) + " rg ";
    IPString* str = ipStringCreate(annot->arena, da.data(), static_cast<int>(da.size()));
    if (!str)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return ipDictPut(annot, ipNameIntern("DA"), ipObjSetString(str, &v));
}

// What a free-text appearance made from a file's Contents draws at most:
// the side of the largest page, its characters (UTF-16 units) and line
// breaks; a line break costs the budget as much as this many characters.
constexpr float kFreeTextMaxSide = 14400;
constexpr size_t kFreeTextMaxUnits = 1024;
constexpr int kFreeTextMaxBreaks = 32;
constexpr int64_t kFreeTextBreakCost = 32;

// The appearance made from Contents; with a budget, the text's cost is taken
// from it, and text that costs more than is left is not laid out (28).
int markupBuildFreeText(IPPage* page, IPDict* annot, int64_t* budget)
{
    if (!page || !page->doc || !annot)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipFreeTextAnnotBuildAppearance: missing argument");
    IPDoc* doc = page->doc;
    // The annotation's text is laid out as a multi-line text field's value:
    // DA's font, size and colour, Q's alignment, inside Rect.
    IPField* record = ipFieldCreateTextRecord(doc, annot);
    if (!record)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Laying text out costs more than linearly in its paragraphs and in the
    // box's height: a box larger than the largest page is not drawn, and the
    // drawing shows no more text than a note holds (Contents keeps it all).
    float width = record->rect.right - record->rect.left, height = record->rect.top - record->rect.bottom;
    if (!(width <= kFreeTextMaxSide && height <= kFreeTextMaxSide)) {
        ipFieldFree(doc, record);
        return OLK_SET_ERROR(OLK_E_RANGE, "Free text rectangle too large to draw");
    }
    IPObj* contents = ipDictGetQuietStr(annot, "Contents", IPOBJ_STRING);
    olkClearError();
    IChar* text = contents ? ipStringDecodeText(contents->v.string) : nullptr;
    if (text && budget) {
        size_t length = 0;
        int breaks = 0;
        for (; text[length] && length < kFreeTextMaxUnits; length++)
            if ((text[length] == '\n' || (text[length] == '\r' && text[length + 1] != '\n')) && ++breaks > kFreeTextMaxBreaks)
                break;
        // A note read from a file whose text is beyond what is drawn here
        // keeps no appearance at all rather than a cut one, which a save
        // would write for every viewer; they draw it from its entries.
        // What a user writes (no budget) is drawn whole.
        if (text[length]) {
            std::free(text);
            ipFieldFree(doc, record);
            return OLK_SET_ERROR(OLK_E_LIMIT, "Too much free text to draw");
        }
        int64_t cost = static_cast<int64_t>(length) + kFreeTextBreakCost * std::min(breaks, kFreeTextMaxBreaks);
        if (cost > *budget) {
            std::free(text);
            ipFieldFree(doc, record);
            return OLK_SET_ERROR(OLK_E_LIMIT, "Too much free text to draw on one page");
        }
        *budget -= cost;
    }
    int before = ipDocSetBuildingAppearance(doc, 1);
    IPVis* list = text && text[0] ? ipFieldBuildTextList(page, record, text, record->hAlign, 'T', nullptr, nullptr, 0)
                                  : nullptr;
    olkClearError();
    // The galley is laid out in the box's own space; the stream is written
    // in page space with a Matrix that takes it back, as the edited text is.
    int rc = ipFieldWriteAppearance(doc, page, annot, &record->rect, list, nullptr, nullptr, 0, 1);
    ipDocSetBuildingAppearance(doc, before);
    std::free(text);
    ipFieldFree(doc, record);
    return rc;
}

} // namespace

int ipFreeTextAnnotBuildAppearance(IPPage* page, IPDict* annot)
{
    return markupBuildFreeText(page, annot, nullptr);
}

int ipFreeTextAnnotEnsureAppearance(IPPage* page, IPDict* annot, int64_t* budget)
{
    if (!page || !page->doc || !annot || ipAnnotGetKind(annot) != IP_ANNOT_KIND_FREETEXT)
        return 0;
    IPDoc* doc = page->doc;
    IPObj* ap = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(annot, "AP", -1));
    IPObj* n = ap && ap->type == IPOBJ_DICT ? ipDocResolveValueQuiet(doc, ipDictGetQuietStr(ap->v.dict, "N", -1))
                                            : nullptr;
    olkClearError();
    if (n && n->type == IPOBJ_STREAM)
        return 0;
    // The appearance is the annotation's, not the page's content: neither
    // the page nor the document counts as edited for it.
    int32_t edits = page->editCount;
    doc->modificationSuspended++;
    int rc = markupBuildFreeText(page, annot, budget);
    doc->modificationSuspended--;
    page->editCount = edits;
    return rc;
}

int ipAnnotItemSetFreeText(IPPage* page, IPVis* group, IPAnnotItem* item, const char16_t* text, IPFont* font)
{
    if (!page || !page->doc || !item || !item->dict)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAnnotItemSetFreeText: missing argument");
    IPDoc* doc = page->doc;
    IPVis* lines = nullptr;
    if (group && group->kind == IP_VIS_GROUP)
        lines = static_cast<IPVisGroup*>(group)->firstChild;
    const IPVisText* firstText = markupFirstText(lines);
    if (!font && firstText)
        font = static_cast<IPFont*>(firstText->font);
    std::string fontName = markupFontName(font);
    // Read before the rebuild below, which may empty the arena the lines
    // were drawn in.
    float size = firstText ? firstText->tfSize : 12.0f;
    if (!firstText) {
        // No drawing of the text given: the text, DA and Rect make it, as a
        // field's value makes its appearance.
        if (int rc = ipAnnotSetText(doc, item->dict, nullptr, text ? text : u"", "Contents"))
            return rc;
        if (int rc = markupWriteDA(item->dict, fontName, size, item->colour))
            return rc;
        if (int rc = ipFreeTextAnnotBuildAppearance(page, item->dict))
            return rc;
        lines = nullptr;
    }
    // The group's lines lie in the annotation's own space; the stream is
    // written in page space with a Matrix that takes it back.
    if (firstText)
        if (int rc = ipFieldWriteAppearance(
                doc, page, item->dict, &item->rect, lines, font, font ? fontName.c_str() : nullptr, 0, 1))
            return rc;
    // The drawing read back is what the view shows from now on; a drawing
    // that cannot be read leaves the item's old one, the entries still stand.
    if (ipAnnotItemRebuildAppearance(page, item))
        olkClearError();
    if (int rc = ipAnnotSetText(doc, item->dict, nullptr, text ? text : u"", "Contents"))
        return rc;
    if (int rc = markupWriteDA(item->dict, fontName, size, item->colour))
        return rc;
    if (!ipDictGetQuietStr(item->dict, "DS", -1))
        if (int rc = ipFreeTextAnnotWriteDS(page, item, nullptr))
            return rc;
    for (const char* key : {"RC", "IT"})
        if (int rc = ipAnnotDeleteKey(item->dict, key))
            return rc;
    ipPageSetEdited(page);
    return 0;
}

IPVis* ipPageMakeFreeTextGroup(IPPage* page, IPAnnotItem* item)
{
    if (!page || !item || !item->display.list) {
        OLK_SET_ERROR_RAW(OLK_E_DOES_NOT_EXIST, "No Existing contents stream for Free Text Annot");
        return nullptr;
    }
    IPVisGroup* group = ipGroupCreate(page, IP_GROUP_SELECT, item->display.list, nullptr);
    if (!group) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Free Text group");
        return nullptr;
    }
    if (int rc = ipPageAppendVisObj(page, group)) {
        (void)rc;
        return nullptr;
    }
    return group;
}

IPFont* ipAnnotItemGetAppearanceFont(IPPage* page, IPAnnotItem* item)
{
    if (!page || !page->doc || !item || !item->dict)
        return nullptr;
    // AP as a dictionary (or, oddly, a stream's dictionary), then its N the same way.
    auto dictOf = [](IPObj* v) -> IPDict* {
        if (!v)
            return nullptr;
        if (v->type == IPOBJ_DICT)
            return v->v.dict;
        if (v->type == IPOBJ_STREAM)
            return ipStreamGetDict(v->v.stream);
        return nullptr;
    };
    IPDict* ap = dictOf(ipDictGetQuietStr(item->dict, "AP", -1));
    IPDict* normal = ap ? dictOf(ipDictGetQuietStr(ap, "N", -1)) : nullptr;
    IPDict* resources = normal ? ipDictGetQuietDict(normal, "Resources") : nullptr;
    IPDict* fonts = resources ? ipDictGetQuietDict(resources, "Font") : nullptr;
    IPDictEntry* first = fonts ? ipDictFirstEntry(fonts) : nullptr;
    IPObj* value = first ? ipDocResolveValueQuiet(page->doc, ipDictEntryGetValue(first)) : nullptr;
    if (!value || value->type != IPOBJ_DICT)
        return nullptr;
    return ipDocGetFont(page->doc, value->v.dict, nullptr);
}
