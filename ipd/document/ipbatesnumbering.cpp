// Header, footer and Bates-number forms: places and their boxes, the split of
// a header text into pieces and macros, recognising the marked forms, moving
// them with a resized page and giving them one font for their text.
#include "ipbatesnumbering.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipfstream.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsubsetfont.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Forms inside forms deeper than this are not looked into (a hostile file
// may nest them without end; loops are caught by the memo of visited forms).
constexpr int kMaxFormDepth = 64;

// The most characters a subset font is made for: one byte of code each.
constexpr size_t kMaxSubsetChars = 255;

const char* const kPlaceNames[]
    = {"HeaderLeft", "HeaderRight", "HeaderCenter", "FooterLeft", "FooterRight", "FooterCenter"};

bool isFooter(int place)
{
    return place == IP_FOOTER_LEFT || place == IP_FOOTER_RIGHT || place == IP_FOOTER_CENTER;
}

// The form stream of a form group (a group read from a Do of a form, not a
// galley); NULL for anything else.
IPStream* formOfGroup(const IPVis* vis)
{
    if (!vis || vis->kind != IP_VIS_GROUP)
        return nullptr;
    auto* g = static_cast<const IPVisGroup*>(vis);
    if (g->groupKind != IP_GROUP_FORM || g->recordCode != IP_VIS_FORM_START)
        return nullptr;
    return static_cast<const IPVisForm*>(g)->form;
}

// The outermost marked forms of a page's list in drawing order: a marked form
// inside another moves with it.
std::vector<IPVis*> outermostHeaderForms(IPVis* first)
{
    std::vector<IPVis*> found;
    std::vector<IPVis*> todo;
    for (IPVis* v = first; v; v = v->next)
        todo.push_back(v);
    std::reverse(todo.begin(), todo.end());
    while (!todo.empty()) {
        IPVis* v = todo.back();
        todo.pop_back();
        if (ipVisIsHeaderForm(v)) {
            found.push_back(v);
            continue;
        }
        if (v->kind != IP_VIS_GROUP)
            continue;
        size_t mark = todo.size();
        for (IPVis* c = static_cast<IPVisGroup*>(v)->firstChild; c; c = c->next)
            todo.push_back(c);
        std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(mark), todo.end());
    }
    return found;
}

// Every entry of the resources' Font dictionary refers to the font.
int pointFontsAt(IPDict* resources, const IPObj& fontRef)
{
    IPDict* fonts = ipDictGetQuietDict(resources, "Font");
    if (!fonts)
        return 0;
    std::vector<IPName*> keys;
    for (IPDictEntry* e = ipDictFirstEntry(fonts); e; e = ipDictNextEntry(e))
        keys.push_back(ipDictEntryGetName(e));
    for (IPName* key : keys)
        if (int rc = ipDictPut(fonts, key, &fontRef))
            return rc;
    return 0;
}

struct FontSwap {
    IPObj fontRef;
    std::map<const IPDict*, bool> seen; // form dictionary -> holds a marked form
};

// Walks the forms of an XObject resource dictionary: a marked form's fonts
// become the chosen font, and so do those of a form holding a marked form.
// *found tells whether a marked form was met.
int swapFontsIn(FontSwap& swap, IPDict* resources, int depth, bool* found)
{
    IPDict* xobjects = ipDictGetQuietDict(resources, "XObject");
    if (!xobjects)
        return 0;
    if (depth >= kMaxFormDepth)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Forms nested too deep");
    std::vector<IPName*> keys;
    for (IPDictEntry* e = ipDictFirstEntry(xobjects); e; e = ipDictNextEntry(e))
        keys.push_back(ipDictEntryGetName(e));
    for (IPName* key : keys) {
        IPObj* value = ipDictGetQuiet(xobjects, key, IPOBJ_STREAM);
        IPDict* form = value ? ipStreamGetDict(value->v.stream) : nullptr;
        IPDict* formResources = form ? ipDictGetQuietDict(form, "Resources") : nullptr;
        if (!formResources)
            continue;
        auto known = swap.seen.find(form);
        if (known != swap.seen.end()) {
            *found = *found || known->second;
            continue;
        }
        swap.seen[form] = false; // a loop back to it finds nothing
        bool marked = ipFormIsHeader(form) != 0;
        if (!marked) {
            if (int rc = swapFontsIn(swap, formResources, depth + 1, &marked))
                return rc;
        }
        if (marked) {
            if (int rc = pointFontsAt(formResources, swap.fontRef))
                return rc;
            *found = true;
        }
        swap.seen[form] = marked;
    }
    return 0;
}

