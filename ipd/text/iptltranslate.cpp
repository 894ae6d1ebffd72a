// Character styles of a paragraph for the translation exchange.
#include "iptltranslate.h"

#include "global/core/olkerrors.h"
#include "global/files/olkbuffer.h"
#include "global/files/olkprogress.h"
#include "global/files/prefs.h"
#include "global/maps/olkoutputmap.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "global/text/olkicuapi.h"
#include "global/text/utils.h"
#include "ipdoc.h"
#include "ipdocfontlist.h"
#include "ipfobject.h"
#include "ipfdict.h"
#include "ipfontlist.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "iptlfield.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptlpage.h"
#include "iptlstyle.h"
#include "iptltransmacros.h"
#include "ipvisual.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <vector>

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/ichar.h"
#include "ipfont.h"
#include "iptext.h"
#include "iptldecorate.h"
#include "iptline.h"
#include "iptlselect.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The BaseFont without a subset tag ("ABCDEF+"); false without a name.
bool baseFontName(IPFont* font, char* out, int size)
{
    if (!font || ipFontGetName(font, out, size) <= 0)
        return false;
    size_t n = std::strlen(out);
    if (n > 7 && out[6] == '+') {
        bool tag = true;
        for (int i = 0; i < 6 && tag; i++)
            tag = out[i] >= 'A' && out[i] <= 'Z';
        if (tag)
            std::memmove(out, out + 7, n - 6);
    }
    return out[0] != 0;
}

bool sameColour(const IPColour& a, const IPColour& b)
{
    if (a.family != b.family || a.family < IP_COLOUR_DEVICE_GRAY || a.family > IP_COLOUR_DEVICE_N)
        return false;
    if (a.count != b.count)
        return false;
    for (int i = 0; i < a.count && i < IP_COLOUR_MAX_COMPONENTS; i++)
        if (std::fabs(a.components[i] - b.components[i]) > 0.0005f)
            return false;
    if (a.family == IP_COLOUR_SEPARATION || a.family == IP_COLOUR_DEVICE_N) {
        if ((a.colourant == nullptr) != (b.colourant == nullptr)
            || (a.colourant && std::strcmp(a.colourant, b.colourant) != 0))
            return false;
        if (a.family == IP_COLOUR_DEVICE_N && a.spaceArray != b.spaceArray)
            return false;
    }
    return true;
}

// The name of a style: the word around the character's index in its line.
void styleName(CharStyle* style, TLine* line, int index)
{
    style->name[0] = 0;
    TLSelection* word = ipTLSelectWord(line, index);
    IChar* text = word ? ipTLSelectGetUnicharStr(word) : nullptr;
    int n = 0;
    for (; text && text[n] && n < 29; n++)
        style->name[n] = text[n];
    style->name[n] = 0;
    std::free(text);
    std::free(word);
    olkClearError();
}

} // namespace

void ipCharStyleFill(CharStyle* style, IPVisText* character)
{
    if (!style)
        return;
    *style = CharStyle {};
    if (!character)
        return;
    style->firstChar = character;
    style->horizScalePercent = static_cast<int32_t>(ipTextGetHorizScale(character) + 0.5f);
    style->fontSize = character->fontSize;
    style->rise = character->rise;
    ipTextGetPaintColour(character, &style->paintColour);
    style->font = static_cast<IPFont*>(character->font);
    style->underlined
        = ipTDIsOn(static_cast<const TextDecoration*>(character->decoration), IP_TD_UNDERLINE) ? 1 : 0;
}

int ipCharStyleMatches(const CharStyle* a, const CharStyle* b, int spaceMode)
{
    if (!a || !b)
        return 0;
    if (std::fabs(a->rise - b->rise) > 0.01f || a->underlined != b->underlined
        || std::abs(a->horizScalePercent - b->horizScalePercent) > 10 || std::fabs(a->fontSize - b->fontSize) > 0.0005f)
        return 0;
    if (spaceMode)
        return 1;
    char nameA[256], nameB[256];
    if (!baseFontName(a->font, nameA, sizeof nameA) || !baseFontName(b->font, nameB, sizeof nameB)
        || std::strcmp(nameA, nameB) != 0)
        return 0;
    return sameColour(a->paintColour, b->paintColour) ? 1 : 0;
}

CharStyle* ipCharStyleFind(const CharStyleTable* table, int count, const CharStyle* style, int* outIndex, int spaceMode)
{
    for (int i = 0; table && i < count && i < table->capacity; i++) {
        if (ipCharStyleMatches(table->styles[i], style, spaceMode)) {
            if (outIndex)
                *outIndex = i;
            return table->styles[i];
        }
    }
    return nullptr;
}

int ipCharStyleAdd(CharStyleTable* table, int index, const CharStyle* style)
{
    if (!table || !style || index < 0 || index >= table->capacity)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipCharStyleAdd");
    auto* copy = static_cast<CharStyle*>(olkmalloc(sizeof(CharStyle), "ipCharStyleAdd"));
    if (!copy)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    *copy = *style;
    table->styles[index] = copy;
    return 0;
}

