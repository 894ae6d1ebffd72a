// Typed dictionary attributes: private dictionaries whose keys the product
// definition file declares.
//
// In the product XML's Attributes section each kind of dictionary (such as
// "GalleyAttributes", "PageAttributes", "AreaAttributes") has one element per
// type, named by the kind (with the type's name in "name" when there are
// several). A type element holds one element per key, named by the key's value
// type ("Boolean", "Name", "String", "Integer", "Float" or "Enum"), with the
// dictionary key in "key", the display name in "name" and the default value
// in its first attribute. An "Enum" has a "type" and "Value" children, each
// with its value in the first attribute, a display name in "name" and, for the
// default, "selected".
//
// A dictionary remembers its type in the name OrlecTypeName. The records
// below carry each key's value as text for an editing dialog.
#pragma once
#include "ipfobject.h"

struct ezxml;

struct IPDictAttribEnum {
    uint8_t type; // the Enum's value type
    IPObj value; // of that type: name atom, string in the document's arena, integer, real
    char* name; // display name
    int selected;
};

struct IPDictAttrib {
    char* key; // NULL for an element of an unknown kind
    char* value; // the value as text; NULL when unset
    uint8_t type; // IPOBJ_NAME, IPOBJ_STRING, IPOBJ_BOOL, IPOBJ_INT or IPOBJ_REAL
    char* name; // display name
    int enumCount;
    IPDictAttribEnum* enums;
};

// The records of one type (the named one, else the dictionary's OrlecTypeName,
// else the kind's first type), filled from the dictionary. NULL on error (10
// missing argument, 35 or 36 bad declarations), and NULL without error when
// the named type is not declared.
IPDictAttrib* ipDictGetAttribsArray(IPDoc* doc, IPDict* dict, int* count, ezxml* section, const char* kind,
    const char* typeName, const char* defaultText);
void ipDictAttribsFree(IPDictAttrib* array, int count);
// The names of the kind's types (the kind itself when it has one type),
// pointing into the XML tree; the caller frees the array only. *index is the
// position of the dictionary's OrlecTypeName, else 0. NULL on error (42, 36).
const char** ipDictAttribsGetValidTypes(
    const char* kind, ezxml* section, IPDict* dict, int* count, int* index);
// A new direct dictionary holding every key of the kind's first type with its default.
IPDict* ipOrlecDictCreateFromXML(IPDoc* doc, const char* kind, ezxml* section, const char* defaultName);
// Puts the records' values into the dictionary (and the dictionary under
// parentKey in the parent when the parent lacks it; OrlecTypeName when a type
// name is given). 0 or the first error.
int ipDictAttribsWrite(IPDoc* doc, IPDict* dict, IPDictAttrib* array, int count, const char* parentKey,
    IPDict* parent, const char* typeName);

// Accessors by row; a NULL array gives NULL or 0.
const char* ipDictAttribsGetName(const IPDictAttrib* array, int row);
int ipDictAttribsGetType(const IPDictAttrib* array, int row);
int ipDictAttribsGetEnumCount(const IPDictAttrib* array, int row);
const char* ipDictAttribsGetEnumName(const IPDictAttrib* array, int row, int column);
// The enumerator's display name matching the value, else the value text.
const char* ipDictAttribsGetDisplayValue(const IPDictAttrib* array, int row);
// Setters by row: a new copy of the text; 0 or the allocator's error.
int ipDictAttribsSetKey(IPDictAttrib* array, int row, const char* text);
int ipDictAttribsSetValue(IPDictAttrib* array, int row, const char* text);
int ipDictAttribsSetName(IPDictAttrib* array, int row, const char* text);
int ipDictAttribsSetEnumName(IPDictAttrib* array, int row, int column, const char* text);
// Sets the value to the text of the enumerator with that display name.
int ipDictAttribsSetValueFromEnum(IPDictAttrib* array, int row, const char* displayName);
