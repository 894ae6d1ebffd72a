// Form data export and import (ipformdata.h): the values of the fields
// collected page by page, written as FDF, XFDF or form text with each
// format's escaping, and FDF values read as data and set into the fields.
#include "ipformdata.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipinteractiveform.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipstring.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using Groups = std::unordered_set<IPDict*>;

// Copies the terminator along with the text, hence the size plus one. A null result means the
// allocation failed; ipPageCollectFormValues stops at it, and otherwise owns the block through the
// record it builds.
char* dupText(const std::string& s)
{
    char* copy = static_cast<char*>(olkmalloc(s.size() + 1, "ipPageExtractFormToFDF FormVals"));
    if (copy)
        std::memcpy(copy, s.c_str(), s.size() + 1);
    return copy;
}

// A null text and a failed conversion both come back as an empty string, so callers can pass in
// the result of a decode without checking it first.
std::string utf8Of(const IChar* text)
{
    if (!text)
        return "";
    char* u = istrtoUTF8Alloc(text);
    std::string s = u ? u : "";
    std::free(u);
    return s;
}

// Whether a field list names the field: a string equal to its fully
// qualified name or its own name, or a reference to its widget or to the
// field that holds its value.
bool listed(IPField* f, const char* name, const char* qualified, const IPObj* list, int count)
{
    // Strings are decoded before the comparison, so a list item matches in either PDF string
    // encoding. Items of other types match nothing and are passed over.
    for (int i = 0; i < count; i++) {
        const IPObj& item = list[i];
        if (item.type == IPOBJ_STRING) {
            IChar* t = ipStringDecodeText(item.v.string);
            std::string s = utf8Of(t);
            std::free(t);
            if (s == name || s == qualified)
                return true;
        } else if (item.type == IPOBJ_REF) {
            // References are compared by number against the widget and its value holder without
            // loading the object, so naming the parent field selects each of its widgets.
            if ((f->widget && f->widget->ownRef == item.v.ref) || (f->valueHolder && f->valueHolder->ownRef == item.v.ref))
                return true;
        } else if (item.type == IPOBJ_DICT) {
            if (item.v.dict == f->widget || item.v.dict == f->valueHolder)
                return true;
        }
    }
    return false;
}

// What a field exports: its texts (none when it exports nothing) and whether
// they form a list.
bool exportedValues(IPField* f, std::vector<std::string>& out, bool& list)
{
    list = false;
    switch (f->kind) {
    case IP_FIELD_BUTTON:
        if (f->flags & IP_FF_RADIO) {
            // The group's value, kept on the field the widgets share.
            IPObj* v = ipFieldLookup(f->widget, "V", -1, nullptr);
            // The V of a radio group can be a name or a string, and both give their raw bytes.
            // Without a usable V the widget's off state stands in, and "Off" if it has none.
            if (v && v->type == IPOBJ_NAME)
                out.push_back(v->v.name->text);
            else if (v && v->type == IPOBJ_STRING)
                out.push_back(std::string(v->v.string->data(), static_cast<size_t>(v->v.string->length)));
            else
                out.push_back(f->offState ? f->offState->text : "Off");
        } else {
            // Check boxes and push buttons export the state of this widget itself, not a shared V;
            // no state gives an empty text, which still counts as one value.
            out.push_back(f->state ? f->state->text : "");
        }
        return true;
    case IP_FIELD_TEXT:
    case IP_FIELD_STATIC_TEXT: // a read-only text field that shows only its border keeps its value
        // A field without a value is listed without one (V is left out), so
        // that importing the data back leaves it without one.
        if (f->text)
            out.push_back(utf8Of(f->text));
        return true;
    case IP_FIELD_CHOICE:
        // A single valid selection is tried first, then several, then free text. A combo box gives
        // the display text of its option and a list box the export value, so the option ("1",
        // "One") is exported as One from a combo box and as 1 from a list box.
        if (f->selIndex >= 0 && f->selIndex < f->optCount) {
            out.push_back(utf8Of((f->flags & IP_FF_COMBO) ? f->optDisplay[f->selIndex] : f->optExport[f->selIndex]));
        } else if ((f->flags & IP_FF_MULTISELECT) && f->selCount > 1) {
            for (int i = 0; i < f->selCount; i++)
                out.push_back(utf8Of(f->optExport[f->selIndexes[i]]));
            list = true;
        } else if (f->text) {
            // A value that is no option (an edited combo box) is exported as it stands.
            out.push_back(utf8Of(f->text));
        }
        // A choice field with nothing selected is left out of the export altogether. That differs
        // from a text field without a value, which returns true with no texts and so keeps its
        // entry.
        return !out.empty();
    default:
        return false;
    }
}

// Takes ownership of the texts only on success. On failure the array and its earlier records stay
// valid, and v still belongs to the caller, which has to free it.
int appendValue(IPFormValues* values, IPFormValue&& v)
{
    if (values->count == values->capacity) {
        // Room grows 16, 32, 64 and so on, so adding many records costs few reallocations. The
        // records are moved as plain bytes by realloc, so IPFormValue must stay a plain struct.
        int capacity = values->capacity ? values->capacity * 2 : 16;
        void* grown = std::realloc(values->items, static_cast<size_t>(capacity) * sizeof(IPFormValue));
        if (!grown)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipPageExtractFormToFDF FormVals");
        values->items = static_cast<IPFormValue*>(grown);
        values->capacity = capacity;
    }
    // A shallow copy: the record in the array now holds the same pointers as v, so from here on
    // ipFormValuesFree releases them.
    values->items[values->count++] = v;
    return 0;
}

// ---------------------------------------------------------------------------
// Escaping

const char kHex[] = "0123456789ABCDEF";

// Decides between the two string forms of pdfString. An empty text counts as ASCII and is written
// as ().
bool isAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// A PDF string: ASCII text as a literal with ( ) \ and control bytes escaped;
// other text as UTF-16BE with a byte-order mark, in hexadecimal.
void pdfString(std::string& out, const std::string& utf8)
{
    if (isAscii(utf8)) {
        out += '(';
        for (unsigned char c : utf8) {
            if (c == '(' || c == ')' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                // Three digits are always written, so a digit that follows cannot be read as part
                // of the escape: byte 1 followed by the character 2 becomes \0012, of which a
                // reader takes \001 and then 2. Backslash, digits and terminator need five bytes
                // of the buffer.
                char octal[8];
                std::snprintf(octal, sizeof octal, "\\%03o", c);
                out += octal;
            } else {
                out += static_cast<char>(c);
            }
        }
        out += ')';
        return;
    }
    // Each unit gives four hexadecimal digits, high byte first: é (U+00E9) is written as
    // <FEFF00E9>. If the conversion returns null the loop does not run and only the byte-order
    // mark is written.
    IChar* text = utf8toistrAlloc(utf8.c_str());
    out += "<FEFF";
    for (const IChar* p = text; p && *p; p++) {
        out += kHex[(*p >> 12) & 15];
        out += kHex[(*p >> 8) & 15];
        out += kHex[(*p >> 4) & 15];
        out += kHex[*p & 15];
    }
    out += '>';
    std::free(text);
}

