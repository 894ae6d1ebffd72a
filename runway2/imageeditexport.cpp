// Images written for an external editor and remembered with their page.
#include "runway2/imageeditexport.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "ipfilters.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ippage.h"
#include "runway2/olkdownsampleimg.h"
#include "runway2/olkpage.h"
#include "runway2/olkpic.h"

// The extension is added to path before the write, so after a failed write the caller still holds
// the full name of the file to remove.
int ipImageExportOneForEdit(OLKPage* page, IPVis* image, std::string* path)
{
    if (!path || !ipVisIsImage(image))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipImageExportOneForEdit");
    int kind = imageDataCoding(image);
    bool jpeg = kind == IPFEED_DCT || kind == OLK_JPX_FEED;
    *path += jpeg ? ".jpg" : ".png";
    if (olkImageExtract(page, image, path->c_str(), jpeg ? 0 : 2, "", "", 1))
        return olkErrorOr(OLK_E_WRITE_FAILED);
    return 0;
}

std::vector<IPImageEditRecord> ipImageExportForEdit(OLKPage* page, IPVis** images, int imageCount, int* count)
{
    std::vector<IPImageEditRecord> result;
    if (count)
        *count = 0;
    IPPage* ipPage = page ? page->ipPage : nullptr;
    // Without a list nothing can be remembered, so nothing is exported and the count stays 0.
    IPImageEditList* list = ipPageImageEditList(ipPage, nullptr);
    if (!list || !images)
        return result;
    for (int i = 0; i < imageCount; i++) {
        IPImageEditRecord* known = nullptr;
        // Images are matched by object pointer, so one that appears twice in the input is written
        // once and returned twice, both records naming the same file.
        for (IPImageEditRecord& record : list->records)
            if (record.image == images[i]) {
                known = &record;
                break;
            }
        if (known) {
            result.push_back(*known);
            continue;
        }
        IPImageEditRecord record;
        char name[512];
        if (olkTempFileName(name, sizeof name - 4))
            break;
        record.path = name;
        if (ipImageExportOneForEdit(page, images[i], &record.path)) {
            // The path already carries its extension here, so this removes whatever the failed
            // export left behind.
            olkUnlink(record.path.c_str());
            break;
        }
        // The time is read after the write and kept in the record. A file without one is deleted,
        // so only complete records reach the list.
        if (olkFileModTime(record.path.c_str(), &record.modTime)) {
            olkUnlink(record.path.c_str());
            break;
        }
        record.pageIndex = ipPage->pageIndex;
        record.image = images[i];
        list->records.push_back(record);
        // The page's count is kept equal to the length of the list.
        ipPage->imageEditCount = static_cast<int32_t>(list->records.size());
        result.push_back(record);
    }
    if (count)
        *count = static_cast<int>(result.size());
    return result;
}
