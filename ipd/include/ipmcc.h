// Marked content while a page is read: the tag stack and the optional-content
// (layer) stack of the parse context, and the marked-content objects of the
// display list (BDC, BMC, MP, DP, EMC). The keywords themselves are in
// ipoperators.h.
#pragma once
#include "ipfobject.h"

// Pushes an optional-content group or membership dictionary on the layer
// stack: 1 when it is one (/Type /OCG or /OCMD), else 0 and nothing happens.
// The dictionary gets the private /Is_OCG mark and, inside another layer, the
// private /Parent naming it; one already on the stack is not pushed again,
// nor one beyond the stack's 100 entries.
int ipOCStackPush(IPParseContext* ctx, IPDict* dict);
int ipOCStackContains(IPParseContext* ctx, IPDict* dict);
// Whether a tag and its properties form a text-id span: the tag /Span or
// /OrlecSpan (without a tag: the properties' private /TagName), an integer /CI
// and nothing else but the private /PageNo (and /TagName without a tag).
int ipTagIsTextIdSpan(const IPObj* tag, IPDict* properties);