// The code units of every entry's text, sorted, each once (zero left out).
std::vector<uint16_t> distinctUnits(const IPHeaderSettings* entries, int count)
{
    std::vector<uint16_t> units;
    for (int i = 0; i < count; i++) {
        const OLKBuffer* text = entries[i].text;
        const auto* data = text ? static_cast<const uint16_t*>(olkBufferGetData(text)) : nullptr;
        size_t n = data ? olkBufferGetLength(text) / sizeof(uint16_t) : 0;
        for (size_t k = 0; k < n; k++)
            if (data[k])
                units.push_back(data[k]);
    }
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    return units;
}

// The installed face of a name (or one the machine's aliases give for it),
// loaded into the document as a Type 0 font keyed by Unicode; NULL with 26
// when no face answers to it: the last-resort Times of a lookup that found
// nothing is not the font asked for.
IPFont* loadInstalledFont(IPDoc* doc, const char* name)
{
    int count = 0, via = IP_FONT_VIA_NONE;
    IPFontListEntry* list = ipDocInstalledFontListBuilt(doc, &count);
    int i = list && count > 0 ? ipFontFindInstalled(list, count, name, -1, &via, nullptr, 0) : -1;
    if (via == IP_FONT_VIA_TIMES)
        i = -1;
    IPFont* font = i >= 0 ? ipFontListLoadEntryFont(list, i, doc, 0, 0) : nullptr;
    if (!font)
        OLK_ERROR_OR(OLK_E_NOT_AVAILABLE, "Font %s not available", name);
    return font;
}

// The subset of the font for the units when it can be made (a TrueType
// program); otherwise the font itself.
IPFont* subsetFor(IPDoc* doc, IPFont* font, const std::vector<uint16_t>& units, int* rc)
{
    IPSubsetRequest request {};
    request.font = font;
    request.codes = olkBufferCreate();
    request.numCodes = static_cast<int32_t>(units.size());
    request.buildOnly = 1;
    *rc = request.codes ? olkBufferAppend(request.codes, units.data(), units.size() * sizeof(uint16_t))
                        : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (*rc == 0)
        *rc = ipSubsetFontInDoc(doc, &request, 0, 1);
    olkBufferFree(request.codes);
    return *rc == 0 && request.result ? request.result : font;
}

int countLeaf(IPDoc*, IPObj*, void* data)
{
    ++*static_cast<int64_t*>(data);
    return 0;
}

} // namespace

IPFont* ipHeaderLoadFont(IPDoc* doc, const char* name)
{
    return doc && name ? loadInstalledFont(doc, name) : nullptr;
}

int ipHeaderFooterFitTemplate(IPPage* page, const OLKRect* box)
{
    if (!page || !box)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No template page");
    OLKRect media;
    ipPageGetMediaBox(page, &media);
    auto near = [](float a, float b) { return std::fabs(a - b) < 0.0005f; };
    if (near(media.left, box->left) && near(media.bottom, box->bottom) && near(media.right, box->right)
        && near(media.top, box->top))
        return 1;
    return ipPageSetCropBox(page, box, 1);
}

int ipHeaderGetAlignment(int place)
{
    if (place == IP_HEADER_RIGHT || place == IP_FOOTER_RIGHT)
        return 'R';
    if (place == IP_HEADER_CENTER || place == IP_FOOTER_CENTER)
        return 'C';
    return 'L';
}

