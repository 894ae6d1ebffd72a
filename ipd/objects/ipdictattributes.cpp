// Typed dictionary attributes: the key declarations of the product XML read
// into records, filled from a dictionary and written back into it.
#include "ipdictattributes.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/olkxml.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipobjpriv.h"
#include "ipstring.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// Turns the key declarations under an XML kind element into an editable table of text records and
// back. ipDictGetAttribsArray picks one type element and makes a record per child, taking the text
// from the dictionary when it holds a fitting value and from the XML otherwise. The getters and
// setters work on those records, and ipDictAttribsWrite parses the texts into dictionary values;
// ipOrlecDictCreateFromXML goes from XML to a dictionary without records. The entry under this key
// names a dictionary's type element, so what is written there decides which declarations the next
// read finds.
const char kTypeKey[] = "OrlecTypeName";
// Strings longer than this are not shown for editing (their value text stays unset).
const int kMaxStringText = 512;

// Null comes back both for null input and for a failed allocation, so callers rule out null text
// first when they need to tell the two apart. The copy is released with std::free.
char* dupString(const char* text)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(olkmalloc(n + 1, "ipDictAttribsAddString"));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

// Copies n bytes and adds the closing zero itself, so the source need not be terminated.
char* dupBytes(const char* bytes, size_t n)
{
    auto* copy = static_cast<char*>(olkmalloc(n + 1, "ipDictAttribsAddString"));
    if (copy) {
        if (n)
            std::memcpy(copy, bytes, n);
        copy[n] = 0;
    }
    return copy;
}

// Replaces a field with a copy of the text; 0 or the allocator's error.
int replaceString(char** field, const char* text)
{
    // The copy is made before the old text is freed. A failed allocation therefore leaves the
    // field as it was, and text may point into the field being replaced. Null text clears the
    // field.
    char* copy = nullptr;
    if (text) {
        copy = dupString(text);
        if (!copy)
            return olkGetError();
    }
    std::free(*field);
    *field = copy;
    return 0;
}

// The value of the element's first attribute (by position), or NULL.
const char* firstAttribute(ezxml* element)
{
    // The attribute list alternates names and values and ends with a null, so slot 0 is the first
    // name and slot 1 its value. The value must therefore be written as the element's first
    // attribute; for <Integer value="3" key="K"/> this gives "3".
    if (!element || !element->attributes || !element->attributes[0])
        return nullptr;
    return element->attributes[1];
}

// Serves both for element names and for the "type" attribute of an Enum. "Enum" itself gives -1,
// which is why callers test for it separately. The comparison is case-sensitive.
int typeOfElement(const char* name)
{
    if (!name)
        return -1;
    if (std::strcmp(name, "Boolean") == 0)
        return IPOBJ_BOOL;
    if (std::strcmp(name, "Name") == 0)
        return IPOBJ_NAME;
    if (std::strcmp(name, "String") == 0)
        return IPOBJ_STRING;
    if (std::strcmp(name, "Integer") == 0)
        return IPOBJ_INT;
    if (std::strcmp(name, "Float") == 0)
        return IPOBJ_REAL;
    return -1;
}

// Text without a leading number gives 0, and trailing characters are ignored: "12pt" gives 12.
int parseInt(const char* text)
{
    if (!text)
        return 0;
    long v = std::strtol(text, nullptr, 10);
    // long may be wider than int, so the result is clamped before the cast: "3000000000" gives
    // 2147483647 where long has 64 bits.
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(v);
}

// A decimal number in the C locale, whatever locale the process runs in.
float parseReal(const char* text)
{
    if (!text)
        return 0.0f;
    // std::from_chars accepts neither leading blanks nor a plus sign, unlike strtod, so both are
    // stepped over by hand.
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '+')
        ++text;
    // std::from_chars leaves v untouched when it fails, so unreadable or out-of-range text gives
    // 0.
    double v = 0.0;
    std::from_chars(text, text + std::strlen(text), v);
    return static_cast<float>(v);
}

