// Form-field records of a page: one record per widget annotation, read from
// the AcroForm Fields tree and the page's Annots on first use and freed with
// the page. The record holds what the form-data and form-action operations
// read and change: kind, flags, names, the widget and field dictionaries,
// on/off/current state, value text, options, selection and action. Values are
// always read and written where the field keeps them: V is looked up from the
// widget through Parent, and written on the terminal field (the nearest
// dictionary from the widget up that has a T).
#pragma once
#include "global/core/olktypes.h"

#include <cstddef>

struct IPDoc;
struct IPPage;
struct IPDict;
struct IPName;
struct IPObj;

// Field kinds.
enum : uint8_t {
    IP_FIELD_BUTTON = 1,
    IP_FIELD_TEXT = 2,
    IP_FIELD_CHOICE = 3,
    IP_FIELD_SIGNATURE = 5,
};

// Field flags (Ff).
#define IP_FF_RADIO 0x8000
#define IP_FF_PUSHBUTTON 0x10000
#define IP_FF_COMBO 0x20000
#define IP_FF_MULTISELECT 0x200000

// Action kinds of a widget's A entry.
enum : int {
    IP_ACTION_UNKNOWN = -1,
    IP_ACTION_NONE = 0,
    IP_ACTION_SUBMIT = 1,
    IP_ACTION_IMPORT = 2,
    IP_ACTION_RESET = 3,
    IP_ACTION_OTHER = 5,
};

// Longest field name kept, in bytes (cut at a UTF-8 boundary).
#define IP_FIELD_NAME_MAX 511
// Most options read from one Opt array.
#define IP_FIELD_OPTIONS_MAX 65536

struct IPField {
    uint8_t kind;
    int32_t flags; // Ff through Parent; 0 when none
    IPDict* widget; // the widget annotation (for a merged field and widget, the one dictionary)
    IPDict* parent; // the dictionary whose Kids lists the widget; the AcroForm (or NULL) for Annots-only widgets
    IPDict* acroForm;
    IPDict* valueHolder; // the terminal field: where V is written
    int32_t pageNum;
    char name[IP_FIELD_NAME_MAX + 1]; // the widget's own T as UTF-8; "" when none
    IChar* text; // text value (V), owned; NULL when none
    IChar** optDisplay; // option display texts, owned
    IChar** optExport; // option export values, owned
    int32_t optCount;
    int32_t selIndex; // selected option; -1 when none or several
    int32_t* selIndexes; // selected options of a list box, owned
    int32_t selCount;
    int32_t actionKind; // IP_ACTION_UNKNOWN until read
    IPDict* action; // the widget's A, cached
    IPName* onState;
    IPName* offState; // always Off
    IPName* state; // the current state
    int32_t changed; // set when a value was written
    IPField* next;
};

// The page's records in list order (widgets found only through Annots first,
// then the Fields tree in tree order), read on first use; NULL when the page
// has none or they cannot be read.
IPField* ipPageGetFields(IPPage* page);
// Frees the page's records (page release).
void ipPageFreeFields(IPPage* page);

// The nearest T from a dictionary up through Parent as UTF-8 (at most 511
// bytes, cut at a character boundary) in the buffer; "" when none. Returns
// the dictionary that holds it, or NULL.
IPDict* ipFieldGetNameInto(IPDict* dict, char* buffer, size_t size);
// As a new heap string (free()); NULL when there is none.
char* ipFieldGetName(IPDict* dict);
// The field's export name: its own name, else the nearest T through Parent.
const char* ipFieldGetExportName(IPField* field, char* buffer, size_t size);

// The value of an inheritable key from a dictionary up through Parent
// (references followed, cycles and chains beyond 100 levels stopped); type -1
// takes any type. NULL when none; *holder gets the dictionary that has it.
IPObj* ipFieldLookup(IPDict* dict, const char* key, int type, IPDict** holder);

// The action kind of the widget's A (cached with the action dictionary).
int ipFieldGetActionType(IPField* field);
// Forgets the cached action (after A was changed).
void ipFieldSetCachedAction(IPField* field, IPDict* action, int kind);
// DV through Parent, or NULL.
IPObj* ipFieldGetDefaultValue(IPDoc* doc, IPDict* fieldDict);
// The index of the option whose export value equals the string V through
// Parent; -1 when none.
int ipFieldGetChoiceIndex(IPDict* fieldDict, IPField* field);
// The selected index from I (or an array V): the first entry; -1 when none.
int ipFieldGetISelectedIndex(IPDict* fieldDict, IPField* field);
// The selected indexes of a list box (the record's own array) and their count.
const int32_t* ipFieldGetSelIndices(IPField* field, int* count);
// Reads the value, state and selection of the record again from its dictionaries.
int ipFieldRefreshValue(IPField* field);
// Brings a check box's or radio button's AS in line with V: its on-state when
// V names it, else Off. 0 or the error.
int ipFieldUpdateButtonState(IPPage* page, IPField* field);
// The record's value text as new UTF-8 (free()); "" when none. NULL on failure.
char* ipFieldGetTextUTF8(const IPField* field);
