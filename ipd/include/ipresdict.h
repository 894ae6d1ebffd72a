// Resource dictionaries: the category subdictionaries (Font, XObject,
// ExtGState, ColorSpace ...) of a page's or form's Resources, by name.
#pragma once
#include "ipfobject.h"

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