void ipCharStyleFreeAll(CharStyleTable* table, int count)
{
    if (!table)
        return;
    for (int i = 0; table->styles && i < count && i < table->capacity; i++)
        std::free(table->styles[i]);
    std::free(table->styles);
    std::free(table->charStyles);
    std::free(table);
}

CharStyleTable* ipTLComputeCharStyles(TLine* line, int* count)
{
    TLine* first = ipTLGetParaStart(line);
    int chars = first ? ipTLGetParaNumChars(first) : 0;
    if (chars <= 0)
        return nullptr;
    auto* table = static_cast<CharStyleTable*>(olkcalloc(sizeof(CharStyleTable), "ipTLComputeCharStyles"));
    if (!table)
        return nullptr;
    table->capacity = chars;
    table->styles = static_cast<CharStyle**>(olkcallocArray(static_cast<size_t>(chars), sizeof(CharStyle*), "ipTLComputeCharStyles"));
    table->charStyles = static_cast<int32_t*>(olkcallocArray(static_cast<size_t>(chars), sizeof(int32_t), "ipTLComputeCharStyles"));
    int made = 0;
    if (!table->styles || !table->charStyles) {
        ipCharStyleFreeAll(table, 0);
        return nullptr;
    }
    int last = -1; // the style of the last styled character
    int at = 0;
    for (TLine* l = first; l && at < chars; l = l->next) {
        for (int i = 0; i < l->numChars && at < chars; i++, at++) {
            table->charStyles[at] = -1;
            if (ipTLCharIsMarker(l, i))
                continue;
            IPVisText* c = l->chars[i];
            CharStyle style;
            ipCharStyleFill(&style, c);
            bool space = icharIsSpace(static_cast<IChar>(ipTLGetUnichar(l, i))) != 0;
            int index = -1;
            if (space && last >= 0 && ipCharStyleMatches(table->styles[last], &style, 1))
                index = last;
            else
                ipCharStyleFind(table, made, &style, &index, space ? 1 : 0);
            if (index < 0) {
                styleName(&style, l, i);
                if (ipCharStyleAdd(table, made, &style)) {
                    ipCharStyleFreeAll(table, made);
                    return nullptr;
                }
                index = made++;
            }
            table->charStyles[at] = index;
            last = index;
        }
        if (ipTLEndsPara(l))
            break;
    }
    table->charCount = at;
    if (count)
        *count = made;
    return table;
}

// ---------------------------------------------------------------------------
// The translation context and the export

namespace {

const char* const kMarkupNames[TRANS_MARKUP_COUNT] = {"BOLD MARKUP", "ITALIC MARKUP", "MONO SPACED MARKUP",
    "SERIF MARKUP", "SANS SERIF MARKUP", "SUPER SCRIPT MARKUP", "SUB SCRIPT MARKUP", "HIGHLIGHT", "COLOUR",
    "COLOUR_ID", "IS_RAW_CHAR", "CLASS SPAN", "FOOTNOTE REFERENCE", "PARA MARKUP", "TABLE MARKUP", "ROW MARKUP",
    "CELL MARKUP", "STORY MARKUP", "UNDERLINE MARKUP", "FONT MARKUP", "FONT SIZE MARKUP", "DOC MARKUP",
    "TEXT RISE MARKUP", "TEXT SCALE MARKUP", "BULLET LIST", "LIST ITEM", "CHARSTYLE_DEFS MARKUP",
    "CHARSTYLE_USE MARKUP", "SEGMENTS MARKUP", "GALLEY_DEFS MARKUP"};

IPTranslateFlightCheckProc gFlightCheckHandler = nullptr;

// A template of a section (an empty text when the key is missing).
IChar* readTemplate(const Prefs* config, const char* section, const char* key)
{
    IChar* value = olkPrefsGetIstr(config, section, key);
    return value ? value : static_cast<IChar*>(olkcalloc(sizeof(IChar), "ipTranslateBegin"));
}

void freeMarkupTexts(TransMarkup& m)
{
    std::free(m.start);
    std::free(m.prefix);
    std::free(m.suffix);
    std::free(m.end);
    m.start = m.prefix = m.suffix = m.end = nullptr;
}

int readMarkup(TransMarkup& m, const Prefs* config, const char* section)
{
    m.start = readTemplate(config, section, "Start");
    m.prefix = readTemplate(config, section, "Prefix");
    m.suffix = readTemplate(config, section, "Suffix");
    m.end = readTemplate(config, section, "End");
    const IChar* nesting = olkPrefsGetValue(config, section, "Nesting Level");
    m.nesting = nesting ? olkPrefsGetDecimal(config, section, "Nesting Level") : -1;
    if (!m.start || !m.prefix || !m.suffix || !m.end)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return 0;
}

// The pass that last wrote or counted the galley: a transient entry (an
// operator-typed integer) that saving leaves out.
int galleyPass(IPVis* galley)
{
    IPObj* v = ipDictGetQuietStr(ipTLGalleyGetDict(galley), "TransGalleyCount", IPOBJ_OPERATOR);
    return v ? v->v.i : 0;
}

void setGalleyPass(IPVis* galley, int pass)
{
    IPDict* dict = ipTLGalleyGetDict(galley);
    if (!dict)
        return;
    IPObj v {};
    v.type = IPOBJ_OPERATOR;
    v.v.i = pass;
    ipDictPut(dict, ipNameIntern("TransGalleyCount"), &v);
}

// Marks every galley the chain of line passes through with the pass.
void markChain(TLine* line, int pass)
{
    IPVis* last = nullptr;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        IPVis* g = ipTLGetGalley(l);
        if (g && g != last)
            setGalleyPass(g, pass);
        last = g;
    }
}

