// Stub: replaced by the work that builds it.
#include "runway2/epub.h"
#include "global/core/diag.h"

int olkEpubCreatePackage(OLKDoc*, OLKStyle*, PicStyle*, const IChar*, const IChar*, const IChar*, int,
    const OLKRange*, int, const int*, OLKProgress*, float)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "EPUB packaging is not available yet");
}
int olkEpubWriteThreadToc(const char*, OLKDoc*, OLKStyle*, int, const int*)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "EPUB packaging is not available yet");
}
