// Marked-up text into editable text: the XML walk that makes plain text and
// format runs, the CSS the runs read, and applying the runs to the inserted
// characters.
#include "iptlreplacexml.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "global/text/olkxml.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfont.h"
#include "ipdocfontlist.h"
#include "ipfontlist.h"
#include "ipfontreplace.h"
#include "ipfontunicode.h"
#include "ipfobject.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptledit.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptllist.h"
#include "iptlreflow.h"
#include "iptlreplace.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

// ---------------------------------------------------------------------------
// Small text helpers

bool startsNoCase(const char* text, const char* prefix)
{
    // Only the prefix's length is compared, so text may run on after it: "12" aside, a value such
    // as "bold;" still matches "bold".
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

const char* skipSpaces(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        p++;
    return p;
}

// The number at the start of the text (spaces and a '+' skipped), in the C
// locale; 0 when there is none.
float leadingNumber(const char* p)
{
    p = skipSpaces(p);
    // std::from_chars takes a '-' but not a '+', so the plus sign has to be stepped over here or
    // "+3" would read as 0.
    if (*p == '+')
        p++;
    float value = 0;
    const char* end = p + std::strlen(p);
    auto result = std::from_chars(p, end, value);
    // from_chars also accepts "inf" and "nan", which is why the result is tested for being finite
    // as well as for an error.
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0;
    return value;
}

// Whole-number twin of leadingNumber: "12px" gives 12 and "3.7" gives 3. A number too large for
// long gives 0, while one that fits long but not int is clamped to the int limits.
int leadingInt(const char* p)
{
    p = skipSpaces(p);
    if (*p == '+')
        p++;
    long value = 0;
    const char* end = p + std::strlen(p);
    auto result = std::from_chars(p, end, value);
    if (result.ec != std::errc())
        return 0;
    return static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// The text after the property name (its first occurrence that starts a
// property: not inside a longer name such as "background-color:"), or NULL.
const char* findProperty(const char* css, const char* name)
{
    size_t n = std::strlen(name);
    for (const char* p = css; (p = std::strstr(p, name)) != nullptr; p++) {
        // With "background-color:red; color:blue" and the name "color:", the first hit follows a
        // '-' and is passed over; the second follows a space and is returned. Names are given with
        // their colon, so the result points straight at the value. The match is case-sensitive.
        bool startsName = p == css || !(std::isalnum(static_cast<unsigned char>(p[-1])) || p[-1] == '-');
        if (startsName)
            return p + n;
    }
    return nullptr;
}

// A property's value: spaces skipped, cut at ';', trailing spaces dropped.
std::string propertyValue(const char* p)
{
    p = skipSpaces(p);
    const char* end = std::strchr(p, ';');
    std::string value(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    return value;
}

// A bit set in unset means that attribute is still open. The first caller to take it decides the
// value and later callers get false, which is how an inner element wins over its ancestors. Look
// for the property before calling this: taking the bit closes the attribute whatever value
// follows.
bool takeBit(TLFormatRun* run, uint32_t bit)
{
    if (!(run->unset & bit))
        return false;
    run->unset &= ~bit;
    return true;
}

// A colour value as packed RGB: "black" is 0; otherwise the hexadecimal
// digits from the first letter or digit on, at most six, up to the first
// character that is not one.
int32_t parseColour(const char* p)
{
    while (*p && *p != ';' && !std::isalnum(static_cast<unsigned char>(*p)))
        p++;
    // This test has to come before the digit loop: 'b' is itself a hexadecimal digit, so "black"
    // would otherwise read as 0xB, that is 11.
    if (startsNoCase(p, "black"))
        return 0;
    int32_t value = 0;
    for (int digits = 0; digits < 6 && std::isxdigit(static_cast<unsigned char>(*p)); digits++, p++) {
        int d = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : std::tolower(*p) - 'a' + 10;
        // Each digit shifts the earlier ones up by four bits: "#FF8000" skips the '#' and ends as
        // 0xFF8000, with red in the top byte of the three.
        value = value * 16 + d;
    }
    return value;
}

void parseColourId(TLFormatRun* run, const char* css)
{
    // -1 stands for no id yet, so the first id met going outward stays. Taking an id also closes
    // the colour bit, and no "color:" from an ancestor is read after it.
    if (run->colourId != -1)
        return;
    if (const char* p = findProperty(css, "colid:")) {
        run->colourId = leadingInt(p);
        run->hasColour = 1;
        run->unset &= ~TL_RUN_COLOUR;
    }
}

// ---------------------------------------------------------------------------
// The XML walk

bool nameIs(const ezxml* e, const char* name)
{
    return e->name && std::strcmp(e->name, name) == 0;
}

bool nameIsNoCase(const ezxml* e, const char* name)
{
    return e->name && strcasecmp(e->name, name) == 0;
}

// Elements whose own character data is left out (upper-case names only).
bool dropsOwnText(const ezxml* e)
{
    // Only text held directly by these elements is dropped. Text in a child, such as a span inside
    // P, is emitted with the child as its holder and is kept.
    return nameIs(e, "P") || nameIs(e, "UL") || nameIs(e, "LI");
}

// The formatting a stretch held by e takes from e and its ancestors, up to a
// "Text" element or the top of the walked tree.
void formatFromAncestors(TLFormatRun* run, ezxml* holder)
{
    // The climb goes from the innermost element outward, so with takeBit the nearest setting wins.
    // It ends at the walked root because ipTLXmlToText clears that root's parent for the time of
    // the walk.
    for (ezxml* e = holder; e && e->name; e = e->parent) {
        if (nameIs(e, "Text"))
            break;
        // The bit decides, not the value: if an inner "font:" has already set bold to 0, an outer
        // strong finds the bit gone and changes nothing.
        if (nameIsNoCase(e, "strong") && takeBit(run, TL_RUN_BOLD)) {
            run->bold = 1;
        } else if (nameIsNoCase(e, "em") && takeBit(run, TL_RUN_ITALIC)) {
            run->italic = 1;
        } else if (nameIsNoCase(e, "u") && takeBit(run, TL_RUN_UNDERLINE)) {
            run->underline = 1;
        } else if (nameIsNoCase(e, "span")) {
            if (const char* style = ezxml_attribute_nocase(e, "style"))
                ipTLCssParseStyle(run, style);
            if (const char* cls = ezxml_attribute_nocase(e, "class"))
                ipTLCssParseClass(run, cls);
        } else if (nameIsNoCase(e, "ul")) {
            // The level counts up from the 1 given by the li that holds the text, one for each ul
            // above it: an li in one ul ends at 2, in two nested ul elements at 3. runParagraph
            // takes one off again.
            if (run->listLevel > 0) {
                run->listLevel++;
                OLK_LOG("List nesting level %d", run->listLevel);
            }
        } else if (nameIsNoCase(e, "li") && e == holder) {
            // The li's style and id count only when the li itself holds the stretch; text in a
            // span inside the li passes this branch by.
            if (const char* style = ezxml_attribute_nocase(e, "style"))
                ipTLCssParseStyle(run, style);
            if (const char* id = ezxml_attribute_nocase(e, "id"))
                run->id = leadingInt(id);
            run->listLevel = 1;
        } else if (nameIsNoCase(e, "p") && run->align == 0) {
            // A p is read only while no alignment is known. Once an inner element has given one,
            // outer p elements add neither style nor id.
            if (const char* style = ezxml_attribute_nocase(e, "style"))
                ipTLCssParseStyle(run, style);
            if (const char* id = ezxml_attribute_nocase(e, "id"))
                run->id = leadingInt(id);
        }
    }
}

size_t utf8Chars(const char* s, size_t n)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the two bytes C3 A9
    // count as one.
    size_t count = 0;
    for (size_t i = 0; i < n; i++)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            count++;
    return count;
}

// State shared by all emit calls of one walk. chars is kept beside text so that a run's position
// is known without recounting; positions are in characters, not bytes, because ipTLRunSelect uses
// them as indexes into the selected characters. runs may be null when only the text is wanted.
struct Walk {
    std::string text; // grows as character data is copied
    size_t chars = 0; // characters in text
    std::vector<TLFormatRun>* runs;
};

// Copies a stretch of e's character data; a stretch outside "Text" and not
// too deep gets its run.
bool emit(Walk& walk, ezxml* e, const char* bytes, size_t n, size_t depth)
{
    if (n == 0 || dropsOwnText(e))
        return true;
    // Taken before the append, this is the index of the stretch's first character.
    size_t first = walk.chars;
    try {
        walk.text.append(bytes, n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    walk.chars += utf8Chars(bytes, n);
    // Stray continuation bytes add no character: no run covers nothing.
    if (walk.chars == first || nameIs(e, "Text") || depth > TL_XML_MAX_FORMAT_DEPTH || !walk.runs)
        return true;
    TLFormatRun run;
    // Both ends are inclusive: "Hi " followed by a two-character stretch gives the runs 0-2 and
    // 3-4. The early return above guarantees at least one character, so end is never below start
    // here.
    run.start = static_cast<int32_t>(std::min<size_t>(first, INT32_MAX));
    run.end = static_cast<int32_t>(std::min<size_t>(walk.chars - 1, INT32_MAX));
    // The run keeps a bare pointer into the tree. ipTLApplyFormatRuns only compares it, to tell
    // whether two runs share one paragraph element, while the name is copied into the run as a
    // string.
    run.element = e;
    try {
        run.elementName = e->name ? e->name : "";
        formatFromAncestors(&run, e);
        walk.runs->push_back(std::move(run));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// One open element on walkTree's own stack: how far its text has been copied and which child comes
// next. Keeping this on the heap means deep nesting does not use up the call stack.
struct Frame {
    ezxml* element;
    ezxml* nextChild;
    size_t textAt; // bytes of the element's text copied so far
    size_t textLength;
};

// Interleaves each element's text with its children in document order. For <p>ab<b>c</b>d</p> the
// p holds "abd" and the b has offset 2, so the stretches come out as "ab", "c", "d". Returns false
// only when memory runs out, and lets no exception through.
bool walkTree(Walk& walk, ezxml* root)
{
    std::vector<Frame> stack;
    auto push = [&](ezxml* e) {
        stack.push_back({e, e->child, 0, e->text ? std::strlen(e->text) : 0});
    };
    try {
        push(root);
        while (!stack.empty()) {
            Frame& f = stack.back();
            // The root has depth 1. Past the depth limit emit still copies the text but makes no
            // run, which bounds the ancestor climb done for each stretch.
            size_t depth = stack.size();
            if (f.nextChild) {
                ezxml* child = f.nextChild;
                // A child's offset is its place in the parent's text. Clamping it between what is
                // already copied and the text's length means no byte is copied twice or read past
                // the end; an offset that goes backwards just gives an empty stretch.
                size_t at = std::clamp(child->offset, f.textAt, f.textLength);
                if (!emit(walk, f.element, f.element->text + f.textAt, at - f.textAt, depth))
                    return false;
                f.textAt = at;
                // The next sibling must be stored before the push, since growing the vector can
                // move the frames and leave f dangling.
                f.nextChild = child->ordered;
                push(child); // f is not used after this
            } else {
                // With no child left, the rest of the text after the last one is emitted; for an
                // element without children that is its whole text.
                if (!emit(walk, f.element, f.element->text ? f.element->text + f.textAt : "",
                        f.textLength - f.textAt, depth))
                    return false;
                stack.pop_back();
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Applying the runs

IPDoc* selectionDoc(TLSelection* selection)
{
    // Null when the selection, its line, the page or the document is absent.
    return selection && selection->line && selection->line->page ? selection->line->page->doc : nullptr;
}

// A selected character with the line it was found on. Its position in the vector is the character
// index that runs refer to.
struct SelectedChar {
    IPVisText* text;
    TLine* line;
};

int collectChar(IPVisText* character, TLine* line, int, void* context)
{
    static_cast<std::vector<SelectedChar>*>(context)->push_back({character, line});
    return 0;
}

std::vector<SelectedChar> selectedChars(TLSelection* selection)
{
    // The result is a snapshot, so callers can change characters while going through it without
    // disturbing an enumeration. A null or invalid selection gives an empty vector and the
    // callers' loops do nothing.
    std::vector<SelectedChar> out;
    if (selection && ipTLSelectIsValid(selection))
        ipTLSelectEnumChars(selection, collectChar, &out);
    return out;
}

struct SelectionFree {
    // Selections made by ipTLCreateSelection are released with free, not delete.
    void operator()(TLSelection* s) const { std::free(s); }
};
using OwnedSelection = std::unique_ptr<TLSelection, SelectionFree>;

bool isSymbolFamily(const std::string& family)
{
    std::string lower = family;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The words are looked for anywhere in the lower-cased name, so "Wingdings 3" counts as well.
    for (const char* word : {"wingdings", "webdings", "symbol", "dingbats"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

// The family of the selection's common font ("" when mixed or none).
std::string selectionFamily(TLSelection* selection)
{
    char* name = ipTLSelectGetFontName(selection);
    std::string family;
    // The length limit keeps the name well within the two 512-byte buffers. A longer name gives
    // "", as does none at all.
    if (name && std::strlen(name) < 256) {
        char key[512], fam[512];
        ipFontNameGetFamilyName(nullptr, key, name, fam, 0);
        family = fam;
    }
    std::free(name);
    return family;
}

// Font names longer than a PDF name can be match no font.
bool usableFontName(const std::string& name)
{
    return !name.empty() && name.size() < 256;
}

IPFont* findRunFont(IPDoc* doc, const std::string& name, const std::string& unmapped, bool ignoreMarked, int style)
{
    // The first hit wins. Symbol families and plain changes start with the document's own fonts,
    // by exact name and then by base name. Next comes an installed font of that name, and last a
    // search by family and style.
    IPFont* font = nullptr;
    if (!usableFontName(name))
        return nullptr;
    if (ignoreMarked || isSymbolFamily(name)) {
        font = ipDocFindFontByExactName(doc, name.c_str());
        if (!font)
            font = ipDocFindFontByBaseName(doc, name.c_str());
    }
    if (!font)
        font = ipFindInstalledFontByName(doc, name.c_str());
    // The mapped name is tried first and the name from before the mapping second: if the table
    // turns A into B, B is looked for in the document and the system, and A only when both fail.
    for (const std::string* family : {&name, &unmapped}) {
        if (font || !usableFontName(*family))
            break;
        font = ipDocFindFontByFamilyAndStyle(doc, family->c_str(), style);
        if (!font) {
            int count = 0;
            IPFontListEntry* list = ipDocGetInstalledFontList(doc, &count);
            if (list && count > 0)
                font = ipLoadSystemFontByFamilyAndStyle(list, count, doc, family->c_str(), style);
        }
    }
    olkClearError(); // a font not found is no failure of the run
    return font;
}

// Gives each of the run's characters the codes of a template character in
// the font with the same code (symbol fonts) or the same Unicode value.
void applyTemplates(TLSelection* runSelection, IPFont* font, bool symbol, const std::vector<IPVisText*>* templates)
{
    if (!templates || templates->empty())
        return;
    IPSelect* store = ipDocGetSelection(selectionDoc(runSelection));
    for (const SelectedChar& c : selectedChars(runSelection)) {
        // Only characters made of exactly one record are matched, on the run's side and on the
        // template's, because record 0 is the only one compared and rewritten.
        CharString* chars = c.text->chars;
        if (!chars || chars->count != 1)
            continue;
        CharRecord& r = chars->records()[0];
        for (IPVisText* t : *templates) {
            // Fonts are compared by pointer, so a template helps only if it uses the very font
            // object that findRunFont returned.
            if (!t || t->font != font || !t->chars || t->chars->count != 1)
                continue;
            const CharRecord& tr = t->chars->records()[0];
            if (symbol ? tr.code != r.code : tr.unicode != r.unicode)
                continue;
            // For a symbol font the codes already agree and only the Unicode value changes; for
            // others it is the code that changes. The undo save comes before the write, and is
            // left out when nothing differs.
            if (tr.code != r.code || tr.unicode != r.unicode) {
                ipTLUndoSaveTextRun(store, c.text);
                r.code = tr.code;
                r.unicode = tr.unicode;
            }
            // The first matching template settles the character, even when it already held the
            // same values.
            break;
        }
    }
}

int runFont(IPDoc* doc, TLFormatRun& run, TLSelection* runSelection, const std::string& unmapped, bool ignoreMarked,
    const std::vector<IPVisText*>* templates)
{
    if (run.family.empty())
        return 0;
    // A selection of mixed families gives "", which cannot equal the non-empty family of the run,
    // so it always goes on to the font change.
    std::string current = selectionFamily(runSelection);
    if (strcasecmp(current.c_str(), run.family.c_str()) == 0)
        return 0;
    // The style is read from the text as it stands, so the new family is looked for in the weight
    // and slant the characters already have.
    int style = ipTLSelectGetFontStyle(runSelection);
    IPFont* font = findRunFont(doc, run.family, unmapped, ignoreMarked, style);
    // When no font is found the text keeps its present one and the run's other attributes still
    // apply.
    if (!font)
        return 0;
    applyTemplates(runSelection, font, isSymbolFamily(run.family), templates);
    int changed = 0;
    int rc = ipTLSelectSetFont(runSelection, font, ignoreMarked ? font : nullptr, 0, &changed);
    if (rc) {
        // In a plain change a failure is logged and cleared so that the run goes on; otherwise it
        // ends the whole call.
        if (!ignoreMarked)
            return rc;
        OLK_LOG("Plain font change to %s failed", run.family.c_str());
        olkClearError();
    }
    ipTLNoteOffDiscFont(doc, font, nullptr);
    return 0;
}

int runWeight(IPDoc* doc, const TLFormatRun& run, TLSelection* runSelection, int mode)
{
    // Bits are only switched on here. A run that is neither bold nor italic leaves the style of
    // the text alone.
    int bits = (run.bold ? IP_STYLE_BOLD : 0) | (run.italic ? IP_STYLE_ITALIC : 0);
    if (!bits)
        return 0;
    int ok = 1;
    if (int rc = ipTLSelectSetFontStyle(doc, runSelection, bits, bits, &ok))
        return rc;
    // A style that could not be given counts as an error in mode 0 only; in other modes the text
    // stays as it is and the run continues.
    if (ok || mode != 0)
        return 0;
    IChar* selected = ipTLSelectGetUnicharStr(runSelection);
    char* text = selected ? istrtoUTF8Alloc(selected) : nullptr;
    int rc = OLK_SET_ERROR(15, "Font weight: %s%s for '%s'", run.bold ? "Bold" : "", run.italic ? "Italic" : "",
        text ? text : "");
    // Both strings belong to this function and are freed only after the message has been built
    // from them.
    std::free(text);
    std::free(selected);
    return rc;
}

int runColour(IPDoc* doc, const TLFormatRun& run, TLSelection* runSelection)
{
    if (!run.hasColour)
        return 0;
    IPColour colour {};
    // An id goes before an RGB value. It needs the document hook, and if the hook is absent or
    // does not answer 1 the text keeps its colour; run.colour is not used instead.
    if (run.colourId != -1) {
        const IPStyleDocHooks* hooks = ipStyleGetDocHooks();
        if (!hooks || !hooks->getColourById || hooks->getColourById(&colour, doc, run.colourId) != 1)
            return 0;
    } else {
        ipColourFromRGBPacked(&colour, static_cast<uint32_t>(run.colour) & 0xFFFFFF);
    }
    return ipTLSelectSetFillColour(runSelection, &colour, 0);
}

const char* alignName(int align)
{
    // The letters are the ones ipTLCssParseStyle stores. 'L' has no case of its own and falls to
    // the default.
    switch (align) {
    case 'R':
        return "End";
    case 'C':
        return "Center";
    case 'F':
        return "Justify";
    default:
        return "Start";
    }
}

// Rise, scale, underline, size and alignment; the first failure ends them.
int runAttributes(const TLFormatRun& run, TLSelection* runSelection, float baseSize)
{
    // Rise and underline are set for every run, whether its markup names them or not. Scale, size
    // and alignment are left alone while they hold their unset values.
    if (int rc = ipTLSelectSetRise(runSelection, run.rise))
        return rc;
    int index = 0;
    TLine* line = ipTLSelectGetStart(runSelection, &index);
    // Only the run's first character is asked, but the property is cleared over the whole run. The
    // index test guards against a start that lies past the line's last character.
    if (line && index < line->numChars && ipVisGetIntProp(line->chars[index], "SuperScript") != 0)
        if (int rc = ipTLSelectSetSuperScriptProp(runSelection, 0))
            return rc;
    if (run.scale != -1)
        if (int rc = ipTLSelectSetHorizScale(runSelection, run.scale))
            return rc;
    if (int rc = ipTLSelectSwitchDecoration(runSelection, 0, run.underline ? 1 : 0))
        return rc;
    // Keyword sizes scale the selection's common size and round to a whole number: "large" at 12
    // gives 1.29 * 12 = 15.48, plus 0.5, floored to 15. Without a common size baseSize is -1 and
    // the keyword has no effect.
    if (run.sizeFactor != -1 && baseSize > 0)
        if (int rc = ipTLSelectSetSize(runSelection, std::floor(run.sizeFactor * baseSize + 0.5f)))
            return rc;
    if (run.size > 0)
        if (int rc = ipTLSelectSetSize(runSelection, run.size))
            return rc;
    if (run.align != 0) {
        IPObj name;
        ipObjSetName(alignName(run.align), &name);
        if (int rc = ipTLSelectSetParaAttr(runSelection, "TextAlign", &name, 1))
            return rc;
    }
    return 0;
}

bool isParagraphRun(const TLFormatRun& run)
{
    return strcasecmp(run.elementName.c_str(), "p") == 0 || strcasecmp(run.elementName.c_str(), "li") == 0;
}

// A paragraph or list item that does not follow its paragraph's mark gets
// one; a list item after a line break turns the break into a mark. Then the
// paragraph takes the run's list level. *inserted rises by the marks made.
int runParagraph(IPDoc* doc, const TLFormatRun& run, TLSelection* runSelection, bool newParagraph, int* inserted)
{
    int index = 0;
    TLine* line = ipTLSelectGetStart(runSelection, &index);
    if (!line)
        return 0;
    IPFont* marker = ipDocGetMarkerFont(doc);
    // At index 0 the run already begins its line and needs no mark. Otherwise character 10 goes
    // in, in the marker font, just before the run's first character, and the chain is split there.
    if (index > 0 && newParagraph) {
        if (int rc = ipTLInsertChar(line, index, 10, marker, 0, nullptr, nullptr))
            return rc;
        if (int rc = ipTLSplitChainBreaks(ipTLGetFirst(line)))
            return rc;
        (*inserted)++;
    } else if (strcasecmp(run.elementName.c_str(), "li") == 0) {
        // The character before the item is either on the same line or the last one of the previous
        // line. When there is no previous line, at is -1 and nothing is replaced.
        TLine* before = index > 0 ? line : line->prev;
        int at = index > 0 ? index - 1 : (before ? before->numChars - 1 : -1);
        if (before && at >= 0 && at == before->numChars - 1 && ipTLEndsWithLineBreak(before)) {
            // One character is deleted and one inserted at the same place, so the text keeps its
            // length and *inserted must not rise.
            if (int rc = ipTLDeleteChar(before, at))
                return rc;
            if (int rc = ipTLInsertChar(before, at, 10, marker, 0, nullptr, nullptr))
                return rc;
        }
    }
    // With bullet handling on, runs of level 0 go on as well and their paragraph is given level 0.
    if (run.listLevel <= 0 && !ipGetDoBullets())
        return 0;
    // The start is looked up again because the insertion and the split may have put the run's
    // first character on another line or index.
    line = ipTLSelectGetStart(runSelection, &index);
    IPDict* attribs = line ? ipTLGetParaAttribs(line) : nullptr;
    if (!attribs)
        return 0;
    // Clearing first means that an error found after the call comes from the call itself and not
    // from an earlier step.
    olkClearError();
    // Undoes the extra step from formatFromAncestors: an li in one ul has 2 and becomes level 1,
    // in two nested ul elements 3 becomes 2, and a bare li stays at 1.
    int level = run.listLevel > 1 ? run.listLevel - 1 : run.listLevel;
    if (ipTLParaSetList(line, attribs, 2, level) < 0 || olkGetError())
        return olkGetError() ? olkGetError() : 0;
    return 0;
}

// Bullet handling: the selected paragraphs stop being list items and lose
// their indents; inner breaks then split the lines.
int clearSelectedLists(TLSelection* selection)
{
    // The lines are gathered first and changed afterwards, so the enumeration does not run over
    // paragraphs that are being altered.
    std::vector<TLine*> ends;
    ipTLSelectEnumParaAttribs(
        selection,
        [](TLine* line, IPDict*, void* context) {
            static_cast<std::vector<TLine*>*>(context)->push_back(line);
            return 0;
        },
        &ends);
    IPObj zero;
    ipObjSetReal(0, &zero);
    for (TLine* line : ends) {
        IPDict* attribs = ipTLGetParaAttribs(line);
        // Indents are reset only where the call answers 1; other paragraphs keep theirs.
        if (!attribs || ipTLParaSetList(line, attribs, 0, 0) != 1)
            continue;
        TLSelection mark {};
        // The paragraph attributes are set through a selection of one character, the last on the
        // line.
        if (!ipTLSelectFromCount(line, line->numChars - 1, 1, &mark))
            continue;
        for (const char* key : {"TextIndent", "StartIndent", "EndIndent"})
            if (int rc = ipTLSelectSetParaAttr(&mark, key, &zero, 0))
                return rc;
    }
    olkClearError();
    int index = 0;
    TLine* start = ipTLSelectGetStart(selection, &index);
    return start ? ipTLSplitChainBreaks(ipTLGetFirst(start)) : 0;
}

// Reflows the chain for alignment runs and finds the selection again from
// its first character.
int reflowKeepingSelection(TLSelection* selection)
{
    int index = 0;
    TLine* line = ipTLSelectGetStart(selection, &index);
    if (!line)
        return 0;
    // The length has to be counted before the reflow, while the selection's lines and indexes
    // still hold.
    int length = static_cast<int>(selectedChars(selection).size());
    // The reflow can move characters to other lines, so the first one is tracked and looked up
    // afterwards. The caller's selection is then rewritten in place with the same number of
    // characters.
    ipTLTrackChar(line, index);
    TLine* first = ipTLGetFirst(line);
    if (int rc = ipTLReflowChain(first, nullptr))
        return rc;
    TLine* at = ipTLGetTrackedPos(first, &index);
    if (at && length > 0)
        ipTLSelectFromCount(at, index, length, selection);
    return 0;
}

// The character's values become codes of its font; the undo store keeps
// the run as it was.
void convertCharToCodes(IPSelect* store, IPVisText* text, IPFont* font)
{
    // The save has to come before the change, or the undo store would keep the converted codes.
    // Clearing the flag afterwards stops ipTLResolveRawChars from converting the character again,
    // which would read codes as Unicode values.
    ipTLUndoSaveTextRun(store, text);
    ipTLCharStringToCodes(text->chars, font);
    text->runFlags &= static_cast<uint16_t>(~IP_RUN_UNICODE);
}

// A substitute font for a value no font shows: the replacement table's
// mapping of the character's family, else the fallback's (or the
// character's own) family. exact: the substitute is the mapped one.
IPFont* substituteFor(IPDoc* doc, IPFont* font, IPFont* fallback, int value, bool* exact)
{
    *exact = false;
    char name[256] = "";
    if (font)
        ipFontGetName(font, name, sizeof name);
    int count = 0;
    ipDocGetInstalledFontList(doc, &count);
    if (const char* mapped = name[0] ? ipReplaceFontsMap(doc, name, nullptr) : nullptr) {
        // A mapping to a font that is not installed is passed over, and the search falls through
        // to a substitute by character.
        if (IPFont* found = ipFindInstalledFontByName(doc, mapped)) {
            *exact = true;
            return found;
        }
    }
    return ipFontFindSubstituteForChar(doc, fallback ? fallback : font, value);
}

} // namespace

// ---------------------------------------------------------------------------

void ipTLCssParseStyle(TLFormatRun* run, const char* style)
{
    if (!run || !style)
        return;
    // Matched as one literal, with a single space after the colon. The separate "underline:"
    // property below takes the same bit, so whichever is found first decides.
    if (run->unset & TL_RUN_UNDERLINE)
        if (std::strstr(style, "text-decoration: underline")) {
            run->underline = 1;
            run->unset &= ~TL_RUN_UNDERLINE;
        }
    if (const char* p = findProperty(style, "text-rise:"))
        if (takeBit(run, TL_RUN_RISE))
            run->rise = leadingNumber(p);
    // Each property is looked for before its bit is taken, so a style that does not mention it
    // leaves it open for an ancestor's style.
    if (const char* p = findProperty(style, "color:"))
        if (takeBit(run, TL_RUN_COLOUR)) {
            run->hasColour = 1;
            run->colour = parseColour(p);
        }
    // Runs after "color:", so a style naming both stores both; runColour then prefers the id.
    parseColourId(run, style);
    if (const char* p = findProperty(style, "font-family:"))
        if (takeBit(run, TL_RUN_FAMILY))
            run->family = propertyValue(p);
    if (const char* p = findProperty(style, "text-scale:"))
        if (takeBit(run, TL_RUN_SCALE))
            run->scale = leadingNumber(p);
    if (const char* p = findProperty(style, "underline:"))
        if (takeBit(run, TL_RUN_UNDERLINE))
            run->underline = leadingInt(p);
    if (const char* p = findProperty(style, "font-size:"))
        if (takeBit(run, TL_RUN_SIZE)) {
            std::string value = propertyValue(p);
            // The factors apply to the common size of the selection, known only in runAttributes,
            // so the factor is stored and size is left unset. No keyword is the beginning of
            // another, so the order of the table does not matter.
            static const struct {
                const char* name;
                float factor;
            } kKeywords[] = {{"xx-small", 0.57f}, {"x-small", 0.71f}, {"small", 0.86f}, {"medium", 1.0f},
                {"large", 1.29f}, {"x-large", 1.71f}, {"xx-large", 2.57f}};
            bool keyword = false;
            for (const auto& k : kKeywords)
                if (startsNoCase(value.c_str(), k.name)) {
                    run->sizeFactor = k.factor;
                    keyword = true;
                    break;
                }
            if (!keyword)
                run->size = leadingNumber(value.c_str()); // a "pt" after the number ends it
        }
    // Read after "font-family:" and "font-size:", so within one style the single properties win
    // over the shorthand.
    if (const char* p = findProperty(style, "font:"))
        ipTLCssParseFont(run, p);
    if (const char* p = findProperty(style, "text-align:"))
        if (takeBit(run, TL_RUN_ALIGN)) {
            p = skipSpaces(p);
            // Any other word, "left" included, gives 'L'. That is not 0, so the run counts as
            // aligned and makes ipTLApplyFormatRuns reflow the text first.
            run->align = startsNoCase(p, "right") ? 'R'
                : startsNoCase(p, "center")       ? 'C'
                : startsNoCase(p, "justify")      ? 'F'
                                                  : 'L';
        }
    // This has no bit in unset: a single span, li or p on the way up is enough to set it.
    if (std::strstr(style, "israwchars:1"))
        run->rawChars = 1;
}

void ipTLCssParseFont(TLFormatRun* run, const char* font)
{
    if (!run || !font)
        return;
    std::string value = propertyValue(font);
    const char* p = value.c_str();
    // The words are read by position: style, weight, size, then family. "italic bold 12pt My Font,
    // serif" gives italic, bold, size 12 and the family "My Font". When the words run out, what
    // was read so far stays. p points into value, which must live as long as it is used.
    auto nextWord = [&]() {
        p = skipSpaces(p);
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t')
            p++;
        return std::string(start, static_cast<size_t>(p - start));
    };
    std::string word = nextWord();
    if (word.empty())
        return;
    // The bit is taken for "normal" too, which sets italic to 0 and shuts out an em further up.
    if (takeBit(run, TL_RUN_ITALIC))
        run->italic = startsNoCase(word.c_str(), "italic") || startsNoCase(word.c_str(), "oblique");
    word = nextWord();
    if (word.empty())
        return;
    if (takeBit(run, TL_RUN_BOLD))
        run->bold = startsNoCase(word.c_str(), "bold");
    word = nextWord();
    if (word.empty())
        return;
    float size = leadingNumber(word.c_str());
    // A size that reads as 0 is not taken, so an ancestor can still give one.
    if (size != 0 && takeBit(run, TL_RUN_SIZE))
        run->size = size;
    // The family: the rest up to a ',' (the first of a list of families).
    p = skipSpaces(p);
    std::string family(p, std::strcspn(p, ",;"));
    while (!family.empty() && family.back() == ' ')
        family.pop_back();
    if (!family.empty() && takeBit(run, TL_RUN_FAMILY))
        run->family = family;
}

void ipTLCssParseClass(TLFormatRun* run, const char* classText)
{
    // A class carries nothing but a colour id here, written as in a style: "colid:7".
    if (run && classText)
        parseColourId(run, classText);
}

char* ipTLXmlToText(ezxml* root, std::vector<TLFormatRun>* runs)
{
    // The caller frees the returned text. A null or nameless root gives an empty string; NULL is
    // returned only when memory runs out, and runs may then already hold some entries. New runs
    // are added to the vector without clearing it.
    Walk walk;
    walk.runs = runs;
    bool ok = true;
    if (root && root->name) {
        // The root is walked alone: no parent to climb to, no siblings.
        ezxml* parent = root->parent;
        ezxml* ordered = root->ordered;
        root->parent = nullptr;
        root->ordered = nullptr;
        ok = walkTree(walk, root);
        // walkTree reports failure by its result and throws nothing, so these links are put back
        // on every path before ok is looked at.
        root->parent = parent;
        root->ordered = ordered;
    }
    if (!ok) {
        OLK_SET_ERROR(4, "Out of memory");
        return nullptr;
    }
    char* out = static_cast<char*>(std::malloc(walk.text.size() + 1));
    if (!out) {
        OLK_SET_ERROR(4, "Out of memory");
        return nullptr;
    }
    std::memcpy(out, walk.text.data(), walk.text.size());
    out[walk.text.size()] = 0;
    return out;
}

int ipTLRunSelect(TLSelection* selection, const TLFormatRun* run, TLSelection** out)
{
    // Cleared before any check, so the caller finds null after a failure. On success the caller
    // owns the selection.
    if (out)
        *out = nullptr;
    if (!selection || !run || !out)
        return OLK_SET_ERROR(32, "Applying format to tokenised replace failed");
    // The characters are listed anew for each run, so the indexes take in paragraph marks that
    // earlier runs inserted.
    std::vector<SelectedChar> chars = selectedChars(selection);
    long count = static_cast<long>(chars.size());
    // Both ends are inclusive: with 5 characters the run 0-4 passes and 0-5 is refused.
    if (run->start < 0 || run->end < run->start || run->start >= count || run->end >= count)
        return OLK_SET_ERROR(32, "Applying format to tokenised replace failed");
    const SelectedChar& first = chars[size_t(run->start)];
    *out = ipTLCreateSelection(first.line, first.text, chars[size_t(run->end)].text);
    return *out ? 0 : olkErrorOr(32);
}

int ipTLApplyFormatRuns(IPDoc* doc, std::vector<TLFormatRun>* runs, TLSelection* selection,
    std::vector<int32_t>* pagesMarked, const std::vector<IPVisText*>* templates, int mode, IPFont* fallback)
{
    if (!doc || !selection)
        return 0;
    // Without runs there is no format to apply, but characters still holding Unicode values are
    // resolved, with exact off.
    if (!runs || runs->empty())
        return ipGetRawCharCodes() ? ipTLResolveRawChars(selection, mode, fallback, 0, pagesMarked) : 0;
    // Old list settings go first, because runParagraph gives the list items their levels again run
    // by run.
    if (ipGetDoBullets())
        if (int rc = clearSelectedLists(selection))
            return rc;
    bool anyAlign = std::any_of(runs->begin(), runs->end(), [](const TLFormatRun& r) { return r.align != 0; });
    if (anyAlign)
        if (int rc = reflowKeepingSelection(selection))
            return rc;
    float baseSize = -1;
    // Read before any run changes a size, so every keyword size scales from the same original
    // value.
    ipTLSelectGetCommonFont(selection, &baseSize);
    int inserted = 0;
    ezxml* paragraph = nullptr;
    bool haveParagraph = false;
    int result = 0;
    // The runs are changed in place: the family may be replaced and both ends are shifted. The
    // same vector must not be applied a second time.
    for (TLFormatRun& run : *runs) {
        // The replacement table may name another family, or "(ignore)": keep
        // the family and change fonts plainly.
        std::string unmapped = run.family;
        bool mapped = false, ignoreMarked = false;
        if (usableFontName(run.family))
            if (const char* to = ipReplaceFontsMap(doc, run.family.c_str(), nullptr)) {
                if (std::strcmp(to, "(ignore)") == 0)
                    ignoreMarked = true;
                else
                    run.family = to;
                // Set for "(ignore)" too. Any hit in the table makes the loop skip runWeight.
                mapped = true;
            }
        // Marks put in by earlier runs push the later text along: after one mark, a run 10-14 has
        // to select 11-15.
        run.start += inserted;
        run.end += inserted;
        bool empty = run.end < run.start;
        bool paragraphRun = isParagraphRun(run);
        // The first paragraph element becomes the current one, so its run gets no mark in front of
        // it. An empty run, with its end before its start, also becomes current but formats
        // nothing.
        if (paragraphRun && (!haveParagraph || empty)) {
            paragraph = run.element;
            haveParagraph = true;
        }
        if (empty)
            continue;
        TLSelection* made = nullptr;
        if (ipTLRunSelect(selection, &run, &made) == 0) {
            // Takes ownership at once, so each early return below releases the selection.
            OwnedSelection runSelection(made);
            if (int rc = runFont(doc, run, made, unmapped, ignoreMarked, templates))
                return rc;
            if (!mapped)
                if (int rc = runWeight(doc, run, made, mode))
                    return rc;
            if (int rc = runColour(doc, run, made))
                return rc;
            if (int rc = runAttributes(run, made, baseSize))
                return rc;
            if (paragraphRun) {
                bool newParagraph = run.element != paragraph;
                // Later runs of the same element continue its paragraph.
                paragraph = run.element;
                if (int rc = runParagraph(doc, run, made, newParagraph, &inserted))
                    return rc;
            }
        } else {
            result = 32; // recorded; the later runs still apply
            OLK_LOG("Run %d-%d lies past the inserted text", run.start, run.end);
        }
    }
    // Comes last because the values are turned into codes of the character's own font, which
    // runFont may just have changed. Only the first run's rawChars counts, for the whole
    // selection.
    if (ipGetRawCharCodes())
        if (int rc = ipTLResolveRawChars(selection, mode, fallback, runs->front().rawChars, pagesMarked))
            return rc;
    if (result)
        return OLK_SET_ERROR(32, "Applying format to tokenised replace failed");
    return 0;
}

void ipTLCharStringToCodes(CharString* chars, IPFont* font)
{
    if (!chars)
        return;
    CharRecord* r = chars->records();
    // Records are compacted in place. kept never passes i, so no record is overwritten before it
    // has been read.
    int kept = 0;
    for (int i = 0; i < chars->count; i++) {
        CharRecord record = r[i];
        int value = record.unicode;
        // 0 and the placeholder 0xFFFE are not looked up and stay as they are.
        if (value != 0 && value != 0xFFFE) {
            OLKErrorState saved;
            // A value the font lacks is an expected result, so the error state from before the
            // lookup is put back.
            olkErrorSave(&saved);
            int code = font ? ipFontUnicodeToCode(font, value) : -1;
            olkErrorRestore(&saved);
            if (code >= 0) {
                // Both fields now hold the code, so the Unicode value is gone from the record.
                // Converting twice would look the code up as if it were a character.
                record.unicode = record.code = static_cast<uint16_t>(code);
            } else if (value < 32 && value != 9 && value != 13) {
                OLK_LOG("Ignoring unmappable char %d in dst font", value);
                // Unmapped control characters are dropped, except tab and carriage return; other
                // unmapped values are kept unchanged. The count can therefore fall to 0, which is
                // why callers test it.
                continue;
            }
        }
        r[kept++] = record;
    }
    chars->count = kept;
}

int ipTLResolveRawChars(TLSelection* selection, int mode, IPFont* fallback, int exact,
    std::vector<int32_t>* pagesMarked)
{
    IPDoc* doc = selectionDoc(selection);
    if (!doc)
        return 0;
    IPSelect* store = ipDocGetSelection(doc);
    bool substituteAll = ipReplaceFontsSubstituteAll(doc) != 0;
    for (const SelectedChar& c : selectedChars(selection)) {
        IPVisText* text = c.text;
        // Only characters still flagged as holding Unicode values are handled, so those already
        // converted are left alone when the function runs again.
        if (!(text->runFlags & IP_RUN_UNICODE) || !text->chars || text->chars->count == 0)
            continue;
        IPFont* font = static_cast<IPFont*>(text->font);
        // Outside mode 1 the character is converted in the font it has, with no check that the
        // font shows it and no substitute.
        if (mode != 1) {
            convertCharToCodes(store, text, font);
            continue;
        }
        // The first record speaks for the whole character.
        int value = text->chars->records()[0].unicode;
        bool shows = false;
        if (substituteAll) {
            char name[256] = "";
            if (font)
                ipFontGetName(font, name, sizeof name);
            // When everything is to be substituted, a font with a mapping counts as not showing
            // the character, whatever it contains; a font without one counts as showing it.
            shows = !(name[0] && ipReplaceFontsMap(doc, name, nullptr));
        } else {
            shows = font && ipFontCheckChar(font, value, nullptr, nullptr, 0) == 0;
        }
        // Drops what the checks above recorded, so that the error read after substituteFor is not
        // one of theirs.
        olkClearError();
        if (shows || exact) {
            // An exact character's values are the font's codes already.
            if (exact && !shows) {
                ipTLUndoSaveTextRun(store, text);
                text->runFlags &= static_cast<uint16_t>(~IP_RUN_UNICODE);
            } else {
                convertCharToCodes(store, text, font);
            }
            continue;
        }
        if (value == 32) {
            // A space no font shows: the positioning placeholder, drawn by
            // the marker font and never painted.
            ipTLUndoSaveTextRun(store, text);
            text->font = ipDocGetMarkerFont(doc);
            text->fontName = nullptr;
            for (int i = 0; i < text->chars->count; i++)
                text->chars->records()[i].unicode = text->chars->records()[i].code = 0xFFFE;
            text->runFlags &= static_cast<uint16_t>(~IP_RUN_UNICODE);
            continue;
        }
        bool exactSubstitute = false;
        IPFont* substitute = substituteFor(doc, font, fallback, value, &exactSubstitute);
        if (!substitute) {
            char name[256] = "";
            if (font)
                ipFontGetName(font, name, sizeof name);
            // An error already recorded keeps its number; otherwise 26 is reported. The call ends
            // here, and characters handled earlier keep their changes.
            int code = olkGetError() ? olkGetError() : 26;
            return OLK_SET_ERROR(code, "Unable to locate MissingFont: %s", name);
        }
        int index = 0;
        // The line stored in the snapshot only starts the search; the character's present line and
        // index are asked for again before it is selected.
        TLine* line = ipTLGetLineOfChar(c.line, text, &index);
        TLSelection one {};
        if (!line || !ipTLSelectFromCount(line, index, 1, &one))
            continue;
        int changed = 0;
        if (ipTLSelectSetFont(&one, substitute, nullptr, 0, &changed)) {
            OLK_LOG("Problem changing fonts...");
            break;
        }
        // A font named by the replacement table is used as it is. Any other substitute is made
        // visible: the character is filled red and keeps its Unicode flag, so a later call looks
        // at it again.
        if (!exactSubstitute) {
            text->runFlags |= IP_RUN_UNICODE;
            float red[3] = {1, 0, 0};
            IPColour colour = ipColourRGB(red);
            if (int rc = ipTLSelectSetFillColour(&one, &colour, 0))
                return rc;
            text->renderMode = static_cast<uint8_t>(text->renderMode & IP_TEXT_MODE_KEEP);
            // The list is sized once, on the first such substitute, to one zero for each page. A
            // negative page count is taken as 0.
            if (pagesMarked && pagesMarked->empty())
                pagesMarked->assign(size_t(std::max(doc->pageCount, 0)), 0);
        }
    }
    return 0;
}
