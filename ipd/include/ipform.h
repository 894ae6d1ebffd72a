// Form XObjects written from page objects: a run of objects written into a
// given form stream, and a run wrapped into a new (or an existing) form.
#pragma once
#include "ipfobject.h"

struct IPPage;
struct IPVis;
struct IPVisForm;
struct IPVisText;
struct OLKChain;

// Writes the objects from first up to end (end itself not written; NULL: to
// the end of the chain) as the content of the form stream, which keeps its
// other dictionary entries and gets the new deflated data, Length and
// Filter. The names the content needs are made in the form's Resources (the
// page's when it has none). The content file lives until the document is
// freed. 0 or the error; on failure the stream keeps its old data.
int ipFormCreateContentStream(IPPage* page, IPStream* form, IPVis* first, IPVis* end);

// Wraps the run first .. last (both written) into a Form group in its place.
// With an existing form stream (its dictionary must hold Name and BBox), the
// group places it: the name goes into the page resources' XObject category
// and the group matrix maps the BBox onto the run's box. Otherwise a new form
// XObject is made (Type, Subtype, FormType 1, Name, Resources, BBox), named
// in the resource dictionary given (XObject plus a counter, stored when that
// dictionary is flushed), and the run is written as its content. With move,
// the content is written relative to the run's lower-left corner (BBox from
// 0 0) and the group matrix translates it back; the objects themselves stay
// where they are. The page is found from the first object when NULL. The
// group, or NULL with the error.
IPVisForm* ipFormCreateFromVisRun(IPDoc* doc, IPPage* page, IPDict* resources, IPVis* first, IPVis* last,
    IPStream* existing, int move);

// Puts the unlinked object at the end of the page, wraps it into a new form
// and takes the form away again: the form's reference (its resource name
// goes nowhere), 0 with the error. The page's list is as it was.
uint32_t ipFormWrapObject(IPPage* page, IPVisText* object);
// The content of the form (or a reference to one) read into a list of its own
// in the arena, under an identity matrix: its first object, or NULL.
IPVis* ipFormReadContent(IPPage* page, IPObj* form, OLKChain* arena);

// Whether a changed form's objects are written into the content that places
// it rather than into a stream of its own: not a header or footer form,
// without a Group entry and with its graphics-state dictionaries' fill
// opacities multiplying to 1 (within 0.0005), or not drawn at all; never
// when it holds text with a field id. (Widget appearances are not form
// groups of a page's tree: the writer leaves their interactive groups alone.)
int ipFormIsInline(const IPVisForm* group);
// A text object with a field id among the group's children, into groups.
int ipFormHoldsFieldText(const IPVis* group);
