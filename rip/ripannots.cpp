// The annotation pass: each annotation's normal appearance drawn over the
// page content in the annotation's rectangle.

#include "ripprivate.h"

namespace {

// Annotation flags (/F) that decide whether a drawing shows.
constexpr uint32_t kRipAnnotHidden = 1u << 1;
constexpr uint32_t kRipAnnotPrint = 1u << 2;
constexpr uint32_t kRipAnnotNoView = 1u << 5;

} // namespace

bool ripAnnotIsDrawn(int kind, uint32_t flags, uint32_t exportMode, uint32_t printing)
{
    // Links, popups and widgets have no drawing of their own here (widgets
    // are form fields, drawn by their own pass); a note shows as the view's
    // note object, so only an export draws its icon.
    if (kind <= 0 || kind == RIP_ANNOT_LINK || kind == RIP_ANNOT_POPUP || kind == RIP_ANNOT_WIDGET)
        return false;
    if (kind == RIP_ANNOT_NOTE && !exportMode)
        return false;
    if (flags & kRipAnnotHidden)
        return false;
    // No-view keeps an annotation off the screen and out of image files
    // but not off paper; a printout holds only what asks to be printed.
    if (printing)
        return (flags & kRipAnnotPrint) != 0;
    return !(flags & kRipAnnotNoView);
}

int ripRenderAnnotations(RipRenderer* job, RipRenderContext* context)
{
    // Annotation items are read by the document layer; until a page has
    // them there is nothing to draw over its content.
    (void)job;
    (void)context;
    return 0;
}
