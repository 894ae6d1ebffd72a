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
#include "global/geometry/quad.h"

#include <cstddef>

struct IPDoc;
struct IPPage;
struct IPDict;
struct IPName;
struct IPObj;
struct IPArray;
struct IPFont;
struct IPVis;
struct OLKChain;

// Field kinds.
enum : uint8_t {
    IP_FIELD_BUTTON = 1,
    IP_FIELD_TEXT = 2,
    IP_FIELD_CHOICE = 3,
    IP_FIELD_SIGNATURE = 5,
    IP_FIELD_STATIC_TEXT = 6, // read-only text whose appearance shows no text
    IP_FIELD_LINK = 7, // a push button that acts as a link area
};

// Field flags (Ff).
#define IP_FF_READONLY 0x1
#define IP_FF_REQUIRED 0x2
#define IP_FF_MULTILINE 0x1000
#define IP_FF_NOTOGGLETOOFF 0x4000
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
    OLKRect rect; // the widget's Rect, normalised
    int32_t isNew; // added since the document was opened
    int32_t dirty; // the appearance needs rebuilding at save
    char fontRes[IP_FIELD_NAME_MAX + 1]; // the DA font resource name
    int32_t fontSize; // the DA size, whole points; 12 below 2; 0 without DA
    int32_t textColour[3]; // the DA fill colour, 0..255
    int32_t bgColour[3]; // MK BG, 0..255; -1 in all three when none
    int32_t borderColour[3]; // MK BC, 0..255; -1 in all three when none
    float borderWidth; // BS W; 0 when none
    int32_t maxLen; // MaxLen through Parent; 0 when none
    int32_t hAlign; // 'L', 'C' or 'R' (0 for an unknown Q)
    int32_t vAlign; // 'T' for multiline text, else 'M' (0 for an unknown Q)
    int32_t topIndex; // TI through Parent
    IPArray* valueArray; // the V array last written for a multiple selection
    char* linkUrl; // a link button's web address, owned; NULL when none
    int32_t large; // a push button covering half the page or more
    uint32_t* siblings; // the other widgets of a radio group, owned (cache)
    int32_t siblingCount;
    IPField* next;
    // The drawing, kept by the document layer: the normal appearance parsed
    // (null when none), the BBox of its stream, the translucent highlight of a
    // signature or link field, and the arena (made on first use) that holds
    // them, freed with the record.
    OLKChain* arena;
    IPVis* displayList;
    OLKRect apBBox;
    IPVis* signatureList;
    IPFont* font; // the DA font (or the appearance's first text font), resolved on request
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
// The field's fully qualified name: the partial names (T) from the root of
// its Parent chain down to the widget, joined by periods, as UTF-8 (at most
// IP_FIELD_NAME_MAX bytes, cut at a character boundary); "" when none.
const char* ipFieldGetQualifiedName(IPField* field, char* buffer, size_t size);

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

// ---------------------------------------------------------------------------
// Records

// A new zero-filled record with actionKind -1 and no colours; NULL (4) when
// memory runs out.
IPField* ipAcroFormCreate();
// A record that lays text out as a multi-line text field would, for a
// dictionary that is no field (a free-text annotation): its Rect, DA (font
// resource, size, colour; black without one), Q and border, nothing else.
// Freed with ipFieldFree; NULL with the error.
IPField* ipFieldCreateTextRecord(IPDoc* doc, IPDict* dict);
// Frees one record and what it owns (never the dictionaries).
void ipFieldFree(IPDoc* doc, IPField* field);

// Accessors (null-safe; they return the record's own storage unless stated).
IPField* ipFieldGetNext(const IPField* field);
const OLKRect* ipFieldGetRect(const IPField* field);
int ipFieldGetType(const IPField* field);
int ipFieldGetFlags(const IPField* field);
IPDict* ipFieldGetWidget(const IPField* field);
IPDict* ipFieldGetParent(const IPField* field);
uint32_t ipFieldGetWidgetRef(const IPField* field);
int ipFieldGetPageNum(const IPField* field);
const char* ipFieldGetNamePtr(const IPField* field);
const IChar* ipFieldGetText(const IPField* field);
int ipFieldGetFontSize(const IPField* field);
const char* ipFieldGetFontRes(const IPField* field);
// The family of the DA font's BaseFont in DR (subset tag and style cut off);
// "" when it cannot be found.
const char* ipFieldGetFontFamily(const IPField* field, char* buffer, size_t size);
const int32_t* ipFieldGetTextColour(const IPField* field);
// NULL when the colour is unset (-1).
const int32_t* ipFieldGetBackgroundColour(const IPField* field);
const int32_t* ipFieldGetBorderColour(const IPField* field);
float ipFieldGetBorderWidth(const IPField* field);
// 0 below 1 point, 2 below 2.5, else 3.
int ipFieldGetBorderWeight(const IPField* field);
int ipFieldGetMaxLen(const IPField* field);
void ipFieldGetAlignment(const IPField* field, int* hAlign, int* vAlign);
IChar** ipFieldGetOptionDisplay(const IPField* field, int* count);
IChar** ipFieldGetOptionExport(const IPField* field, int* count);
int ipFieldGetSelIndex(const IPField* field);
const int32_t* ipFieldGetSelIndexes(const IPField* field, int* count);
int ipFieldGetTopIndex(const IPField* field);
const char* ipFieldGetLinkUrl(const IPField* field);
int ipFieldIsLarge(const IPField* field);
int ipFieldIsDirty(const IPField* field);
int ipFieldIsOn(const IPField* field);
int ipFieldIsRadio(const IPField* field);
int ipFieldIsEditableText(const IPField* field);
// Drawn as it is rather than edited: read-only text, signatures, kind 6, and
// link buttons when the caller has a display list for them.
int ipFieldIsDrawnStatic(const IPField* field, int hasDisplayList);
int ipFieldGetAnnotFlags(const IPField* field);
IPDict* ipFieldGetAction(IPField* field);
// The widget's TU as a new string (free()); NULL when none.
IChar* ipFieldGetTooltip(const IPField* field);
char* ipFieldGetTooltipUTF8(const IPField* field);
// DV through Parent of a text or choice field as a new string (free()) when it
// is a string; NULL otherwise.
IChar* ipFieldGetDefaultValue(IPDoc* doc, IPField* field);
char* ipFieldGetDefaultValueUTF8(IPDoc* doc, IPField* field);

