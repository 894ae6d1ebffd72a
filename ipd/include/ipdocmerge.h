// Copying values between documents.
#pragma once
#include "ipfobject.h"

// Deep-copies a value of the source document into the target's arena and
// returns out (the null value when the copy fails). References are copied as
// they are.
IPObj* ipDocImportObj(IPDoc* target, IPDoc* source, const IPObj* value, IPObj* out);
IPDict* ipDocImportDict(IPDoc* target, IPDoc* source, IPDict* dict);
