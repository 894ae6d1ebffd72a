// Stub: replaced by the work that builds it.
#include "runway2/autobookmarks.h"
#include "global/core/diag.h"

int olkDocOutputSyntheticBookmarks(OLKDoc*, OLKStyle*)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Synthetic bookmarks are not available yet");
}
int olkDocInsertAutoBookmarks(OLKDoc*)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Automatic bookmarks are not available yet");
}
int olkDocCreateAutoBookmarks(OLKDoc*, int)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Automatic bookmarks are not available yet");
}
void addStartBookmark(OLKDoc*) { }
void olkDocFreeSyntheticBookmarks(OLKDoc*) { }
void olkDocAddBookmarkFont(OLKDoc*, IPFont*, int) { }
BookmarkFont* olkDocGetBookmarkFonts(OLKDoc*)
{
    return nullptr;
}
void olkDocFreeBookmarkFonts(OLKDoc*) { }
int addPageSyntheticBookmarks(OLKPage*)
{
    return 0;
}
