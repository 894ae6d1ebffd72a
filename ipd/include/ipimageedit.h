// Images handed to an external editor: per loaded page, one record for each
// image object whose pixels were written to a temporary file, with the file's
// modification time when it was written. The page view compares that time
// with the file's and, when the file changed, puts its pixels back into the
// image (and points the record at the object that then stands on the page).
// The files are deleted when the page is freed.
#pragma once
#include "ipvisual.h"

#include <cstdint>
#include <string>
#include <vector>

struct IPPage;

struct IPImageEditRecord {
    int32_t pageIndex = 0;
    IPVis* image = nullptr; // replaced by the new object when the file is taken back
    std::string path; // the temporary file
    int64_t modTime = 0; // seconds
    int32_t takenBack = 0; // set by the page view once it put the edited file back
};

// The page's records; they only grow while the page is loaded, at most one a
// image object.
struct IPImageEditList {
    std::vector<IPImageEditRecord> records;
};

// The page's list, made empty on first use; NULL (count 0) for a NULL page or
// when it cannot be made.
IPImageEditList* ipPageImageEditList(IPPage* page, int* count);
// The first record and the count, or NULL and 0 when the page has no list.
IPImageEditRecord* ipPageGetImageEdits(IPPage* page, int* count);
// Deletes every record's file and frees the list (the page free calls it).
void ipPageFreeImageEdits(IPPage* page);
