/*
 * Holds the view's decisions that need no window: a key test on page indices, a two-way comparison
 * of page lists, and one hook table that lives until the program ends and is shared by reference.
 */
#include "windows/source/solo/viewevents.h"

#include <Qt>

#include <algorithm>

bool renderKeyCancels(int key, int currentPage, int pageCount, bool toolTakesArrows)
{
    if (key == Qt::Key_Escape)
        return true;
    if (toolTakesArrows)
        return false;
    if (key == Qt::Key_Left)
        return currentPage > 0;
    // Without the lower bound, no current page (-1) would pass in a two-page document, as -1 < 1.
    if (key == Qt::Key_Right)
        return currentPage >= 0 && currentPage < pageCount - 1;
    return false;
}

VisibleChange compareVisiblePages(const std::vector<int>& before, const std::vector<int>& now)
{
    VisibleChange change;
    for (int page : before)
        if (std::find(now.begin(), now.end(), page) == now.end())
            change.left.push_back(page);
    for (int page : now)
        if (std::find(before.begin(), before.end(), page) == before.end())
            change.entered.push_back(page);
    return change;
}

ViewPageHooks& viewPageHooks()
{
    static ViewPageHooks hooks;
    return hooks;
}
