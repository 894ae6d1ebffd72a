// Form-field records of a page (ipfield.h): reading the AcroForm Fields tree
// and the page's Annots into one record per widget, the inherited lookups
// through Parent, and the value, state and selection read from them.
#include "ipfield.h"

#include "ipfstream.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipxref.h"
#include "ipstring.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// Deepest Parent chain and Kids nesting followed.
constexpr int kMaxDepth = 100;

// Follows a reference first, so callers can pass array items as they are stored. Null, a failed
// resolve and any other type, streams included, give nullptr.
IPDict* dictOf(IPDoc* doc, IPObj* value)
{
    if (value && value->type == IPOBJ_REF)
        value = ipDocResolveValue(doc, value);
    return value && value->type == IPOBJ_DICT ? value->v.dict : nullptr;
}

// The widget's text as UTF-8 into a buffer of size bytes, cut at a character
// boundary so that at most IP_FIELD_NAME_MAX bytes are kept.
void utf8Into(const IPString* s, char* buffer, size_t size)
{
    buffer[0] = 0;
    if (!s || size == 0)
        return;
    // The decoded text and its UTF-8 form are two separate allocations. The first is released as
    // soon as the conversion is done, the second after the copy.
    IChar* text = ipStringDecodeText(s);
    char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
    std::free(text);
    if (!utf8)
        return;
    // One byte of the buffer is kept for the terminating zero: with size 10 the limit is 9, unless
    // IP_FIELD_NAME_MAX is smaller still.
    size_t limit = size - 1 < IP_FIELD_NAME_MAX ? size - 1 : IP_FIELD_NAME_MAX;
    size_t n = std::strlen(utf8);
    // utf8[n] is the first byte dropped, and the loop moves it back to a lead byte. With limit 10
    // and a three-byte character at bytes 8 to 10, n goes 10, 9, 8 and stops, so bytes 0 to 7 are
    // kept.
    if (n > limit) {
        n = limit;
        // Back off continuation bytes so no character is cut in two.
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(buffer, utf8, n);
    buffer[n] = 0;
    std::free(utf8);
}

// The result is a new allocation that the caller releases with std::free. References are not
// followed here, so an array item must be resolved before it is passed in.
IChar* textOf(const IPObj* value)
{
    if (!value || value->type != IPOBJ_STRING)
        return nullptr;
    return ipStringDecodeText(value->v.string);
}

// Works on half-built options too: either array may be missing and single entries may be null.
// Pointers and count are reset, so a second call does nothing.
void freeOptions(IPField* f)
{
    for (int i = 0; i < f->optCount; i++) {
        if (f->optDisplay)
            std::free(f->optDisplay[i]);
        if (f->optExport)
            std::free(f->optExport[i]);
    }
    std::free(f->optDisplay);
    std::free(f->optExport);
    f->optDisplay = f->optExport = nullptr;
    f->optCount = 0;
}

// Drops the text and the selection but leaves the options alone. The valueArray that
// ipAcroFormSetSelectedIndexes keeps is left as well, since it is a document object and not memory
// of the record.
void freeValue(IPField* f)
{
    std::free(f->text);
    f->text = nullptr;
    std::free(f->selIndexes);
    f->selIndexes = nullptr;
    f->selCount = 0;
    f->selIndex = -1;
}

// Frees what the record owns. The widget, parent and valueHolder dictionaries are left untouched,
// and next is not followed, so whoever frees a record in a list must read next or unlink the
// record first.
void freeRecord(IPField* f)
{
    if (f->arena)
        olkChainFree(f->arena);
    freeValue(f);
    freeOptions(f);
    std::free(f->linkUrl);
    std::free(f->siblings);
    std::free(f);
}

// Opt: strings (export value and display text alike) or [export display] pairs.
void readOptions(IPDoc* doc, IPField* f)
{
    // Opt may come from a dictionary above the widget. The arrays are assigned below without
    // releasing earlier ones, so callers run freeOptions first, as readValue and ipFieldGetOptions
    // do.
    IPObj* opt = ipFieldLookup(f->widget, "Opt", IPOBJ_ARRAY, nullptr);
    if (!opt)
        return;
    IPArray* a = opt->v.array;
    int n = a->count < IP_FIELD_OPTIONS_MAX ? a->count : IP_FIELD_OPTIONS_MAX;
    if (n <= 0)
        return;
    f->optDisplay = static_cast<IChar**>(olkcallocArray(static_cast<size_t>(n), sizeof(IChar*), "ipFieldGetOptions"));
    f->optExport = static_cast<IChar**>(olkcallocArray(static_cast<size_t>(n), sizeof(IChar*), "ipFieldGetOptions Values"));
    if (!f->optDisplay || !f->optExport) {
        freeOptions(f);
        return;
    }
    int count = 0;
    for (int i = 0; i < n; i++) {
        IPObj* item = ipDocResolveValue(doc, &a->items[i]);
        IChar* exportText = nullptr;
        IChar* displayText = nullptr;
        // The same string is decoded twice because freeOptions frees the display and export
        // entries separately; one shared pointer would be freed twice.
        if (item && item->type == IPOBJ_STRING) {
            exportText = textOf(item);
            displayText = textOf(item);
        } else if (item && item->type == IPOBJ_ARRAY && item->v.array->count >= 1) {
            // [export display], or [text] for both; an export that is not
            // text takes the display text.
            IPArray* pair = item->v.array;
            // [(a) (Apple)] gives export "a" and display "Apple". The one-item array [(Apple)]
            // gives "Apple" for both.
            displayText = textOf(ipDocResolveValue(doc, &pair->items[pair->count >= 2 ? 1 : 0]));
            exportText = textOf(ipDocResolveValue(doc, &pair->items[0]));
            if (!exportText && displayText)
                exportText = istrdup(displayText);
        }
        if (!exportText || !displayText) {
            // An option that is not text still takes its place, as an empty text.
            std::free(exportText);
            std::free(displayText);
            exportText = istrdupc("");
            displayText = istrdupc("");
        }
        f->optExport[count] = exportText;
        f->optDisplay[count] = displayText;
        count++;
    }
    f->optCount = count;
}

// Compares with the export texts, not the displayed ones. The first match wins when two options
// export the same text, and a value that is not a string, or matches none, gives -1.
int exportIndexOf(const IPField* f, const IPObj* value)
{
    if (!value || value->type != IPOBJ_STRING)
        return -1;
    IChar* text = textOf(value);
    int found = -1;
    for (int i = 0; text && i < f->optCount && found < 0; i++)
        if (f->optExport[i] && istrcmp(f->optExport[i], text) == 0)
            found = i;
    std::free(text);
    return found;
}

// Keeps the list in the order found, without duplicates or indexes outside the options. With 3
// options, the input 1, 1, 5, 2 leaves [1, 2].
void addSelection(IPField* f, std::vector<int32_t>& out, int index)
{
    if (index < 0 || index >= f->optCount)
        return;
    for (int32_t i : out)
        if (i == index)
            return;
    out.push_back(index);
}

void ipFieldReadChoice(IPDoc* doc, IPField* f)
{
    // The options have to be read first: exportIndexOf searches them and addSelection checks its
    // range against optCount.
    readOptions(doc, f);
    std::vector<int32_t> selected;
    IPObj* v = ipFieldLookup(f->widget, "V", -1, nullptr);
    IPObj* indexes = ipFieldLookup(f->widget, "I", IPOBJ_ARRAY, nullptr);
    if (v && v->type == IPOBJ_STRING) {
        // Text is kept even when it matches no option, as in a combo box with typed text. When V
        // is an array, text stays null and only the selection is filled.
        f->text = textOf(v);
        addSelection(f, selected, exportIndexOf(f, v));
    } else if (v && v->type == IPOBJ_ARRAY) {
        for (int i = 0; i < v->v.array->count; i++)
            addSelection(f, selected, exportIndexOf(f, ipDocResolveValue(doc, &v->v.array->items[i])));
    }
    // Reached when V is missing or names no known option. The indexes pass through addSelection as
    // well, so entries out of range in the file are ignored.
    if (selected.empty() && indexes) {
        for (int i = 0; i < indexes->v.array->count; i++) {
            IPObj* item = ipDocResolveValue(doc, &indexes->v.array->items[i]);
            if (item && item->type == IPOBJ_INT)
                addSelection(f, selected, item->v.i);
        }
    }
    // A single index is given just when exactly one option is selected. Several selected options
    // leave -1 here and are found in selIndexes.
    f->selIndex = selected.size() == 1 ? selected[0] : -1;
    if (!selected.empty()) {
        f->selIndexes = static_cast<int32_t*>(
            olkcallocArray(selected.size(), sizeof(int32_t), "ipFieldGetSelIndices"));
        // The count is set together with the array, so selCount is not above 0 while selIndexes is
        // null.
        if (f->selIndexes) {
            std::memcpy(f->selIndexes, selected.data(), selected.size() * sizeof(int32_t));
            f->selCount = static_cast<int32_t>(selected.size());
        }
    }
}

// Names are interned, so comparing pointers is enough. The result is the first key other than Off,
// in the order in which the dictionary lists its entries.
IPName* firstStateOf(IPDict* states)
{
    IPName* off = ipNameIntern("Off");
    for (IPDictEntry* e = ipDictFirstEntry(states); e; e = ipDictNextEntry(e)) {
        IPName* key = ipDictEntryGetName(e);
        if (key != off)
            return key;
    }
    return nullptr;
}

// Works out the three names a check box or radio button needs: off, on and current. The appearance
// is taken from the widget itself, because each widget of a group has its own on-state name.
void ipFieldReadStates(IPDoc* doc, IPField* f)
{
    f->offState = ipNameIntern("Off");
    IPDict* ap = ipDictGetQuietDict(f->widget, "AP");
    IPName* on = nullptr;
    if (ap) {
        on = firstStateOf(dictOf(doc, ipDictGetQuietStr(ap, "N", -1)));
        if (!on)
            on = firstStateOf(dictOf(doc, ipDictGetQuietStr(ap, "D", -1)));
    }
    // Without a usable appearance the on-state still gets a name, so that ipFieldSetChecked has
    // something to write.
    f->onState = on ? on : ipNameIntern("Yes");
    IPObj* as = ipDictGetQuietStr(f->widget, "AS", IPOBJ_NAME);
    IPObj* v = ipFieldLookup(f->widget, "V", IPOBJ_NAME, nullptr);
    // The widget's own AS comes before V, since V may be inherited and shared by the whole group.
    // A widget with AS /Off under a group value /b reads as off.
    f->state = as ? as->v.name : v ? v->v.name : f->offState;
}

// Used for the first reading and again by ipFieldRefreshValue, hence the release of the old value
// at the start. It relies on kind and flags being set already.
void readValue(IPDoc* doc, IPField* f)
{
    freeValue(f);
    switch (f->kind) {
    case IP_FIELD_TEXT:
    case IP_FIELD_STATIC_TEXT:
        f->text = textOf(ipFieldLookup(f->widget, "V", IPOBJ_STRING, nullptr));
        break;
    case IP_FIELD_BUTTON:
        if (!(f->flags & IP_FF_PUSHBUTTON))
            ipFieldReadStates(doc, f);
        break;
    case IP_FIELD_CHOICE:
        // The selection consists of indexes into the options, so both are read anew together.
        freeOptions(f);
        ipFieldReadChoice(doc, f);
        break;
    default:
        break;
    }
}

// Accepts integers and reals, direct or by reference. On false, *out keeps its earlier value.
bool ipFieldNumberOf(IPDoc* doc, IPObj* value, float* out)
{
    IPObj* v = ipDocResolveValueQuiet(doc, value);
    if (!v)
        return false;
    if (v->type == IPOBJ_INT) {
        *out = static_cast<float>(v->v.i);
        return true;
    }
    if (v->type == IPOBJ_REAL) {
        *out = v->v.r;
        return true;
    }
    return false;
}

// Puts the corners in order, since a file may name any two opposite ones: [200 700 100 650] gives
// left 100, bottom 650, right 200, top 700. The output is written after all four numbers have been
// read, so a failure leaves it unchanged.
bool ipFieldRectOf(IPDoc* doc, IPArray* a, OLKRect* out)
{
    float n[4];
    if (!a || a->count != 4)
        return false;
    for (int i = 0; i < 4; i++)
        if (!ipFieldNumberOf(doc, &a->items[i], &n[i]))
            return false;
    out->left = n[0] < n[2] ? n[0] : n[2];
    out->right = n[0] < n[2] ? n[2] : n[0];
    out->bottom = n[1] < n[3] ? n[1] : n[3];
    out->top = n[1] < n[3] ? n[3] : n[1];
    return true;
}

// Written as !(v > 0) so that a NaN also ends up as 0 and does not reach the rounding. 0.5 becomes
// 127.5 and rounds to 128.
int ipFieldByte(float v)
{
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return static_cast<int>(std::lround(v * 255.0f));
}

// Gray, RGB or CMYK components as 0..255 RGB.
void ipFieldComponentsToRGB(const float* c, int n, int32_t* rgb)
{
    // Component counts other than 1, 3 and 4 leave rgb as it was, so callers check the count or
    // preset the colour.
    if (n == 1) {
        rgb[0] = rgb[1] = rgb[2] = ipFieldByte(c[0]);
    } else if (n == 3) {
        for (int i = 0; i < 3; i++)
            rgb[i] = ipFieldByte(c[i]);
    } else if (n == 4) {
        // Black is added to each ink and the sum capped at 1. Ink 0.25 with black 0.25 gives 1 -
        // 0.5, stored as 128; ink 0.75 with black 0.5 is capped and gives 0.
        for (int i = 0; i < 3; i++)
            rgb[i] = ipFieldByte(1.0f - std::min(1.0f, c[i] + c[3]));
    }
}

// An MK colour array: 1 with the colour, 0 for an array of another length
// (or with a non-number), which reads as white.
int ipFieldColourOf(IPDoc* doc, IPArray* a, int32_t* rgb)
{
    float c[4];
    int n = a->count;
    // This test also protects c, which has four slots: the loop below runs only for an accepted
    // count. An empty array is refused as well.
    bool ok = n == 1 || n == 3 || n == 4;
    for (int i = 0; ok && i < n; i++)
        ok = ipFieldNumberOf(doc, &a->items[i], &c[i]);
    if (!ok) {
        rgb[0] = rgb[1] = rgb[2] = 255;
        return 0;
    }
    ipFieldComponentsToRGB(c, n, rgb);
    return 1;
}

// Reads in a fixed order, BG, BC and then the width from BS, and a malformed colour ends the
// reading at that point. -1 marks a colour that is not set, which the getters turn into nullptr.
void ipFieldReadColours(IPDoc* doc, IPField* f)
{
    for (int i = 0; i < 3; i++)
        f->bgColour[i] = f->borderColour[i] = -1;
    IPDict* mk = ipDictGetQuietDict(f->widget, "MK");
    // Without MK the reading stops here, so BS is not looked at and the width keeps the record's
    // value, 0 in a new record.
    if (!mk)
        return;
    if (IPArray* bg = ipDictGetQuietArray(mk, "BG")) {
        if (!ipFieldColourOf(doc, bg, f->bgColour)) {
            // A malformed BG ends the reading: border black, width 0.
            for (int i = 0; i < 3; i++)
                f->borderColour[i] = 0;
            return;
        }
    }
    // A malformed BC leaves the border white, as ipFieldColourOf sets it, and the width unread.
    if (IPArray* bc = ipDictGetQuietArray(mk, "BC")) {
        if (!ipFieldColourOf(doc, bc, f->borderColour))
            return;
    }
    IPDict* bs = ipDictGetQuietDict(f->widget, "BS");
    float w = 0;
    IPObj* width = bs ? ipDictGetQuietStr(bs, "W", -1) : nullptr;
    // The width is cut to a whole number: 1.5 becomes 1 and 0.5 becomes 0. A missing or
    // non-numeric W leaves borderWidth as it is.
    if (width && ipFieldNumberOf(doc, width, &w))
        f->borderWidth = static_cast<float>(static_cast<int>(w));
}

// A missing Q counts as left, while a Q outside 0 to 2 gives 0 for both directions, meaning no
// alignment. Q 1 on a multiline field gives 'C' and 'T'. The flags must be set before this is
// called.
void ipFieldAlignmentFromQ(IPField* f, int q, bool known)
{
    if (known && (q < 0 || q > 2)) {
        f->hAlign = f->vAlign = 0;
        return;
    }
    f->hAlign = !known || q == 0 ? 'L' : q == 1 ? 'C' : 'R';
    f->vAlign = (f->flags & IP_FF_MULTILINE) ? 'T' : 'M';
}

void ipFieldReadAlignment(IPField* f)
{
    IPObj* q = ipFieldLookup(f->widget, "Q", IPOBJ_INT, nullptr);
    ipFieldAlignmentFromQ(f, q ? q->v.i : 0, q != nullptr);
}

// The content tokens the field readers need: names, numbers, strings (as
// empty or not) and operators. Strings, comments and inline images are
// skipped whole.
struct IPFieldToken {
    // End is the default kind, so a token returned untouched ends the caller's loop. Number fills
    // number and String fills nonEmpty; a string's characters are not kept in text.
    enum Kind { End, Number, Name, String, Operator, Other } kind = End;
    std::string text;
    float number = 0;
    bool nonEmpty = false;
};

struct IPFieldLexer {
    // Both point into the caller's bytes, which must outlive the lexer. The data needs no
    // terminating zero, because reads are checked against end.
    const char* p;
    const char* end;

    static bool delimiter(char c)
    {
        return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/'
            || c == '%';
    }
    static bool space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

    // Returns one token and moves p behind it. At the end of the data it returns End, and does so
    // again on further calls.
    IPFieldToken next()
    {
        IPFieldToken t;
        // Loops because a comment may be followed by more white space or by another comment.
        for (;;) {
            while (p < end && space(*p))
                p++;
            if (p < end && *p == '%') {
                while (p < end && *p != '\n' && *p != '\r')
                    p++;
                continue;
            }
            break;
        }
        if (p >= end)
            return t;
        char c = *p;
        if (c == '(') {
            // Balanced parentheses belong to the string: in "(a(b)c)" the depth goes 1, 2, 1, 0
            // and the string ends at the last one. An escaped parenthesis is jumped over and does
            // not count.
            int depth = 0;
            const char* start = p;
            for (; p < end; p++) {
                if (*p == '\\') {
                    p++;
                    continue;
                }
                if (*p == '(')
                    depth++;
                else if (*p == ')' && --depth == 0) {
                    p++;
                    break;
                }
            }
            // A backslash as the last byte makes p step twice, to one past end. It is brought back
            // so that the length below and the next call stay in range.
            if (p > end)
                p = end;
            t.kind = IPFieldToken::String;
            // The length includes both parentheses: "()" has 2 bytes and is empty, "(a)" has 3 and
            // is not.
            t.nonEmpty = p - start > 2;
            return t;
        }
        // Has to be tested before the hex string below, which would otherwise swallow the start of
        // a dictionary. The closing pair comes out as two single Other tokens.
        if (c == '<' && p + 1 < end && p[1] == '<') {
            p += 2;
            t.kind = IPFieldToken::Other;
            return t;
        }
        if (c == '<') {
            const char* start = ++p;
            int digits = 0;
            // Only hex digits are counted, so a string holding nothing but white space is empty.
            while (p < end && *p != '>')
                digits += std::isxdigit(static_cast<unsigned char>(*p++)) ? 1 : 0;
            if (p < end)
                p++;
            (void)start;
            t.kind = IPFieldToken::String;
            t.nonEmpty = digits > 0;
            return t;
        }
        if (c == '/') {
            const char* start = ++p;
            while (p < end && !space(*p) && !delimiter(*p))
                p++;
            t.kind = IPFieldToken::Name;
            t.text.assign(start, p);
            return t;
        }
        // Brackets, braces and stray closing signs become tokens of one character. Consuming that
        // character keeps the lexer moving on malformed data.
        if (delimiter(c)) {
            p++;
            t.kind = IPFieldToken::Other;
            t.text.assign(1, c);
            return t;
        }
        const char* start = p;
        while (p < end && !space(*p) && !delimiter(*p))
            p++;
        t.text.assign(start, p);
        char* stop = nullptr;
        float v = std::strtof(t.text.c_str(), &stop);
        // The whole word must be used up by strtof. The test of the first character keeps bare
        // words that strtof accepts, such as "inf" or "nan", as operators.
        if (stop && *stop == 0 && !t.text.empty() && (std::isdigit(static_cast<unsigned char>(t.text[0])) || t.text[0] == '-' || t.text[0] == '+' || t.text[0] == '.')) {
            t.kind = IPFieldToken::Number;
            t.number = v;
            return t;
        }
        t.kind = IPFieldToken::Operator;
        // The closing EI is skipped together with the data, so a caller sees BI, the image's keys
        // and then ID as the last operator of the image. Without an EI, p moves to the end.
        if (t.text == "ID") {
            // Inline image data runs to an EI between white space.
            while (p + 2 < end && !(space(p[0]) && p[1] == 'E' && p[2] == 'I' && (p + 3 >= end || space(p[3]))))
                p++;
            p = p + 3 <= end ? p + 3 : end;
        }
        return t;
    }
};

// What a DA string sets: the font resource name and size (the last Tf) and
// the fill colour (the last g, rg or k). Returns false when it sets nothing.
bool ipFieldParseDAText(const char* bytes, size_t length, std::string* font, float* size, int32_t* rgb)
{
    // The outputs change only for operators that are found, so callers preset them. "0 0 1 rg
    // /Helv 12 Tf" gives the colour 0, 0, 255, the font "Helv" and the size 12.
    IPFieldLexer lex {bytes, bytes + length};
    std::vector<IPFieldToken> operands;
    bool any = false;
    for (IPFieldToken t = lex.next(); t.kind != IPFieldToken::End; t = lex.next()) {
        if (t.kind != IPFieldToken::Operator) {
            operands.push_back(t);
            // Bounds the memory used for malformed input. The oldest operands go first, which does
            // no harm here because at most the last four are read.
            if (operands.size() > 16)
                operands.erase(operands.begin());
            continue;
        }
        size_t n = operands.size();
        if (t.text == "Tf" && n >= 2 && operands[n - 2].kind == IPFieldToken::Name
            && operands[n - 1].kind == IPFieldToken::Number) {
            *font = operands[n - 2].text;
            *size = operands[n - 1].number;
            any = true;
        } else if (t.text == "g" || t.text == "rg" || t.text == "k") {
            size_t want = t.text == "g" ? 1 : t.text == "rg" ? 3 : 4;
            float c[4];
            // Operands are taken from the end, so extra ones in front are ignored: "9 0 0 1 rg"
            // reads as 0 0 1. If one of those wanted is not a number, the colour stays as it was.
            bool ok = n >= want;
            for (size_t i = 0; ok && i < want; i++) {
                const IPFieldToken& o = operands[n - want + i];
                ok = o.kind == IPFieldToken::Number;
                c[i] = o.number;
            }
            if (ok) {
                ipFieldComponentsToRGB(c, static_cast<int>(want), rgb);
                any = true;
            }
        }
        // Operands belong to the operator that follows them, so they are dropped after unknown
        // operators too.
        operands.clear();
    }
    return any;
}

void ipFieldReadDA(IPField* f)
{
    IPObj* da = ipFieldLookup(f->widget, "DA", IPOBJ_STRING, nullptr);
    // A widget found through Annots alone has the AcroForm dictionary as its record's parent, so
    // the form-wide DA is reached this way even though no Parent entry leads there.
    if (!da && f->parent)
        da = ipFieldLookup(f->parent, "DA", IPOBJ_STRING, nullptr);
    if (!da)
        return;
    std::string font;
    float size = 0;
    // Black is the colour of a DA that names only a font. A DA that sets neither font nor colour
    // leaves the record's values alone.
    int32_t rgb[3] = {0, 0, 0};
    if (!ipFieldParseDAText(da->v.string->data(), static_cast<size_t>(da->v.string->length), &font, &size, rgb))
        return;
    std::snprintf(f->fontRes, sizeof f->fontRes, "%s", font.c_str());
    // Sizes below 2 become 12, which includes the 0 that PDF uses for automatic size. Others lose
    // their fraction: 9.5 becomes 9.
    f->fontSize = size < 2 ? 12 : static_cast<int32_t>(size);
    for (int i = 0; i < 3; i++)
        f->textColour[i] = rgb[i];
}

// What an appearance stream draws, counted: text shown, painted paths (and
// those drawn translucent), and other objects (images, shadings, forms'
// contents are counted through).
struct IPFieldDrawing {
    // Counts show operators that had a non-empty string, not characters: one TJ with five strings
    // is one text. Each translucent path is also counted in paths.
    int texts = 0;
    int paths = 0;
    int translucent = 0;
    int others = 0;
    int streams = 0; // streams read, against kFieldAppearanceMaxStreams
};

// 4 << 20 is 4194304 bytes, the limit given for reading one stream. It applies to each form
// separately, not to the sum.
constexpr int64_t kFieldAppearanceMaxBytes = 4 << 20;
// The appearance itself is depth 0, so forms nested down to depth 8 are read and deeper ones are
// ignored.
constexpr int kFieldAppearanceMaxDepth = 8;
// Forms drawn again and again inside each other read once each at most this often.
constexpr int kFieldAppearanceMaxStreams = 64;

// Adds to the counts in out, which the caller starts at zero. The set open holds the streams being
// scanned at the moment: a form may be drawn twice in a row, but not inside itself. Every exit
// after the insert must therefore erase the stream again.
void ipFieldScanStream(IPDoc* doc, IPStream* stream, IPDict* outerResources, int depth, IPFieldDrawing* out,
    std::unordered_set<IPStream*>& open)
{
    // The insert comes last on purpose: a stream turned away for depth or count leaves no entry in
    // open.
    if (!stream || depth > kFieldAppearanceMaxDepth || out->streams >= kFieldAppearanceMaxStreams
        || !open.insert(stream).second)
        return;
    out->streams++;
    IPDict* dict = ipStreamGetDict(stream);
    // A form without Resources of its own uses those of the stream that draws it.
    IPDict* resources = ipDictGetQuietDict(dict, "Resources");
    if (!resources)
        resources = outerResources;
    int64_t length = 0;
    uint8_t* data = ipStreamReadAll(stream, nullptr, kFieldAppearanceMaxBytes, &length);
    if (!data) {
        // A stream that cannot be read counts as drawing nothing. The error is cleared so that
        // reading the field does not appear to have failed.
        olkClearError();
        open.erase(stream);
        return;
    }
    IPFieldLexer lex {reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + length};
    struct Alpha {
        float fill = 1, stroke = 1;
    };
    // Only the two opacities of the graphics state are followed. The stack starts with one opaque
    // entry and Q leaves the last one in place, so back() is valid throughout.
    std::vector<Alpha> stack(1);
    std::vector<IPFieldToken> operands;
    bool pendingText = false;
    for (IPFieldToken t = lex.next(); t.kind != IPFieldToken::End; t = lex.next()) {
        if (t.kind != IPFieldToken::Operator) {
            // A flag, and not a search of operands, because operands keeps just the last 16 and a
            // long TJ array may push its strings out. Brackets are Other tokens, so strings inside
            // an array set it too.
            if (t.kind == IPFieldToken::String && t.nonEmpty)
                pendingText = true;
            operands.push_back(t);
            if (operands.size() > 16)
                operands.erase(operands.begin());
            continue;
        }
        const std::string& op = t.text;
        // Points into operands, so it must not be used after the clear at the end of the loop.
        const IPFieldToken* name = !operands.empty() && operands.back().kind == IPFieldToken::Name ? &operands.back() : nullptr;
        if (op == "q") {
            if (stack.size() < 64)
                stack.push_back(stack.back());
        } else if (op == "Q") {
            if (stack.size() > 1)
                stack.pop_back();
        } else if (op == "gs" && name) {
            // A graphics state that lacks ca or CA leaves that opacity as it was, so earlier
            // settings stay in force until Q.
            IPDict* states = ipDictGetQuietDict(resources, "ExtGState");
            IPDict* gs = states ? ipDictGetQuietDict(states, name->text.c_str()) : nullptr;
            float v;
            IPObj* ca = gs ? ipDictGetQuietStr(gs, "ca", -1) : nullptr;
            if (ca && ipFieldNumberOf(doc, ca, &v))
                stack.back().fill = v;
            IPObj* CA = gs ? ipDictGetQuietStr(gs, "CA", -1) : nullptr;
            if (CA && ipFieldNumberOf(doc, CA, &v))
                stack.back().stroke = v;
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            if (pendingText)
                out->texts++;
        } else if (op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" || op == "b*"
            || op == "S" || op == "s") {
            // The operators beginning with B or b fill and stroke, and count as translucent if
            // either opacity is below 1. With ca 0.5 alone, f is translucent and S is not.
            bool fills = op != "S" && op != "s";
            bool strokes = op != "f" && op != "F" && op != "f*";
            // One painting operator is one path, however many rectangles or subpaths were built
            // before it.
            out->paths++;
            if ((fills && stack.back().fill < 1) || (strokes && stack.back().stroke < 1))
                out->translucent++;
        } else if (op == "sh" || op == "BI") {
            // Inline images are counted at BI. The lexer then skips their data, so nothing inside
            // it is mistaken for an operator.
            out->others++;
        } else if (op == "Do" && name) {
            IPDict* objects = ipDictGetQuietDict(resources, "XObject");
            IPObj* x = objects ? ipDictGetQuietStr(objects, name->text.c_str(), IPOBJ_STREAM) : nullptr;
            IPDict* xd = x ? ipStreamGetDict(x->v.stream) : nullptr;
            IPObj* subtype = xd ? ipDictGetQuietStr(xd, "Subtype", IPOBJ_NAME) : nullptr;
            // The contents of a form are counted in place of the form. Whatever else is drawn,
            // including a name that is not found or has no Subtype, counts as another object, so
            // the area does not pass for empty.
            if (subtype && std::strcmp(subtype->v.name->text, "Form") == 0)
                ipFieldScanStream(doc, x->v.stream, resources, depth + 1, out, open);
            else
                out->others++;
        }
        pendingText = false;
        operands.clear();
    }
    std::free(data);
    open.erase(stream);
}

// The widget's normal appearance stream, or NULL (none, or a state dictionary).
IPStream* ipFieldNormalStream(IPField* f)
{
    // Check boxes and radio buttons usually hold a dictionary of states under N. That is not a
    // stream and gives nullptr.
    IPDict* ap = ipDictGetQuietDict(f->widget, "AP");
    IPObj* n = ap ? ipDictGetQuietStr(ap, "N", IPOBJ_STREAM) : nullptr;
    return n ? n->v.stream : nullptr;
}

// False means that there is no normal appearance stream, which differs from a stream that draws
// nothing: that one gives true with all counts at 0.
bool ipFieldScanAppearance(IPField* f, IPFieldDrawing* out)
{
    IPStream* stream = ipFieldNormalStream(f);
    if (!stream)
        return false;
    std::unordered_set<IPStream*> open;
    ipFieldScanStream(f->widget->owner, stream, nullptr, 0, out, open);
    return true;
}

// http:// and https:// addresses, and www. names with two dots or more.
bool ipFieldIsWebAddress(const char* s)
{
    if (!s)
        return false;
    if (std::strncmp(s, "http://", 7) == 0 || std::strncmp(s, "https://", 8) == 0)
        return std::strchr(s, ' ') == nullptr && std::strlen(s) > 8;
    if (std::strncmp(s, "www", 3) != 0 || std::strchr(s, ' '))
        return false;
    int dots = 0;
    for (const char* c = s; *c; c++)
        dots += *c == '.';
    return dots >= 2;
}

// Runs after readValue, since the test for static text below looks at f->text. A maxLen of 0
// stands for no limit.
void ipFieldReadText(IPField* f)
{
    IPObj* maxLen = ipFieldLookup(f->widget, "MaxLen", IPOBJ_INT, nullptr);
    f->maxLen = maxLen ? maxLen->v.i : 0;
    ipFieldReadAlignment(f);
    ipFieldReadDA(f);
    if (f->flags & IP_FF_READONLY) {
        // The counts matter only for read-only fields, so the appearance of other text fields is
        // not scanned at all.
        IPFieldDrawing d;
        bool drawn = ipFieldScanAppearance(f, &d);
        // Read-only text whose appearance shows no text is drawn as it is;
        // without an appearance it is so only when there is no value either.
        if ((drawn && d.texts == 0) || (!drawn && (!f->text || !f->text[0])))
            f->kind = IP_FIELD_STATIC_TEXT;
    }
}

// Finds the caption, then decides whether a push button is a link area. Check boxes and radio
// buttons leave after the caption and DA, so they stay of kind button.
void ipFieldReadButton(IPPage* page, IPField* f)
{
    IPObj* v = ipFieldLookup(f->widget, "V", IPOBJ_STRING, nullptr);
    // An empty V string does not count as a caption; the CA entry of MK is used then.
    if (v && v->v.string->length > 0) {
        f->text = textOf(v);
    } else {
        IPDict* mk = ipDictGetQuietDict(f->widget, "MK");
        f->text = textOf(mk ? ipDictGetQuietStr(mk, "CA", IPOBJ_STRING) : nullptr);
    }
    ipFieldReadDA(f);
    if (!(f->flags & IP_FF_PUSHBUTTON))
        return;
    // A button that submits, resets or imports form data is a form button
    // whatever it looks like; only the others may be link areas.
    int action = ipFieldGetActionType(f);
    bool formAction = action == IP_ACTION_SUBMIT || action == IP_ACTION_RESET || action == IP_ACTION_IMPORT;
    // The tooltip is taken as an address only for a button without any AP entry. When it is one,
    // the record takes over the string and freeRecord frees it; otherwise it is freed here.
    if (!formAction && !ipDictGetQuietStr(f->widget, "AP", -1)) {
        char* tip = ipFieldGetTooltipUTF8(f);
        if (ipFieldIsWebAddress(tip)) {
            f->kind = IP_FIELD_LINK;
            f->linkUrl = tip;
            return;
        }
        std::free(tip);
    }
    // ipFieldIsLinkArea also answers yes when there is no normal appearance stream, so an undrawn
    // button whose tooltip is no address still becomes a link, with a null linkUrl.
    if (!formAction && ipFieldIsLinkArea(page, f)) {
        f->kind = IP_FIELD_LINK;
        return;
    }
    f->large = ipFieldCoversHalfPage(page, f);
}

void ipFieldReadChoiceAttributes(IPField* f)
{
    ipFieldReadDA(f);
    IPObj* ti = ipFieldLookup(f->widget, "TI", IPOBJ_INT, nullptr);
    f->topIndex = ti ? ti->v.i : 0;
    ipFieldReadAlignment(f);
}

// The reading that follows the value: attributes by kind.
void ipFieldReadKind(IPPage* page, IPField* f)
{
    // Colours and border width are read for every kind, signatures included, before the reading by
    // kind.
    ipFieldReadColours(page->doc, f);
    // The functions called here may change f->kind, to static text or to link. That does not
    // disturb the switch, which has already chosen its case.
    switch (f->kind) {
    case IP_FIELD_TEXT:
        ipFieldReadText(f);
        break;
    case IP_FIELD_BUTTON:
        ipFieldReadButton(page, f);
        break;
    case IP_FIELD_CHOICE:
        ipFieldReadChoiceAttributes(f);
        break;
    default:
        break;
    }
}

// The state of reading one page: what the page lists, what has been visited and the list of
// records built so far. It is copied in readFields before any record exists, so the two copies
// build separate lists.
struct Reader {
    IPPage* page;
    IPDoc* doc;
    // The reference that P entries are compared with. It may be 0 if the page has no known
    // reference.
    uint32_t pageRef;
    IPDict* acroForm;
    std::unordered_set<IPDict*> onPage; // widgets of this page's Annots
    std::unordered_set<IPDict*> elsewhere; // widgets of other pages' Annots (made on demand)
    bool elsewhereRead = false;
    // Entered for fields and widgets alike, and for entries that give no record. It stops cycles
    // in Kids and keeps the pass over Annots from trying a refused entry again.
    std::unordered_set<IPDict*> seen; // dictionaries entered by the walk
    // Holds just the widgets that got a record, so one listed twice in Annots is read once.
    std::unordered_set<IPDict*> recorded;
    IPField* head = nullptr;
    IPField* tail = nullptr;

    // Keeping the tail preserves the order of reading without walking the list for each record.
    void append(IPField* f)
    {
        if (tail)
            tail->next = f;
        else
            head = f;
        tail = f;
    }

    // A P that names something other than a page of this document must not count as naming another
    // page, so the reference is looked up in the page list.
    bool isPageRef(uint32_t ref) const
    {
        for (int i = 0; doc->pageRefs && i < doc->pageCount; i++)
            if (doc->pageRefs[i] == ref)
                return true;
        return false;
    }

    bool inOtherAnnots(IPDict* widget)
    {
        // Resolving every other page is costly, so it is put off until a widget's owner is in
        // doubt and then done once. Without pageRefs the set stays empty.
        if (!elsewhereRead) {
            elsewhereRead = true;
            for (int i = 0; i < doc->pageCount; i++) {
                if (i == page->pageIndex || !doc->pageRefs)
                    continue;
                IPObj* p = ipDocResolveRef(doc, doc->pageRefs[i]);
                IPDict* pd = p && p->type == IPOBJ_DICT ? p->v.dict : nullptr;
                IPArray* annots = ipDictGetQuietArray(pd, "Annots");
                for (int k = 0; annots && k < annots->count; k++)
                    if (IPDict* a = dictOf(doc, &annots->items[k]))
                        elsewhere.insert(a);
            }
            // Pages that do not resolve are left out, and their errors must not reach the caller.
            olkClearError();
        }
        return elsewhere.count(widget) > 0;
    }

    // A widget belongs to the page whose Annots lists it; one that no Annots
    // lists goes by its P, and without P to the first page.
    bool belongs(IPDict* widget)
    {
        if (onPage.count(widget))
            return true;
        IPObj* p = ipFieldLookup(widget, "P", IPOBJ_REF, nullptr);
        // A P naming this page is not enough when another page lists the widget in its Annots: the
        // listing wins. P may be inherited from a field above.
        if (p)
            return p->v.ref == pageRef && !inOtherAnnots(widget);
        return page->pageIndex == 0 && !inOtherAnnots(widget);
    }

    // Makes the record of one widget and appends it. Whatever can refuse the widget is tested
    // before the record is created, so the early returns have nothing to release.
    void ipFieldRead(IPDict* widget, IPDict* parent)
    {
        if (recorded.count(widget) || !belongs(widget))
            return;
        IPArray* rect = ipDictGetQuietArray(widget, "Rect");
        if (!rect || rect->count != 4)
            return;
        // The type is often given once on the field and inherited by its widgets, hence the lookup
        // through Parent. Rect, in contrast, must be the widget's own.
        IPObj* ft = ipFieldLookup(widget, "FT", IPOBJ_NAME, nullptr);
        if (!ft)
            return;
        const char* type = ft->v.name->text;
        uint8_t kind = std::strcmp(type, "Btn") == 0 ? IP_FIELD_BUTTON
            : std::strcmp(type, "Tx") == 0           ? IP_FIELD_TEXT
            : std::strcmp(type, "Ch") == 0           ? IP_FIELD_CHOICE
            : std::strcmp(type, "Sig") == 0          ? IP_FIELD_SIGNATURE
                                                     : 0;
        if (!kind)
            return;
        OLKRect box;
        if (!ipFieldRectOf(doc, rect, &box))
            return;
        IPField* f = ipAcroFormCreate();
        if (!f)
            return;
        f->rect = box;
        f->kind = kind;
        f->widget = widget;
        // The dictionary whose Kids led here, null for an entry directly in Fields, or the
        // AcroForm dictionary for a widget found through Annots alone.
        f->parent = parent;
        f->acroForm = acroForm;
        f->pageNum = page->pageIndex;
        IPObj* ff = ipFieldLookup(widget, "Ff", IPOBJ_INT, nullptr);
        // Has to be set before the value and the attributes are read: readValue asks for the push
        // button bit, ipFieldReadText for read-only and the alignment for multiline.
        f->flags = ff ? ff->v.i : 0;
        IPObj* own = ipDictGetQuietStr(widget, "T", IPOBJ_STRING);
        // Holds the widget's own T and stays empty if the name is inherited. ipFieldGetExportName
        // does the inherited lookup when it is needed.
        utf8Into(own ? own->v.string : nullptr, f->name, sizeof f->name);
        char scratch[IP_FIELD_NAME_MAX + 1];
        // Only the returned dictionary is wanted, the text in scratch is dropped. It is the
        // nearest dictionary with a T, which is where a new V goes when none exists yet.
        IPDict* holder = ipFieldGetNameInto(widget, scratch, sizeof scratch);
        f->valueHolder = holder ? holder : widget;
        // The value comes first because the reading by kind uses f->text and may turn text into
        // static text.
        readValue(doc, f);
        ipFieldReadKind(page, f);
        olkClearError();
        recorded.insert(widget);
        append(f);
    }

    // Widgets of the page's Annots that the Fields tree did not reach.
    void ipPageReadOrphanWidgets(const std::vector<IPDict*>& widgets, const Reader& tree)
    {
        // The arguments are the widgets of this page's Annots and the reader that walked the tree.
        // Widgets the walk entered but refused, for example for a bad Rect, are passed over as
        // well.
        for (IPDict* w : widgets)
            if (!tree.recorded.count(w) && !tree.seen.count(w))
                ipFieldRead(w, acroForm);
    }

    // Goes through Kids depth first, so records come in the order of the Fields tree. The depth
    // limit bounds the recursion, and seen ends a tree that leads back into itself.
    void ipFieldWalkKids(IPArray* kids, IPDict* parent, int depth)
    {
        if (!kids || depth > kMaxDepth)
            return;
        for (int i = 0; i < kids->count; i++) {
            IPDict* entry = dictOf(doc, &kids->items[i]);
            if (!entry)
                continue;
            // A P holding the null object marks a dead entry: it leaves the array.
            IPDictEntry* own = ipDictFindEntryStr(entry, "P");
            IPObj* p = own ? ipDictEntryGetValue(own) : nullptr;
            // The step back of i is needed because the deletion moves the next entry into the same
            // place. With A, dead, B the deletion at 1 sets i to 0, and the loop then finds B at
            // 1.
            if (p && p->type == IPOBJ_NULL) {
                ipArrayDelete(kids, i);
                i--;
                continue;
            }
            if (!seen.insert(entry).second)
                continue;
            // An entry with a Kids array is a field and gets no record itself, even if the array
            // is empty. When such a field is skipped for its P, its kids are not marked as seen,
            // so those listed in this page's Annots can still be read from there.
            IPObj* sub = ipDictGetQuietStr(entry, "Kids", IPOBJ_ARRAY);
            // A field whose own P names another page goes with all its kids.
            if (sub && p && p->type == IPOBJ_REF && p->v.ref != pageRef && isPageRef(p->v.ref))
                continue;
            if (sub)
                ipFieldWalkKids(sub->v.array, entry, depth + 1);
            else
                ipFieldRead(entry, parent);
        }
    }
};

// Returns the head of a new list, or nullptr if the page has no fields or cannot be read. Without
// an AcroForm the walk ends at once and the widgets are read from Annots alone.
IPField* readFields(IPPage* page)
{
    IPDoc* doc = page->doc;
    if (!doc || !page->dict)
        return nullptr;
    Reader r;
    r.page = page;
    r.doc = doc;
    r.pageRef = page->dict->ownRef;
    // A page dictionary that carries no reference of its own gets it from the document's page
    // list.
    if (!r.pageRef && doc->pageRefs && page->pageIndex >= 0 && page->pageIndex < doc->pageCount)
        r.pageRef = doc->pageRefs[page->pageIndex];
    r.acroForm = doc->catalog ? ipDictGetQuietDict(doc->catalog, "AcroForm") : nullptr;
    IPArray* annots = ipDictGetQuietArray(page->dict, "Annots");
    std::vector<IPDict*> widgets;
    IPName* widgetName = ipNameIntern("Widget");
    for (int i = 0; annots && i < annots->count; i++) {
        IPDict* a = dictOf(doc, &annots->items[i]);
        if (!a)
            continue;
        // Every annotation goes into onPage, whatever its Subtype, while widgets takes just those
        // marked Widget. A field of the tree that lacks Subtype is thus still known to be on this
        // page.
        r.onPage.insert(a);
        IPObj* subtype = ipDictGetQuietStr(a, "Subtype", IPOBJ_NAME);
        if (subtype && subtype->v.name == widgetName)
            widgets.push_back(a);
    }
    IPArray* fields = nullptr;
    if (r.acroForm) {
        fields = ipDictGetQuietArray(r.acroForm, "Fields");
        // A form without a Fields array has no fields at all.
        if (!fields) {
            olkClearError();
            return nullptr;
        }
    }
    // Widgets found only through Annots come first, in Annots order.
    Reader tree = r;
    // The walk uses a copy so that its records form their own list. It must run before the pass
    // over Annots, which asks it what was seen, although its records end up behind.
    tree.ipFieldWalkKids(fields, nullptr, 0);
    r.ipPageReadOrphanWidgets(widgets, tree);
    // Puts the Annots records in front: A, B from Annots and C, D from the tree become A, B, C, D.
    // If Annots gave none, the tree's list stands as it is.
    if (r.tail) {
        r.tail->next = tree.head;
        tree.head = r.head;
    }
    olkClearError();
    return tree.head;
}

} // namespace

