/*
 * Turns tool drawing calls into marks and either paints them at once or keeps them for later
 * paints. Each draw routine fills an OverlayMark and hands it to draw, which subtracts the origin
 * and then paints if a painter is set, or else goes through record. Record toggles the mark in
 * m_marks and asks for its pixels through the invalidate callback; the view's paint then calls
 * replay to show what is left. The origin must be current before a tool draws, since marks are
 * stored and compared in client coordinates.
 */
#include "windows/source/solo/viewoverlay.h"

#include <QPainter>

#include <algorithm>

namespace {

bool sameRect(const WinRect& a, const WinRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

WinRect movedRect(const WinRect& r, int dx, int dy)
{
    return WinRect {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

} // namespace

// Compares just the fields that the kind's draw routine fills in. Both marks must already be in
// client coordinates: a guide at y 150 is stored as 50 under origin 100, but drawn again under
// origin 120 it becomes 30 and no longer matches.
bool sameOverlayMark(const OverlayMark& a, const OverlayMark& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case OverlayMark::DottedFrame:
    case OverlayMark::HatchedBox:
    case OverlayMark::OversetMarker: return sameRect(a.rect, b.rect);
    case OverlayMark::InvertedQuad: return std::equal(a.quad, a.quad + 4, b.quad);
    case OverlayMark::HorizontalGuide:
    case OverlayMark::VerticalGuide: return sameRect(a.rect, b.rect) && a.position == b.position;
    case OverlayMark::InvertedLine:
        return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.penWidth == b.penWidth;
    }
    return false;
}

OverlayMark movedOverlayMark(const OverlayMark& mark, int dx, int dy)
{
    OverlayMark m = mark;
    m.rect = movedRect(mark.rect, dx, dy);
    for (QPointF& p : m.quad)
        p += QPointF(dx, dy);
    // A guide's position is a single coordinate, so it follows dy for a horizontal guide and dx
    // for a vertical one.
    if (m.kind == OverlayMark::HorizontalGuide)
        m.position += static_cast<float>(dy);
    else if (m.kind == OverlayMark::VerticalGuide)
        m.position += static_cast<float>(dx);
    m.x1 += dx;
    m.x2 += dx;
    m.y1 += dy;
    m.y2 += dy;
    return m;
}

ViewOverlay::ViewOverlay(std::function<void(const QRect&)> invalidate)
    : m_invalidate(std::move(invalidate))
{ }

// A get and its release must fall on the same side of beginPaint and endPaint, because neither
// changes the count during a paint.
ViewOverlay* ViewOverlay::getViewDC()
{
    if (!painting())
        m_references++;
    return this;
}

void ViewOverlay::releaseViewDC()
{
    if (!painting() && m_references > 0)
        m_references--;
}

void ViewOverlay::beginPaint(QPainter* painter)
{
    m_painter = painter;
}

void ViewOverlay::endPaint()
{
    m_painter = nullptr;
}

void ViewOverlay::drawDottedFrame(const WinRect& rect)
{
    OverlayMark m;
    m.kind = OverlayMark::DottedFrame;
    m.rect = rect;
    draw(m);
}

void ViewOverlay::drawHatchedBox(const WinRect& rect)
{
    OverlayMark m;
    m.kind = OverlayMark::HatchedBox;
    m.rect = rect;
    draw(m);
}

void ViewOverlay::drawInvertedQuad(const QPointF quad[4])
{
    if (!quad)
        return;
    OverlayMark m;
    m.kind = OverlayMark::InvertedQuad;
    std::copy(quad, quad + 4, m.quad);
    draw(m);
}

void ViewOverlay::drawHorizontalGuide(const WinRect& rect, float y)
{
    OverlayMark m;
    m.kind = OverlayMark::HorizontalGuide;
    m.rect = rect;
    m.position = y;
    draw(m);
}

void ViewOverlay::drawVerticalGuide(const WinRect& rect, float x)
{
    OverlayMark m;
    m.kind = OverlayMark::VerticalGuide;
    m.rect = rect;
    m.position = x;
    draw(m);
}

void ViewOverlay::drawInvertedLine(int x1, int y1, int x2, int y2, int penWidth)
{
    OverlayMark m;
    m.kind = OverlayMark::InvertedLine;
    m.x1 = x1;
    m.y1 = y1;
    m.x2 = x2;
    m.y2 = y2;
    m.penWidth = penWidth;
    draw(m);
}

void ViewOverlay::drawOversetMarker(const WinRect& box)
{
    OverlayMark m;
    m.kind = OverlayMark::OversetMarker;
    m.rect = box;
    draw(m);
}

void ViewOverlay::draw(const OverlayMark& mark)
{
    OverlayMark client = movedOverlayMark(mark, -m_origin.x(), -m_origin.y());
    if (painting()) {
        // Save and restore keep the line's pen from leaking into whatever the painter draws next.
        m_painter->save();
        if (client.kind == OverlayMark::InvertedLine)
            m_painter->setPen(QPen(Qt::black, client.penWidth));
        drawOverlayMark(m_painter, client);
        m_painter->restore();
        return;
    }
    record(client);
}

void ViewOverlay::record(const OverlayMark& mark)
{
    auto same = std::find_if(
        m_marks.begin(), m_marks.end(), [&](const OverlayMark& m) { return sameOverlayMark(m, mark); });
    if (same != m_marks.end()) {
        // A hatched box paints: a second one changes nothing. Any other mark
        // drawn again erases itself.
        if (mark.kind == OverlayMark::HatchedBox)
            return;
        m_marks.erase(same);
    } else {
        m_marks.push_back(mark);
    }
    // Needed after removal as well as after adding: the erased mark leaves the screen when its
    // area is painted without it.
    repaint(overlayBounds(mark));
}

void ViewOverlay::repaint(const QRect& client)
{
    // The callback may be empty, as it is by default; marks are then recorded without any repaint
    // request.
    if (m_invalidate && !client.isEmpty())
        m_invalidate(client);
}

void ViewOverlay::replay(QPainter* painter) const
{
    if (!painter)
        return;
    for (const OverlayMark& mark : m_marks) {
        painter->save();
        if (mark.kind == OverlayMark::InvertedLine)
            painter->setPen(QPen(Qt::black, mark.penWidth));
        drawOverlayMark(painter, mark);
        painter->restore();
    }
}

void ViewOverlay::invalidated(const QRect& client)
{
    m_marks.erase(std::remove_if(m_marks.begin(), m_marks.end(),
                      [&](const OverlayMark& m) {
                          // The box must lie wholly inside the invalidated rectangle; one that is
                          // partly covered stays and is replayed.
                          return m.kind == OverlayMark::HatchedBox && client.contains(overlayBounds(m));
                      }),
        m_marks.end());
}

void ViewOverlay::scrolled(int dx, int dy)
{
    for (const OverlayMark& mark : m_marks) {
        QRect bounds = overlayBounds(mark);
        repaint(bounds);
        // The scroll carried the mark's old pixels along, so that copy must be painted over too.
        // With dy -20, a mark at y 50 leaves a copy at 30 while its own place stays 50.
        repaint(bounds.translated(dx, dy));
    }
}

void ViewOverlay::clear()
{
    // Repaints are requested before the list is emptied, since the bounds come from the marks.
    for (const OverlayMark& mark : m_marks)
        repaint(overlayBounds(mark));
    m_marks.clear();
}
