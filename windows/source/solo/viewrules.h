// Rules of the page view kept apart from the window so that tables can test
// them: what the work mode lets a document do, what the navigation bar's
// boxes read and when the page-number box is rewritten.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

// The permission bits left under a work mode (0 viewing, 1 commenting, 2
// editing): editing with owner access allows everything, editing otherwise
// the document's bits; commenting clears modify (8) and assemble (0x400);
// viewing also clears annotate (0x20) and fill forms (0x100).
uint32_t viewPermittedBits(int32_t documentBits, bool ownerAccess, int workMode);
// Every asked bit is left.
bool viewPermits(uint32_t asked, int32_t documentBits, bool ownerAccess, int workMode);
// Comments may be added: not in viewing, and owner access or the document's
// annotate bit (0x20).
bool viewMayAddComments(int32_t documentBits, bool ownerAccess, int workMode);

// The zoom box's text: the display zoom (1.0 is actual size) as a whole
// percentage, "%d%%" of zoom x 100 + 0.5.
std::string zoomBoxText(float displayZoom);

// The page-number box "%d / %d": rewritten at most every 0.1 s unless
// forced, never while the user types in it. Every call counts as the last,
// skipped ones too.
class PageNumberBoxRule
{
public:
    using Clock = std::chrono::steady_clock;
    // The text to put in the box, or "" to leave it (page -1, no pages, the
    // box focused, too soon, or the text it has already).
    std::string next(int page, int pageCount, bool boxFocused, bool force, const std::string& boxText,
        Clock::time_point now);

private:
    Clock::time_point m_last {};
    bool m_called = false;
};