IPField* ipPageGetFields(IPPage* page)
{
    // Once ipDocDisableFormFields has set its mark this gives nullptr, even for a page whose
    // records were read before. Those records stay with the page until ipPageFreeFields.
    if (!page || ipDocFormFieldsDisabled(page->doc))
        return nullptr;
    // The list is read on the first call and kept by the page, so callers must not free it. A page
    // without fields keeps a null pointer and is searched again on each call.
    if (!page->fields)
        page->fields = readFields(page);
    return static_cast<IPField*>(page->fields);
}

void ipPageFreeFields(IPPage* page)
{
    if (!page)
        return;
    // next is read before the record goes, since it is part of the memory being freed.
    for (IPField* f = static_cast<IPField*>(page->fields); f;) {
        IPField* next = f->next;
        freeRecord(f);
        f = next;
    }
    // With the pointer cleared, the next ipPageGetFields reads the page anew. Record pointers
    // handed out earlier are invalid by then.
    page->fields = nullptr;
}

// Finds an inheritable key on the dictionary or the nearest one above it through Parent. A type of
// -1 lets callers test the type themselves. The holder is set to the dictionary that had the key,
// so that setters can write the value back where it was found.
IPObj* ipFieldLookup(IPDict* dict, const char* key, int type, IPDict** holder)
{
    if (holder)
        *holder = nullptr;
    // One slot more than kMaxDepth, because depths 0 to 100 are all visited. A Parent chain that
    // returns to an earlier dictionary ends the search as not found.
    IPDict* seen[kMaxDepth + 1];
    int depth = 0;
    for (IPDict* d = dict; d && depth <= kMaxDepth; depth++) {
        for (int i = 0; i < depth; i++)
            if (seen[i] == d)
                return nullptr;
        seen[depth] = d;
        IPObj* v = ipDictGetQuietStr(d, key, type);
        if (v) {
            if (holder)
                *holder = d;
            return v;
        }
        d = ipDictGetQuietDict(d, "Parent");
    }
    return nullptr;
}