// A PDF name from its bytes: "/" and the bytes, the irregular ones as #xx.
void pdfName(std::string& out, const std::string& bytes)
{
    out += '/';
    for (unsigned char c : bytes) {
        // The range test comes first and takes byte 0, which strchr would otherwise find as the
        // terminator of its list. "A B" becomes /A#20B, and the bytes of non-ASCII UTF-8 text are
        // escaped one by one.
        if (c < 0x21 || c > 0x7E || std::strchr("#%()/<>[]{}", c)) {
            out += '#';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

// XML character data or an attribute value. Characters XML cannot hold are
// dropped; a carriage return is kept as a reference (a parser would turn a
// literal one into a line feed).
void xmlText(std::string& out, const std::string& s)
{
    for (unsigned char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\r': out += "&#13;"; break;
        case '\t':
        case '\n': out += static_cast<char>(c); break;
        default:
            // Bytes from 0x80 up pass through unchanged, which keeps multi-byte UTF-8 characters
            // whole; what is dropped here is control bytes only.
            if (c >= 0x20 && c != 0x7F)
                out += static_cast<char>(c);
        }
    }
}

// An element name of ASCII XML name characters; "_" goes in front when the
// name would start with anything but a letter or "_".
std::string xmlElementName(const std::string& name)
{
    // Characters outside the allowed set are dropped, not replaced: "Total (net)" becomes
    // Totalnet, "1st" becomes _1st and "xmlData" becomes _xmlData. Different names can therefore
    // give one element name; xfdfText writes the true name beside it whenever the two differ.
    std::string e;
    for (unsigned char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.')
            e += static_cast<char>(c);
    // A name of which nothing is left becomes "_", so the element name is never empty.
    if (e.empty() || !((e[0] >= 'A' && e[0] <= 'Z') || (e[0] >= 'a' && e[0] <= 'z') || e[0] == '_'))
        e.insert(0, "_");
    // Names beginning with "xml" are reserved.
    if (e.size() >= 3 && (e[0] | 0x20) == 'x' && (e[1] | 0x20) == 'm' && (e[2] | 0x20) == 'l')
        e.insert(0, "_");
    return e;
}

// Form text: every byte but the unreserved ones as %XX.
void percentEncode(std::string& out, const std::string& s)
{
    // A space is written as %20, not as "+", and a multi-byte character as one escape for each
    // byte: é becomes %C3%A9.
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

// The FDF field tree: a value's qualified name split at its periods, one
// node per partial name, in the order the names first come.
struct FdfNode {
    std::string part;
    int value = -1; // index into the values, -1 for a node that only holds kids
    std::vector<FdfNode> kids;
    // Maps a partial name to its place in kids. It holds positions and not pointers because kids
    // moves its nodes when it grows.
    std::unordered_map<std::string, size_t> index;
};

// Deepest hierarchy written: the rest of a longer name stays joined in the
// last partial name (the reader joins the names again).
constexpr size_t kFdfMaxLevels = 32;

// Walks from the root along the partial names, adding the nodes that are missing, and stores the
// value's index at the last one. "a.b" and "a.c" share the node a, which gets the kids b and c.
void fdfAddValue(FdfNode& root, const std::string& name, int value)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        // Once 31 parts are split off no further period is looked for, and the remainder becomes
        // the 32nd. This also bounds the recursion of fdfWriteNode.
        size_t dot = parts.size() + 1 < kFdfMaxLevels ? name.find('.', at) : std::string::npos;
        // At least one part is pushed whatever the name is, so parts.back() below is valid even
        // for an empty name. Two periods in a row give an empty part, which keeps the name intact
        // when it is joined again.
        parts.push_back(name.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
        if (dot == std::string::npos)
            break;
        at = dot + 1;
    }
    FdfNode* parent = &root;
    FdfNode* node = &root;
    for (const std::string& part : parts) {
        // The parent trails one step behind the node, so that a sibling can be added next to the
        // last node when that one already has a value.
        parent = node;
        auto found = node->index.find(part);
        if (found == node->index.end()) {
            found = node->index.emplace(part, node->kids.size()).first;
            node->kids.emplace_back();
            node->kids.back().part = part;
        }
        node = &node->kids[found->second];
    }
    // Widgets of one field, or fields that share a name, each keep an entry
    // of their own, as they did when every name stood alone.
    if (node->value >= 0) {
        // The extra node is not entered in the index, so later names still descend through the
        // first node of that name. Growing kids may move its elements, so node is taken afresh
        // from the back of the vector.
        parent->kids.emplace_back();
        node = &parent->kids.back();
        node->part = parts.back();
    }
    node->value = value;
}

void fdfWriteValue(std::string& out, const IPFormValue& v)
{
    // A field without a value gets no V at all, while one holding an empty text has a count of 1
    // and is written as /V(). The reader can so tell the two apart.
    if (!v.list && v.count == 0)
        return;
    out += "/V";
    if (v.list) {
        out += '[';
        for (int k = 0; k < v.count; k++)
            pdfString(out, v.values[k]);
        out += ']';
    } else if (v.kind == IP_FIELD_BUTTON) {
        // Button states are names in PDF, so they are written as /Yes where a text would be (Yes).
        pdfName(out, v.count ? v.values[0] : "");
    } else {
        pdfString(out, v.count ? v.values[0] : "");
    }
}

// Writes one field dictionary and, by recursion, those below it. Kids and V are independent: when
// both "a" and "a.b" carry values, the node a gets both keys.
void fdfWriteNode(std::string& out, const FdfNode& node, const IPFormValues* values)
{
    out += "<</T";
    pdfString(out, node.part);
    if (!node.kids.empty()) {
        out += "/Kids[";
        for (const FdfNode& kid : node.kids)
            fdfWriteNode(out, kid, values);
        out += ']';
    }
    if (node.value >= 0)
        fdfWriteValue(out, values->items[node.value]);
    out += ">>";
}

std::string fdfText(const IPFormValues* values, const char* stem)
{
    // The whole file is one object, a dictionary whose FDF entry holds the file name and the
    // fields; the trailer names it as the root.
    std::string out = "%FDF-1.2\n1 0 obj\n<</FDF<<";
    out += "/F";
    pdfString(out, stem ? stem : "");
    out += "/UF";
    pdfString(out, stem ? stem : "");
    // Fields under a parent are written as its Kids with their partial
    // names, so that each value goes back to the field it came from.
    FdfNode root;
    // The tree keeps indexes into values->items, so the items must not be reordered between this
    // loop and the writing of the nodes below.
    for (int i = 0; i < values->count; i++)
        fdfAddValue(root, values->items[i].name, i);
    if (!root.kids.empty()) {
        out += "/Fields[";
        for (const FdfNode& node : root.kids)
            fdfWriteNode(out, node, values);
        out += ']';
    }
    out += ">>/Type/Catalog>>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF";
    return out;
}

std::string xfdfText(const IPFormValues* values)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<fields xmlns:xfdf=\"http://ns.adobe.com/xfdf-transition/\">\n";
    for (int i = 0; i < values->count; i++) {
        const IPFormValue& v = values->items[i];
        // The output is flat: a period is allowed in an element name, so "a.b" is written as the
        // single element <a.b> and not as nested ones.
        std::string element = xmlElementName(v.name);
        std::string open = "<" + element;
        // The attribute appears only when characters were dropped or a "_" was put in front. It is
        // then the one place where the true field name is kept.
        if (element != v.name) {
            open += " xfdf:original=\"";
            xmlText(open, v.name);
            open += '"';
        }
        open += '>';
        out += '\t';
        out += open;
        // Several values each get a <value> element of their own; a single value is the direct
        // content of the field's element.
        if (v.list) {
            out += '\n';
            for (int k = 0; k < v.count; k++) {
                out += "\t\t<value>";
                xmlText(out, v.values[k]);
                out += "</value>\n";
            }
            out += '\t';
        } else {
            xmlText(out, v.count ? v.values[0] : "");
        }
        out += "</" + element + ">\n";
    }
    out += "</fields>";
    return out;
}

std::string htmlText(const IPFormValues* values)
{
    std::string out;
    for (int i = 0; i < values->count; i++) {
        const IPFormValue& v = values->items[i];
        // A list repeats its name for each value, as in a=1&a=2. A field without any value adds
        // nothing, not even its name.
        for (int k = 0; k < v.count; k++) {
            // After the first pair the text holds at least its "=", so only the first pair goes
            // without a separator, even if its name and value are both empty.
            if (!out.empty())
                out += '&';
            percentEncode(out, v.name);
            out += '=';
            percentEncode(out, v.values[k]);
        }
    }
    return out;
}

// The document file's name without folder and extension.
std::string stemOf(IPDoc* doc)
{
    const char* path = ipDocGetPath(doc);
    std::string p = path ? path : "";
    size_t slash = p.find_last_of('/');
    if (slash != std::string::npos)
        p.erase(0, slash + 1);
    // Only the last extension goes: "/x/form.v2.pdf" gives form.v2. A period in first place is no
    // extension, so ".pdf" stays as it is.
    size_t dot = p.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        p.erase(dot);
    return p;
}

// Loads, collects and releases one page at a time. On an error the records gathered so far stay in
// values, and the caller frees them as it would after success.
int collectDocument(IPDoc* doc, IPFormValues* values, int selection, const IPObj* list, int listCount, int includePush)
{
    int pages = doc->pageCount;
    for (int i = 0; i < pages; i++) {
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page)
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        // Remembers where this page's records begin, so that only those lose their field pointer
        // below. That and the release of the page happen before rc is looked at, so a failed page
        // is cleaned up too.
        int from = values->count;
        int rc = ipPageCollectFormValues(page, values, selection, list, listCount, includePush);
        // The records go with the page.
        for (int k = from; k < values->count; k++)
            values->items[k].field = nullptr;
        ipPageRelease(page);
        if (rc)
            return rc;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The FDF reader: object syntax as data.

struct FdfValue {
    // The kind tells which member counts: text for Name and String, number for Bool and Int, real
    // for Real, items for Array and entries for Dict. Entries keep the order of the file, with
    // repeated keys retained.
    enum Kind { Null, Bool, Int, Real, Name, String, Array, Dict, Ref } kind = Null;
    std::string text; // name or string bytes
    long long number = 0;
    double real = 0;
    std::vector<FdfValue> items;
    std::vector<std::pair<std::string, FdfValue>> entries;
};

// Bounds the recursion both of the reader and of toObj, so that deeply nested brackets end in an
// error before they use up the stack.
constexpr int kFdfMaxDepth = 100;
constexpr long kFdfBudget = 20000000; // values and tokens read

// Reads straight from the caller's bytes without copying them, so they must outlive the reader.
// The first error sticks: once it is set, value returns it without reading on. The budget counts
// over the reader's whole life, across several calls of seek.
class FdfReader
{
public:
    FdfReader(const char* data, size_t length)
        : p_(data)
        , end_(data + length)
    {
    }
    // 0, or 12 (syntax), 28 (budget or nesting).
    int value(FdfValue& out, int depth = 0);
    // Moves the position only; a stored error and the work already counted stay.
    void seek(const char* at) { p_ = at; }
    int error() const { return error_; }

private:
    static bool white(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
    // strchr also finds the terminating zero, so byte 0 counts as a delimiter. It is white space
    // as well, so a word or name ends there by either test.
    static bool delimiter(unsigned char c) { return std::strchr("()<>[]{}/%", c) != nullptr; }
    void skip()
    {
        while (p_ < end_) {
            if (white(static_cast<unsigned char>(*p_))) {
                p_++;
            } else if (*p_ == '%') {
                // Stops in front of the end of line, which the next turn of the outer loop skips
                // as white space.
                while (p_ < end_ && *p_ != '\n' && *p_ != '\r')
                    p_++;
            } else {
                break;
            }
        }
    }
    int fail(int code)
    {
        // Only the first code is kept, so an error deep in a nested value is not replaced while
        // the outer calls return.
        if (!error_)
            error_ = code;
        return code;
    }
    bool spend()
    {
        if (++work_ > kFdfBudget) {
            fail(OLK_E_LIMIT);
            return false;
        }
        return true;
    }
    int literal(std::string& out);
    int hex(std::string& out);
    void name(std::string& out);
    std::string word();

    const char* p_;
    const char* end_;
    long work_ = 0;
    int error_ = 0;
};

// Starts on the opening parenthesis. Unescaped parentheses nest and belong to the text, except for
// the outermost pair: (a(b)c) reads as a(b)c.
int FdfReader::literal(std::string& out)
{
    int level = 1;
    p_++;
    while (p_ < end_) {
        char c = *p_++;
        if (c == '(') {
            level++;
        } else if (c == ')') {
            if (--level == 0)
                return 0;
        } else if (c == '\\') {
            if (p_ >= end_)
                break;
            char e = *p_++;
            // Each escape leaves by continue, which goes on with the while loop and so passes over
            // the plain append at its end.
            switch (e) {
            case 'n': out += '\n'; continue;
            case 'r': out += '\r'; continue;
            case 't': out += '\t'; continue;
            case 'b': out += '\b'; continue;
            case 'f': out += '\f'; continue;
            // A backslash before an end of line joins the two lines: nothing is added, and a
            // carriage return with its line feed is taken as one end.
            case '\r':
                if (p_ < end_ && *p_ == '\n')
                    p_++;
                continue;
            case '\n': continue;
            default:
                if (e >= '0' && e <= '7') {
                    // Takes up to three octal digits: \101 is 65, the letter A. A value above one
                    // byte keeps its low eight bits, so \777 gives 255.
                    int v = e - '0';
                    for (int k = 0; k < 2 && p_ < end_ && *p_ >= '0' && *p_ <= '7'; k++)
                        v = v * 8 + (*p_++ - '0');
                    out += static_cast<char>(v & 0xFF);
                } else {
                    // For any other character the backslash is dropped and the character kept,
                    // which also covers escaped parentheses and the backslash itself.
                    out += e;
                }
                continue;
            }
        } else if (c == '\r') {
            // An end of line inside a string reads as a line feed.
            if (p_ < end_ && *p_ == '\n')
                p_++;
            out += '\n';
            continue;
        }
        out += c;
    }
    // Reached when the data ends before the closing parenthesis. The text read so far stays in
    // out, but callers stop at the error.
    return fail(OLK_E_SYNTAX);
}

int FdfReader::hex(std::string& out)
{
    p_++;
    // Holds the first digit of a pair until the second comes; -1 means none is waiting. White
    // space between the digits does not disturb the pair.
    int high = -1;
    while (p_ < end_) {
        unsigned char c = static_cast<unsigned char>(*p_++);
        if (c == '>') {
            // A last digit without a partner counts as the high half, so <4> reads as the byte
            // 0x40.
            if (high >= 0)
                out += static_cast<char>(high << 4);
            return 0;
        }
        if (white(c))
            continue;
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0)
            break;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    return fail(OLK_E_SYNTAX);
}

// Starts on the slash and may return an empty name. #41 reads as A, while a "#" without two
// hexadecimal digits after it is kept as a plain character.
void FdfReader::name(std::string& out)
{
    p_++;
    while (p_ < end_ && !white(static_cast<unsigned char>(*p_)) && !delimiter(static_cast<unsigned char>(*p_))) {
        if (*p_ == '#' && end_ - p_ >= 3 && std::isxdigit(static_cast<unsigned char>(p_[1]))
            && std::isxdigit(static_cast<unsigned char>(p_[2]))) {
            char digits[3] = {p_[1], p_[2], 0};
            out += static_cast<char>(std::strtol(digits, nullptr, 16));
            p_ += 3;
        } else {
            out += *p_++;
        }
    }
}

// Comes back empty when the position is on a delimiter or at the end. The value function turns
// that into a syntax error, so a stray ")" inside an array ends the array loop instead of
// repeating it.
std::string FdfReader::word()
{
    const char* start = p_;
    while (p_ < end_ && !white(static_cast<unsigned char>(*p_)) && !delimiter(static_cast<unsigned char>(*p_)))
        p_++;
    return std::string(start, static_cast<size_t>(p_ - start));
}

bool integerText(const std::string& w)
{
    // Needs at least one digit after an optional sign, so an empty word or a lone "-" is no
    // integer. The limit of 18 characters keeps the later strtoll within 64 bits; longer digits
    // fall through to be read as a real.
    size_t i = w[0] == '+' || w[0] == '-' ? 1 : 0;
    if (i >= w.size() || w.size() > 18)
        return false;
    for (; i < w.size(); i++)
        if (w[i] < '0' || w[i] > '9')
            return false;
    return true;
}

// Reads one value at the current position, choosing by its first character, and calls itself for
// the contents of arrays and dictionaries. On success the position is just behind the value.
int FdfReader::value(FdfValue& out, int depth)
{
    if (error_)
        return error_;
    if (depth > kFdfMaxDepth)
        return fail(OLK_E_LIMIT);
    if (!spend())
        return error_;
    skip();
    if (p_ >= end_)
        return fail(OLK_E_SYNTAX);
    char c = *p_;
    if (c == '(') {
        out.kind = FdfValue::String;
        return literal(out.text);
    }
    // Has to come before the test for a single "<", which would otherwise take the start of a
    // dictionary for a hexadecimal string.
    if (c == '<' && p_ + 1 < end_ && p_[1] == '<') {
        p_ += 2;
        out.kind = FdfValue::Dict;
        for (;;) {
            skip();
            if (p_ + 1 < end_ && p_[0] == '>' && p_[1] == '>') {
                p_ += 2;
                return 0;
            }
            // Covers a key that is no name as well as data that ends inside the dictionary, so the
            // loop cannot run past the end.
            if (p_ >= end_ || *p_ != '/')
                return fail(OLK_E_SYNTAX);
            std::string key;
            name(key);
            FdfValue v;
            if (int rc = value(v, depth + 1))
                return rc;
            out.entries.emplace_back(std::move(key), std::move(v));
        }
    }
    if (c == '<') {
        out.kind = FdfValue::String;
        return hex(out.text);
    }
    if (c == '[') {
        p_++;
        out.kind = FdfValue::Array;
        for (;;) {
            skip();
            if (p_ < end_ && *p_ == ']') {
                p_++;
                return 0;
            }
            FdfValue v;
            // When the data ends before the closing bracket, this call finds no value and returns
            // a syntax error, which is what ends the loop.
            if (int rc = value(v, depth + 1))
                return rc;
            out.items.push_back(std::move(v));
        }
    }
    if (c == '/') {
        out.kind = FdfValue::Name;
        name(out.text);
        return 0;
    }
    std::string w = word();
    if (w.empty())
        return fail(OLK_E_SYNTAX);
    if (w == "true" || w == "false") {
        out.kind = FdfValue::Bool;
        out.number = w == "true";
        return 0;
    }
    if (w == "null") {
        out.kind = FdfValue::Null;
        return 0;
    }
    if (integerText(w)) {
        out.kind = FdfValue::Int;
        out.number = std::strtoll(w.c_str(), nullptr, 10);
        // "n g R" is a reference: kept as one, never followed.
        const char* back = p_;
        // Looks ahead for a generation number and an R. "12 0 R" becomes a Ref, whereas for "12 0
        // 5" the position goes back to just behind 12, so that 0 and 5 are read as values of their
        // own.
        skip();
        std::string g = word();
        skip();
        // The R must stand alone: in "1 0 Rx" it is part of a longer word, and the three are not a
        // reference.
        if (!g.empty() && integerText(g) && p_ < end_ && *p_ == 'R'
            && (p_ + 1 == end_ || white(static_cast<unsigned char>(p_[1])) || delimiter(static_cast<unsigned char>(p_[1])))) {
            p_++;
            out.kind = FdfValue::Ref;
            return 0;
        }
        p_ = back;
        return 0;
    }
    char* stop = nullptr;
    double r = std::strtod(w.c_str(), &stop);
    // The whole word must convert and end in a digit or a period. That admits "5." and "-.5" but
    // turns away words such as inf and nan, which strtod would accept.
    if (stop && *stop == 0 && (std::isdigit(static_cast<unsigned char>(w.back())) || w.back() == '.')) {
        out.kind = FdfValue::Real;
        out.real = r;
        return 0;
    }
    return fail(OLK_E_SYNTAX);
}

// A value of the reader as a PDF value in the document's arena (references
// become null: they would name objects of the FDF file, never of the document).
bool toObj(IPDoc* doc, const FdfValue& v, IPObj* out, int depth = 0)
{
    ipObjSetNull(out);
    switch (v.kind) {
    case FdfValue::Null:
    case FdfValue::Ref: return true;
    case FdfValue::Bool: ipObjSetBool(static_cast<int>(v.number), out); return true;
    case FdfValue::Int:
        // An integer outside 32 bits is stored as a real, which keeps its size but not every
        // digit: 3000000000 fits no int and goes in as a float.
        if (v.number < INT32_MIN || v.number > INT32_MAX)
            ipObjSetReal(static_cast<float>(v.number), out);
        else
            ipObjSetInt(static_cast<int>(v.number), out);
        return true;
    case FdfValue::Real: ipObjSetReal(static_cast<float>(v.real), out); return true;
    case FdfValue::Name:
        // The name is passed on as a C string, so one with a zero byte inside (from #00) would be
        // cut short. It is refused, as is one that is too long.
        if (v.text.size() > IP_NAME_MAX || v.text.find('\0') != std::string::npos)
            return false;
        return ipObjSetName(v.text.c_str(), out) && out->v.name;
    case FdfValue::String: {
        // The bytes go in as they were read, byte-order mark included, so the string keeps the
        // encoding it had in the file.
        IPString* s = ipStringCreate(doc->arena, v.text.data(), static_cast<int>(v.text.size()));
        return s && ipObjSetString(s, out);
    }
    case FdfValue::Array: {
        if (depth > kFdfMaxDepth)
            return false;
        IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
        if (!a)
            return false;
        for (const FdfValue& item : v.items) {
            // One element that cannot be converted fails the whole array, so a shortened list
            // never reaches the field.
            IPObj o;
            if (!toObj(doc, item, &o, depth + 1) || ipArrayAppend(a, &o))
                return false;
        }
        ipObjSetArray(a, out);
        return true;
    }
    case FdfValue::Dict: {
        if (depth > kFdfMaxDepth)
            return false;
        IPDict* d = ipDictCreate(doc);
        if (!d)
            return false;
        for (const auto& [key, item] : v.entries) {
            IPObj o;
            IPName* atom = key.size() <= IP_NAME_MAX ? ipNameIntern(key.c_str()) : nullptr;
            if (!atom || !toObj(doc, item, &o, depth + 1) || ipDictPut(d, atom, &o))
                return false;
        }
        ipObjSetDict(d, out);
        return true;
    }
    }
    return false;
}

// The value points into the tree that readFields filled. That tree must outlive the pairs and must
// not be changed while they are in use.
struct Pair {
    std::string name;
    const FdfValue* value;
};

// The Fields array: after a "/Fields" key that the text holds (not one inside
// a longer name), the first that reads as an array.
int readFields(FdfReader& reader, const char* data, size_t length, FdfValue& fields)
{
    static const char kKey[] = "/Fields";
    const size_t keyLength = sizeof kKey - 1;
    for (size_t at = 0; at + keyLength <= length;) {
        // Searches the raw bytes instead of parsing the file from its start, so neither a
        // cross-reference table nor the objects around the key need to be readable.
        const void* hit = memmem(data + at, length - at, kKey, keyLength);
        if (!hit)
            break;
        size_t pos = static_cast<size_t>(static_cast<const char*>(hit) - data);
        at = pos + keyLength;
        if (at < length) {
            unsigned char next = static_cast<unsigned char>(data[at]);
            // The key must end here: after "/FieldsX" the search goes on. Zero is tested before
            // strchr, which would match it as its terminator.
            bool ends = next == 0 || next == 9 || next == 10 || next == 12 || next == 13 || next == 32
                || std::strchr("()<>[]{}/%", next);
            if (!ends)
                continue;
        }
        reader.seek(data + at);
        FdfValue v;
        int rc = reader.value(v);
        // Exceeding the budget or the nesting limit gets its own message, so that it is not
        // reported as a missing array.
        if (rc == OLK_E_LIMIT)
            return OLK_SET_ERROR(OLK_E_LIMIT, "FDF file too complex");
        if (rc == 0 && v.kind == FdfValue::Array) {
            fields = std::move(v);
            return 0;
        }
        // The reader keeps its error, so another attempt with it would fail at once. Only a value
        // that reads well but is no array lets the search continue.
        if (rc)
            break;
    }
    return OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "/Fields array missing from FDF file");
}

std::string textOfFdf(const FdfValue& v)
{
    // The bytes of a name are taken as UTF-8 as they stand; only strings go through the decoding
    // of PDF text.
    if (v.kind == FdfValue::Name)
        return v.text;
    IPString* s = ipStringCreate(nullptr, v.text.data(), static_cast<int>(v.text.size()));
    IChar* t = s ? ipStringDecodeText(s) : nullptr;
    // The string was created without an arena, so it is released by hand once it has been decoded.
    std::free(s);
    std::string u = utf8Of(t);
    std::free(t);
    return u;
}

// The name and value pairs of a Fields array: each entry's T joined to its
// parent's name with a period, its V, and the same for its Kids.
void fdfCollectPairs(const FdfValue& array, const std::string& prefix, bool named, std::vector<Pair>& pairs)
{
    // An entry (a) with a kid (b) that has a V gives the pair "a.b". The recursion follows the
    // nesting of the tree, which the reader has already limited.
    for (const FdfValue& item : array.items) {
        if (item.kind != FdfValue::Dict)
            continue;
        const FdfValue* t = nullptr;
        const FdfValue* v = nullptr;
        const FdfValue* kids = nullptr;
        for (const auto& [key, value] : item.entries) {
            // When a key is repeated the last usable one counts, because each match replaces the
            // pointer found before.
            if (key == "T" && (value.kind == FdfValue::String || value.kind == FdfValue::Name))
                t = &value;
            else if (key == "V")
                v = &value;
            else if (key == "Kids" && value.kind == FdfValue::Array)
                kids = &value;
        }
        std::string name = prefix;
        // The named flag, not an empty prefix, tells whether a parent had a T. A parent whose T is
        // the empty string therefore still puts a period before its kids' names.
        if (t)
            name = named ? prefix + "." + textOfFdf(*t) : textOfFdf(*t);
        // A V without a T of its own gives no pair. The kids of an entry without a T take over the
        // prefix unchanged.
        if (t && v)
            pairs.push_back({name, v});
        if (kids)
            fdfCollectPairs(*kids, name, named || t, pairs);
    }
}

// A missing option text equals nothing, not even an empty value; without the null test, utf8Of
// would make the two equal.
bool sameText(const IChar* a, const std::string& utf8)
{
    return a && utf8Of(a) == utf8;
}

// Called once for each widget with the name. In a group with the on states A and B and the value
// A, importing B turns the field Off at widget A and then sets B at widget B. In the other order B
// is set first, and widget A only has its state brought in line.
int setButton(IPDoc* doc, IPField* f, const FdfValue& value)
{
    if (value.kind != FdfValue::Name && value.kind != FdfValue::String)
        return 0;
    std::string state = value.text;
    if (!f->onState)
        ipFieldRefreshValue(f);
    IPName* on = f->onState;
    IPObj* v = ipFieldLookup(f->widget, "V", IPOBJ_NAME, nullptr);
    IPObj next;
    // Only the widget whose on state is named sets the value, so a state that no widget has leaves
    // the field Off or as it was.
    if (on && state == on->text) {
        ipObjSetName(on->text, &next);
    } else if (v && v->v.name == on) {
        // This widget was the one on: the field turns off.
        ipObjSetName("Off", &next);
    } else {
        // The value concerns another widget of the field: V stays, and only the state shown here
        // is updated.
        return ipFieldUpdateButtonState(nullptr, f);
    }
    return ipFieldSetValueObj(doc, f, &next, 0);
}

// The text of a string value (either encoding) as UTF-8.
std::string formDataStringText(const IPObj* v)
{
    IChar* t = v && v->type == IPOBJ_STRING ? ipStringDecodeText(v->v.string) : nullptr;
    std::string u = utf8Of(t);
    std::free(t);
    return u;
}

// Whether the field's V already holds the value: equal texts (whatever their
// encoding), equal names, or arrays of such.
bool formDataSameValue(IPDoc* doc, IPField* f, const IPObj* value)
{
    // The type is left open here and compared further down. An absent V is an ordinary answer, so
    // an error the lookup may have recorded is cleared.
    IPObj* current = ipFieldLookup(f->widget, "V", -1, nullptr);
    olkClearError();
    if (!current || !value)
        return false;
    current = ipDocResolveValueQuiet(doc, current);
    if (!current)
        return false;
    // Values of different types count as different, so a V held as a name is written anew when the
    // import brings a string.
    auto same = [&](const IPObj* a, const IPObj* b) {
        if (a->type == IPOBJ_STRING && b->type == IPOBJ_STRING)
            return formDataStringText(a) == formDataStringText(b);
        if (a->type == IPOBJ_NAME && b->type == IPOBJ_NAME)
            return a->v.name == b->v.name;
        return false;
    };
    // Order matters: [(a)(b)] and [(b)(a)] are different values, and the second is written over
    // the first.
    if (current->type == IPOBJ_ARRAY && value->type == IPOBJ_ARRAY) {
        IPArray* a = current->v.array;
        IPArray* b = value->v.array;
        if (a->count != b->count)
            return false;
        for (int i = 0; i < a->count; i++) {
            IPObj* x = ipDocResolveValueQuiet(doc, &a->items[i]);
            IPObj* y = ipDocResolveValueQuiet(doc, &b->items[i]);
            if (!x || !y || !same(x, y))
                return false;
        }
        olkClearError();
        return true;
    }
    return same(current, value);
}

// Sets *changed to 1 when something changed and otherwise leaves it alone, so one flag can gather
// the result over many fields. A value that does not suit the kind of field is passed over with a
// return of 0.
int applyPair(IPDoc* doc, IPField* f, const FdfValue& value, int* changed)
{
    if (f->kind == IP_FIELD_BUTTON) {
        if (f->flags & IP_FF_PUSHBUTTON)
            return 0;
        if (!f->onState)
            ipFieldRefreshValue(f);
        // State and value are noted before setButton runs, since it can alter both and the test
        // for a change further down needs the old ones.
        IPName* stateBefore = f->state;
        IPObj* v = ipFieldLookup(f->widget, "V", IPOBJ_NAME, nullptr);
        IPName* valueBefore = v ? v->v.name : nullptr;
        olkClearError();
        // The value the field holds (its V, else its state), shown by a
        // widget whose state agrees with it, is not set again.
        const IPName* holds = valueBefore ? valueBefore : stateBefore;
        // Compares two answers: is the widget on, and does V name its on state. With V = A on a
        // widget whose on state is A but whose state is Off they differ, so the value is set again
        // to correct the widget. Without a V or an on state there is nothing to disagree with.
        bool agrees = !valueBefore || !f->onState || ((stateBefore == f->onState) == (valueBefore == f->onState));
        if ((value.kind == FdfValue::Name || value.kind == FdfValue::String) && holds && value.text == holds->text
            && agrees)
            return 0;
        if (int rc = setButton(doc, f, value))
            return rc;
        v = ipFieldLookup(f->widget, "V", IPOBJ_NAME, nullptr);
        olkClearError();
        // A change of value; a widget's state brought in line with a value
        // that stays is none.
        IPName* valueAfter = v ? v->v.name : nullptr;
        // With a V before, only a different V counts as a change; without one, the widget's state
        // is the measure.
        if (valueAfter != valueBefore || (!valueBefore && f->state != stateBefore))
            *changed = 1;
        return 0;
    }
    if (f->kind != IP_FIELD_TEXT && f->kind != IP_FIELD_STATIC_TEXT && f->kind != IP_FIELD_CHOICE)
        return 0;
    IPObj obj;
    // Text and choice fields hold strings, so a name such as /Yes is stored as the string (Yes).
    if (value.kind == FdfValue::Name) {
        IPString* s = ipStringCreate(doc->arena, value.text.data(), static_cast<int>(value.text.size()));
        if (!s)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        ipObjSetString(s, &obj);
    } else if (!toObj(doc, value, &obj)) {
        return olkErrorOr(OLK_E_INVALID_DATA);
    }
    if (f->kind == IP_FIELD_CHOICE && obj.type == IPOBJ_STRING) {
        // A display text stands for the export value at its place.
        std::string text = textOfFdf(value);
        // Export values are looked through first and win over display texts. With the options (1,
        // One) and (2, 1), importing 1 selects the first option; importing One is replaced by 1. A
        // text that matches neither is kept as it is.
        bool isExport = false;
        for (int i = 0; i < f->optCount && !isExport; i++)
            isExport = sameText(f->optExport[i], text);
        for (int i = 0; i < f->optCount && !isExport; i++) {
            if (sameText(f->optDisplay[i], text)) {
                IPString* s = ipStringCreatePDFText(doc->arena, f->optExport[i], static_cast<int>(istrlen(f->optExport[i])));
                if (!s)
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
                ipObjSetString(s, &obj);
                break;
            }
        }
    }
    // Numbers, booleans, dictionaries and null, which a reference has become, are no values for
    // these fields and are ignored.
    if (obj.type != IPOBJ_STRING && obj.type != IPOBJ_ARRAY)
        return 0;
    // A value the field holds already is not written again.
    if (formDataSameValue(doc, f, &obj))
        return 0;
    if (int rc = ipFieldSetValueObj(doc, f, &obj, 0))
        return rc;
    // The drawing of the value is rebuilt at save.
    f->dirty = 1;
    *changed = 1;
    return 0;
}

IPName* atom(const char* text)
{
    return ipNameIntern(text);
}

// Puts key = value into the terminal field; a value the widget holds itself
// (which would hide the field's) goes.
int putValue(IPField* f, const char* key, const IPObj* value)
{
    // The value belongs on the dictionary that all widgets of the field share; a field with no
    // separate holder uses its widget. With a null value the key is removed from both places.
    IPDict* holder = f->valueHolder ? f->valueHolder : f->widget;
    if (holder != f->widget && ipDictGetQuietStr(f->widget, key, -1))
        ipDictDelete(f->widget, atom(key));
    if (!value) {
        if (ipDictGetQuietStr(holder, key, -1))
            ipDictDelete(holder, atom(key));
        olkClearError();
        return 0;
    }
    return ipDictPut(holder, atom(key), value);
}

bool isListBox(const IPField* f)
{
    return f->kind == IP_FIELD_CHOICE && !(f->flags & IP_FF_COMBO);
}

// Looks at export values only and gives the first match, or -1 for an item that is no string or no
// option.
int optionIndex(const IPField* f, const IPObj* item)
{
    if (!item || item->type != IPOBJ_STRING)
        return -1;
    IChar* t = ipStringDecodeText(item->v.string);
    int found = -1;
    for (int i = 0; t && i < f->optCount && found < 0; i++)
        if (f->optExport[i] && istrcmp(f->optExport[i], t) == 0)
            found = i;
    std::free(t);
    return found;
}

} // namespace

// ---------------------------------------------------------------------------

int ipPageCollectFormValues(IPPage* page, IPFormValues* values, int selection, const IPObj* list, int listCount,
    int includePush)
{
    if (!page || !values)
        return 0;
    if (!list)
        listCount = 0;
    // Without a list only selection 1, meaning all but those listed, has anything to export;
    // selection 0 would ask for the listed fields of an empty list.
    if (listCount == 0 && selection != 1)
        return 0;
    // The set hangs on values and not on the call, so a radio group spread over several pages
    // still gets a single entry.
    if (!values->groups) {
        values->groups = new (std::nothrow) Groups;
        if (!values->groups)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipPageExtractFormToFDF FormVals");
    }
    auto* groups = static_cast<Groups*>(values->groups);
    for (IPField* f = ipPageGetFields(page); f; f = f->next) {
        char name[IP_FIELD_NAME_MAX + 1];
        char qualified[IP_FIELD_NAME_MAX + 1];
        ipFieldGetExportName(f, name, sizeof name);
        ipFieldGetQualifiedName(f, qualified, sizeof qualified);
        // A widget without a T of its own anywhere keeps the name it had.
        if (!qualified[0])
            std::memcpy(qualified, name, sizeof qualified);
        bool isListed = listCount > 0 && listed(f, name, qualified, list, listCount);
        // Selection 0 keeps the listed fields, any other value the unlisted ones. With selection 1
        // and a listed field the test is false != true, and the field is skipped.
        if (listCount > 0 && (selection == 0) != isListed)
            continue;
        bool push = f->kind == IP_FIELD_BUTTON && (f->flags & IP_FF_PUSHBUTTON);
        // A push button that the list names is exported whatever includePush says; a listed field
        // that gets this far was asked for by selection 0. In the other cases includePush decides.
        if (push && !(isListed || (listCount == 0 && includePush) || (listCount > 0 && selection == 1 && includePush)))
            continue;
        if (f->kind == IP_FIELD_BUTTON && (f->flags & IP_FF_RADIO)) {
            // One entry per group: the field the widgets share.
            IPDict* group = f->valueHolder ? f->valueHolder : f->widget;
            // The insert reports false when the group is in the set already, so the first widget
            // met speaks for the group.
            if (!groups->insert(group).second)
                continue;
        }
        std::vector<std::string> texts;
        bool isList = false;
        if (!exportedValues(f, texts, isList))
            continue;
        IPFormValue v {};
        v.field = f;
        v.page = page->pageIndex;
        std::memcpy(v.name, qualified, sizeof v.name);
        v.kind = f->kind;
        v.list = isList;
        // At least one slot is requested even for a field without a value, so that a null result
        // can only mean a failed allocation.
        v.values = static_cast<char**>(olkcallocArray(texts.empty() ? 1 : texts.size(), sizeof(char*), "Listbox extract"));
        if (!v.values)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        for (const std::string& t : texts) {
            // The count rises only after a successful copy, so it always tells how many texts
            // there are to free.
            v.values[v.count] = dupText(t);
            if (!v.values[v.count])
                break;
            v.count++;
        }
        if (int rc = appendValue(values, std::move(v))) {
            // The append failed and did not take the record, so its texts are still owned here.
            for (int k = 0; k < v.count; k++)
                std::free(v.values[k]);
            std::free(v.values);
            return rc;
        }
        // A copy that failed halfway is reported only now, after the record has joined the array,
        // so that ipFormValuesFree releases the texts copied before the failure.
        if (values->items[values->count - 1].count != static_cast<int>(texts.size()))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    return 0;
}

// Frees the contents but not the struct itself, which callers keep on the stack. The reset at the
// end makes a second call do nothing.
void ipFormValuesFree(IPFormValues* values)
{
    if (!values)
        return;
    for (int i = 0; i < values->count; i++) {
        for (int k = 0; k < values->items[i].count; k++)
            std::free(values->items[i].values[k]);
        std::free(values->items[i].values);
    }
    std::free(values->items);
    // The set is held through an untyped pointer, and the cast gives delete the type whose
    // destructor has to run.
    delete static_cast<Groups*>(values->groups);
    *values = IPFormValues {};
}

char* ipFormValuesToText(const IPFormValues* values, int format, const char* stem, size_t* length)
{
    // A null set is written as an empty one, which still gives a complete FDF or XFDF frame.
    static const IPFormValues none {};
    if (!values)
        values = &none;
    // Any format other than FDF and XFDF is written as form text.
    std::string text = format == IP_FORM_FDF ? fdfText(values, stem)
        : format == IP_FORM_XFDF             ? xfdfText(values)
                                             : htmlText(values);
    // The block belongs to the caller, who releases it with free. The length reported does not
    // count the terminator.
    char* block = static_cast<char*>(olkmalloc(text.size() + 1, "ipDoctExtractFormToFDF retBuff"));
    if (!block)
        return nullptr;
    std::memcpy(block, text.c_str(), text.size() + 1);
    if (length)
        *length = text.size();
    return block;
}

char* ipDocFormDataText(IPDoc* doc, int format, int selection, const IPObj* list, int listCount, int includePush,
    size_t* length)
{
    if (!doc) {
        OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "Document invalid for Extract Form");
        return nullptr;
    }
    IPFormValues values {};
    char* text = nullptr;
    // If collecting fails the text stays null, and whatever was gathered is freed below just as
    // after success.
    if (collectDocument(doc, &values, selection, list, listCount, includePush) == 0)
        text = ipFormValuesToText(&values, format, stemOf(doc).c_str(), length);
    ipFormValuesFree(&values);
    return text;
}

int ipDocExportFormData(IPDoc* doc, const char* path, int format, int selection, const IPObj* list, int listCount,
    int includePush)
{
    if (!doc)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "Document invalid for Extract Form");
    if (!path || !*path)
        return OLK_SET_ERROR(OLK_E_BAD_FILENAME, "No file name");
    size_t length = 0;
    // The text is complete before a file is opened, so an error while collecting leaves the target
    // path untouched.
    char* text = ipDocFormDataText(doc, format, selection, list, listCount, includePush, &length);
    if (!text)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    char temp[4096];
    FILE* file = olkFopenReplace(path, temp, sizeof temp);
    if (!file) {
        std::free(text);
        return olkErrorOr(OLK_E_CREATE_FAILED);
    }
    bool written = std::fwrite(text, 1, length, file) == length;
    std::free(text);
    // Called after a failed write as well, with 0 for the outcome, since the file has to be closed
    // either way. An error from here takes precedence over the general write error.
    int rc = olkFcloseReplace(file, temp, written ? 1 : 0);
    if (!written && !rc)
        rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write %s", path);
    return rc;
}

char* ipDoctExtractFormToFDF(IPDoc* doc, int selection, const IPObj* list, int listCount)
{
    return ipDocFormDataText(doc, IP_FORM_HTML, selection, list, listCount, 1, nullptr);
}

int ipDocImportFormData(IPDoc* doc, const char* data, size_t length, int* changed)
{
    // Set before any check, so the caller finds a defined value even after an early error.
    if (changed)
        *changed = 0;
    if (!doc)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "Document invalid for Importt Form");
    FdfReader reader(data, length);
    FdfValue fields;
    if (int rc = readFields(reader, data, length, fields))
        return rc;
    std::vector<Pair> pairs;
    // The pairs point into fields, which is declared before them and lives to the end of the
    // function.
    fdfCollectPairs(fields, std::string(), false, pairs);
    // A name is the field's fully qualified one, whether the file gives it
    // whole or as Kids; a name no field has as its qualified name is matched
    // against the fields' own names, as files written with those alone ask.
    std::vector<char> matched(pairs.size(), 0);
    int any = 0;
    // Pass 0 compares qualified names and pass 1 the fields' own names, the latter only for pairs
    // still unmatched. A pair "b" therefore reaches the field "a.b" only if no field has the
    // qualified name "b".
    for (int pass = 0; pass < 2 && !pairs.empty(); pass++) {
        if (pass == 1 && std::find(matched.begin(), matched.end(), 0) == matched.end())
            break;
        for (int i = 0; i < doc->pageCount; i++) {
            IPPage* page = ipDocLoadPage(doc, i);
            if (!page)
                return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
            int rc = 0;
            int pageChanged = 0;
            for (IPField* f = ipPageGetFields(page); f && !rc; f = f->next) {
                char name[IP_FIELD_NAME_MAX + 1];
                if (pass == 0)
                    ipFieldGetQualifiedName(f, name, sizeof name);
                else
                    ipFieldGetExportName(f, name, sizeof name);
                for (size_t k = 0; k < pairs.size(); k++) {
                    // The search does not stop at the first hit. Every widget with the name gets
                    // the value, and if several pairs carry one name they are applied in file
                    // order, so the last one stands.
                    if ((pass == 1 && matched[k]) || pairs[k].name != name)
                        continue;
                    // Marked before the value is applied, so a pair whose value is ignored still
                    // counts as matched and does not go on to the second pass.
                    if (pass == 0)
                        matched[k] = 1;
                    // An error leaves this loop here and the loop over the fields through its !rc
                    // condition; the page is still released before the function returns.
                    if ((rc = applyPair(doc, f, *pairs[k].value, &pageChanged)))
                        break;
                }
            }
            // The records may go with the page: the changed values are drawn now.
            if (!rc && pageChanged)
                ipPageRebuildFieldAppearances(page);
            any |= pageChanged;
            ipPageRelease(page);
            if (rc)
                return rc;
        }
    }
    if (any)
        ipDocSetModified(doc);
    if (changed)
        *changed = any;
    return 0;
}

