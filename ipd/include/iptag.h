// The structure tree of a tagged document, read at open and freed with the
// document: the root with its parent tree, role map and class map, the link
// from marked content (MCID) to structure elements, the questions layout and
// text layers ask about elements (type, ancestors, table cells, attributes),
// and the tag catalogue: the structure type names in use. With a role map the
// role map itself is the catalogue (its keys are the document's own type
// names); otherwise the catalogue is made at open from the elements that have
// children. Tags met in content later join it.
//
// Walks over /K, /P and role-map chains keep a visited set and stop at cycles
// and beyond a depth limit, so hostile trees cannot loop or run away.
#pragma once
#include "ipfobject.h"

struct IPStructTree;
struct IPPage;

struct IPStructTree {
    IPDict* root; // /StructTreeRoot, or NULL
    IPDict* parentTree; // its /ParentTree
    IPDict* roleMap;
    IPDict* classMap;
    IPObj kids; // its /K, a reference followed (null when absent)
    IPDict* catalogue; // the tag catalogue: type names as keys
    IPName* lastAdded;
};

// Builds the document's structure record at open; 0 or the error (a /K
// reference that cannot be followed fails with its error).
int ipDocLoadStructTree(IPDoc* doc);
void ipDocFreeStructTree(IPStructTree* tree);
// Records a tag (a name, or a properties dictionary's /TagName) as a key of
// the document's tag catalogue. 0 without a catalogue or tag; a dictionary
// without a tag name gives the thread's error.
int ipDocAddTagName(IPStructTree* tree, const IPObj* tag);
// Links a properties dictionary with /MCID to its structure element (under
// the private key /StructDef). An MCID without an element is logged; the
// thread's error slot is left as it was.
void ipTagLinkMCID(IPPage* page, IPDict* properties);

// The type name of a tag or element: a name is itself; a dictionary gives its
// /TagName, else (Type absent or StructElem) its /S; NULL for dictionaries of
// another Type; 34 "Type missing from Structural Element" without /S, 35
// "Invalid tag" for anything else.
IPName* ipTagGetName(const IPObj* tag);
// An integer is the MCID; a dictionary its /MCID (-1 when absent); else 35
// "Dict expected for ipTagLeafGetMCID" and -1.
int ipTagLeafGetMCID(const IPObj* value);
// The element of a marked-content id: the parent tree's value for the key,
// its MCID'th element when it is an array. NULL with 3 "Document has not
// StructTreeRoot" or 3 "MCID %d missing in structParent %d".
IPDict* ipTagLookupMCID(IPPage* page, int structParents, int mcid);
// /StructParents of the innermost form being read that has one, else of the page; -1.
int ipPageGetStructParents(IPPage* page);
IPDict* ipTagGetStructDef(IPDict* properties);
IPDict* ipTagGetParent(IPDict* element);
// The role map's entry for a name, and the class map's dictionary of a class.
IPName* ipTagRoleMap(IPDoc* doc, const IPName* name);
IPDict* ipTagClassMap(IPDoc* doc, const IPName* name);
// The element's type is the wanted one, or its role-map chain reaches it.
int ipTagRoleIs(IPDict* element, const char* type);
// A class of the element's /C maps to the wanted type.
int ipTagClassIs(IPDict* element, const char* type);
// From the element of a properties dictionary with an MCID (its /StructDef),
// or from any other element's /P, the first ancestor whose type, role chain or
// class is the wanted one; NULL when none.
IPDict* ipTagFindAncestor(IPDict* elementOrProperties, const char* type);
// The TD, the TR above it and the Table above that; 1 when all three exist.
int ipTagGetTableCell(IPDict* element, IPDict** cell, IPDict** row, IPDict** table);
// The value of an attribute of the owner: from /A (a dictionary or array of
// them, /O the owner), else from the class map's dictionaries of /C; NULL.
IPObj* ipTagGetAttribute(IPDict* element, const char* owner, const char* key);
// The catalogue's type names (a new heap array the caller frees) and their
// count; NULL and 0 when empty.
IPName** ipDocGetTagCatalogue(IPDoc* doc, int* count);
// The root's /K: an array's length, 1 for one element, 0 when absent.
int ipTagRootChildCount(IPDoc* doc);
// The root's child; 19 "TagElem has only 1 child" past a single kid. NULL with the error.
IPObj* ipTagRootChild(IPDoc* doc, int index);
// An element's /K as children: an array's items, anything else one child; 0
// for an element without /K (ipTagGetChild: 35 "TagElem has no children").
int ipTagGetChildCount(IPDict* element);
IPObj* ipTagGetChild(IPDict* element, int index);

// A name-tree lookup on a tree given as a value; NULL when missing.
IPObj* ipNameTreeGetObj(IPDoc* doc, const IPObj* tree, const char* key);
// Forgets the saved text box page analysis is in (galleyNode).
void ipDocClearGalleyNode(IPDoc* doc);