// "%f" in the C locale.
std::string formatReal(float value)
{
    // The largest float needs 39 digits before the point; with sign, point and six decimals that
    // makes 47 characters, well within the buffer.
    char buffer[128];
    auto result = std::to_chars(
        buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        return "0.000000";
    return std::string(buffer, result.ptr);
}

// A value of the type from its text: name atom, new string in the document's
// arena, boolean or integer from a decimal integer, real from a decimal number.
int valueFromText(IPDoc* doc, int type, const char* text, IPObj* out)
{
    // A missing text counts as empty, which yields an empty string, false or zero according to the
    // type.
    if (!text)
        text = "";
    switch (type) {
    case IPOBJ_NAME: {
        IPName* atom = ipNameIntern(text);
        if (!atom)
            return olkGetError();
        out->type = IPOBJ_NAME;
        out->v.ptr = nullptr;
        out->v.name = atom;
        return 0;
    }
    case IPOBJ_STRING: {
        // The string lives in the document's arena, so nothing here frees it, and the value must
        // not be used after the document is gone.
        IPString* s = ipStringCreate(ipDocGetArena(doc), text, static_cast<int>(std::strlen(text)));
        if (!s)
            return olkGetError();
        ipObjSetString(s, out);
        return 0;
    }
    // Booleans are read as decimals here: "1" is true, while "True" parses as 0. Code holding the
    // "True"/"False" form has to convert it itself, as ipDictAttribsWrite does.
    case IPOBJ_BOOL: ipObjSetBool(parseInt(text) != 0, out); return 0;
    case IPOBJ_INT: ipObjSetInt(parseInt(text), out); return 0;
    case IPOBJ_REAL: ipObjSetReal(parseReal(text), out); return 0;
    default: return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Type check");
    }
}

// The text of an enumerator's value.
std::string enumText(const IPDictAttribEnum& e)
{
    // Gives the same text forms that addKeyValueToDictAttribs uses for values held in a
    // dictionary, such as "True" for a boolean or "0.500000" for the real 0.5. A text chosen
    // through an enumerator can thus be written back like one that was read.
    switch (e.type) {
    case IPOBJ_NAME: return ipNameGetStr(e.value.v.name);
    case IPOBJ_STRING:
        return e.value.v.string ? std::string(e.value.v.string->data(), e.value.v.string->length) : "";
    case IPOBJ_BOOL: return e.value.v.i ? "True" : "False";
    case IPOBJ_INT: return std::to_string(e.value.v.i);
    case IPOBJ_REAL: return formatReal(e.value.v.r);
    default: return "";
    }
}

// A boolean's text as a number: "True" and "False" as written back, else decimal.
int booleanValue(const char* text)
{
    // The text must not be null. Both forms occur in records: a held value gives "True", while an
    // XML default may give "1", and each of these yields 1.
    if (std::strcmp(text, "True") == 0)
        return 1;
    if (std::strcmp(text, "False") == 0)
        return 0;
    return parseInt(text);
}

// Numbers and booleans are compared by value, not by spelling, so a default of "0.5" from the XML
// and a held value shown as "0.500000" select the same enumerator.
bool enumMatches(const IPDictAttribEnum& e, const char* text)
{
    switch (e.type) {
    case IPOBJ_NAME: return std::strcmp(ipNameGetStr(e.value.v.name), text) == 0;
    case IPOBJ_STRING:
        return e.value.v.string
            && std::strncmp(text, e.value.v.string->data(), static_cast<size_t>(e.value.v.string->length))
            == 0;
    case IPOBJ_BOOL: return booleanValue(text) == e.value.v.i;
    case IPOBJ_INT: return parseInt(text) == e.value.v.i;
    case IPOBJ_REAL: return parseReal(text) == e.value.v.r;
    default: return false;
    }
}

void freeRecord(IPDictAttrib& r)
{
    std::free(r.key);
    std::free(r.value);
    std::free(r.name);
    // enumCount counts finished enumerators only, so a record abandoned halfway through
    // readEnumerators is released correctly too.
    for (int i = 0; i < r.enumCount; ++i)
        std::free(r.enums[i].name);
    std::free(r.enums);
    // Resetting the record leaves no dangling pointers and a zero enumerator count, so freeing it
    // a second time does nothing.
    r = IPDictAttrib();
}

// The enumerators of an Enum element; 0 or the error (35, 36, allocator).
int readEnumerators(IPDoc* doc, ezxml* element, IPDictAttrib& record, int* type)
{
    const char* typeText = ezxml_attribute(element, "type");
    if (!typeText)
        return OLK_SET_ERROR(OLK_E_PARSE, "addKeyValueToDictAttribs");
    *type = typeOfElement(typeText);
    if (*type < 0)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "addKeyValueToDictAttribs");
    ezxml* first = ezxml_child(element, "Value");
    if (!first)
        return OLK_SET_ERROR(OLK_E_PARSE, "addKeyValueToDictAttribs");
    // Elements of the same name are chained through next, so this walk counts the Value children
    // before the array is sized.
    int count = 0;
    for (ezxml* v = first; v; v = v->next)
        ++count;
    record.enums = static_cast<IPDictAttribEnum*>(olkcallocArray(count, sizeof(IPDictAttribEnum), "Enumerator"));
    if (!record.enums)
        return olkGetError();
    for (ezxml* v = first; v; v = v->next) {
        // enumCount is both the write position and the number of usable entries. It must start at
        // zero and is raised after an entry is complete, so an error return leaves a record that
        // freeRecord can handle.
        IPDictAttribEnum& e = record.enums[record.enumCount];
        const char* name = ezxml_attribute(v, "name");
        if (!name)
            return OLK_SET_ERROR(OLK_E_PARSE, "addKeyValueToDictAttribs");
        e.type = static_cast<uint8_t>(*type);
        if (int rc = valueFromText(doc, *type, firstAttribute(v), &e.value))
            return rc;
        e.name = dupString(name);
        if (!e.name)
            return olkGetError();
        // The mere presence of the attribute marks the enumerator; selected="0" counts as selected
        // too.
        e.selected = ezxml_attribute(v, "selected") ? 1 : 0;
        record.enumCount++;
    }
    return 0;
}

