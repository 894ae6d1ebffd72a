// Named styles: the document's library of style dictionaries by kind
// ("Galley", "Para", "Field", "Bullet" and any other kind met in a file), kept
// in the private catalogue dictionary under NamedStyles; inheritance through
// Parent and the Layout attributes of a structure element; private copies of
// styles for paragraphs; typed access to style and attribute dictionaries;
// reading the program's style objects back from page content.
//
// A style has "Type" (its kind) and "Name"; a derived (private) dictionary
// has "Parent" and only the entries that differ. Values of the operator type
// ("Font", "StatRecord") are private: they are never written to the file.
#pragma once
#include "ipfobject.h"

#include "global/geometry/quad.h"

struct IPFont;
struct IPMatrix;
struct IPColour;

// ---------------------------------------------------------------------------
// Services of the document layer the style code reaches through handlers that
// layer registers at start-up. A missing handler answers NULL or 0.
struct IPStyleDocHooks {
    // A structure element's attribute of an owner ("Layout") by key; NULL.
    IPObj* (*tagGetAttribute)(IPDict* element, const char* owner, const char* key);
    // The next galley id of the document (raises its highest id).
    int (*nextGalleyId)(IPDoc* doc);
    // The swatch id of a colour in the document's colour array (negative
    // when it has none).
    int (*findColourId)(IPDoc* doc, const IPColour* colour, int fallBackToBlack);
    // A swatch's colour into out: 1 found, 0 not.
    int (*getColourById)(IPColour* out, IPDoc* doc, int id);
};
void ipStyleSetDocHooks(const IPStyleDocHooks* hooks);
const IPStyleDocHooks* ipStyleGetDocHooks();

// ---------------------------------------------------------------------------
// Kinds and lookup of styles

// The array of a kind in NamedStyles, made empty (and stored) on first use;
// NULL for a missing document or name. The document gets an empty
// NamedStyles dictionary when it has none.
IPArray* ipStyleGetKindArray(IPDoc* doc, const char* kindName);
// Appends the dictionary to its kind's array: as an indirect reference when it
// has an object reference, else as a direct dictionary. 0 or the error.
int ipStyleAddToKind(const char* kindName, IPDict* dict);
// fn("madeUpKey", entry, userData) for each dictionary of the kind's array,
// last to first; the first non-zero result stops the walk and is returned.
typedef int (*IPStyleEntryProc)(const char* key, IPDict* entry, void* userData);
int ipStyleForEach(IPDoc* doc, const char* kindName, IPStyleEntryProc fn, void* userData);
// The last dictionary of the kind whose key holds an equal value of the same
// type; for "Para" the private paragraph dictionaries are searched next
// (first to last). NULL when none.
IPDict* ipStyleFind(IPDoc* doc, const char* kindName, const char* key, const IPObj* value);
IPDict* ipStyleFindGalley(IPDoc* doc, int id);
// The highest positive ID of the kind + 1; the array's count + 1 when no
// entry has one; -1 for a missing document or name.
int ipStyleNextId(IPDoc* doc, const char* kindName);
// The Para named style (not derived) of that font and size (within 0.0005),
// searched from the last; NULL.
IPDict* ipStyleFindPara(IPDoc* doc, IPFont* font, float size);
// ipStyleFindPara, else a new Para style "PStyle<n>" (Auto leading 1.2).
IPDict* ipStyleFindOrCreatePara(IPDoc* doc, float size, IPFont* font);
// A new indirect dictionary named "<kind><next id>" of type kind.
IPDict* ipStyleCreate(IPDoc* doc, const char* kindName);
// The last Bullet style all of whose entries match the dictionary.
IPDict* ipStyleFindBullet(IPDoc* doc, IPDict* dict);
// 1 when every entry of the candidate matches the target (Name, private and
// reference values skipped; FontName by family ignoring case; reals within 1).
int ipStyleEntriesMatch(IPDict* target, IPDict* candidate);
// Both have a Name (own, else the parent's) and the names are the same atom.
int ipStyleSameName(IPDict* a, IPDict* b);

// ---------------------------------------------------------------------------
// Derivation