// The chain holds a character worth translating: not a marker, above 32.
bool chainHasText(TLine* line)
{
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            if (!ipTLCharIsMarker(l, i) && ipTLGetUnichar(l, i) > 32)
                return true;
    return false;
}

bool galleyOnPage(IPVis* galley, IPPage* page)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    OLKQuad quad {};
    if (!first || !ipTLGetGalleyQuad(first, &quad))
        return false;
    OLKRect box {};
    quadGetBounds(&box, &quad);
    const OLKRect& crop = page->cropBox;
    return box.left < crop.right && box.right > crop.left && box.bottom < crop.top && box.top > crop.bottom;
}

// The page of an index with its galleys: pages are loaded and made editable
// by the document layer through the callbacks when they have no galleys yet
// (*made set). NULL when the page is not there (*rc the callback's error).
IPPage* editablePage(IPDoc* doc, int index, const IPTranslatePageCallbacks* callbacks, bool* made, int* rc)
{
    IPPage* page = doc->pages && index >= 0 && index < doc->pageCount ? doc->pages[index] : nullptr;
    if ((!page || !page->galleys) && callbacks && callbacks->makeEditable) {
        *rc = callbacks->makeEditable(callbacks->userData, index);
        *made = *rc == 0;
        page = doc->pages && index < doc->pageCount ? doc->pages[index] : nullptr;
    }
    return *rc ? nullptr : page;
}

// The galleys of the page, last of the list first.
std::vector<IPVis*> pageGalleys(IPPage* page)
{
    std::vector<IPVis*> out;
    for (Galley* g = page ? page->galleys : nullptr; g; g = g->next)
        if (g->firstLine && g->group)
            out.push_back(g->group);
    std::reverse(out.begin(), out.end());
    return out;
}

int listLevel(TLine* line)
{
    IPObj* level = line ? ipTLGetParaAttrib(line, "ListLevel") : nullptr;
    int n = level && level->type == IPOBJ_INT ? level->v.i : 0;
    return n < 0 ? 0 : (n > 9 ? 9 : n);
}

int writeAll(IPTranslate* c, const char* bytes, size_t n)
{
    if (!c->file || n == 0)
        return 0;
    if (std::fwrite(bytes, 1, n, c->file) != n)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write %s", c->outputPath.c_str());
    return 0;
}

// Writes an entry's expanded Start or End straight to the file.
int writeTemplate(IPTranslate* c, const IChar* text)
{
    if (!text || !text[0])
        return 0;
    char* utf8 = ipTransMacroExpandUTF8(c, text);
    if (!utf8)
        return olkErrorOr(OLK_E_INVALID_DATA);
    int rc = writeAll(c, utf8, std::strlen(utf8));
    std::free(utf8);
    return rc;
}

int appendTemplate(IPTranslate* c, const IChar* text)
{
    if (!text || !text[0])
        return 0;
    IChar* expanded = parseMacros2UTF8(c, text);
    if (!expanded)
        return olkErrorOr(OLK_E_INVALID_DATA);
    int rc = olkBufferAppendIstr(c->text, expanded);
    std::free(expanded);
    return rc;
}

// The paragraph's buffered text to the file; the buffer emptied.
int flushText(IPTranslate* c)
{
    size_t units = olkBufferGetLength(c->text) / sizeof(IChar);
    int rc = 0;
    if (units) {
        char* utf8 = istrtoUTF8Alloc(static_cast<const IChar*>(olkBufferGetData(c->text)));
        rc = utf8 ? writeAll(c, utf8, std::strlen(utf8)) : olkErrorOr(OLK_E_OUT_OF_MEMORY);
        std::free(utf8);
    }
    olkBufferReset(c->text);
    return rc;
}

bool symbolicFont(IPFont* font)
{
    if (!font)
        return false;
    char name[256] = {};
    if (ipFontGetName(font, name, sizeof name) <= 0)
        return false;
    if (ipFontIsSymbolFont(font, name))
        return true;
    for (char* p = name; *p; p++)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    for (const char* word : {"wingdings", "webdings", "symbol", "dingbats"})
        if (std::strstr(name, word))
            return true;
    return false;
}

} // namespace

const char* ipTranslateMarkupName(int index)
{
    return index >= 0 && index < TRANS_MARKUP_COUNT ? kMarkupNames[index] : nullptr;
}