int ipDocImportForm(IPDoc* doc, const char* path, int* changed)
{
    if (changed)
        *changed = 0;
    if (!doc)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "Document invalid for Importt Form");
    FILE* file = olkFopen(path, "rb");
    if (!file)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    struct stat st {};
    // Only a regular file has a size that can be relied on for the allocation below, so folders
    // and pipes are turned away.
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        olkFclose(file);
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Not a file: %s", path);
    }
    // Checked before the buffer is allocated, so the size of the file cannot demand more memory
    // than the limit.
    if (st.st_size > IP_FDF_MAX_BYTES) {
        olkFclose(file);
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "FDF file too large: %s", path);
    }
    std::string data;
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = data.empty() ? 0 : std::fread(&data[0], 1, data.size(), file);
    olkFclose(file);
    // A short read shrinks the buffer to what came, so the parser sees no padding zeros at the
    // end.
    data.resize(got);
    return ipDocImportFormData(doc, data.data(), data.size(), changed);
}

int ipFieldSetValueObj(IPDoc* doc, IPField* f, const IPObj* value, int useDefault)
{
    if (!doc || !f)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No field");
    IPObj copy;
    if (useDefault) {
        IPObj* dv = ipFieldGetDefaultValue(doc, f->widget);
        value = dv;
    }
    if (value) {
        // Works on a copy because value may point into the dictionary that putValue is about to
        // change, and because a button's string is turned into a name below without touching the
        // caller's object.
        copy = *value;
        value = &copy;
        if (copy.type == IPOBJ_NULL)
            value = nullptr;
    }
    bool button = f->kind == IP_FIELD_BUTTON;
    if (!value) {
        if (int rc = putValue(f, "V", nullptr))
            return rc;
        if (isListBox(f))
            putValue(f, "I", nullptr);
    } else if (value->type != IPOBJ_ARRAY || !isListBox(f)) {
        if (button && value->type == IPOBJ_STRING) {
            // A state is a name.
            std::string s(value->v.string->data(), static_cast<size_t>(value->v.string->length));
            if (s.size() > IP_NAME_MAX || s.find('\0') != std::string::npos)
                return OLK_SET_ERROR(OLK_E_RANGE, "Button state too long");
            // Overwrites the copy that value points to, so the put below stores the name. The
            // bytes were taken into s before that.
            ipObjSetName(s.c_str(), &copy);
        }
        if (int rc = putValue(f, "V", value))
            return rc;
        if (isListBox(f)) {
            // With the options a, b and c, the value b gives I = [1]. A text that is no option
            // removes I, so that no old selection stays beside the new V.
            int index = optionIndex(f, value);
            if (index >= 0) {
                IPArray* indexes = ipArrayCreateInArena(doc, 0, doc->arena);
                IPObj n, a;
                if (!indexes || ipArrayAppend(indexes, ipObjSetInt(index, &n)))
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
                putValue(f, "I", ipObjSetArray(indexes, &a));
            } else {
                putValue(f, "I", nullptr);
            }
        }
    } else {
        IPArray* items = value->v.array;
        // The first item decides how the array is read: integers are option indexes, strings are
        // export values.
        IPObj* first = items->count > 0 ? ipDocResolveValue(doc, &items->items[0]) : nullptr;
        if (first && first->type == IPOBJ_INT) {
            if (int rc = putValue(f, "I", value))
                return rc;
            // The indexes alone now define the selection; an old V could contradict them.
            putValue(f, "V", nullptr);
        } else if (first && first->type == IPOBJ_STRING) {
            IPArray* indexes = ipArrayCreateInArena(doc, 0, doc->arena);
            if (!indexes)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            for (int i = 0; i < items->count; i++) {
                IPObj* item = ipDocResolveValue(doc, &items->items[i]);
                if (!item || item->type != IPOBJ_STRING)
                    return OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "Unexpected value type in form values array");
                int index = optionIndex(f, item);
                if (index < 0)
                    return OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "Unable to locate matching value in form values array");
                IPObj n;
                if (ipArrayAppend(indexes, ipObjSetInt(index, &n)))
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            }
            IPObj a;
            if (int rc = putValue(f, "V", value))
                return rc;
            if (int rc = putValue(f, "I", ipObjSetArray(indexes, &a)))
                return rc;
        } else {
            // An empty array, or one that starts with another type, changes nothing and is no
            // error.
            return 0;
        }
    }
    f->changed = 1;
    // Reads the new V back into the record, so it has to follow the puts; for a button the
    // widget's state is then brought in line with it.
    ipFieldRefreshValue(f);
    if (button)
        return ipFieldUpdateButtonState(nullptr, f);
    return 0;
}

// Gives the field its default value, or no value when it has none. Push buttons and a null field
// are passed over as success.
int ipFieldReset(IPDoc* doc, IPField* field)
{
    if (!field || (field->kind == IP_FIELD_BUTTON && (field->flags & IP_FF_PUSHBUTTON)))
        return 0;
    return ipFieldSetValueObj(doc, field, nullptr, 1);
}