int ipStyleIsDerived(IPDict* dict);
// Para: a new dictionary (a copy of a derived source, else one whose Parent
// is the source) on the document's private paragraph list. Other kinds:
// ipStyleDeriveOther. NULL with the error.
IPDict* ipStyleDerive(IPDict* dict);
// The source itself when derived, else a new dictionary whose Parent is the
// source (on the document's second private list).
IPDict* ipStyleDeriveOther(IPDict* dict);
// A dictionary without Parent is derived; else the parent is derived and the
// source's own entries merged in (Parent and keys already there skipped).
IPDict* ipStyleCopy(IPDict* dict);
// Puts the key's value into the dictionary unless it has the key (the value
// imported into the dictionary's document). 0 or the error.
int ipStyleMergeEntry(IPDict* dest, const IPName* key, const IPObj* value);
IPDict* ipStyleGetParent(IPDict* dict);
// Registers the dictionary's Parent as a Para style when it is not in the
// Para array yet. 0 or the error.
int ipStyleEnsureParent(IPParseContext* ctx, IPDict* dict);

// ---------------------------------------------------------------------------
// Typed access: getters look up with inheritance; a NULL dictionary answers
// NULL or 0.

// The value: own entry, then Parent (recursively), then the Layout attribute
// of the structure element held as a private "StructDef" value; the holder
// (the element for a Layout attribute) goes to *outOwner when given.
IPObj* ipStyleLookup(IPDict* dict, const IPName* key, IPDict** outOwner);
IPObj* ipStyleGet(IPDict* dict, const char* key);
// The name's text, or NULL.
const char* ipStyleGetNameValue(IPDict* dict, const char* key);
// An integer (or a private integer) value, else 0; never a pointer.
int ipStyleGetInt(IPDict* dict, const char* key);
// A private pointer value, else NULL.
void* ipStyleGetPtr(IPDict* dict, const char* key);
// Any number as a float, else 0.
float ipStyleGetReal(IPDict* dict, const char* key);
// A new C string (the caller frees it) of a string value, else NULL.
char* ipStyleGetStr(IPDict* dict, const char* key);
// The Type name's text, or NULL.
const char* ipStyleGetType(IPDict* dict);
// The private Font found with inheritance; else the inherited FontName
// resolved (the document's font of that name, else found and loaded) and
// stored back on the dictionary. NULL when none.
IPFont* ipStyleGetFont(IPDict* dict);
// Only the private Font pointer found with inheritance; NULL.
IPFont* ipStyleGetFontPtr(IPDict* dict);

// Setters store in the dictionary itself; a NULL dictionary does nothing (0).
int ipStyleSetObj(IPDict* dict, const char* key, const IPObj* value);
int ipStyleSetName(IPDict* dict, const char* key, const char* name);
int ipStyleSetInt(IPDict* dict, const char* key, int value);
int ipStyleSetReal(IPDict* dict, const char* key, float value);
int ipStyleSetPtr(IPDict* dict, const char* key, void* pointer); // private value
int ipStyleSetStr(IPDict* dict, const char* key, const char* text);
// An 8-number "Quad" array (the existing array reused).
int ipStyleSetQuad(IPDict* dict, const OLKQuad* quad);
// FontName (the font's name, at most 100 characters, when it has one) and
// the private Font pointer.
int ipStyleSetFont(IPDict* dict, IPFont* font);
void ipStyleDropTabOrder(IPDict* dict);

// ---------------------------------------------------------------------------
// Names and codes

// "Start" or NULL 'L', "Center" 'C', "End" 'R', "Justify" 'F', others 0.
int ipStyleAlignFromName(const char* name);
// 0 "Auto", 'C' "Center", 'F' "Justify", 'L' "Start", 'R' "End"; else "Start".
const char* ipStyleAlignToName(int code);
// 0 "auto", 'C' "center", 'F' "justify", 'L' "left", 'R' "right"; else "left".
const char* ipStyleAlignToCssName(int code);
// 0 "None", 1 "DeletePara"; else "None".
const char* ipStyleControlToName(int code);
int ipStyleControlIsDeletePara(const char* name);

// ---------------------------------------------------------------------------
// Reading style objects from page content (DP /OrlecObject property lists
// with a Type). 0 or the error (3 for a Para without name or resource).
int ipStyleReadObject(IPParseContext* ctx, IPDict* dict);
int ipStyleLoadPara(IPParseContext* ctx, IPDict* dict);
int ipStyleLoadGalley(IPParseContext* ctx, IPDict* dict);
int ipStyleLoadField(IPParseContext* ctx, IPDict* dict);

// ---------------------------------------------------------------------------
// Galley boxes: BBox and Quad transformed by the matrix unless ModCount
// equals the document's change count, which it becomes. 0 or the error.
int ipStyleTransformGalley(IPDoc* doc, IPDict* dict, const IPMatrix* matrix);
int ipStyleTransformGalleyById(IPDoc* doc, int id, const IPMatrix* matrix);