// Gives the nearest partial name, not the full dotted one, and returns the dictionary that holds
// it. The buffer may be null when only that dictionary is wanted.
IPDict* ipFieldGetNameInto(IPDict* dict, char* buffer, size_t size)
{
    if (buffer && size)
        buffer[0] = 0;
    IPDict* holder = nullptr;
    IPObj* t = ipFieldLookup(dict, "T", IPOBJ_STRING, &holder);
    if (t && buffer && size)
        utf8Into(t->v.string, buffer, size);
    return t ? holder : nullptr;
}

// Returns nullptr when no dictionary up the chain has a T. The copy belongs to the caller.
char* ipFieldGetName(IPDict* dict)
{
    char buffer[IP_FIELD_NAME_MAX + 1];
    if (!ipFieldGetNameInto(dict, buffer, sizeof buffer))
        return nullptr;
    size_t n = std::strlen(buffer) + 1;
    char* copy = static_cast<char*>(olkmalloc(n, "ipFieldGetName"));
    if (copy)
        std::memcpy(copy, buffer, n);
    return copy;
}

const char* ipFieldGetExportName(IPField* field, char* buffer, size_t size)
{
    if (!buffer || !size)
        return "";
    buffer[0] = 0;
    if (!field)
        return buffer;
    if (field->name[0]) {
        std::strncpy(buffer, field->name, size - 1);
        // strncpy adds no zero when the name fills the space, so it is set here.
        buffer[size - 1] = 0;
        return buffer;
    }
    ipFieldGetNameInto(field->widget, buffer, size);
    return buffer;
}

