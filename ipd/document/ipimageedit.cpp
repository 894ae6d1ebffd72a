// The page's list of images handed to an external editor.
#include "ipimageedit.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "ippage.h"

#include <new>

// Keeps one heap-allocated list of edit records per page, made on the first request and owned by
// the page; until then ipPageGetImageEdits gives null and a count of 0. The page holds the count
// apart from the records, so code that adds or removes a record must keep imageEditCount in step.
IPImageEditList* ipPageImageEditList(IPPage* page, int* count)
{
    if (count)
        *count = 0;
    if (!page)
        return nullptr;
    if (!page->imageEdits) {
        page->imageEdits = new (std::nothrow) IPImageEditList();
        page->imageEditCount = 0;
        if (!page->imageEdits) {
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipPageImageEditList");
            return nullptr;
        }
    }
    if (count)
        *count = page->imageEditCount;
    return page->imageEdits;
}

IPImageEditRecord* ipPageGetImageEdits(IPPage* page, int* count)
{
    if (count)
        *count = 0;
    if (!page || !page->imageEdits || page->imageEdits->records.empty())
        return nullptr;
    if (count)
        *count = page->imageEditCount;
    return page->imageEdits->records.data();
}

void ipPageFreeImageEdits(IPPage* page)
{
    if (!page || !page->imageEdits)
        return;
    // The files go first, because their paths live in the records that the delete destroys.
    for (const IPImageEditRecord& record : page->imageEdits->records)
        if (!record.path.empty())
            olkUnlink(record.path.c_str());
    delete page->imageEdits;
    page->imageEdits = nullptr;
    page->imageEditCount = 0;
}
