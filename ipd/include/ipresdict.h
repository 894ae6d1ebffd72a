// Resource dictionaries: the category subdictionaries (Font, XObject,
// ExtGState, ColorSpace ...) of a page's or form's Resources, by name.
#pragma once
#include "ipfobject.h"

struct IPPage;

// The name under which the category dictionary holds a value equal to the
// given one (a reference compares as the reference), or NULL.
IPName* ipResDictFindObjName(IPDict* resources, const char* category, const IPObj* value);
// The value of a resource (a reference is resolved); NULL with error 15 "No
// such %s '%s' in resource" when absent.
IPObj* ipResDictGet(IPDict* resources, const char* category, const IPName* name);
// Stores the value under the name in the category dictionary, which is made
// (as an indirect dictionary) when missing. A reference to an object that the
// clean-up marked is not stored while clean-up on save is on. 0 or the error.
int ipResDictStore(IPDict* resources, const IPName* name, const IPObj* value, const char* category);

// The resources a page's content reads, by name.
// The name under which a category of the resource stack's Resources (from the
// top down) or of the page resources holds a value equal to the object; NULL.
IPName* ipPageFindObjectName(IPPage* page, const char* category, const IPObj* object);
// A resource of a category by name: the stacked dictionaries' Resources from
// the top, then the page's resources and those of its parent page-tree nodes
// (indirect references resolved). The Resources dictionary that held it goes
// to *holder when given. NULL with 15 "No such %s '%s' in resource" when absent.
IPObj* ipPageFindResourceEx(IPPage* page, const char* category, const IPName* name, IPDict** holder);
IPObj* ipPageFindResource(IPPage* page, const char* category, const IPName* name);
// The Font resource (a dictionary: 35 "Font must be a dictionary not a %s"
// otherwise) and the XObject resource (a stream: 35 "XObject must be a stream").
IPDict* ipPageGetFont(IPPage* page, const IPName* name);
IPStream* ipPageGetXObject(IPPage* page, const IPName* name);
// The Resources of the form or pattern at an index of the resource stack; NULL.
IPDict* ipPageGetStackedResources(IPPage* page, int index);
// The resource stack: 20 "Resource stack" beyond IP_PAGE_RESOURCE_STACK_MAX
// entries (nothing pushed); popping an empty stack does nothing.
int ipPagePushResources(IPPage* page, IPDict* dict);
void ipPagePopResources(IPPage* page);

// ---------------------------------------------------------------------------
// Temporary names. Content written anew names the objects it uses in the
// resources of the page or form it is written for; until the flush the names
// live in a map kept in the resource dictionary itself (private entries that
// are never written), so two values named before a flush never share a name.

// The name of a value in the map, or a new one: "<category><n>", or with a
// page number (index + 1) "<category><page>-<n>", the first candidate that
// the category dictionary does not hold; one counter serves every category.
// The value belongs to valueDoc (the flush stores values of another document
// only when they hold no references). The entry lives in the dictionary's
// own arena. NULL with the error.
IPName* ipResDictAddTmpRes(IPDict* resources, IPDoc* valueDoc, const IPObj* value, const char* category,
    int pagePlusOne);
// The name the map gives an equal value of the category; NULL (no error).
IPName* ipResDictFindTmpRes(IPDict* resources, const IPObj* value, const char* category);
// Whether the dictionary holds names not flushed yet.
int ipResDictHasTmpRes(IPDict* resources);
// Stores every mapped value under its name (ipResDictStore) and removes the
// map. A value of another document that holds references is refused with 3
// "Resource of another document" (the map stays). 0 or the error.
int ipResDictFlushTmpRes(IPDict* resources);
