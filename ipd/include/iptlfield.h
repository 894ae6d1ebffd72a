// Fields inside galleys: named stretches of galley text (a callout the user
// fills in, text replaced by data). A field is an indirect dictionary of Type
// /Field with an ID, kept among the document's named styles of kind "Field";
// its characters carry the id as "FID" in their attribute dictionary (the
// TextAttribs of the character object), and each page lists the ids of the
// fields with text on it in FIDArray (IPPage::fieldIds).
//
// While a page's content is regenerated with editing data, the characters'
// attribute dictionaries are written as OrlecObject points of Type
// /TextAttribs, closed by a /TextAttribsEnd point; reading the content back
// gives the text objects their dictionaries again.
//
// Lookups answer NULL, 0 or -1 for missing ids, pages or dictionaries and
// record no error.
#pragma once
#include <string>

struct IPColour;
struct IPDict;
struct IPDoc;
struct IPPage;
struct IPVis;
struct TLine;
struct TLSelection;

// ---------------------------------------------------------------------------
// The Field dictionary

// A new field of the page's document: ID the next free Field id (1 when that
// is 0 or less), CalloutName the name when given, registered as a named
// style. NULL with the error.
IPDict* ipTLFieldCreate(IPPage* page, const char* name);
// Its ID; 0 when missing.
int ipTLFieldGetId(IPDict* field);
// The display colour, RGB in 0..255 units: the "Colour" array when it holds
// three numbers, else one generated from the id (ids 1 and 2 give
// (204, 255, 255) and (204, 255, 204)).
void ipTLFieldGetColour(IPDict* field, IPColour* out);
// The Visited mark is a transient value: it never reaches a saved file.
void ipTLFieldSetVisited(IPDict* field);
int ipTLFieldIsVisited(IPDict* field);
// Removes the Visited mark of every Field of the document.
void ipDocClearFieldVisits(IPDoc* doc);

// ---------------------------------------------------------------------------
// Characters and selections

// Makes the selection the field's text: the id joins the FIDArray of the
// page of every selected line, and every selected character gets one shared
// attribute dictionary (a copy of the first character's, else a new one)
// holding FID. With no field, FID is removed from the selected characters.
// A field without an id changes nothing. 0 or the error.
int ipTLSelectSetField(IPDict* field, TLSelection* selection);
// Appends the id to the page's FIDArray (made when the page has none) unless
// it, or minus it, is there already.
void ipPageAddFieldId(IPPage* page, int id);
// The character's FID; -1 when it has none.
int ipTLCharGetFieldId(const IPVis* character);
// The Field dictionary of the character's FID, or NULL.
IPDict* ipTLCharGetField(const IPVis* character);
// The Field of the integer FID every selected character shares; NULL when
// missing, mixed or not an integer.
IPDict* ipTLSelectGetField(TLSelection* selection);
// When the line ends a paragraph, FID leaves its last character (a chain's
// closing paragraph mark belongs to no field).
void ipTLLineDropFieldAtEnd(TLine* line);

// A description of the field a character belongs to.
struct IPTextFieldInfo {
    int id; // 0 when none
    IPDict* field; // the Field dictionary, or NULL
    std::string name; // CalloutName as UTF-8 bytes, "" when none
    std::string description; // Description, "" when none
};
// Fills info for the character's field and answers 1; else clears it and answers 0.
int ipTextGetFieldInfo(const IPVis* character, IPTextFieldInfo* info);

// ---------------------------------------------------------------------------
// Finding field text

// The index of the first page whose FIDArray holds the field's ID; -1 when
// none or when the dictionary has no ID. Pages not loaded are asked through
// their dictionaries.
int ipDocFindFieldPage(IPDoc* doc, IPDict* field);
// The index of a page holding the id: the page itself when it does, else the
// pages after it (going round to the first) until it comes back; -1 when none.
int ipDocFindFieldPageFrom(IPPage* page, int id);
// The first text object of the page in tree order whose FID is id and whose
// parent is a galley; NULL when none (or the page has no galleys).
IPVis* ipPageFindFieldChar(IPPage* page, int id);
// The field's characters around the first such character of the page, else
// of the first loaded page of the document holding one; NULL when none.
TLSelection* ipPageSelectField(IPPage* page, int id);
// The caller makes a page editable: 0 when it did (the page is then loaded
// and its galleys made), non-zero to give up.
struct IPTLFieldCallbacks {
    int (*makeEditable)(void* user, IPDoc* doc, int pageIndex);
    void* user;
};
// Selects the field's text from the page on (ipDocFindFieldPageFrom); a page
// without galleys is made editable through the callbacks first. A selection
// that starts at a paragraph mark starts one position earlier; one that is
// then empty gives NULL.
TLSelection* ipDocSelectFieldText(IPPage* page, int id, const IPTLFieldCallbacks* callbacks);
// Steps through the fields of the page: 1 with the line and index of the
// first character, in tree order, whose field exists and is not visited (that
// field is marked visited). When none is left every mark is cleared and 0
// answered, so that the next call starts over.
int ipPageNextUnvisitedField(IPPage* page, TLine** line, int* index);

// ---------------------------------------------------------------------------
// Writing attribute runs

// Before a text object (character) while editing data is written: its
// attribute dictionary as an OrlecObject point of Type /TextAttribs unless
// it equals the one written last, its field's id joining the page's
// FIDArray; for an object without attributes (or none: the page's end) an
// open run is closed with a /TextAttribsEnd point. The run lives in the
// page's writer state (ipPageGalleyWriterBegin clears it). 0 or the error.
int ipPageWriteTextAttribs(std::string* out, IPPage* page, IPVis* character);

// Sets (on) or clears the flag saying the object's codes are Unicode values;
// answers its text flags as they were, without that flag.
int ipTextSetUnicodeFlag(IPVis* text, int on);
