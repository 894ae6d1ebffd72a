// Page labels: the catalogue's PageLabels number tree, whose keys are the
// first page index of each range and whose values are label dictionaries
// (S style: D decimal, R and r roman, A and a letters, any other first
// letter decimal, none no number; P prefix; St the first page's number,
// default 1).
//
// Labels are read through the number tree (Kids included: a page takes the
// greatest key at or below its index). Edits work on the root's Nums; a tree
// with Kids is first flattened into the root's Nums, since a root holding
// both Nums and Kids is no number tree.
#pragma once
#include "global/text/istr.h"
#include "ipfobject.h"

struct IPPage;
struct IPName;

// At most this many units of text and a terminator in a label.
#define IP_PAGE_LABEL_MAX 99

// The label dictionary of the range holding a page and the range's first
// page index; NULL without PageLabels or a range at or below the page.
IPDict* ipDocGetLabelDict(IPDoc* doc, int pageIndex, int* rangeStart);
IPDict* ipPageGetLabelDict(IPPage* page, int* rangeStart);
// The label of a page in a range as a new heap istr (at most 99 units, never
// cut inside a surrogate pair); a number at or below 0 in roman or letters is
// written in decimal. NULL when out of memory.
IChar* ipPageLabelGetStr(IPDict* label, int rangeStart, int pageIndex);
// The label of a page, or its 1-based number when no range covers it.
IChar* ipDocGetPageLabelText(IPDoc* doc, int pageIndex);
// n >= 1 in letters: the (n - 1) mod 26-th capital repeated (n - 1) / 26 + 1
// times (cut to 99), as a new heap string; "" for n < 1.
char* alphaIndexStr(int n);
// The i-th range of the root's Nums: first page, St (1 when absent), prefix
// (new heap istr or NULL) and style atom (NULL when none). 1, or 0 when
// there is no such range.
int ipDocGetPageLabelRange(IPDoc* doc, int i, int* start, int* st, IChar** prefix, IPName** style);
// Sets the range that starts at page index key: style a name text (NULL
// removes S), St (1 when at or below 0), prefix (NULL removes P). PageLabels
// and a first range at page 0 are made when missing. 0 or the error.
int ipDocSetPageLabel(IPDoc* doc, int key, int st, const IChar* prefix, const char* style);
// Removes the range that starts at key; nothing when there is none. 0 or the error.
int ipDocDeletePageLabel(IPDoc* doc, int key);