const char* ipFieldGetQualifiedName(IPField* field, char* buffer, size_t size)
{
    if (!buffer || !size)
        return "";
    buffer[0] = 0;
    if (!field || !field->widget)
        return buffer;
    // The partial names from the widget up, nearest first; a dictionary
    // without T adds nothing (a widget below its field).
    std::vector<std::string> parts;
    IPDict* seen[kMaxDepth + 1];
    int depth = 0;
    // Unlike ipFieldLookup this does not stop at the first T, it gathers one name from each level.
    // A loop in the Parent chain ends the gathering, and the names found so far are used.
    for (IPDict* d = field->widget; d && depth <= kMaxDepth; depth++) {
        if (std::find(seen, seen + depth, d) != seen + depth)
            break;
        seen[depth] = d;
        if (IPObj* t = ipDictGetQuietStr(d, "T", IPOBJ_STRING)) {
            char part[IP_FIELD_NAME_MAX + 1];
            utf8Into(t->v.string, part, sizeof part);
            parts.emplace_back(part);
        }
        d = ipDictGetQuietDict(d, "Parent");
    }
    olkClearError();
    std::string name;
    // The parts were gathered from the widget upwards and are joined from the top down. "street"
    // below "address" becomes "address.street".
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (it != parts.rbegin())
            name += '.';
        name += *it;
    }
    // The joined name is limited like a single one, to the buffer or IP_FIELD_NAME_MAX, whichever
    // is less. A longer name loses its end, again at a character boundary.
    size_t limit = std::min(size - 1, static_cast<size_t>(IP_FIELD_NAME_MAX));
    size_t n = name.size();
    if (n > limit) {
        n = limit;
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return buffer;
}

int ipFieldGetActionType(IPField* field)
{
    if (!field)
        return IP_ACTION_NONE;
    // IP_ACTION_UNKNOWN means not looked up yet. After the first call the stored answer is given,
    // even if the widget's A entry has been changed since.
    if (field->actionKind != IP_ACTION_UNKNOWN)
        return field->actionKind;
    IPDict* action = ipDictGetQuietDict(field->widget, "A");
    IPObj* s = action ? ipDictGetQuietStr(action, "S", IPOBJ_NAME) : nullptr;
    int kind = IP_ACTION_NONE;
    if (s) {
        const char* t = s->v.name->text;
        kind = std::strcmp(t, "SubmitForm") == 0 ? IP_ACTION_SUBMIT
            : std::strcmp(t, "ImportData") == 0  ? IP_ACTION_IMPORT
            : std::strcmp(t, "ResetForm") == 0   ? IP_ACTION_RESET
                                                 : IP_ACTION_OTHER;
    }
    // An A entry without a usable S counts as no action, and its dictionary is not kept.
    field->action = kind == IP_ACTION_NONE ? nullptr : action;
    field->actionKind = kind;
    return kind;
}

// Changes only what the record remembers and writes nothing to the widget. Passing
// IP_ACTION_UNKNOWN as the kind makes the next query read the A entry again.
void ipFieldSetCachedAction(IPField* field, IPDict* action, int kind)
{
    if (!field)
        return;
    field->action = action;
    field->actionKind = kind;
}

IPObj* ipFieldGetDefaultValue(IPDoc* /*doc*/, IPDict* fieldDict)
{
    return ipFieldLookup(fieldDict, "DV", -1, nullptr);
}

// Looks at a V that is a string; an array gives -1 here. A null fieldDict stands for the record's
// own widget.
int ipFieldGetChoiceIndex(IPDict* fieldDict, IPField* field)
{
    if (!field)
        return -1;
    return exportIndexOf(field, ipFieldLookup(fieldDict ? fieldDict : field->widget, "V", IPOBJ_STRING, nullptr));
}

int ipFieldGetISelectedIndex(IPDict* fieldDict, IPField* field)
{
    if (!field)
        return -1;
    IPDict* d = fieldDict ? fieldDict : field->widget;
    IPObj* indexes = ipFieldLookup(d, "I", IPOBJ_ARRAY, nullptr);
    if (indexes && indexes->v.array->count > 0) {
        IPObj* first = ipDocResolveValue(d->owner, &indexes->v.array->items[0]);
        if (first && first->type == IPOBJ_INT && first->v.i >= 0 && first->v.i < field->optCount)
            return first->v.i;
    }
    IPObj* v = ipFieldLookup(d, "V", IPOBJ_ARRAY, nullptr);
    if (v && v->v.array->count > 0)
        return exportIndexOf(field, ipDocResolveValue(d->owner, &v->v.array->items[0]));
    return -1;
}

// The array stays the record's property and is gone after the next refresh or change of the value,
// so callers must not keep the pointer.
const int32_t* ipFieldGetSelIndices(IPField* field, int* count)
{
    if (count)
        *count = field ? field->selCount : 0;
    return field ? field->selIndexes : nullptr;
}

// Reads value, states, options and selection again after the dictionaries were changed elsewhere.
// Colours, alignment, font and name keep what was read at the start.
int ipFieldRefreshValue(IPField* field)
{
    if (!field)
        return 0;
    readValue(field->widget ? field->widget->owner : nullptr, field);
    olkClearError();
    return 0;
}

// Brings the widget's AS into line with the group's value, as needed after V was changed through
// another widget. With V /b, the button whose on-state is b gets AS /b and the others get their
// off state.
int ipFieldUpdateButtonState(IPPage* /*page*/, IPField* field)
{
    if (!field || field->kind != IP_FIELD_BUTTON || (field->flags & IP_FF_PUSHBUTTON))
        return 0;
    if (!field->onState)
        ipFieldReadStates(field->widget->owner, field);
    IPObj* v = ipFieldLookup(field->widget, "V", IPOBJ_NAME, nullptr);
    IPName* state = v && v->v.name == field->onState ? field->onState : field->offState;
    IPObj value;
    ipObjSetName(state->text, &value);
    // The dictionary is written first, so on failure the record still agrees with it.
    if (int rc = ipDictPut(field->widget, ipNameIntern("AS"), &value))
        return rc;
    field->state = state;
    return 0;
}

char* ipFieldGetTextUTF8(const IPField* field)
{
    if (!field || !field->text) {
        // A field without text gives an allocated empty string instead of nullptr, so the caller
        // frees the result in the same way in both cases.
        char* empty = static_cast<char*>(olkmalloc(1, "ipFieldGetTextUTF8"));
        if (empty)
            empty[0] = 0;
        return empty;
    }
    return istrtoUTF8Alloc(field->text);
}

// ---------------------------------------------------------------------------
// Records and accessors

