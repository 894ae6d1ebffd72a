// The document outline (bookmarks).
#include "ipbookmarks.h"

int ipDocImportBookmarks(IPDoc* doc, IPDoc* other)
{
    (void)doc;
    (void)other;
    return 0;
}