OLKRect* ipHeaderGetBox(const IPHeaderSettings* settings, const OLKRect* pageBox, OLKRect* out)
{
    if (!settings || !pageBox || !out)
        return nullptr;
    const OLKRect& b = *pageBox;
    switch (ipHeaderGetAlignment(settings->place)) {
    case 'R':
        out->right = b.right - settings->rightMargin;
        out->left = out->right - IP_HEADER_BOX_WIDTH;
        break;
    case 'C': {
        float half = (b.right - b.left) / 2;
        out->left = b.left + half - IP_HEADER_BOX_WIDTH / 2;
        out->right = b.right - half + IP_HEADER_BOX_WIDTH / 2;
        break;
    }
    default: out->left = b.left + settings->leftMargin; out->right = out->left + IP_HEADER_BOX_WIDTH;
    }
    if (isFooter(settings->place)) {
        out->bottom = b.bottom + settings->verticalMargin;
        out->top = out->bottom + IP_HEADER_BOX_HEIGHT;
    } else {
        out->top = b.top - settings->verticalMargin;
        out->bottom = out->top - IP_HEADER_BOX_HEIGHT;
    }
    return out;
}

IChar** ipHeaderSplitTextIntoMacros(const IChar* text, int* count)
{
    if (count)
        *count = 0;
    if (!text || !*text) {
        OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "ipHeaderSplitTextIntoMacros");
        return nullptr;
    }
    // Where each piece starts; a piece runs to the next start.
    std::vector<size_t> starts {0};
    bool inMacro = false;
    size_t n = 0;
    for (; text[n]; n++) {
        if (text[n] == u'[') {
            if (n > starts.back())
                starts.push_back(n);
            inMacro = true;
        } else if (text[n] == u']' && inMacro) {
            starts.push_back(n + 1);
            inMacro = false;
        }
    }
    if (starts.back() == n)
        starts.pop_back();
    starts.push_back(n);
    size_t pieces = starts.size() - 1;
    auto** array = static_cast<IChar**>(
        olkcallocArray(pieces + 1, sizeof(IChar*), "ipHeaderSplitTextIntoMacros array"));
    if (!array) {
        OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "ipHeaderSplitTextIntoMacros");
        return nullptr;
    }
    for (size_t i = 0; i < pieces; i++) {
        size_t length = starts[i + 1] - starts[i];
        array[i] = static_cast<IChar*>(
            olkcallocArray(length + 1, sizeof(IChar), "ipHeaderSplitTextIntoMacros text"));
        if (!array[i]) {
            for (size_t k = 0; k < i; k++)
                std::free(array[k]);
            std::free(array);
            return nullptr;
        }
        std::memcpy(array[i], text + starts[i], length * sizeof(IChar));
    }
    if (count)
        *count = static_cast<int>(pieces);
    return array;
}

int ipFormIsHeader(IPDict* formDict)
{
    return formDict && ipDictFindEntryStr(formDict, IP_HEADER_MARKER_KEY) ? 1 : 0;
}

int ipVisIsHeaderForm(const IPVis* vis)
{
    IPStream* form = formOfGroup(vis);
    return form ? ipFormIsHeader(ipStreamGetDict(form)) : 0;
}

int ipHeaderGetPlace(const char* markerName)
{
    for (int i = 0; markerName && i < 6; i++)
        if (std::strcmp(markerName, kPlaceNames[i]) == 0)
            return i + 1;
    return IP_HEADER_LEFT;
}

int ipFormGetHeaderPlace(IPDict* formDict)
{
    IPObj* marker = formDict ? ipDictGetQuietStr(formDict, IP_HEADER_MARKER_KEY, IPOBJ_NAME) : nullptr;
    return ipHeaderGetPlace(marker ? ipNameGetStr(marker->v.name) : nullptr);
}