IPField* ipAcroFormCreate()
{
    // The memory arrives zeroed, and the lines below set what must not start at 0: index 0 is the
    // first option and colour 0 is black, so -1 stands for none in both.
    auto* f = static_cast<IPField*>(olkcalloc(sizeof(IPField), "ipAcroFormCreate"));
    if (!f)
        return nullptr;
    f->actionKind = IP_ACTION_UNKNOWN;
    f->selIndex = -1;
    for (int i = 0; i < 3; i++)
        f->bgColour[i] = f->borderColour[i] = -1;
    return f;
}

// Makes a record for a dictionary outside the page lists, so it has no page number, parent or
// form. The caller owns it and frees it with ipFieldFree.
IPField* ipFieldCreateTextRecord(IPDoc* doc, IPDict* dict)
{
    if (!dict) {
        OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipFieldCreateTextRecord: no dictionary");
        return nullptr;
    }
    IPField* f = ipAcroFormCreate();
    if (!f) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipFieldCreateTextRecord");
        return nullptr;
    }
    f->kind = IP_FIELD_TEXT;
    // Set before the alignment is read, which turns the multiline bit into 'T' for the vertical
    // position.
    f->flags = IP_FF_MULTILINE;
    f->widget = dict;
    f->pageNum = -1;
    // If Rect is missing or malformed the rectangle stays at zero, and the record is still
    // returned.
    ipFieldRectOf(doc, ipDictGetQuietArray(dict, "Rect"), &f->rect);
    ipFieldReadDA(f);
    ipFieldReadAlignment(f);
    ipFieldReadColours(doc, f);
    olkClearError();
    return f;
}

// For records that are in no page list, such as those from ipFieldCreateTextRecord. A listed
// record must be unlinked first, as ipPageRemoveField does, or its neighbour would point to freed
// memory.
void ipFieldFree(IPDoc* /*doc*/, IPField* field)
{
    if (field)
        freeRecord(field);
}

IPField* ipFieldGetNext(const IPField* field)
{
    return field ? field->next : nullptr;
}

const OLKRect* ipFieldGetRect(const IPField* field)
{
    return field ? &field->rect : nullptr;
}

int ipFieldGetType(const IPField* field)
{
    return field ? field->kind : 0;
}

int ipFieldGetFlags(const IPField* field)
{
    return field ? field->flags : 0;
}

IPDict* ipFieldGetWidget(const IPField* field)
{
    return field ? field->widget : nullptr;
}

IPDict* ipFieldGetParent(const IPField* field)
{
    return field ? field->parent : nullptr;
}

// 0 means that there is no field or that the widget is a direct object without a reference.
uint32_t ipFieldGetWidgetRef(const IPField* field)
{
    return field && field->widget ? field->widget->ownRef : 0;
}

int ipFieldGetPageNum(const IPField* field)
{
    return field ? field->pageNum : -1;
}

const char* ipFieldGetNamePtr(const IPField* field)
{
    return field ? field->name : nullptr;
}

const IChar* ipFieldGetText(const IPField* field)
{
    return field ? field->text : nullptr;
}

int ipFieldGetFontSize(const IPField* field)
{
    return field ? field->fontSize : 0;
}

const char* ipFieldGetFontRes(const IPField* field)
{
    return field ? field->fontRes : "";
}

