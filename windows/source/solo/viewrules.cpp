/*
 * Decides what a work mode permits and what the zoom and page-number boxes show. Only the
 * page-number rule keeps state between calls: the time of the last one.
 */
#include "windows/source/solo/viewrules.h"

#include "windows/source/solo/cmdrules.h"

#include <cstdio>

namespace {
constexpr uint32_t kCommentingClears = kPermitModify | kPermitAssemble;
constexpr uint32_t kViewingClears = kCommentingClears | kPermitAnnotate | kPermitFillForms;
} // namespace

uint32_t viewPermittedBits(int32_t documentBits, bool ownerAccess, int workMode)
{
    uint32_t bits = static_cast<uint32_t>(documentBits);
    switch (workMode) {
    // Owner access lifts the document's limits only here; the other modes mask the document bits
    // regardless of it.
    case kWorkModeEditing: return ownerAccess ? ~0u : bits;
    case kWorkModeCommenting: return bits & ~kCommentingClears;
    default: return bits & ~kViewingClears;
    }
}

bool viewPermits(uint32_t asked, int32_t documentBits, bool ownerAccess, int workMode)
{
    // Every asked bit must be present, so one missing bit refuses the whole request.
    return (viewPermittedBits(documentBits, ownerAccess, workMode) & asked) == asked;
}

bool viewMayAddComments(int32_t documentBits, bool ownerAccess, int workMode)
{
    if (workMode == kWorkModeViewing)
        return false;
    return ownerAccess || (static_cast<uint32_t>(documentBits) & kPermitAnnotate) != 0;
}

std::string zoomBoxText(float displayZoom)
{
    char text[32];
    // Adding 0.5 before the cut to int rounds to the nearest percent: 0.667 gives 67%.
    std::snprintf(text, sizeof text, "%d%%", int(displayZoom * 100.0f + 0.5f));
    return text;
}

std::string PageNumberBoxRule::next(
    int page, int pageCount, bool boxFocused, bool force, const std::string& boxText, Clock::time_point now)
{
    if (page < 0 || pageCount <= 0)
        return {};
    bool due = force || !m_called || now - m_last > std::chrono::milliseconds(100);
    // The time is stored even when nothing is due, so calls at 0, 60 and 120 ms yield only the
    // first unless forced.
    m_last = now;
    m_called = true;
    if (boxFocused || !due)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%d / %d", page + 1, pageCount);
    return boxText == text ? std::string() : std::string(text);
}
