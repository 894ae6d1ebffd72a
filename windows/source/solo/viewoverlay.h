// The page view's drawing surface for the on-page tools' transient marks
// (frames, guides, inversions, the overset marker, hatched boxes).
//
// Inside the view's paint the marks go straight to the paint's painter: they
// belong to that paint, like the pages under them. Outside a paint a widget
// cannot be drawn on, so each mark is recorded in client coordinates, its
// pixels are scheduled for repainting, and every later paint replays the
// record over the pages. The self-erasing marks keep their Windows meaning:
// drawing the same mark again removes it from the record. A hatched box is
// not self-erasing; it is kept once and goes when an invalidation of the
// view covers it (the pages beneath are drawn afresh).
//
// Tools draw in scroll coordinates (the view's origin subtracted gives client
// coordinates); the record stays in client coordinates, so a mark keeps its
// place in the window when the view scrolls. A tool that wants its mark to
// follow the page erases it before the scroll and draws it again after.
#pragma once
#include "windows/source/common/overlay.h"

#include <QPoint>
#include <QRect>

#include <functional>
#include <vector>

class QPainter;

class ViewOverlay
{
public:
    // invalidate: asks for a repaint of a client rectangle (the view's
    // viewport()->update).
    explicit ViewOverlay(std::function<void(const QRect&)> invalidate = {});

    // The scroll position: tools' coordinates less it are client coordinates.
    void setOrigin(QPoint origin) { m_origin = origin; }
    QPoint origin() const { return m_origin; }

    // Reference-counted use outside painting: each getViewDC raises the count
    // and returns this overlay; releaseViewDC lowers it. Inside a paint
    // nothing is counted. held() is true while a count is outstanding.
    ViewOverlay* getViewDC();
    void releaseViewDC();
    int references() const { return m_references; }
    bool held() const { return m_references > 0; }

    // The view's paint: marks drawn between these go to the painter.
    void beginPaint(QPainter* painter);
    void endPaint();
    bool painting() const { return m_painter != nullptr; }

    // The routines, in scroll coordinates.
    void drawDottedFrame(const WinRect& rect);
    void drawHatchedBox(const WinRect& rect);
    void drawInvertedQuad(const QPointF quad[4]);
    void drawHorizontalGuide(const WinRect& rect, float y);
    void drawVerticalGuide(const WinRect& rect, float x);
    void drawInvertedLine(int x1, int y1, int x2, int y2, int penWidth = 1);
    void drawOversetMarker(const WinRect& box);
    // Any of them, as a mark.
    void draw(const OverlayMark& mark);

    // After the pages of a paint: the recorded marks, in order.
    void replay(QPainter* painter) const;
    // The view invalidated a client rectangle (its pages are drawn again):
    // hatched boxes it covers go. Self-erasing marks stay recorded.
    void invalidated(const QRect& client);
    // The view scrolled its pixels by (dx, dy): the recorded marks keep their
    // client position, so what moved with the pixels is painted again.
    void scrolled(int dx, int dy);
    // Everything recorded goes (no document: no tools).
    void clear();

    const std::vector<OverlayMark>& marks() const { return m_marks; }

private:
    void record(const OverlayMark& mark);
    void repaint(const QRect& client);

    std::function<void(const QRect&)> m_invalidate;
    std::vector<OverlayMark> m_marks;
    QPainter* m_painter = nullptr;
    QPoint m_origin;
    int m_references = 0;
};

// The same routine with the same arguments (a mark drawn twice).
bool sameOverlayMark(const OverlayMark& a, const OverlayMark& b);
// The mark moved by (dx, dy) pixels.
OverlayMark movedOverlayMark(const OverlayMark& mark, int dx, int dy);
