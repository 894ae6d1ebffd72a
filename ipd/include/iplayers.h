// Optional content (layers): the default configuration's states are applied
// when a document opens.
#pragma once
#include "ipfobject.h"

void ipDocApplyOCDefaults(IPDoc* doc);