// Turns the resource name from DA into a family name through the font dictionary's BaseFont.
// "ABCDEF+Serif-Bold" loses its tag and then its style and gives "Serif". If any step finds
// nothing, the buffer stays empty.
const char* ipFieldGetFontFamily(const IPField* field, char* buffer, size_t size)
{
    if (!buffer || !size)
        return "";
    buffer[0] = 0;
    if (!field || !field->fontRes[0])
        return buffer;
    IPDict* dr = nullptr;
    IPObj* found = ipFieldLookup(field->widget, "DR", IPOBJ_DICT, nullptr);
    // Resources found on the widget or above it take precedence over the form-wide ones.
    dr = found ? found->v.dict : ipDictGetQuietDict(field->acroForm, "DR");
    IPDict* fonts = ipDictGetQuietDict(dr, "Font");
    IPDict* font = ipDictGetQuietDict(fonts, field->fontRes);
    IPObj* base = font ? ipDictGetQuietStr(font, "BaseFont", IPOBJ_NAME) : nullptr;
    olkClearError();
    if (!base)
        return buffer;
    std::string name = base->v.name->text;
    // A subset tag (six capitals and '+') and a style after ',' or '-' go.
    if (name.size() > 7 && name[6] == '+'
        && std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        name.erase(0, 7);
    // A separator in first place is left alone, because cutting there would leave no name.
    size_t cut = name.find_first_of(",-");
    if (cut != std::string::npos && cut > 0)
        name.erase(cut);
    std::snprintf(buffer, size, "%s", name.c_str());
    return buffer;
}

const int32_t* ipFieldGetTextColour(const IPField* field)
{
    return field ? field->textColour : nullptr;
}

const int32_t* ipFieldGetBackgroundColour(const IPField* field)
{
    // Testing the first component is enough, since the readers and setters put -1 into the three
    // together.
    return field && field->bgColour[0] != -1 ? field->bgColour : nullptr;
}

const int32_t* ipFieldGetBorderColour(const IPField* field)
{
    return field && field->borderColour[0] != -1 ? field->borderColour : nullptr;
}

float ipFieldGetBorderWidth(const IPField* field)
{
    return field ? field->borderWidth : 0;
}

// Puts the width into steps: below 1 gives 0, from 1 to below 2.5 gives 2, anything wider gives 3.
// The weight is therefore not the width itself; a width of 1 gives 2.
int ipFieldGetBorderWeight(const IPField* field)
{
    float w = ipFieldGetBorderWidth(field);
    return w < 1 ? 0 : w < 2.5f ? 2 : 3;
}

int ipFieldGetMaxLen(const IPField* field)
{
    return field ? field->maxLen : 0;
}

void ipFieldGetAlignment(const IPField* field, int* hAlign, int* vAlign)
{
    if (hAlign)
        *hAlign = field ? field->hAlign : 0;
    if (vAlign)
        *vAlign = field ? field->vAlign : 0;
}

IChar** ipFieldGetOptionDisplay(const IPField* field, int* count)
{
    if (count)
        *count = field ? field->optCount : 0;
    return field ? field->optDisplay : nullptr;
}

IChar** ipFieldGetOptionExport(const IPField* field, int* count)
{
    if (count)
        *count = field ? field->optCount : 0;
    return field ? field->optExport : nullptr;
}

int ipFieldGetSelIndex(const IPField* field)
{
    return field ? field->selIndex : -1;
}

const int32_t* ipFieldGetSelIndexes(const IPField* field, int* count)
{
    if (count)
        *count = field ? field->selCount : 0;
    return field ? field->selIndexes : nullptr;
}

int ipFieldGetTopIndex(const IPField* field)
{
    return field ? field->topIndex : 0;
}

const char* ipFieldGetLinkUrl(const IPField* field)
{
    return field ? field->linkUrl : nullptr;
}

int ipFieldIsLarge(const IPField* field)
{
    return field && field->kind == IP_FIELD_BUTTON ? field->large : 0;
}

int ipFieldIsDirty(const IPField* field)
{
    return field ? field->dirty : 0;
}

int ipFieldIsOn(const IPField* field)
{
    // The names are interned, so equal states are the same pointer. Kinds whose states were not
    // read have a null onState and count as off.
    return field && field->onState && field->state == field->onState;
}

int ipFieldIsRadio(const IPField* field)
{
    return field && field->kind == IP_FIELD_BUTTON && (field->flags & IP_FF_RADIO);
}

// Read-only text whose kind became static text fails the first test, other read-only text the
// second.
int ipFieldIsEditableText(const IPField* field)
{
    return field && field->kind == IP_FIELD_TEXT && !(field->flags & IP_FF_READONLY);
}

int ipFieldIsDrawnStatic(const IPField* field, int hasDisplayList)
{
    // A text field counts when it is read-only, while signatures and static text count in any
    // case. A link depends on the caller having a display list.
    if (!field)
        return 0;
    switch (field->kind) {
    case IP_FIELD_TEXT:
        return (field->flags & IP_FF_READONLY) != 0;
    case IP_FIELD_SIGNATURE:
    case IP_FIELD_STATIC_TEXT:
        return 1;
    case IP_FIELD_LINK:
        return hasDisplayList != 0;
    default:
        return 0;
    }
}

int ipFieldGetAnnotFlags(const IPField* field)
{
    // These are the flags of the annotation, read from the widget itself on every call. They are
    // separate from the field flags that the record keeps from Ff.
    IPObj* f = field ? ipDictGetQuietStr(field->widget, "F", IPOBJ_INT) : nullptr;
    return f ? f->v.i : 0;
}

IPDict* ipFieldGetAction(IPField* field)
{
    if (!field)
        return nullptr;
    // Called for its effect: it fills the record's action on first use.
    ipFieldGetActionType(field);
    return field->action;
}

// The text is decoded anew for each call and belongs to the caller.
IChar* ipFieldGetTooltip(const IPField* field)
{
    return field ? textOf(ipDictGetQuietStr(field->widget, "TU", IPOBJ_STRING)) : nullptr;
}

char* ipFieldGetTooltipUTF8(const IPField* field)
{
    IChar* text = ipFieldGetTooltip(field);
    char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
    std::free(text);
    return utf8;
}

IChar* ipFieldGetDefaultValue(IPDoc* doc, IPField* field)
{
    // Buttons are left out; their default is a state name and not a text.
    if (!field || (field->kind != IP_FIELD_TEXT && field->kind != IP_FIELD_CHOICE && field->kind != IP_FIELD_STATIC_TEXT))
        return nullptr;
    IPObj* dv = ipDocResolveValueQuiet(doc ? doc : field->widget->owner, ipFieldGetDefaultValue(doc, field->widget));
    return textOf(dv);
}

char* ipFieldGetDefaultValueUTF8(IPDoc* doc, IPField* field)
{
    IChar* text = ipFieldGetDefaultValue(doc, field);
    char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
    std::free(text);
    return utf8;
}

// Decides from what the appearance draws whether a button is merely a clickable area over the
// page. No appearance or an empty one says yes, and so does a single translucent path, such as a
// highlight. A button with one opaque rectangle stays a button.
int ipFieldIsLinkArea(IPPage* /*page*/, IPField* field)
{
    if (!field || !field->widget)
        return 0;
    IPFieldDrawing d;
    if (!ipFieldScanAppearance(field, &d))
        return 1;
    // Without painted paths, any text or image makes it a visible button.
    if (d.paths == 0)
        return d.texts == 0 && d.others == 0;
    return d.paths == 1 && d.translucent == 1;
}

int ipFieldCoversHalfPage(IPPage* page, const IPField* field)
{
    if (!page || !field)
        return 0;
    float pw = std::fabs(page->mediaBox.right - page->mediaBox.left);
    float ph = std::fabs(page->mediaBox.top - page->mediaBox.bottom);
    float w = field->rect.right - field->rect.left;
    float h = field->rect.top - field->rect.bottom;
    // One direction is enough. On a page 612 wide, a field 310 wide covers more than half, since
    // 612 < 620, while one of exactly 306 does not. Empty or inverted sizes do not count.
    return (w > 0 && pw < 2 * w) || (h > 0 && ph < 2 * h);
}

// Writes Rect to the widget and then reads it back, so the record holds ordered corners even if
// the caller's were swapped. The result points into the record.
const OLKRect* ipFieldSetRect(IPDoc* doc, IPField* field, const OLKRect* rect)
{
    if (!doc || !field || !rect)
        return nullptr;
    IPArray* a = ipArrayCreate(doc, 4);
    if (!a)
        return nullptr;
    // The order of a PDF rectangle, left, bottom, right, top, whatever the order of the members in
    // OLKRect.
    float n[4] = {rect->left, rect->bottom, rect->right, rect->top};
    IPObj v;
    for (int i = 0; i < 4; i++)
        ipArrayPut(a, i, ipObjSetReal(n[i], &v));
    if (ipDictPut(field->widget, ipNameIntern("Rect"), ipObjSetArray(a, &v)))
        return nullptr;
    ipFieldRectOf(doc, a, &field->rect);
    field->dirty = 1;
    ipDocSetModified(doc);
    return &field->rect;
}

// Collects the references in the parent's Kids apart from the widget's own. Kids stored as direct
// dictionaries have no reference and are left out. The array belongs to the record.
const uint32_t* ipFieldLoadSiblingsArray(IPField* field, int* count)
{
    if (count)
        *count = 0;
    if (!field)
        return nullptr;
    // Once found, the list is reused without comparing it with Kids again, so ipFieldFreeSiblings
    // must be called after the group changes.
    if (field->siblingCount > 0) {
        if (count)
            *count = field->siblingCount;
        return field->siblings;
    }
    IPArray* kids = ipDictGetQuietArray(field->parent, "Kids");
    if (!kids || kids->count <= 0)
        return nullptr;
    std::vector<uint32_t> refs;
    for (int i = 0; i < kids->count; i++) {
        const IPObj& item = kids->items[i];
        if (item.type != IPOBJ_REF || item.v.ref == field->widget->ownRef)
            continue;
        refs.push_back(item.v.ref);
    }
    if (refs.empty())
        return nullptr;
    auto* copy = static_cast<uint32_t*>(olkcallocArray(refs.size(), sizeof(uint32_t), "ipFieldLoadSiblingsArray"));
    if (!copy)
        return nullptr;
    std::memcpy(copy, refs.data(), refs.size() * sizeof(uint32_t));
    std::free(field->siblings);
    field->siblings = copy;
    field->siblingCount = static_cast<int32_t>(refs.size());
    if (count)
        *count = field->siblingCount;
    return copy;
}

void ipFieldFreeSiblings(IPField* field)
{
    if (!field)
        return;
    std::free(field->siblings);
    field->siblings = nullptr;
    field->siblingCount = 0;
}

// Names each radio group on the page once, in order of first appearance. The array and its strings
// belong to the caller, who passes both to ipFreeStringArray.
IChar** ipPageGetAcroFormRadioGroups(IPPage* page, int* count)
{
    if (count)
        *count = 0;
    std::vector<IChar*> names;
    for (IPField* f = ipPageGetFields(page); f; f = f->next) {
        if (!ipFieldIsRadio(f) || !f->parent)
            continue;
        char buffer[IP_FIELD_NAME_MAX + 1];
        // A button directly under the AcroForm dictionary usually finds no T there and so belongs
        // to no named group.
        if (!ipFieldGetNameInto(f->parent, buffer, sizeof buffer))
            continue;
        IChar* name = utf8toistrAlloc(buffer);
        if (!name)
            continue;
        bool repeated = false;
        for (IChar* n : names)
            repeated = repeated || istrcmp(n, name) == 0;
        if (repeated)
            std::free(name);
        else
            names.push_back(name);
    }
    if (names.empty())
        return nullptr;
    auto* out = static_cast<IChar**>(olkcallocArray(names.size(), sizeof(IChar*), "ipPageGetAcroFormRadioGroups"));
    if (!out) {
        // The names were allocated one by one and nobody else holds them, so they are released if
        // the array cannot be made.
        for (IChar* n : names)
            std::free(n);
        return nullptr;
    }
    std::memcpy(out, names.data(), names.size() * sizeof(IChar*));
    if (count)
        *count = static_cast<int>(names.size());
    return out;
}

void ipFreeStringArray(IChar** array, int count)
{
    for (int i = 0; array && i < count; i++)
        std::free(array[i]);
    std::free(array);
}

namespace {

IPDict* ipFieldAcroFormOf(IPDoc* doc)
{
    return doc && doc->catalog ? ipDictGetQuietDict(doc->catalog, "AcroForm") : nullptr;
}

// Removes the widget from the array or its Kids below; true when found.
bool ipFieldRemoveFromTree(IPDoc* doc, IPArray* array, IPDict* widget, int depth, std::unordered_set<IPArray*>& seen)
{
    // The set of visited arrays ends the search when Kids lead back to an array above, and the
    // depth limit bounds the recursion.
    if (!array || depth > kMaxDepth || !seen.insert(array).second)
        return false;
    for (int i = array->count - 1; i >= 0; i--) {
        IPDict* entry = dictOf(doc, &array->items[i]);
        if (!entry)
            continue;
        if (entry == widget) {
            ipArrayDelete(array, i);
            return true;
        }
        // Only the widget's entry is removed. A field above it stays in the tree, even with its
        // Kids now empty.
        if (ipFieldRemoveFromTree(doc, ipDictGetQuietArray(entry, "Kids"), widget, depth + 1, seen))
            return true;
    }
    return false;
}

// Does nothing: an operator object needs a function, and the mark made with it is recognised by
// being there, not by being run.
int ipFieldsDisabledMark(IPParseContext*)
{
    return 0;
}

} // namespace

// Takes the widget out of the Fields tree, then out of the page's Annots, and deletes the object
// last. That order is needed because dictOf finds the widget by resolving references to it. The
// record itself is neither unlinked nor freed here.
int ipDocDeleteFieldWidget(IPDoc* doc, IPField* field)
{
    if (!doc || !field || !field->widget)
        return 0;
    IPDict* widget = field->widget;
    std::unordered_set<IPArray*> seen;
    ipFieldRemoveFromTree(doc, ipDictGetQuietArray(ipFieldAcroFormOf(doc), "Fields"), widget, 0, seen);
    // The page's Annots lets go of it too, so no reference is left dangling.
    if (doc->pageRefs && field->pageNum >= 0 && field->pageNum < doc->pageCount) {
        IPObj* p = ipDocResolveRef(doc, doc->pageRefs[field->pageNum]);
        IPArray* annots = p && p->type == IPOBJ_DICT ? ipDictGetQuietArray(p->v.dict, "Annots") : nullptr;
        // Goes backwards so that a deletion does not move entries still to be tested, and goes on
        // after a hit, so repeated entries are removed too.
        for (int i = annots ? annots->count - 1 : -1; i >= 0; i--)
            if (dictOf(doc, &annots->items[i]) == widget)
                ipArrayDelete(annots, i);
    }
    // A direct widget has no object number, so there is no object to delete.
    if (uint32_t ref = widget->ownRef) {
        ipObjArrayDeleteObj(doc, ref);
        ipXRefDeleteObj(doc, ref);
    }
    olkClearError();
    ipDocSetModified(doc);
    return 0;
}

int ipPageRemoveField(IPPage* page, IPField* field, int freeIt)
{
    if (!page || !field)
        return 0;
    if (int rc = ipDocDeleteFieldWidget(page->doc, field))
        return rc;
    // Walks the pointers that lead to records rather than the records, so the head of the list is
    // unlinked in the same way as any other.
    auto** link = reinterpret_cast<IPField**>(&page->fields);
    while (*link && *link != field)
        link = &(*link)->next;
    if (*link)
        *link = field->next;
    // Cleared after the list was joined again. With freeIt 0 the record now belongs to the caller
    // and keeps its pointer to the removed widget.
    field->next = nullptr;
    if (freeIt)
        freeRecord(field);
    return 0;
}

int ipDocHasAcroForm(IPDoc* doc)
{
    return ipFieldAcroFormOf(doc) != nullptr;
}

int ipDocHasXFA(IPDoc* doc)
{
    IPDict* form = ipFieldAcroFormOf(doc);
    return form && ipDictGetQuietStr(form, "XFA", -1) != nullptr;
}

int ipDocRemoveXFA(IPDoc* doc)
{
    IPDict* form = ipFieldAcroFormOf(doc);
    // A document without the entry is not marked as modified.
    if (!form || !ipDictFindEntryStr(form, "XFA"))
        return 0;
    ipDictDelete(form, ipNameIntern("XFA"));
    ipDocSetModified(doc);
    return 0;
}

void ipDocSetDropXFA(IPDoc* doc, int drop)
{
    // Stores the wish only; ipDocRemoveXFA is what takes the entry out.
    if (doc)
        doc->dropXFA = drop ? 1 : 0;
}

int ipDocGetDropXFA(const IPDoc* doc)
{
    return doc ? doc->dropXFA : 0;
}

// The flag is a transient catalogue entry: it lives with the document and
// is never saved.
void ipDocDisableFormFields(IPDoc* doc)
{
    if (!doc || !doc->catalog)
        return;
    IPObj mark;
    // An operator object is no value that a catalogue normally holds, and ipDocFormFieldsDisabled
    // asks for that type, so the mark stands apart from ordinary entries.
    ipDictPut(doc->catalog, ipNameIntern("QuarnFormFieldsOff"), ipObjSetOperator(ipFieldsDisabledMark, &mark));
}

int ipDocFormFieldsDisabled(IPDoc* doc)
{
    return doc && doc->catalog && ipDictGetQuietStr(doc->catalog, "QuarnFormFieldsOff", IPOBJ_OPERATOR) != nullptr;
}

// ---------------------------------------------------------------------------
// Dictionary setters

namespace {

// A null text is stored as an empty string. The string is made in the document's arena, so callers
// do not free it.
IPString* ipFieldPDFText(IPDoc* doc, const IChar* text)
{
    static const IChar kEmpty[1] = {0};
    if (!text)
        text = kEmpty;
    return ipStringCreatePDFText(doc->arena, text, static_cast<int>(istrlen(text)));
}

IPString* ipFieldPDFTextUTF8(IPDoc* doc, const char* text)
{
    IChar* wide = utf8toistrAlloc(text ? text : "");
    if (!wide)
        return nullptr;
    IPString* s = ipFieldPDFText(doc, wide);
    std::free(wide);
    return s;
}

int ipFieldPutText(IPDoc* doc, IPDict* dict, const char* key, const char* utf8)
{
    IPString* s = ipFieldPDFTextUTF8(doc, utf8);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetString(s, &v));
}

int ipFieldPutInt(IPDict* dict, const char* key, int value)
{
    return ipDictPutIntStr(dict, key, value);
}

// A missing dictionary or key is not an error. Callers pass removed when they must know whether
// anything changed, so as not to mark the field for nothing.
int ipFieldDeleteKey(IPDict* dict, const char* key, bool* removed)
{
    if (removed)
        *removed = false;
    if (!dict || !ipDictFindEntryStr(dict, key))
        return 0;
    if (removed)
        *removed = true;
    ipDictDelete(dict, ipNameIntern(key));
    return 0;
}

// Where a key is written: the nearest dictionary from the widget up that
// holds it, else fallback.
IPDict* ipFieldHolderOf(IPField* f, const char* key, IPDict* fallback)
{
    // Any type is accepted, because what matters is which dictionary has the key and not what it
    // holds.
    IPDict* holder = nullptr;
    ipFieldLookup(f->widget, key, -1, &holder);
    return holder ? holder : fallback;
}

// An existing V is replaced where it stands. A new one goes to the dictionary with the field's
// name, so that widgets sharing a field also share the value.
IPDict* ipFieldValueDict(IPField* f)
{
    return ipFieldHolderOf(f, "V", f->valueHolder ? f->valueHolder : f->widget);
}

void ipFieldSetChanged(int* changed)
{
    if (changed)
        *changed = 1;
}

namespace {

// A setter's write reached the dictionaries: the record's appearance must be
// rebuilt, and the caller hears of the change.
void fieldMarkWritten(IPField* field, int* changed)
{
    field->dirty = 1;
    ipFieldSetChanged(changed);
}

// Writes an integer key of the field and marks the record written.
int fieldWriteInt(IPField* field, const char* key, int value, int* changed)
{
    if (int rc = ipFieldPutInt(field->widget, key, value))
        return rc;
    fieldMarkWritten(field, changed);
    return 0;
}

} // namespace

void ipFieldMarkEdited(IPDoc* doc, IPField* f, int pageIndex)
{
    // Marks the record, the page if it is loaded, and the document. A page index outside the
    // document skips the page's mark and keeps the other two.
    f->dirty = 1;
    if (doc && doc->pages && pageIndex >= 0 && pageIndex < doc->pageCount && doc->pages[pageIndex])
        ipPageSetEdited(doc->pages[pageIndex]);
    ipDocSetModified(doc);
}

// The counterpart of exportIndexOf for displayed texts, which are what a user picks from. The
// first match wins and a null text gives -1.
int ipFieldDisplayIndex(const IPField* f, const IChar* text)
{
    for (int i = 0; text && i < f->optCount; i++)
        if (f->optDisplay[i] && istrcmp(f->optDisplay[i], text) == 0)
            return i;
    return -1;
}

// Replaces the selected indexes and reports in where the dictionary used, so that the caller can
// put V next to I. An existing array is emptied and refilled in place, which keeps it in the
// dictionary that holds it.
int ipFieldWriteIndexes(IPDoc* doc, IPField* f, const std::vector<int>& indexes, IPDict** where)
{
    IPDict* holder = nullptr;
    IPObj* existing = ipFieldLookup(f->widget, "I", IPOBJ_ARRAY, &holder);
    IPDict* target = holder ? holder : ipFieldValueDict(f);
    *where = target;
    IPArray* a = existing ? existing->v.array : ipArrayCreate(doc, 0);
    if (!a)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    ipArrayClear(a);
    IPObj v;
    for (int index : indexes)
        if (int rc = ipArrayAppend(a, ipObjSetInt(index, &v)))
            return rc;
    if (!existing)
        return ipDictPut(target, ipNameIntern("I"), ipObjSetArray(a, &v));
    return 0;
}

// Shared by background and border: key names the MK entry and triple is the matching array of the
// record. A null rgb removes the entry and sets the record to -1, no colour.
int ipFieldColourSetter(IPDoc* doc, IPField* field, const int32_t* rgb, int pageIndex, const char* key, int32_t* triple)
{
    if (!doc || !field)
        return 0;
    IPDict* mk = ipDictGetQuietDict(field->widget, "MK");
    if (!rgb) {
        if (int rc = ipFieldDeleteKey(mk, key, nullptr))
            return rc;
        for (int i = 0; i < 3; i++)
            triple[i] = -1;
    } else {
        IPObj v;
        // MK is made only when a colour is to be set; removing a colour from a widget without MK
        // needs no dictionary.
        if (!mk) {
            mk = ipDictCreate(doc);
            if (!mk)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            if (int rc = ipDictPut(field->widget, ipNameIntern("MK"), ipObjSetDict(mk, &v)))
                return rc;
        }
        IPArray* a = ipArrayCreate(doc, 3);
        if (!a)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        for (int i = 0; i < 3; i++) {
            // Out-of-range input is pulled in first, so 300, -5, 128 is stored as 255, 0, 128. 128
            // is written as about 0.502 and reads back as 128 through ipFieldByte.
            int c = std::clamp(rgb[i], 0, 255);
            ipArrayPut(a, i, ipObjSetReal(static_cast<float>(c) / 255.0f, &v));
            triple[i] = c;
        }
        if (int rc = ipDictPut(mk, ipNameIntern(key), ipObjSetArray(a, &v)))
            return rc;
    }
    ipFieldMarkEdited(doc, field, pageIndex);
    return 0;
}

// Renames a key of a state dictionary (AP N or D, or a stream's dictionary).
void ipFieldRenameStateKey(IPDoc* doc, IPObj* entry, IPName* from, IPName* to)
{
    IPObj* v = ipDocResolveValueQuiet(doc, entry);
    IPDict* d = !v ? nullptr : v->type == IPOBJ_DICT ? v->v.dict : v->type == IPOBJ_STREAM ? ipStreamGetDict(v->v.stream) : nullptr;
    IPDictEntry* e = d ? ipDictFindEntry(d, from) : nullptr;
    if (!e || from == to)
        return;
    // The value is copied out before the deletion, because the entry it lies in goes away with the
    // old key.
    IPObj value = *ipDictEntryGetValue(e);
    ipDictDelete(d, from);
    ipDictPut(d, to, &value);
}

// The on-state of a sibling widget: its record's when the page has one,
// else the first key other than Off of its AP N.
IPName* ipFieldSiblingOnState(IPDoc* doc, IPField* list, IPDict* widget)
{
    for (IPField* r = list; r; r = r->next)
        if (r->widget == widget)
            return r->onState;
    IPDict* ap = ipDictGetQuietDict(widget, "AP");
    return ap ? firstStateOf(dictOf(doc, ipDictGetQuietStr(ap, "N", -1))) : nullptr;
}

} // namespace