int ipPageResizeForHeaders(IPPage* page, const OLKRect* box, const IPHeaderSettings* settings)
{
    if (!page || !box || !settings)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipPageResizeForHeaders");
    int status = 0;
    IPVis* first = ipPageGetFirstVisObj(page, &status);
    if (status)
        return status;
    OLKRect oldCrop = page->cropBox;
    // A CropBox of its own or inherited: either would clip to the old size.
    bool hasCrop = ipPageGetInheritedKey(page, "CropBox") != nullptr;
    if (int rc = ipPageStoreMediaBox(page, box))
        return rc;
    if (hasCrop) {
        if (int rc = ipPageStoreCropBox(page, box))
            return rc;
    } else {
        page->cropBox = *box;
    }

    // The settings' own place moves from where its drawing was made to its
    // box in the new page. Every other form keeps its own place: it moves as
    // its place's box moves, whatever offset the settings' drawing had (a
    // footer 36 above the bottom stays 36 above the new bottom).
    for (IPVis* form : outermostHeaderForms(first)) {
        IPHeaderSettings place = *settings;
        place.place = static_cast<uint8_t>(ipFormGetHeaderPlace(ipStreamGetDict(formOfGroup(form))));
        OLKRect before, after;
        ipHeaderGetBox(&place, &oldCrop, &before);
        ipHeaderGetBox(&place, box, &after);
        if (place.place == settings->place) {
            before.left = settings->madeLeft;
            before.top = settings->madeTop;
        }
        IPMatrix move {1, 0, 0, 1, after.left - before.left, after.top - before.top};
        if (int rc = ipVisObjTransform(page, form, 1.0f, &move))
            return rc;
        static_cast<IPVisForm*>(form)->formModified = 1;
    }
    ipPageSetEdited(page);
    ipDocSetModified(page->doc);
    return 0;
}

int ipHeaderFooterReplaceFonts(IPDoc* doc, const IPHeaderSettings* entries, int count)
{
    if (!doc || !entries || count <= 0)
        return 0;
    std::vector<uint16_t> units = distinctUnits(entries, count);
    if (units.empty())
        return 0;
    const char* name = entries[0].fontName && *entries[0].fontName ? entries[0].fontName : "Arial";
    IPFont* font = loadInstalledFont(doc, name);
    if (!font)
        return olkGetError();
    int rc = 0;
    if (units.size() <= kMaxSubsetChars) {
        font = subsetFor(doc, font, units, &rc);
        if (rc)
            return rc;
    }
    if (!font->dict || (!ipDictGetObjRef(font->dict) && !ipDictMakeIndirect(doc, font->dict)))
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "The font has no object");
    FontSwap swap;
    ipObjSetRef(ipDictGetObjRef(font->dict), &swap.fontRef);
    for (int i = 0; i < doc->pageCount; i++) {
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page)
            return olkErrorOr(OLK_E_READ_FAILED);
        IPDict* resources = ipPageInheritedResources(page);
        bool found = false;
        rc = resources ? swapFontsIn(swap, resources, 0, &found) : 0;
        ipPageRelease(page);
        if (rc)
            return rc;
    }
    ipDocSetModified(doc);
    return 0;
}

void ipHeaderSettingsFreeBuffers(IPHeaderSettings* settings)
{
    if (!settings)
        return;
    olkBufferFree(settings->text);
    settings->text = nullptr;
    std::free(settings->fontName);
    settings->fontName = nullptr;
}

int ipDocResetPageCount(IPDoc* doc)
{
    IPObj* pages = doc && doc->catalog ? ipDictGetQuietStr(doc->catalog, "Pages", IPOBJ_DICT) : nullptr;
    if (!pages || !pages->v.dict)
        return 0;
    int64_t leaves = 0;
    if (int rc = ipDocWalkPagesTree(doc, countLeaf, &leaves))
        return rc;
    if (leaves > INT32_MAX)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Too many pages");
    IPObj value;
    if (int rc
        = ipDictPut(pages->v.dict, ipNameIntern("Count"), ipObjSetInt(static_cast<int>(leaves), &value)))
        return rc;
    doc->pageTreeChanged = 0;
    return 0;
}
