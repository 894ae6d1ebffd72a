// Groups: page objects whose children are a chain of page objects.
//
// While a page is read, the interpreter opens a group at a clipping path
// (Clip), at clip-only text (Select) and at the program's private group mark,
// and closes it when the graphics state that opened it is restored, when the
// mark ends, or at the end of the content: everything read in between becomes
// the group's children. Other groups are made by editing (selection groups,
// form placements, text galleys, arrows, borders, signatures).
#pragma once
#include "ipvisual.h"

#define IP_GROUP_STACK_MAX 1024

// The private group tag of the program's group marks.
#define IP_GROUP_MARK_TAG "OrlecGroup"

// Creation. With a page: the page arena and the interpreter's current layer;
// without: the heap and the first child's layer. The chain from first (when
// given) becomes the children and the quad is computed. Not linked.
IPVisGroup* ipGroupCreate(IPPage* page, int kind, IPVis* first, const IPMatrix* matrix);
// A Form group (code 7) holding the run first .. stop (exclusive) in its place;
// without keep it is taken out of the page again.
IPVisForm* ipGroupCreateFormGroup(IPPage* page, IPVis* first, IPVis* stop, int keep);
int ipGroupMakeSignature(IPPage* page, IPVis* group, const char* signatureId);

// Grouping while reading.
int ipPageOpenGroup(IPPage* page, int kind, IPDict* properties);
int ipPageCloseGroup(IPPage* page, IPVis* group);
// Closes every group still open (the end of a page's content).
int ipPageCloseAllGroups(IPPage* page);
// The innermost open group, or NULL.
IPVis* ipPageGetOpenGroup(IPPage* page);
int ipGroupSetProps(IPDoc* doc, IPVis* group, IPDict* properties);

// Children
void ipGroupPrependChild(IPVis* group, IPVis* vis);
void ipGroupPrependChain(IPVis* group, IPVis* first, IPVis* last);
void ipGroupAppendChild(IPVis* group, IPVis* vis);
void ipGroupAppendAfterLast(IPVis* group, IPVis* vis);
// The children take the group's place; returns the group's old next. The
// group record keeps its links. (A top-level group's page keeps its lastVis.)
IPVis* ipGroupDissolve(IPVis* group);
// The object (a group) takes the group's children and its place.
void ipGroupReplace(IPVis* vis, IPVis* group);
void ipGroupMergeInto(IPPage* page, IPVis* target, IPVis* source);
void ipGroupMoveGalleyAfter(IPPage* page, IPVis* after, IPVis* galley);

// Queries
const char* ipGroupGetTypeName(const IPVis* group);
const char* ipGroupKindName(int kind);
int ipVisSameParent(const IPVis* a, const IPVis* b);
int ipVisInDifferentClip(const IPVis* a, const IPVis* b);
// As ipVisInDifferentClip, the parents found through the index (NULL: walked).
int ipVisInDifferentClipWith(const IPVisParents* parents, const IPVis* a, const IPVis* b);
int32_t ipGroupCountLeaves(const IPVis* group, int skipInvisible);
int32_t ipGroupCountAllLeaves(const IPVis* group);
int ipGroupCollectLeaves(const IPVis* group, OLKBuffer* buffer);
int32_t ipGroupCollectImages(const IPVis* group, IPVis** array, int32_t max);
int ipGroupHasImage(const IPVis* group);
int ipGroupHasDrawable(const IPVis* group);
int32_t ipGroupCountGalleys(const IPVis* group);
int32_t ipGroupCollectGalleys(const IPVis* group, IPVis** array, int32_t max);
void ipGroupGetRefreshRect(OLKRect* out, const IPVis* group);
// A group is hit when a leaf passes the precise test (a text galley by its own).
int ipGroupHitTest(const IPVis* group, const OLKPoint* point);
IPMatrix* ipGroupGetMatrix(IPVis* group);
int ipGroupGetScale(const IPVis* group);
int ipGroupGetAlignV(const IPVis* group);
int ipGroupGetAlignH(const IPVis* group);
int ipVisIsFollowedByPickable(IPPage* page, const IPVis* vis);

// Signatures
int ipVisIsSignatureGroup(const IPVis* vis);
const char* ipGroupGetSignatureID(const IPVis* group);
IPVis* ipVisFindSignature(IPVis* vis, const char* id);
int32_t ipVisListCountSignatures(IPVis* first, const char* id);
int ipPageHasSignature(IPPage* page, const char* id);

// Quad: the union of the children that count, kept in their common rotation.
void ipGroupComputeQuad(IPVis* group, int children);
void ipGroupUpdateQuad(IPVis* group);