// Fills the record of one key element; 0 or the error.
int addKeyValueToDictAttribs(
    IPDoc* doc, IPDict* dict, ezxml* element, IPDictAttrib& record, const char* defaultText)
{
    bool isEnum = element->name && std::strcmp(element->name, "Enum") == 0;
    int type = typeOfElement(element->name);
    // The row still exists in the array with null key, name and value. ipDictAttribsWrite skips it
    // because it has no key.
    if (!isEnum && type < 0)
        return 0; // not a key declaration: the record stays empty
    const char* displayName = ezxml_attribute(element, "name");
    if (!displayName)
        return OLK_SET_ERROR(OLK_E_PARSE, "addKeyValueToDictAttribs");
    if (isEnum)
        if (int rc = readEnumerators(doc, element, record, &type))
            return rc;
    const char* key = ezxml_attribute(element, "key");

    IPObj* held = key ? ipDictGetQuietStr(dict, key, -1) : nullptr;
    // An integer is accepted where a real is declared, since a whole number such as 12 may have
    // been stored that way. A held value of another type is ignored and the XML default is used
    // instead.
    bool matches = held && (held->type == type || (type == IPOBJ_REAL && held->type == IPOBJ_INT));
    std::string text;
    bool hasText = true;
    uint8_t recordType = static_cast<uint8_t>(type);
    if (matches) {
        // The record takes the type actually held, so an integer under a key declared as Float is
        // written back as an integer.
        recordType = held->type;
        switch (held->type) {
        case IPOBJ_NAME: text = ipNameGetStr(held->v.name); break;
        case IPOBJ_STRING:
            // The longest string offered for editing has 511 bytes. From 512 on the value stays
            // null, and ipDictAttribsWrite then leaves the dictionary's string alone instead of
            // storing a shortened one.
            if (held->v.string && held->v.string->length < kMaxStringText)
                text.assign(held->v.string->data(), static_cast<size_t>(held->v.string->length));
            else
                hasText = false;
            break;
        case IPOBJ_BOOL: text = held->v.i ? "True" : "False"; break;
        case IPOBJ_INT: text = std::to_string(held->v.i); break;
        case IPOBJ_REAL: text = formatReal(held->v.r); break;
        default: {
            char* diagnostic = ipObjToText(held);
            text = diagnostic ? diagnostic : "";
            std::free(diagnostic);
            break;
        }
        }
    } else if (isEnum) {
        const char* selected = nullptr;
        bool found = false;
        // The walk does not stop at the first hit, so with several selected enumerators the last
        // one gives the text.
        for (ezxml* v = ezxml_child(element, "Value"); v; v = v->next) {
            if (ezxml_attribute(v, "selected")) {
                selected = firstAttribute(v);
                found = true;
            }
        }
        // found is kept apart from selected because a selected Value without attributes text still
        // means an empty text, whereas no selection at all leaves the value unset.
        if (found)
            text = selected ? selected : "";
        else
            hasText = false;
    } else {
        const char* first = firstAttribute(element);
        // An empty default for a name falls back to the caller's text. If that is null too, the
        // value stays unset.
        if (type == IPOBJ_NAME && (!first || !*first))
            first = defaultText;
        if (first)
            text = first;
        else
            hasText = false;
    }
    record.type = recordType;
    // A declaration without a key gets an empty one. It can still be shown by its display name,
    // but the write-back passes over it.
    record.key = dupString(key ? key : "");
    record.name = dupString(displayName);
    if (!record.key || !record.name)
        return olkGetError();
    if (hasText) {
        // A string's bytes may hold a zero; the text ends there.
        record.value = dupBytes(text.data(), std::strlen(text.c_str()));
        if (!record.value)
            return olkGetError();
    }
    return 0;
}

