// Copying values between documents, and deep copies within one document.
//
// An import copies a value of a source document into a target document:
// every indirect object it reaches gets a new object number in the target
// once per source (the pairs are kept by the target's cross-reference,
// ipXRefMapImport), and an object the target already holds under the same
// unique id (OLUID) is shared instead of copied. References reached while
// copying are numbered first and their objects copied from a work list, so
// neither long chains of objects (outline items linked by Next) nor cycles
// deepen the stack; directly nested values are followed to IP_MAX_NESTING
// levels and deeper parts copy as null.
//
// Page dictionaries: Parent and B never travel, Annots only while the source
// extracts pages (IPDoc::extractionList with extractionAnnots set). While the
// source has such a list, a page reached through a reference is copied only
// when it is one of the listed pages; references to its other pages become
// null, so that copying one page never brings the rest of the document along.
// The library's private values (operator-typed, such as the page tree's
// Visited marks or links into the source's memory) stay behind.
#pragma once
#include "ipfobject.h"

// Copies a value of the source into the target and returns out (the null
// value when the copy fails). Within one document references stay as they are.
IPObj* ipDocImportObj(IPDoc* target, IPDoc* source, const IPObj* value, IPObj* out);
// The target's reference for an indirect object of the source, copying it
// (with what it reaches) when the target does not have it yet; 0 when the
// object cannot be read, is a page the source's list leaves out, or the copy fails.
uint32_t ipDocImportRef(IPDoc* target, IPDoc* source, uint32_t ref);
// A new dictionary of the target copied from one of the source; NULL on failure.
IPDict* ipDocImportDict(IPDoc* target, IPDoc* source, IPDict* dict);
// The dictionary of the object carrying a unique id (a stream gives its
// dictionary); NULL for an empty id or when none has it (the error slot is
// cleared), 29 "Non dict/stream found for uid: %s" or 29 "Cannot find dict
// for uid: %s" otherwise.
IPDict* ipDocFindDictByUID(IPDoc* doc, const char* uid);

// A deep copy of a value into the document's arena: dictionaries, arrays and
// strings are copied (a procedure as a plain array), everything else,
// references included, as it is. out is the null value when the copy fails.
IPObj* ipObjCopyDeep(IPDoc* doc, const IPObj* value, IPObj* out);

// Whether a page reference is one of the source's listed pages (the list is sorted).
int ipDocExtractionListHas(const IPDoc* doc, uint32_t ref);
