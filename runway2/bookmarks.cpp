// Stub: replaced by the work that builds it.
#include "runway2/bookmarks.h"
#include "global/core/diag.h"
#include "runway2/runway.h"

int runwayNextTargetId(Runway* engine)
{
    return engine ? ++engine->targetCounter : 0;
}
int runwayRegisterBookmarkMacros(Runway*)
{
    return 0;
}
HyperDest* olkDocAddPageTarget(OLKDoc*, int, int* targetId, const OLKRect*, int)
{
    if (targetId)
        *targetId = -1;
    return nullptr;
}
const OLKRect* olkDocFindTargetRect(OLKDoc*, int, int)
{
    return nullptr;
}
void olkDocFreeTargets(OLKDoc*) { }
int olkPageOutputTargets(OLKPage*, OLKStyle*)
{
    return 0;
}
const Markup* findTargetForWord(OLKPage*, OLKStyle*, const OLKRect*)
{
    return nullptr;
}
HyperSrc* findLinkSource(OLKPage*, const OLKRect*)
{
    return nullptr;
}
const Markup* linkMarkupForKind(OLKStyle*, int)
{
    return nullptr;
}
const IChar* outputLinkStart(OLKPage*, OLKStyle*, const OLKRect*)
{
    return nullptr;
}
const OLKRect* findLinkSourceRect(OLKPage*, const OLKRect*)
{
    return nullptr;
}
int outputOutline(OLKDoc*, OLKStyle*)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Bookmark output is not available yet");
}
int countResolvedBookmarks(OLKDoc*, int* count)
{
    if (count)
        *count = 0;
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Bookmark counting is not available yet");
}