// Only a name value counts; a string under the same key reads as no type.
const char* dictTypeName(IPDict* dict)
{
    if (!dict)
        return nullptr;
    IPObj* name = ipDictGetQuietStr(dict, kTypeKey, IPOBJ_NAME);
    return name ? ipNameGetStr(name->v.name) : nullptr;
}

// The array does not carry its length, so only the lower bound can be tested here. Callers must
// keep row below the count that ipDictGetAttribsArray returned.
bool validRow(const IPDictAttrib* array, int row)
{
    return array && row >= 0;
}

} // namespace

// The caller owns the result and releases it with ipDictAttribsFree and the returned count. Null
// with a set error means failure, but null also comes back without a new error when a type name is
// known and no element of the kind bears it.
IPDictAttrib* ipDictGetAttribsArray(IPDoc* doc, IPDict* dict, int* count, ezxml* section, const char* kind,
    const char* typeName, const char* defaultText)
{
    if (count)
        *count = 0;
    if (!doc || !dict || !section || !kind) {
        OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipDictGetAttribsArray");
        return nullptr;
    }
    if (!typeName)
        typeName = dictTypeName(dict);
    ezxml* first = ezxml_child(section, kind);
    ezxml* chosen = nullptr;
    if (typeName) {
        for (ezxml* e = first; e && !chosen; e = e->next) {
            const char* name = ezxml_attribute(e, "name");
            if (name && std::strcmp(name, typeName) == 0)
                chosen = e;
        }
        // A kind of one type names that type by the kind itself.
        if (!chosen && first && !first->next && std::strcmp(typeName, kind) == 0)
            chosen = first;
        if (!chosen)
            return nullptr;
    } else {
        chosen = first;
        if (!chosen) {
            OLK_SET_ERROR(OLK_E_PARSE, "ipDictGetAttribsArray");
            return nullptr;
        }
    }

    // ezxml links children of the same name through next and the first of each differing name
    // through sibling, so both chains are walked. Rows therefore come out grouped by element name:
    // Name, Integer, Name gives the two Name rows first.
    int n = 0;
    for (ezxml* group = chosen->child; group; group = group->sibling)
        for (ezxml* c = group; c; c = c->next)
            ++n;
    // At least one record is allocated, so a type without children gives a non-null array with
    // count 0 and is not mistaken for a failure.
    auto* array = static_cast<IPDictAttrib*>(
        olkcallocArray(static_cast<size_t>(n > 0 ? n : 1), sizeof(IPDictAttrib), "ipDictGetAttribsArray"));
    if (!array)
        return nullptr;
    int row = 0;
    for (ezxml* group = chosen->child; group; group = group->sibling) {
        for (ezxml* c = group; c; c = c->next, ++row) {
            if (addKeyValueToDictAttribs(doc, dict, c, array[row], defaultText) != 0) {
                // Passing the full n is fine although later rows were not filled: they are still
                // zeroed, and freeing such a record does nothing.
                ipDictAttribsFree(array, n);
                return nullptr;
            }
        }
    }
    if (count)
        *count = n;
    return array;
}

void ipDictAttribsFree(IPDictAttrib* array, int count)
{
    if (!array)
        return;
    for (int i = 0; i < count; ++i)
        freeRecord(array[i]);
    std::free(array);
}