int ipFieldSetText(IPDoc* doc, IPField* field, const IChar* text)
{
    if (!doc || !field || (field->kind != IP_FIELD_TEXT && field->kind != IP_FIELD_STATIC_TEXT))
        return 0;
    IPString* s = ipFieldPDFText(doc, text);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    if (int rc = ipDictPut(ipFieldValueDict(field), ipNameIntern("V"), ipObjSetString(s, &v)))
        return rc;
    // The old text is freed after the new string was made, so a caller may pass the record's own
    // text. The record then takes the text decoded from the stored string, the same as a later
    // reading would give.
    std::free(field->text);
    field->text = ipStringDecodeText(s);
    field->dirty = 1;
    ipDocSetModified(doc);
    return 0;
}

// Sets the widget's AS, and V where the field already has one; a missing V is not created. Other
// widgets of the group keep their AS until ipFieldUpdateButtonState is called for them.
int ipFieldSetChecked(IPDoc* doc, IPField* field, int on)
{
    if (!doc || !field || field->kind != IP_FIELD_BUTTON || (field->flags & IP_FF_PUSHBUTTON))
        return 0;
    if (!field->onState)
        ipFieldReadStates(doc, field);
    IPName* state = on ? field->onState : field->offState;
    IPObj v;
    ipObjSetName(state->text, &v);
    if (int rc = ipDictPut(field->widget, ipNameIntern("AS"), &v))
        return rc;
    IPDict* holder = nullptr;
    if (ipFieldLookup(field->widget, "V", -1, &holder) && holder)
        if (int rc = ipDictPut(holder, ipNameIntern("V"), &v))
            return rc;
    field->state = state;
    ipDocSetModified(doc);
    return 0;
}

// Writes index and text as given, without comparing them with the options, so the caller must pass
// a matching pair. The text becomes V, which is matched against the export texts when read again.
int ipAcroFormSetSelectedIndex(IPDoc* doc, IPField* field, int index, const IChar* text)
{
    if (!doc || !field || field->kind != IP_FIELD_CHOICE)
        return 0;
    IPDict* where = nullptr;
    if (int rc = ipFieldWriteIndexes(doc, field, {index}, &where))
        return rc;
    IPString* s = ipFieldPDFText(doc, text);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    if (int rc = ipDictPut(where, ipNameIntern("V"), ipObjSetString(s, &v)))
        return rc;
    // Has to come before the assignments below, since it resets selIndex to -1 and the text to
    // null.
    freeValue(field);
    field->text = ipStringDecodeText(s);
    field->selIndex = index;
    field->dirty = 1;
    ipDocSetModified(doc);
    return 0;
}

// Takes displayed texts and stores the export texts. With the options Apple and Pear exporting a
// and p, choosing "Pear" writes I [1] and V (p). Without strings, the single text is used.
int ipAcroFormSetSelectedIndexes(IPDoc* doc, IPField* field, const IChar* const* strings, int count, const IChar* text)
{
    if (!doc || !field || field->kind != IP_FIELD_CHOICE)
        return 0;
    if (!strings)
        count = text ? 1 : 0;
    count = std::clamp(count, 0, IP_FIELD_OPTIONS_MAX);
    std::vector<int> indexes;
    // Borrowed pointers, into the options or the caller's strings. Both stay valid through the
    // writing, because freeValue does not touch the options.
    std::vector<const IChar*> values; // what V holds: the option's export string when matched
    for (int i = 0; i < count; i++) {
        const IChar* s = strings ? strings[i] : text;
        int at = ipFieldDisplayIndex(field, s);
        indexes.push_back(at < 0 ? 0 : at);
        values.push_back(at >= 0 && field->optExport[at] ? field->optExport[at] : s);
    }
    IPDict* where = nullptr;
    if (int rc = ipFieldWriteIndexes(doc, field, indexes, &where))
        return rc;
    IPObj v;
    // One selected option is stored as a string. Any other number, none included, is stored as an
    // array.
    if (count == 1) {
        IPString* s = ipFieldPDFText(doc, values[0]);
        if (!s)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipDictPut(where, ipNameIntern("V"), ipObjSetString(s, &v)))
            return rc;
        freeValue(field);
        field->text = ipStringDecodeText(s);
        field->selIndex = indexes[0];
    } else {
        // The array from an earlier call is kept in the record and refilled, so repeated changes
        // do not create a new array each time.
        IPArray* a = field->valueArray ? field->valueArray : ipArrayCreate(doc, 0);
        if (!a)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        ipArrayClear(a);
        for (const IChar* value : values) {
            IPString* s = ipFieldPDFText(doc, value);
            if (!s)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            if (int rc = ipArrayAppend(a, ipObjSetString(s, &v)))
                return rc;
        }
        field->valueArray = a;
        if (int rc = ipDictPut(where, ipNameIntern("V"), ipObjSetArray(a, &v)))
            return rc;
        freeValue(field);
        if (count > 0) {
            field->selIndexes = static_cast<int32_t*>(olkcallocArray(static_cast<size_t>(count), sizeof(int32_t),
                "ipAcroFormSetSelectedIndexes selected indexes"));
            if (!field->selIndexes)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            for (int i = 0; i < count; i++)
                field->selIndexes[i] = indexes[static_cast<size_t>(i)];
            field->selCount = count;
        }
        field->selIndex = -1;
    }
    field->dirty = 1;
    ipDocSetModified(doc);
    return 0;
}

int ipFieldSetTopIndex(IPDoc* doc, IPField* field, int index)
{
    if (!doc || !field || field->kind != IP_FIELD_CHOICE)
        return 0;
    // An existing TI is overwritten where it stands, perhaps on a dictionary above; otherwise it
    // goes to the widget.
    if (int rc = ipFieldPutInt(ipFieldHolderOf(field, "TI", field->widget), "TI", index))
        return rc;
    field->topIndex = index;
    field->dirty = 1;
    ipDocSetModified(doc);
    return 0;
}

int ipFieldGetValueIndex(IPDict* dict, IPField* field)
{
    return ipFieldGetChoiceIndex(dict, field);
}

// Translates a displayed text into its export text. nullptr means that no option shows this text;
// otherwise the caller frees the result.
char* ipFieldGetExportValue(IPField* field, const IPObj* value)
{
    if (!field || !value || value->type != IPOBJ_STRING)
        return nullptr;
    IChar* text = textOf(value);
    int at = ipFieldDisplayIndex(field, text);
    std::free(text);
    return at >= 0 && field->optExport[at] ? istrtoUTF8Alloc(field->optExport[at]) : nullptr;
}

IChar** ipFieldGetOptions(IPDict* dict, int* count, IPField* field)
{
    if (count)
        *count = 0;
    if (!field)
        return nullptr;
    // The widget is swapped for a moment so that readOptions looks in the given dictionary, and
    // must be put back before returning. The options found there replace those of the record.
    IPDict* saved = field->widget;
    if (dict)
        field->widget = dict;
    // Arrays handed out earlier by the option getters become invalid here.
    freeOptions(field);
    readOptions(dict ? dict->owner : saved->owner, field);
    field->widget = saved;
    if (count)
        *count = field->optCount;
    return field->optDisplay;
}

// The input holds the display text first and the export text second, so option i is at 2 * i and 2
// * i + 1 and count counts pairs. The Opt entry has them the other way round, [export display].
int ipFieldSetOptions(IPDoc* doc, IPField* field, const IChar* const* pairs, int count, int* changed)
{
    if (!doc || !field)
        return 0;
    count = std::clamp(count, 0, IP_FIELD_OPTIONS_MAX);
    if (!pairs)
        count = 0;
    // Options equal to the present ones change nothing, and the document is not marked. A null
    // text on either side counts as a difference.
    if (count == field->optCount) {
        bool same = true;
        for (int i = 0; same && i < count; i++)
            same = field->optDisplay[i] && field->optExport[i] && pairs[2 * i] && pairs[2 * i + 1]
                && istrcmp(field->optDisplay[i], pairs[2 * i]) == 0 && istrcmp(field->optExport[i], pairs[2 * i + 1]) == 0;
        if (same)
            return 0;
    }
    IPDict* where = ipFieldHolderOf(field, "Opt", field->widget);
    // No options means no Opt entry at all, and marks are set only if there was one to remove.
    if (count == 0) {
        bool removed = false;
        if (int rc = ipFieldDeleteKey(where, "Opt", &removed))
            return rc;
        freeOptions(field);
        if (removed) {
            ipFieldSetChanged(changed);
            field->dirty = 1;
            ipDocSetModified(doc);
        }
        return 0;
    }
    IPArray* opt = ipArrayCreate(doc, count);
    // The new arrays are built beside the old ones and take their place after Opt has been
    // written, so a failure leaves the record's options as they were.
    auto** display = static_cast<IChar**>(olkcallocArray(static_cast<size_t>(count), sizeof(IChar*), "ipFieldGetOptions"));
    auto** exported = static_cast<IChar**>(olkcallocArray(static_cast<size_t>(count), sizeof(IChar*), "ipFieldGetOptions Values"));
    if (!opt || !display || !exported) {
        std::free(display);
        std::free(exported);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    IPObj v;
    int rc = 0;
    for (int i = 0; i < count && !rc; i++) {
        const IChar* d = pairs[2 * i];
        // An option without an export text exports what it shows.
        const IChar* e = pairs[2 * i + 1] ? pairs[2 * i + 1] : d;
        IPArray* pair = ipArrayCreate(doc, 2);
        IPString* es = ipFieldPDFText(doc, e);
        IPString* ds = ipFieldPDFText(doc, d);
        display[i] = istrdup(d ? d : e ? e : reinterpret_cast<const IChar*>(u""));
        exported[i] = istrdup(e ? e : reinterpret_cast<const IChar*>(u""));
        if (!pair || !es || !ds || !display[i] || !exported[i]) {
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
            break;
        }
        ipArrayPut(pair, 0, ipObjSetString(es, &v));
        ipArrayPut(pair, 1, ipObjSetString(ds, &v));
        ipArrayPut(opt, i, ipObjSetArray(pair, &v));
    }
    if (!rc)
        rc = ipDictPut(where, ipNameIntern("Opt"), ipObjSetArray(opt, &v));
    if (rc) {
        // Runs over the full count after an early stop too: the arrays were allocated zeroed, and
        // freeing a null entry does nothing.
        for (int i = 0; i < count; i++) {
            std::free(display[i]);
            std::free(exported[i]);
        }
        std::free(display);
        std::free(exported);
        return rc;
    }
    freeOptions(field);
    field->optDisplay = display;
    field->optExport = exported;
    field->optCount = count;
    ipFieldSetChanged(changed);
    field->dirty = 1;
    ipDocSetModified(doc);
    return 0;
}

// 0 stands for no limit and removes the widget's own key instead of writing a zero.
int ipFieldSetMaxLen(IPField* field, int maxLen, int* changed)
{
    if (!field || maxLen == field->maxLen)
        return 0;
    int rc = maxLen == 0 ? ipFieldDeleteKey(field->widget, "MaxLen", nullptr) : ipFieldPutInt(field->widget, "MaxLen", maxLen);
    if (rc)
        return rc;
    field->maxLen = maxLen;
    fieldMarkWritten(field, changed);
    return 0;
}

int ipFieldSetAlignment(IPField* field, int q, int multiline, int* changed)
{
    if (!field)
        return 0;
    // Reads the present Q back from the letter. No alignment, stored as 0, counts as left, so
    // asking for left then writes nothing.
    int current = field->hAlign == 'C' ? 1 : field->hAlign == 'R' ? 2 : 0;
    if (q != current) {
        if (int rc = fieldWriteInt(field, "Q", q, changed))
            return rc;
    }
    // The multiline argument affects only the record's vertical letter. The flag in Ff has to be
    // set through ipFieldSetFlags.
    if (q >= 0 && q <= 2) {
        field->hAlign = q == 0 ? 'L' : q == 1 ? 'C' : 'R';
        field->vAlign = multiline ? 'T' : 'M';
    }
    return 0;
}

int ipFieldSetAnnotFlags(IPField* field, int flags, int* changed)
{
    // Compared with the dictionary itself, because the record keeps no copy of these flags.
    if (!field || ipFieldGetAnnotFlags(field) == flags)
        return 0;
    if (int rc = fieldWriteInt(field, "F", flags, changed))
        return rc;
    return 0;
}

int ipFieldSetFlags(IPField* field, int flags, int* changed)
{
    if (!field || flags == field->flags)
        return 0;
    // Written to the widget, where it takes precedence over an Ff inherited from the field above.
    if (int rc = ipFieldPutInt(field->widget, "Ff", flags))
        return rc;
    field->flags = flags;
    fieldMarkWritten(field, changed);
    return 0;
}

int ipFieldSetReadOnlyRequired(IPField* field, int readOnly, int required, int* changed)
{
    if (!field)
        return 0;
    // Just these two bits are replaced. A multiline read-only field set to required and not
    // read-only keeps multiline, loses read-only and gains required.
    int flags = field->flags & ~(IP_FF_READONLY | IP_FF_REQUIRED);
    flags |= (readOnly ? IP_FF_READONLY : 0) | (required ? IP_FF_REQUIRED : 0);
    return ipFieldSetFlags(field, flags, changed);
}

int ipFieldSetBackgroundColour(IPDoc* doc, IPField* field, const int32_t* rgb, int pageIndex)
{
    // Without a field the last argument is null; the setter returns before using it.
    return ipFieldColourSetter(doc, field, rgb, pageIndex, "BG", field ? field->bgColour : nullptr);
}

int ipFieldSetBorderColour(IPDoc* doc, IPField* field, const int32_t* rgb, int pageIndex)
{
    return ipFieldColourSetter(doc, field, rgb, pageIndex, "BC", field ? field->borderColour : nullptr);
}

int ipFieldSetBorderWidth(IPDoc* doc, IPField* field, float width, int pageIndex)
{
    if (!doc || !field)
        return 0;
    // -1 asks for the removal of the whole BS dictionary, not just of its width. Other negative
    // widths are stored as 0.
    if (width == -1) {
        if (int rc = ipFieldDeleteKey(field->widget, "BS", nullptr))
            return rc;
        field->borderWidth = 0;
    } else {
        IPDict* bs = ipDictGetQuietDict(field->widget, "BS");
        IPObj v;
        if (!bs) {
            bs = ipDictCreate(doc);
            if (!bs)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            if (int rc = ipDictPut(field->widget, ipNameIntern("BS"), ipObjSetDict(bs, &v)))
                return rc;
        }
        // Cut to a whole number as in ipFieldReadColours, so 2.7 is stored and kept as 2, and a
        // later reading gives the same width.
        int w = width > 0 ? static_cast<int>(width) : 0;
        if (int rc = ipFieldPutInt(bs, "W", w))
            return rc;
        field->borderWidth = static_cast<float>(w);
    }
    ipFieldMarkEdited(doc, field, pageIndex);
    return 0;
}

int ipFieldSetDefaultValue(IPDoc* doc, IPField* field, const char* text, int* changed)
{
    if (!doc || !field)
        return 0;
    if (field->kind != IP_FIELD_TEXT && field->kind != IP_FIELD_CHOICE && field->kind != IP_FIELD_STATIC_TEXT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "trying to set Default value string for a non-text field");
    if (!text)
        text = "";
    char* current = ipFieldGetDefaultValueUTF8(doc, field);
    // No default and an empty text count as equal, so clearing a field that has none changes
    // nothing.
    bool same = current ? std::strcmp(current, text) == 0 : !text[0];
    std::free(current);
    if (same)
        return 0;
    // Removes DV from the widget only. If the default comes from a dictionary above, nothing is
    // removed and nothing marked.
    if (!text[0]) {
        bool removed = false;
        if (int rc = ipFieldDeleteKey(field->widget, "DV", &removed))
            return rc;
        if (removed) {
            fieldMarkWritten(field, changed);
        }
        return 0;
    }
    if (int rc = ipFieldPutText(doc, field->widget, "DV", text))
        return rc;
    fieldMarkWritten(field, changed);
    ipDocSetModified(doc);
    return 0;
}

int ipFieldSetCaption(IPDoc* doc, IPField* field, const char* text, int* changed)
{
    if (!doc || !field)
        return 0;
    // Only plain push buttons qualify: check boxes lack the push button bit, and a radio bit rules
    // the field out.
    if (field->kind != IP_FIELD_BUTTON || !(field->flags & IP_FF_PUSHBUTTON) || (field->flags & IP_FF_RADIO))
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "trying to set Default value string for a non-standard button field");
    if (!text)
        text = "";
    char* current = field->text ? istrtoUTF8Alloc(field->text) : nullptr;
    bool same = current ? std::strcmp(current, text) == 0 : !text[0];
    std::free(current);
    if (same)
        return 0;
    // May be null. The removal below accepts that, and the writing branch creates the dictionary.
    IPDict* mk = ipDictGetQuietDict(field->widget, "MK");
    if (!text[0]) {
        bool removed = false;
        if (int rc = ipFieldDeleteKey(mk, "CA", &removed))
            return rc;
        std::free(field->text);
        field->text = nullptr;
        if (removed) {
            fieldMarkWritten(field, changed);
        }
        return 0;
    }
    IPObj v;
    if (!mk) {
        mk = ipDictCreate(doc);
        if (!mk)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipDictPut(field->widget, ipNameIntern("MK"), ipObjSetDict(mk, &v)))
            return rc;
    }
    if (int rc = ipFieldPutText(doc, mk, "CA", text))
        return rc;
    std::free(field->text);
    field->text = utf8toistrAlloc(text);
    fieldMarkWritten(field, changed);
    ipDocSetModified(doc);
    return 0;
}