// A push button drawn as a translucent area (or with no appearance at all).
int ipFieldIsLinkArea(IPPage* page, IPField* field);
// The widget is at least half as wide or half as high as the page's MediaBox.
int ipFieldCoversHalfPage(IPPage* page, const IPField* field);

// Writes Rect and copies it (normalised) into the record; NULL on failure.
const OLKRect* ipFieldSetRect(IPDoc* doc, IPField* field, const OLKRect* rect);

// The references of the other widgets of the field's parent's Kids (cached
// while non-empty); NULL and 0 when none.
const uint32_t* ipFieldLoadSiblingsArray(IPField* field, int* count);
void ipFieldFreeSiblings(IPField* field);
// The names of the page's radio groups, without repeats, as new strings in a
// new array (ipFreeStringArray).
IChar** ipPageGetAcroFormRadioGroups(IPPage* page, int* count);
void ipFreeStringArray(IChar** array, int count);

// Takes the widget out of the Fields tree (and the object table) and the
// record out of the page's list; frees it when freeIt is 1.
int ipPageRemoveField(IPPage* page, IPField* field, int freeIt);
// Removes the field's widget from the Fields tree and drops its object.
int ipDocDeleteFieldWidget(IPDoc* doc, IPField* field);

int ipDocHasAcroForm(IPDoc* doc);
int ipDocHasXFA(IPDoc* doc);
int ipDocRemoveXFA(IPDoc* doc);
// Asks the next saves to leave out the XFA form (ipDocRemoveXFA as the save
// starts), so the form's classic fields are what the saved file keeps.
void ipDocSetDropXFA(IPDoc* doc, int drop);
int ipDocGetDropXFA(const IPDoc* doc);
// After this, pages read no field records.
void ipDocDisableFormFields(IPDoc* doc);
int ipDocFormFieldsDisabled(IPDoc* doc);

// ---------------------------------------------------------------------------
// Dictionary setters: each writes through at once, updates the record and
// reports through *changed (when given) whether it wrote anything.

// A text field's value, written where V is held as a PDF text string.
int ipFieldSetText(IPDoc* doc, IPField* field, const IChar* text);
// A check box or radio button on or off (AS, and V where it is held).
int ipFieldSetChecked(IPDoc* doc, IPField* field, int on);
int ipAcroFormSetSelectedIndex(IPDoc* doc, IPField* field, int index, const IChar* text);
// Several selected display strings (or text alone); an unmatched string
// selects option 0; count 0 clears the selection.
int ipAcroFormSetSelectedIndexes(IPDoc* doc, IPField* field, const IChar* const* strings, int count,
    const IChar* text);
int ipFieldSetTopIndex(IPDoc* doc, IPField* field, int index);
// The option whose export string equals the string V through Parent; -1.
int ipFieldGetValueIndex(IPDict* dict, IPField* field);
// The export string (UTF-8, free()) of the option whose display string
// equals the string value; NULL when none.
char* ipFieldGetExportValue(IPField* field, const IPObj* value);
// Reads Opt through Parent into the record's options; the display strings.
IChar** ipFieldGetOptions(IPDict* dict, int* count, IPField* field);
// pairs holds count (display, export) pairs; count 0 removes Opt. At most
// IP_FIELD_OPTIONS_MAX are kept.
int ipFieldSetOptions(IPDoc* doc, IPField* field, const IChar* const* pairs, int count, int* changed);
int ipFieldSetMaxLen(IPField* field, int maxLen, int* changed);
// q: 0 left, 1 centre, 2 right.
int ipFieldSetAlignment(IPField* field, int q, int multiline, int* changed);
int ipFieldSetAnnotFlags(IPField* field, int flags, int* changed);
int ipFieldSetFlags(IPField* field, int flags, int* changed);
int ipFieldSetReadOnlyRequired(IPField* field, int readOnly, int required, int* changed);
// rgb 0..255, NULL to remove.
int ipFieldSetBackgroundColour(IPDoc* doc, IPField* field, const int32_t* rgb, int pageIndex);
int ipFieldSetBorderColour(IPDoc* doc, IPField* field, const int32_t* rgb, int pageIndex);
// -1 removes BS.
int ipFieldSetBorderWidth(IPDoc* doc, IPField* field, float width, int pageIndex);
// Texts are UTF-8 and written as PDF text strings.
int ipFieldSetDefaultValue(IPDoc* doc, IPField* field, const char* text, int* changed);
int ipFieldSetCaption(IPDoc* doc, IPField* field, const char* text, int* changed);
int ipFieldSetTooltip(IPDoc* doc, IPField* field, const char* text, int* changed);
// A radio button's name is its on-state name.
int ipFieldSetName(IPDoc* doc, IPField* field, const char* text, int* changed);
// Moves a radio button into the page's group of that name, or a new one.
int ipFieldSetRadioGroup(IPPage* page, IPField* field, const char* groupName, int newGroup);
// 74 when a sibling already uses the name.
int ipFieldRenameOnState(IPDoc* doc, IPField* field, const char* name);