// The caller frees the returned array with std::free but not its texts, which belong to the XML
// tree and last as long as it does.
const char** ipDictAttribsGetValidTypes(
    const char* kind, ezxml* section, IPDict* dict, int* count, int* index)
{
    if (count)
        *count = 0;
    // Index 0 is also the answer when the dictionary has no type or an unknown one, so it does not
    // prove a match.
    if (index)
        *index = 0;
    ezxml* first = (kind && section) ? ezxml_child(section, kind) : nullptr;
    int n = 0;
    for (ezxml* e = first; e; e = e->next)
        ++n;
    if (n == 0) {
        OLK_SET_ERROR(OLK_E_INVALID_DATA, "Your product.xml file has an invalid/missing Attributes dictionary section");
        return nullptr;
    }
    auto* types = static_cast<const char**>(
        olkcallocArray(static_cast<size_t>(n), sizeof(const char*), "ipDictAttribsGetValidTypes"));
    if (!types)
        return nullptr;
    // A single element needs no "name" attribute and is listed under the kind itself;
    // ipDictGetAttribsArray accepts that name in turn.
    if (n == 1) {
        types[0] = first->name;
    } else {
        int i = 0;
        for (ezxml* e = first; e; e = e->next, ++i) {
            const char* name = ezxml_attribute(e, "name");
            if (!name || !*name) {
                std::free(types);
                OLK_SET_ERROR(OLK_E_PARSE, "'name' attribute missing from XML tag");
                return nullptr;
            }
            types[i] = name;
        }
    }
    const char* current = dictTypeName(dict);
    if (current && index)
        for (int i = 0; i < n; ++i)
            if (std::strcmp(types[i], current) == 0) {
                *index = i;
                break;
            }
    if (count)
        *count = n;
    return types;
}

IPDict* ipOrlecDictCreateFromXML(IPDoc* doc, const char* kind, ezxml* section, const char* defaultName)
{
    if (!doc || !kind || !section) {
        OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipOrlecDictCreateFromXML");
        return nullptr;
    }
    ezxml* typeElement = ezxml_child(section, kind);
    if (!typeElement) {
        OLK_SET_ERROR(OLK_E_PARSE, "ipOrlecDictCreateFromXML");
        return nullptr;
    }
    IPDict* dict = ipDictCreate(doc);
    if (!dict)
        return nullptr;
    for (ezxml* e = typeElement->child; e; e = e->sibling) {
        const char* key = ezxml_attribute(e, "key");
        if (!key || !*key)
            continue;
        int type = typeOfElement(e->name);
        const char* text = firstAttribute(e);
        if (e->name && std::strcmp(e->name, "Enum") == 0) {
            const char* typeText = ezxml_attribute(e, "type");
            ezxml* value = ezxml_child(e, "Value");
            if (!typeText || !value) {
                OLK_SET_ERROR(OLK_E_PARSE, "ipOrlecDictCreateFromXML");
                return nullptr;
            }
            // An Enum must have a selected Value here, as there is no display to leave blank;
            // without one the creation fails with a parse error.
            while (value && !ezxml_attribute(value, "selected"))
                value = value->next;
            if (!value) {
                OLK_SET_ERROR(OLK_E_PARSE, "ipOrlecDictCreateFromXML");
                return nullptr;
            }
            // From here on the Enum is treated like a plain element of its declared type, with the
            // selected Value supplying the text.
            type = typeOfElement(typeText);
            text = firstAttribute(value);
        } else if (type == IPOBJ_NAME && (!text || !*text)) {
            text = defaultName;
        }
        if (type < 0)
            continue;
        IPObj value;
        if (valueFromText(doc, type, text, &value) != 0)
            return nullptr;
        IPName* atom = ipNameIntern(key);
        if (!atom || ipDictPut(dict, atom, &value) != 0)
            return nullptr;
    }
    return dict;
}