TransMarkup* ipTranslateMarkupTableRead(const Prefs* config)
{
    auto* table = static_cast<TransMarkup*>(olkcallocArray(TRANS_MARKUP_COUNT, sizeof(TransMarkup), "ipTranslateBegin"));
    if (!table)
        return nullptr;
    for (int i = 0; i < TRANS_MARKUP_COUNT; i++) {
        if (readMarkup(table[i], config, kMarkupNames[i])) {
            ipTranslateMarkupTableFree(table);
            return nullptr;
        }
    }
    table[TRANS_TEXT_SCALE].value = 100;
    return table;
}

void ipTranslateMarkupTableFree(TransMarkup* table)
{
    for (int i = 0; table && i < TRANS_MARKUP_COUNT; i++)
        freeMarkupTexts(table[i]);
    std::free(table);
}

int ipDocNextTranslatePass(IPDoc* document)
{
    // Kept in the catalogue as a transient value: saving leaves it out.
    IPDict* catalog = document ? document->catalog : nullptr;
    if (!catalog)
        return 0;
    IPObj* v = ipDictGetQuietStr(catalog, "TransPass", IPOBJ_OPERATOR);
    IPObj next {};
    next.type = IPOBJ_OPERATOR;
    next.v.i = (v ? v->v.i : 0) + 1;
    ipDictPut(catalog, ipNameIntern("TransPass"), &next);
    return next.v.i;
}

// The current pass (0 before the first).
static int currentTranslatePass(IPDoc* document)
{
    IPObj* v = document ? ipDictGetQuietStr(document->catalog, "TransPass", IPOBJ_OPERATOR) : nullptr;
    return v ? v->v.i : 0;
}

