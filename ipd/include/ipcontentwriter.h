// What the save needs of the content writer: the clean-up that finds the
// objects nothing refers to any more, deflated stream objects made from a
// file, page resource dictionaries of a page's own, and the regeneration of an
// edited page's content.
#pragma once
#include "ipcompressfile.h"
#include "ipfobject.h"

struct IPPage;


// Marks every in-use object of the cross-reference, then unmarks everything
// reachable from the catalogue, every page dictionary, Info and Encrypt:
// marked objects are not written and references to them are written as null.
// A CleanUp entry of the catalogue is hidden meanwhile (it and what only it
// reaches are left out of the file). 0 or the error.
int ipDocCleanUpMark(IPDoc* doc);
// Gives back what the mark step hid.
void ipDocCleanUpRestore(IPDoc* doc);

// Regenerates an edited page's content stream from its display list at save
// (the page is read first when it was not): the new content goes into a
// temporary file the document deletes when it is freed, deflated into a new
// stream that becomes the page's Contents; the names it needs are made in the
// page's resources (flushed by ipPageFlushResources). An unedited page needs
// nothing (0). On failure the page keeps its Contents and the error is
// returned.
int ipPageStreamModify(IPPage* page);
// Writes the page's display list as content into a file (no stream is made):
// 0 or the error.
int ipPageWriteContentFile(IPPage* page, const char* path);
// The same, counting the writer's work: resource names looked up, resource
// entries read to index them, and comparisons of character gaps.
struct IPContentWriteStats {
    int64_t lookups;
    int64_t scans;
    int64_t comparisons;
};
int ipPageWriteContentFileStats(IPPage* page, const char* path, IPContentWriteStats* stats);
// Stores the names made for the page's content into its resources and the
// resources into the page dictionary. 0 or the error.
int ipPageFlushResources(IPPage* page);
// Empties the page's cache of graphics-state dictionaries made for opacity.
void ipPageResetGStateList(IPPage* page);

// 1 when no other page of the document uses the same Resources dictionary
// (with a category name: the same dictionary under that key) as this page;
// 0 otherwise, and when the page has no Resources or the category is absent.
// Inherited Resources count as the page's.
// While the document holds a count of resource uses (a save makes one), the
// answer comes from it and owning resources keeps it current.
int ipPageOwnsResources(IPPage* page, const char* category);
void ipDocCountResourceUses(IPDoc* doc);
void ipDocFreeResourceUses(IPDoc* doc);
// Gives the page a Resources dictionary of its own when another page shares
// it: a copy of the Resources dictionary (and of its XObject dictionary) is
// stored as the page's Resources and kept as the page's resource dictionary.
// 0 or the error of the copy.
int ipPageOwnResources(IPPage* page);