// Stops at the first error without undoing what was stored before it, so a failed call can leave
// the dictionary partly updated.
int ipDictAttribsWrite(IPDoc* doc, IPDict* dict, IPDictAttrib* array, int count, const char* parentKey,
    IPDict* parent, const char* typeName)
{
    if (!doc || !dict)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipDictAttribsWrite");
    // The dictionary is linked into its parent when the parent has no entry under that key; an
    // existing entry is not replaced.
    if (parent && parentKey && !ipDictGetQuietStr(parent, parentKey, -1)) {
        IPName* atom = ipNameIntern(parentKey);
        if (!atom)
            return olkGetError();
        IPObj value;
        ipObjSetDict(dict, &value);
        if (int rc = ipDictPut(parent, atom, &value))
            return rc;
    }
    if (typeName) {
        IPName* atom = ipNameIntern(kTypeKey);
        IPObj value;
        if (!atom || valueFromText(doc, IPOBJ_NAME, typeName, &value) != 0)
            return olkGetError();
        if (int rc = ipDictPut(dict, atom, &value))
            return rc;
    }
    for (int i = 0; array && i < count; ++i) {
        const IPDictAttrib& r = array[i];
        // A record without a key or without a value text (a string too long to
        // edit) leaves the dictionary's entry as it is.
        if (!r.key || !*r.key || !r.value)
            continue;
        IPObj value;
        switch (r.type) {
        case IPOBJ_NAME:
        case IPOBJ_STRING:
        case IPOBJ_INT:
        case IPOBJ_REAL:
            if (int rc = valueFromText(doc, r.type, r.value, &value))
                return rc;
            break;
        // Converted here because valueFromText reads booleans as decimals and would take "True"
        // for 0.
        case IPOBJ_BOOL: ipObjSetBool(std::strcmp(r.value, "True") == 0, &value); break;
        default: continue;
        }
        IPName* atom = ipNameIntern(r.key);
        if (!atom)
            return olkGetError();
        if (int rc = ipDictPut(dict, atom, &value))
            return rc;
    }
    return 0;
}

const char* ipDictAttribsGetName(const IPDictAttrib* array, int row)
{
    return validRow(array, row) ? array[row].name : nullptr;
}

int ipDictAttribsGetType(const IPDictAttrib* array, int row)
{
    return validRow(array, row) ? array[row].type : 0;
}

int ipDictAttribsGetEnumCount(const IPDictAttrib* array, int row)
{
    return validRow(array, row) ? array[row].enumCount : 0;
}

const char* ipDictAttribsGetEnumName(const IPDictAttrib* array, int row, int column)
{
    if (!validRow(array, row) || column < 0 || column >= array[row].enumCount)
        return nullptr;
    return array[row].enums[column].name;
}

// The returned text belongs to the record and is valid until a setter replaces it or the array is
// freed.
const char* ipDictAttribsGetDisplayValue(const IPDictAttrib* array, int row)
{
    if (!validRow(array, row))
        return nullptr;
    const IPDictAttrib& r = array[row];
    if (r.enumCount == 0 || !r.value)
        return r.value;
    // The first enumerator equal to the value supplies its display name. A value outside the list
    // is shown as its raw text.
    for (int i = 0; i < r.enumCount; ++i)
        if (enumMatches(r.enums[i], r.value))
            return r.enums[i].name;
    return r.value;
}

// A negative row or null array is ignored and reported as 0, the same as success. Null text clears
// the key, which takes the row out of the write-back.
int ipDictAttribsSetKey(IPDictAttrib* array, int row, const char* text)
{
    return validRow(array, row) ? replaceString(&array[row].key, text) : 0;
}

// Takes the raw value text, not an enumerator's display name; ipDictAttribsSetValueFromEnum does
// that translation. Null text makes the write-back keep the dictionary's entry.
int ipDictAttribsSetValue(IPDictAttrib* array, int row, const char* text)
{
    return validRow(array, row) ? replaceString(&array[row].value, text) : 0;
}

int ipDictAttribsSetName(IPDictAttrib* array, int row, const char* text)
{
    return validRow(array, row) ? replaceString(&array[row].name, text) : 0;
}

int ipDictAttribsSetEnumName(IPDictAttrib* array, int row, int column, const char* text)
{
    if (!validRow(array, row) || column < 0 || column >= array[row].enumCount)
        return 0;
    return replaceString(&array[row].enums[column].name, text);
}

// The reverse of ipDictAttribsGetDisplayValue: finds the enumerator by display name and stores the
// text of its value. An unknown name changes nothing and still returns 0.
int ipDictAttribsSetValueFromEnum(IPDictAttrib* array, int row, const char* displayName)
{
    if (!validRow(array, row) || !displayName)
        return 0;
    IPDictAttrib& r = array[row];
    for (int i = 0; i < r.enumCount; ++i)
        if (r.enums[i].name && std::strcmp(r.enums[i].name, displayName) == 0)
            return replaceString(&r.value, enumText(r.enums[i]).c_str());
    return 0;
}