IPTranslate* ipTranslateBegin(IPDoc* document, const char* outputPath, const char* configPath)
{
    if (!document || !configPath || !configPath[0]) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTranslateBegin");
        return nullptr;
    }
    auto* c = new (std::nothrow) IPTranslate {};
    if (!c) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipTranslateBegin");
        return nullptr;
    }
    c->document = document;
    c->savedWordWrap = ipGetWordWrapSingleLineParas();
    ipSetWordWrapSingleLineParas(0);
    c->currentFontId = -1;
    c->targetId = -1;
    c->markupTop = -1;
    c->fieldsRequired = 1;
    ipTLAutoFitInit(&c->fit);
    c->firstPage = 0;
    c->lastPage = document->pageCount - 1;
    int rc = 0;
    if (outputPath && outputPath[0]) {
        c->outputPath = outputPath;
        c->file = std::fopen(outputPath, "wb");
        if (!c->file)
            rc = OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Cannot open %s", outputPath);
        else
            rc = writeAll(c, "\xEF\xBB\xBF", 3);
    }
    if (!rc)
        rc = olkPrefsLoad(&c->config, configPath, nullptr, nullptr);
    if (!rc) {
        c->outputMap = olkOutputMapCreate();
        rc = c->outputMap ? olkOutputMapRead(c->outputMap, c->config) : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (!rc) {
        c->markup = ipTranslateMarkupTableRead(c->config);
        rc = c->markup ? readMarkup(c->fontLutMarkup, c->config, "FONTLUT") : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (!rc) {
        c->text = olkBufferCreate();
        c->macros = srepCreate();
        rc = c->text && c->macros ? ipTransMacroRegisterAll(c, document->path) : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (rc) {
        ipTranslateEnd(c);
        return nullptr;
    }
    if (IPSelect* sel = ipDocGetSelection(document)) {
        ipSelectUndoClear(sel);
        ipSelectUndoSuspend(1, sel);
    }
    return c;
}

void ipTranslateEnd(IPTranslate* c)
{
    if (!c)
        return;
    if (c->file)
        std::fclose(c->file);
    olkBufferFree(c->text);
    srepFree(c->macros);
    ipTransFontCheckFree(c->fontAudit);
    ipTranslateMarkupTableFree(c->markup);
    freeMarkupTexts(c->fontLutMarkup);
    olkOutputMapFree(c->outputMap);
    olkPrefsFree(c->config);
    ipCharStyleFreeAll(c->paraStyles, c->paraStyles ? c->paraStyles->capacity : 0);
    // Undo was suspended only once the context was complete.
    if (c->macros && c->markup && c->document)
        if (IPSelect* sel = ipDocGetSelection(c->document))
            ipSelectUndoSuspend(0, sel);
    ipSetWordWrapSingleLineParas(c->savedWordWrap);
    while (TransFontLut* f = c->fontList) {
        c->fontList = f->next;
        delete f;
    }
    delete c;
}

void ipTranslateSetFit(IPTranslate* c, void* owner, const TLAutoFitSettings* settings)
{
    if (!c)
        return;
    c->fitOwner = owner;
    if (settings)
        c->fit = *settings;
}
void ipTranslateSetPage(IPTranslate* c, IPPage* page)
{
    if (c)
        c->page = page;
}
void ipTranslateSetPageRange(IPTranslate* c, int first, int last)
{
    if (!c)
        return;
    c->firstPage = first;
    c->lastPage = last;
}
void ipTranslateGetPageRange(const IPTranslate* c, int* first, int* last)
{
    if (!c)
        return;
    if (first)
        *first = c->firstPage;
    if (last)
        *last = c->lastPage;
}
void ipTranslateSetMarkedOnly(IPTranslate* c, int on)
{
    if (c)
        c->markedOnly = on;
}
void ipTranslateSetDocument(IPTranslate* c, IPDoc* document)
{
    if (c)
        c->document = document;
}
void ipTranslateSetTargetId(IPTranslate* c, int id)
{
    if (c)
        c->targetId = id;
}
void ipTranslateSetInputFile(IPTranslate* c, const char* path)
{
    if (c)
        c->inputFile = path ? path : "";
}
void ipTranslateSetPageCallbacks(IPTranslate* c, const IPTranslatePageCallbacks* callbacks)
{
    if (c)
        c->pageCallbacks = callbacks ? *callbacks : IPTranslatePageCallbacks {};
}
void ipTranslateSetSelection(IPTranslate* c, TLSelection* selection)
{
    if (c)
        c->selection = selection;
}
void ipTranslateSetTextConfig(IPTranslate* c, const char* path)
{
    if (c)
        c->textConfig = path ? path : "";
}
void ipTranslateSetFallbackFont(IPTranslate* c, const char* name)
{
    if (c)
        std::snprintf(c->fallbackFont, sizeof c->fallbackFont, "%s", name ? name : "");
}
const char* ipTranslateGetFallbackFont(const IPTranslate* c)
{
    return c && c->fallbackFont[0] ? c->fallbackFont : nullptr;
}
int ipTranslateGetImportedCount(const IPTranslate* c)
{
    return c ? c->importedCount : 0;
}

void transFontLutAdd(IPTranslate* c, int id, const char* name)
{
    if (!c)
        return;
    auto* f = new (std::nothrow) TransFontLut {};
    if (!f)
        return;
    f->id = id;
    // Names come from translated files: kept to 99 bytes.
    f->name.assign(name ? name : "", 0, 99);
    f->next = c->fontList;
    c->fontList = f;
}

const char* ipTranslateFontLutFind(const IPTranslate* c, int id)
{
    for (TransFontLut* f = c ? c->fontList : nullptr; f; f = f->next)
        if (f->id == id)
            return f->name.c_str();
    return nullptr;
}

void ipTranslateCleanText(IChar* text)
{
    for (int i = 0; text[i]; i++) {
        IChar u = text[i];
        bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
        if (high && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            i++;
            continue;
        }
        if (high || low)
            text[i] = 0xFFFD;
        else if (u < 32 && u != 9 && u != 10 && u != 13)
            text[i] = ' ';
    }
}

int ipTranslateExportChar(IPTranslate* c, TLine* line, int index)
{
    IPVisText* ch = ipTLGetChar(line, index);
    if (!ch)
        return 0;
    int value = ipTLGetUnichar(line, index);
    bool marker = ipTLCharIsMarker(line, index) != 0;
    if (marker && value == 13)
        return olkBufferAppendIstr(c->text, u"<BR/>\n");
    if (marker && (value == 10 || value == 1))
        return 0;
    if (!c->showHidden && ipTLCharIsSoftHyphen(line, index))
        return 0;
    IChar text[16] = {};
    if (ipTextIsTab(ch) || (marker && value == 9)) {
        text[0] = 9;
    } else if (symbolicFont(static_cast<IPFont*>(ch->font)) && ch->chars && ch->chars->count > 0) {
        text[0] = ch->chars->records()[0].code;
    } else {
        IChar* u = ipTLGetUnicharStr(line, index);
        if (u) {
            istrncpy(text, u, 15);
            std::free(u);
        } else {
            text[0] = static_cast<IChar>(value);
        }
        if (text[0] < 32)
            text[0] = ' ';
        const char* ligature = text[1] == 0 ? getLigatureExpansion(text[0]) : nullptr;
        if (ligature)
            utf8toistr(text, 16, ligature);
    }
    ipTranslateCleanText(text);
    return olkOutputMapToBuffer(c->outputMap, c->text, text);
}

int ipTranslateParaStart(IPTranslate* c, TLSelection* para)
{
    int index = 0;
    TLine* line = ipTLSelectGetStart(para, &index);
    c->fieldId = para ? ipTLCharGetFieldId(para->first) : -1;
    c->alignment = static_cast<uint8_t>(ipTLGetAlign(line));
    OLKRect box {};
    if (ipTLSelectionGetBBox(para, ipTLGetPageNum(line), &box))
        c->box = box;
    c->currentLine = line;
    c->currentGalley = ipTLGetGalley(line);
    c->currentChar = nullptr;
    int level = listLevel(line);
    TransMarkup& list = c->markup[TRANS_BULLET_LIST];
    int rc = 0;
    for (int d = list.state; d < level && !rc; d++)
        rc = appendTemplate(c, list.start);
    list.state = level;
    if (!rc)
        rc = appendTemplate(c, level > 0 ? c->markup[TRANS_LIST_ITEM].start : c->markup[TRANS_PARA].start);
    return rc;
}

int ipTranslateParaEnd(IPTranslate* c, TLine* nextParaLine)
{
    int rc = ipTransMarkupCloseAll(c);
    c->currentChar = nullptr;
    TransMarkup& list = c->markup[TRANS_BULLET_LIST];
    if (!rc)
        rc = appendTemplate(c, list.state > 0 ? c->markup[TRANS_LIST_ITEM].end : c->markup[TRANS_PARA].end);
    int next = listLevel(nextParaLine);
    for (; !rc && list.state > next; list.state--)
        rc = appendTemplate(c, list.end);
    return rc;
}

int ipTranslateExportPara(IPTranslate* c, TLSelection* para)
{
    int startIndex = 0;
    TLine* line = ipTLSelectGetStart(para, &startIndex);
    if (!line)
        return 0;
    if (c->fieldsRequired && ipTLCharGetFieldId(para->first) < 0)
        return 0;
    c->markupTop = -1;
    int rc = ipTranslateParaStart(c, para);
    int styleCount = 0;
    ipCharStyleFreeAll(c->paraStyles, c->paraStyles ? c->paraStyles->capacity : 0);
    c->paraStyles = ipTLComputeCharStyles(line, &styleCount);
    olkClearError();
    int at = 0;
    TLine* l = line;
    for (; l && !rc; l = l->next) {
        for (int i = 0; i < l->numChars && !rc; i++, at++) {
            if (ipTLCharIsListMarker(l, i))
                continue;
            c->currentLine = l;
            c->currentChar = ipTLGetChar(l, i);
            bool markerChar = ipTLCharIsMarker(l, i) != 0;
            if (!markerChar) {
                c->styleNumber = c->paraStyles && at < c->paraStyles->charCount ? c->paraStyles->charStyles[at] : 0;
                c->charStyle = c->paraStyles && c->styleNumber >= 0 ? c->paraStyles->styles[c->styleNumber] : nullptr;
                rc = ipTransMarkupUpdate(c, icharIsSpace(static_cast<IChar>(ipTLGetUnichar(l, i))));
            }
            if (!rc)
                rc = ipTranslateExportChar(c, l, i);
        }
        if (ipTLEndsPara(l))
            break;
        // A wrapped line reads as a space before the next line's text.
        if (!rc && l->numChars > 0 && !ipTLEndsWithBreak(l) && l->next && l->next->numChars > 0
            && !icharIsSpace(static_cast<IChar>(ipTLGetUnichar(l, l->numChars - 1))))
            rc = olkOutputMapToBuffer(c->outputMap, c->text, u" ");
    }
    c->charStyle = nullptr;
    TLine* next = l ? l->next : nullptr;
    while (next && next->numChars == 0)
        next = next->next;
    if (!rc)
        rc = ipTranslateParaEnd(c, next);
    ipCharStyleFreeAll(c->paraStyles, c->paraStyles ? c->paraStyles->capacity : 0);
    c->paraStyles = nullptr;
    return rc;
}

int ipTranslateCloseLists(IPTranslate* c)
{
    TransMarkup& list = c->markup[TRANS_BULLET_LIST];
    int rc = 0;
    for (; !rc && list.state > 0; list.state--)
        rc = appendTemplate(c, list.end);
    return rc;
}

int ipTranslateExportStory(IPTranslate* c, TLSelection* selection)
{
    if (!c || !selection)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTranslateExportStory");
    TLSelection* story = ipTLSelectExtendToParas(selection);
    if (!story)
        return olkErrorOr(OLK_E_INVALID_DATA);
    int rc = ipTLSelectMakeTranslationSegments(story);
    TLSelection* saved = c->selection;
    c->selection = story;
    int index = 0;
    TLine* line = ipTLSelectGetStart(story, &index);
    c->currentLine = line;
    c->currentGalley = ipTLGetGalley(line);
    if (!rc)
        rc = writeTemplate(c, c->markup[TRANS_STORY].start);
    // Each paragraph up to the one holding the story's last character.
    for (TLine* p = line ? ipTLGetParaStart(line) : nullptr; p && !rc;) {
        TLine* last = p;
        while (last->next && !ipTLEndsPara(last))
            last = last->next;
        bool holdsEnd = false;
        for (TLine* l = p; l; l = l->next) {
            for (int i = 0; i < l->numChars && !holdsEnd; i++)
                holdsEnd = ipTLGetChar(l, i) == story->last;
            if (l == last)
                break;
        }
        if (ipTLGetParaNumChars(p) > 1) {
            TLSelection* para = ipTLSelectPara(p);
            if (para) {
                size_t before = olkBufferGetLength(c->text);
                rc = ipTranslateExportPara(c, para);
                if (!rc && olkBufferGetLength(c->text) > before)
                    c->parasWritten++;
                std::free(para);
            }
            if (!rc)
                rc = flushText(c);
        }
        if (holdsEnd)
            break;
        p = last->next;
    }
    if (!rc)
        rc = ipTranslateCloseLists(c);
    if (!rc)
        rc = flushText(c);
    if (!rc)
        rc = writeTemplate(c, c->markup[TRANS_STORY].end);
    if (!rc)
        c->storiesWritten++;
    c->selection = saved;
    std::free(story);
    return rc;
}

int ipTranslateExportPages(IPTranslate* c)
{
    if (!c || !c->document)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTranslateExportPages");
    ipDocClearFontMarks(c->document);
    OLKProgress* progress = ipGetProgress();
    int pass = currentTranslatePass(c->document);
    int count = c->document->pageCount;
    int first = c->firstPage < 0 ? 0 : c->firstPage;
    int last = c->lastPage >= count ? count - 1 : c->lastPage;
    int rc = 0;
    for (int n = first; n <= last && !rc; n++) {
        olkProgressMessage(progress, 0, ipGStr("Exporting page %d"), n + 1);
        if (olkProgressStep(progress, 1))
            return OLK_SET_ERROR(OLK_E_CANCEL, "User cancelled operation");
        bool made = false;
        IPPage* page = editablePage(c->document, n, &c->pageCallbacks, &made, &rc);
        for (IPVis* galley : page ? pageGalleys(page) : std::vector<IPVis*> {}) {
            olkProgressMessage(progress, 0, ipGStr("exporting story %d from page %d"), c->storiesWritten + 1, n + 1);
            if (ipTLGalleyIsDeleted(galley) || galleyPass(galley) == pass)
                continue;
            if (c->markedOnly && ipTLGalleyGetIntKey(galley, "MarkForExport") == 0)
                continue;
            TLine* line = ipTLGalleyGetFirstLine(galley);
            if (!line || !galleyOnPage(galley, page) || !chainHasText(line))
                continue;
            TLSelection* chain = ipTLSelectAll(line);
            if (!chain)
                continue;
            markChain(line, pass);
            rc = ipTranslateExportStory(c, chain);
            std::free(chain);
            if (rc)
                break;
        }
        if (made && c->pageCallbacks.release)
            c->pageCallbacks.release(c->pageCallbacks.userData, n);
    }
    return rc;
}

int ipTranslateWriteFontTable(IPTranslate* c)
{
    int count = 0;
    IPFontListEntry* list = ipDocGetFontList(c->document, &count);
    std::string out = "1FONTS2\n";
    for (int i = 0; list && i < count; i++) {
        char key[512] = {}, family[512] = {};
        ipFontNameGetFamilyName(list[i].font, key, list[i].name, family, 1);
        char item[600];
        std::snprintf(item, sizeof item, "%04x%s9F ", static_cast<unsigned>(i), family[0] ? family : list[i].name);
        out += item;
    }
    return writeAll(c, out.data(), out.size());
}

int ipTranslateExport(IPTranslate* c, int noHeader, int withTrailer)
{
    if (!c)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTranslateExport");
    ipDocNextTranslatePass(c->document);
    int rc = noHeader ? 0 : writeTemplate(c, c->markup[TRANS_DOC].start);
    if (!rc)
        rc = ipTranslateExportPages(c);
    if (!rc && withTrailer)
        rc = writeTemplate(c, c->markup[TRANS_DOC].end);
    if (!rc && c->fontLutMarkup.start && c->fontLutMarkup.start[0])
        rc = ipTranslateWriteFontTable(c);
    if (!rc && c->file && std::fflush(c->file) != 0)
        rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write %s", c->outputPath.c_str());
    olkProgressMessage(ipGetProgress(), 0, "%s", "");
    return rc;
}

int ipTranslateExportSelection(IPTranslate* c)
{
    if (!c || !c->selection)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTranslateExportSelection");
    int rc = writeTemplate(c, c->markup[TRANS_DOC].start);
    if (!rc)
        rc = ipTranslateExportStory(c, c->selection);
    if (!rc)
        rc = writeTemplate(c, c->markup[TRANS_DOC].end);
    if (!rc && c->fontLutMarkup.start && c->fontLutMarkup.start[0])
        rc = ipTranslateWriteFontTable(c);
    return rc;
}

// ---------------------------------------------------------------------------
// Counting

namespace {

// The selected text with a space where a line wraps without one, so that
// words on either side of a wrap are counted apart.
std::u16string countedText(TLSelection* selection)
{
    struct Walk {
        std::u16string text;
        TLine* line = nullptr;
    } walk;
    ipTLSelectEnumChars(selection, [](IPVisText*, TLine* line, int index, void* data) {
        auto* w = static_cast<Walk*>(data);
        if (w->line && w->line != line && !w->text.empty() && !icharIsSpace(w->text.back()))
            w->text += u' ';
        w->line = line;
        if (!ipTLCharIsSoftHyphen(line, index))
            w->text += static_cast<char16_t>(ipTLGetUnichar(line, index));
        return 0;
    }, &walk);
    return walk.text;
}

} // namespace

int ipTLSelectCountWords(TLSelection* selection)
{
    std::u16string counted = countedText(selection);
    const IChar* text = counted.c_str();
    int length = static_cast<int>(counted.size());
    int words = 0;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* breaker
        = length ? ubrk_open(UBRK_WORD, "en_us", reinterpret_cast<const UChar*>(text), length, &status) : nullptr;
    if (breaker && U_SUCCESS(status)) {
        for (int p = 0; p != UBRK_DONE && p < length; p = ubrk_following(breaker, p))
            if (!icharIsPunct(text[p]) && !icharIsSpace(text[p]))
                words++;
    }
    if (breaker)
        ubrk_close(breaker);
    return words;
}

int ipTLSelectCountAlnum(TLSelection* selection)
{
    IChar* text = ipTLSelectGetUnicharStr(selection);
    int n = 0;
    for (const IChar* p = text; p && *p; p++)
        n += icharIsAlnum(*p) ? 1 : 0;
    std::free(text);
    return n;
}

int ipTranslateCountWords(IPDoc* document, int firstPage, int lastPage, const IPTranslatePageCallbacks* callbacks,
    int textPlusOnly, int* letters)
{
    if (letters)
        *letters = 0;
    if (!document)
        return -OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTranslateCountWords");
    int pass = ipDocNextTranslatePass(document);
    int count = document->pageCount;
    int words = 0;
    OLKProgress* progress = ipGetProgress();
    int start = firstPage < 0 ? 0 : firstPage;
    int end = lastPage < count - 1 ? lastPage : count - 1;
    for (int n = start; n <= end; n++) {
        olkProgressSetPercent(progress, n - start, end - start + 1);
        bool made = false;
        int rc = 0;
        IPPage* page = editablePage(document, n, callbacks, &made, &rc);
        if (rc)
            return olkProgressCheckCancel(progress) ? words : -rc;
        for (IPVis* galley : page ? pageGalleys(page) : std::vector<IPVis*> {}) {
            if (galleyPass(galley) == pass || (textPlusOnly && !ipTLGalleyGetTextPlus(galley)))
                continue;
            TLine* line = ipTLGalleyGetFirstLine(galley);
            markChain(line, pass);
            TLSelection* chain = ipTLSelectAll(line);
            words += ipTLSelectCountWords(chain);
            if (letters)
                *letters += ipTLSelectCountAlnum(chain);
            std::free(chain);
            char shown[27];
            olkFormatThousands(shown, static_cast<unsigned long>(words));
            olkProgressMessage(progress, 0, "%s", shown);
            // A cancel ends this page's count only; the next page is counted.
            if (olkProgressCheckCancel(progress))
                break;
        }
        if (made && callbacks->release)
            callbacks->release(callbacks->userData, n);
    }
    return words;
}

// ---------------------------------------------------------------------------
// The translation font check

void ipTranslateSetFlightCheckHandler(IPTranslateFlightCheckProc handler)
{
    gFlightCheckHandler = handler;
}

void ipTransFontCheckFree(IPTransFontCheck* audit)
{
    if (!audit)
        return;
    std::free(audit->fonts);
    std::free(audit->pageProblems);
    std::free(audit->annotsAdded);
    if (audit->freeRecords)
        audit->freeRecords(audit->records, audit->recordCount);
    std::free(audit);
}

int ipTranslateFlightCheckHasProblems(const IPTransFontCheck* audit, int pageCount)
{
    if (audit && audit->problems)
        return 1;
    for (int i = 0; audit && audit->pageProblems && i < pageCount && i < audit->pageCount; i++)
        if (audit->pageProblems[i])
            return 1;
    return 0;
}

IPTransFontCheck* ipTranslateFlightCheck(IPTranslate* c)
{
    if (gFlightCheckHandler)
        return gFlightCheckHandler(c);
    if (!c || !c->document) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTranslateFlightCheck");
        return nullptr;
    }
    // The least check: the document's fonts, and no page found wanting (the
    // characters of the translation are checked as they are placed).
    auto* audit = static_cast<IPTransFontCheck*>(olkcalloc(sizeof(IPTransFontCheck), "ipTranslateFlightCheck"));
    if (!audit)
        return nullptr;
    int count = 0;
    IPFontListEntry* list = ipDocGetFontList(c->document, &count);
    audit->pageCount = c->document->pageCount;
    audit->pageProblems = static_cast<int32_t*>(
        olkcallocArray(static_cast<size_t>(audit->pageCount > 0 ? audit->pageCount : 1), sizeof(int32_t), "ipTranslateFlightCheck"));
    audit->fonts = static_cast<IPFont**>(
        olkcallocArray(static_cast<size_t>(count > 0 ? count : 1), sizeof(IPFont*), "ipTranslateFlightCheck"));
    if (!audit->pageProblems || !audit->fonts) {
        ipTransFontCheckFree(audit);
        return nullptr;
    }
    for (int i = 0; list && i < count; i++)
        if (list[i].font)
            audit->fonts[audit->fontCount++] = list[i].font;
    return audit;
}