int ipFieldSetTooltip(IPDoc* doc, IPField* field, const char* text, int* changed)
{
    if (!doc || !field)
        return 0;
    if (!text)
        text = "";
    char* current = ipFieldGetTooltipUTF8(field);
    // A missing tooltip is not equal to an empty text here, so an empty text is written as an
    // empty TU string and the key is not removed.
    bool same = current && std::strcmp(current, text) == 0;
    std::free(current);
    if (same)
        return 0;
    if (int rc = ipFieldPutText(doc, field->widget, "TU", text))
        return rc;
    fieldMarkWritten(field, changed);
    ipDocSetModified(doc);
    return 0;
}

int ipFieldSetName(IPDoc* doc, IPField* field, const char* text, int* changed)
{
    if (!doc || !field || !text)
        return 0;
    // For a radio button the name is that of its on-state, since T belongs to the group. Other
    // fields change T.
    if (ipFieldIsRadio(field)) {
        if (field->onState && std::strcmp(field->onState->text, text) == 0)
            return 0;
        if (int rc = ipFieldRenameOnState(doc, field, text))
            return rc;
        ipFieldSetChanged(changed);
        return 0;
    }
    if (std::strcmp(field->name, text) == 0)
        return 0;
    if (int rc = ipFieldPutText(doc, field->widget, "T", text))
        return rc;
    // Read back from the dictionary so that the record has the same shortened form as after a new
    // reading.
    IPObj* t = ipDictGetQuietStr(field->widget, "T", IPOBJ_STRING);
    utf8Into(t ? t->v.string : nullptr, field->name, sizeof field->name);
    char scratch[IP_FIELD_NAME_MAX + 1];
    // The widget now has a T of its own and becomes the nearest holder of a name, so a new V would
    // go to it.
    IPDict* holder = ipFieldGetNameInto(field->widget, scratch, sizeof scratch);
    field->valueHolder = holder ? holder : field->widget;
    fieldMarkWritten(field, changed);
    ipDocSetModified(doc);
    return 0;
}

// Gives the button another on-state name and carries it through the appearance, AS and V. The
// siblings are checked before anything is written, so a name already in use leaves everything as
// it was.
int ipFieldRenameOnState(IPDoc* doc, IPField* field, const char* name)
{
    if (!doc || !field || !name || !name[0])
        return 0;
    if (!field->onState)
        ipFieldReadStates(doc, field);
    IPName* to = ipNameIntern(name);
    // Uses the page's records if they have been read, and does not read them for this purpose.
    IPField* list = doc->pages && field->pageNum >= 0 && field->pageNum < doc->pageCount && doc->pages[field->pageNum]
        ? static_cast<IPField*>(doc->pages[field->pageNum]->fields)
        : nullptr;
    int count = 0;
    const uint32_t* siblings = ipFieldLoadSiblingsArray(field, &count);
    for (int i = 0; i < count; i++) {
        IPObj* o = ipDocResolveRef(doc, siblings[i]);
        IPDict* w = o && o->type == IPOBJ_DICT ? o->v.dict : nullptr;
        if (w && w != field->widget && ipFieldSiblingOnState(doc, list, w) == to) {
            olkClearError();
            return OLK_SET_ERROR(OLK_E_RADIO_NAME, "A radio button in this group already has the name %s\n", name);
        }
    }
    olkClearError();
    IPName* from = field->onState;
    // Comes after the check of the siblings, so asking for the present name is a way to learn
    // whether it is free in the group. ipFieldSetRadioGroup relies on this.
    if (from == to)
        return 0;
    if (IPDict* ap = ipDictGetQuietDict(field->widget, "AP")) {
        for (const char* key : {"N", "D"}) {
            IPDictEntry* e = ipDictFindEntryStr(ap, key);
            if (e)
                ipFieldRenameStateKey(doc, ipDictEntryGetValue(e), from, to);
        }
    }
    field->onState = to;
    IPObj v;
    ipObjSetName(to->text, &v);
    // AS and V are touched only if the button was on. One that is off keeps its state, and V then
    // names another button or none.
    if (field->state == from && from != field->offState) {
        IPObj* as = ipDictGetQuietStr(field->widget, "AS", IPOBJ_NAME);
        if (as && as->v.name != field->offState)
            ipDictPut(field->widget, ipNameIntern("AS"), &v);
        // A value naming the old state follows, so the group stays on.
        IPDict* holder = nullptr;
        IPObj* value = ipFieldLookup(field->widget, "V", IPOBJ_NAME, &holder);
        if (value && value->v.name == from && holder)
            ipDictPut(holder, ipNameIntern("V"), &v);
        field->state = to;
    }
    field->dirty = 1;
    ipDocSetModified(doc);
    return 0;
}

// Moves a radio button into an existing group of the page or a new one. It leaves its old array,
// joins the group's Kids, is switched off and gets an on-state name that is free there. Missing
// arrays and unknown groups are reported before the first change.
int ipFieldSetRadioGroup(IPPage* page, IPField* field, const char* groupName, int newGroup)
{
    if (!page || !page->doc || !field || !groupName || !ipFieldIsRadio(field))
        return 0;
    IPDoc* doc = page->doc;
    IPDict* widget = field->widget;
    IPDict* acroForm = ipFieldAcroFormOf(doc);
    // A widget known only from Annots has the AcroForm dictionary as parent. That is no group, so
    // it counts as having none.
    IPDict* oldParent = field->parent && field->parent != acroForm ? field->parent : nullptr;
    IPArray* from = oldParent ? ipDictGetQuietArray(oldParent, "Kids") : nullptr;
    if (!from)
        from = ipDictGetQuietArray(acroForm, "Fields");
    if (!from)
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "/%s Missing from dictionary", "Kids");
    IPDict* group = nullptr;
    // Looks for the name among the other radio buttons of this page; a group with no button here
    // is not found.
    if (!newGroup) {
        for (IPField* r = ipPageGetFields(page); r && !group; r = r->next) {
            if (r == field || !ipFieldIsRadio(r) || !r->parent || r->parent == acroForm)
                continue;
            char buffer[IP_FIELD_NAME_MAX + 1];
            ipFieldGetNameInto(r->parent, buffer, sizeof buffer);
            if (std::strcmp(buffer, groupName) == 0)
                group = r->parent;
        }
        if (!group)
            return OLK_SET_ERROR(OLK_E_RANGE, "No radio group named %s", groupName);
    }
    for (int i = from->count - 1; i >= 0; i--)
        if (dictOf(doc, &from->items[i]) == widget)
            ipArrayDelete(from, i);
    IPObj v;
    IPObj member;
    // Kids should hold a reference if the widget has one. A widget without a reference is put in
    // as the dictionary itself.
    if (widget->ownRef)
        ipObjSetRef(widget->ownRef, &member);
    else
        ipObjSetDict(widget, &member);
    if (newGroup) {
        group = ipDictCreateIndirect(doc);
        if (!group)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // Without an old group, the new one takes the appearance string, type and flags from the
        // widget, and defaults fill in for a missing type or flags.
        if (!oldParent) {
            for (const char* key : {"DA", "FT", "Ff"}) {
                IPObj* value = ipDictGetQuietStr(widget, key, -1);
                if (value)
                    ipDictPut(group, ipNameIntern(key), value);
            }
            if (!ipDictFindEntryStr(group, "FT"))
                ipDictPutNameStr(group, "FT", "Btn");
            if (!ipDictFindEntryStr(group, "Ff"))
                ipDictPutIntStr(group, "Ff", IP_FF_RADIO | IP_FF_NOTOGGLETOOFF);
        } else {
            // The new group starts as a copy of the old one. V must go, since it names a state of
            // the old group; T and Kids are overwritten below.
            ipDictCopyEntries(group, oldParent);
            ipDictDelete(group, ipNameIntern("V"));
        }
        if (int rc = ipFieldPutText(doc, group, "T", groupName))
            return rc;
        IPArray* kids = ipArrayCreate(doc, 1);
        if (!kids)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        ipArrayPut(kids, 0, &member);
        if (int rc = ipDictPut(group, ipNameIntern("Kids"), ipObjSetArray(kids, &v)))
            return rc;
        IPArray* fields = ipDictGetQuietArray(acroForm, "Fields");
        if (fields && ipArrayAppend(fields, ipObjSetRef(group->ownRef, &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    } else {
        IPArray* kids = ipDictGetQuietArray(group, "Kids");
        if (!kids)
            return OLK_SET_ERROR(OLK_E_MISSING_KEY, "/%s Missing from dictionary", "Kids");
        if (int rc = ipArrayAppend(kids, &member))
            return rc;
    }
    field->parent = group;
    field->valueHolder = group;
    if (group->ownRef)
        ipDictPut(widget, ipNameIntern("Parent"), ipObjSetRef(group->ownRef, &v));
    // The stored siblings are those of the old group. They have to go before ipFieldRenameOnState
    // looks for name clashes in the new one.
    ipFieldFreeSiblings(field);
    IPName* onState = field->onState;
    // The newcomer starts switched off, so that the group does not end up with two buttons on.
    field->state = field->offState ? field->offState : ipNameIntern("Off");
    // Its own V and T would hide those of the group in every lookup through Parent, so both are
    // removed.
    ipFieldDeleteKey(widget, "V", nullptr);
    ipObjSetName("Off", &v);
    ipDictPut(widget, ipNameIntern("AS"), &v);
    ipFieldDeleteKey(widget, "T", nullptr);
    field->name[0] = 0;
    // Keep the on-state name unless the group uses it; then the first free
    // "choice<n>".
    int rc = ipFieldRenameOnState(doc, field, onState ? onState->text : "Yes");
    // Tries choice0, choice1 and so on while the name is taken. Any other result, success or a
    // different error, ends the loop and is returned.
    for (int n = 0; rc == OLK_E_RADIO_NAME && n < 100000; n++) {
        olkClearError();
        char name[32];
        std::snprintf(name, sizeof name, "choice%d", n);
        rc = ipFieldRenameOnState(doc, field, name);
    }
    field->dirty = 1;
    ipDocSetModified(doc);
    return rc;
}
