/*
 * Draws temporary marks (frames, guides, inverted areas, a small square) over a painted page,
 * works out the rectangle each one covers, and copies blocks of rendered pixels into an offscreen
 * image. An OverlayMark's kind selects the drawing function in drawOverlayMark and the matching
 * arithmetic in overlayBounds; the two must change together, or the bounds no longer cover what is
 * drawn. Apart from the hatched box, the marks use raster operations that undo themselves, so
 * drawing the same mark again removes it. BlitJavaObject stands apart from the marks and shares
 * only the coordinate helpers.
 */
#include "windows/source/common/overlay.h"

#include "global/core/diag.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A one-pixel pen whose pixels do not depend on the painter's transform
// scale, drawn without antialiasing so that every pixel is hit the same way
// each time.
QPen thinPen(const QColor& colour, Qt::PenStyle style)
{
    QPen pen(colour, 1, style);
    pen.setCosmetic(true);
    return pen;
}

// Pairs with the painter->restore() that ends each drawing function. Call it after the early
// returns, or the saved state stays on the painter's stack.
void beginMark(QPainter* painter)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
}

int truncated(float value)
{
    return static_cast<int>(value);
}

// Coordinates as the marks take them: far outside any image, a non-finite
// value would make the conversion undefined.
bool usable(float value)
{
    // The limit lies below the int maximum of about 2.1e9, leaving room for the small offsets
    // added afterwards.
    return std::isfinite(value) && std::fabs(value) < 1.0e9f;
}

// Half the pen falls on either side of the line, with two pixels to spare. Width 0 counts as 1:
// widths 0 and 1 give 2, width 5 gives 4.
int penMargin(int penWidth)
{
    return std::max(penWidth, 1) / 2 + 2;
}

// Takes the corners in any order. QRect's two-point form includes both, so 3 and 7 span five
// pixels.
QRect spanning(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
}

} // namespace

// The fifth point repeats the first because drawPolyline does not close the figure itself. The
// right and bottom edges are drawn at their own coordinates, not one pixel inside.
void rectToClosedPolyline(const WinRect& rect, QPoint points[5])
{
    points[0] = QPoint(rect.left, rect.top);
    points[1] = QPoint(rect.right, rect.top);
    points[2] = QPoint(rect.right, rect.bottom);
    points[3] = QPoint(rect.left, rect.bottom);
    points[4] = QPoint(rect.left, rect.top);
}

void drawDottedFrame(QPainter* painter, const WinRect& rect)
{
    if (!painter)
        return;
    QPoint points[5];
    rectToClosedPolyline(rect, points);
    beginMark(painter);
    painter->setPen(thinPen(QColor(140, 140, 190), Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    // Each channel becomes (not source) xor destination. On white, 140 gives 115 xor 255 = 140, so
    // the frame shows in its own colour; a second drawing gives 115 xor 140 = 255, the white
    // again.
    painter->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    painter->drawPolyline(points, 5);
    painter->restore();
}

void drawHatchedBox(QPainter* painter, const WinRect& rect)
{
    if (!painter)
        return;
    beginMark(painter);
    painter->setBrush(QBrush(QColor(110, 230, 255), Qt::BDiagPattern));
    // Leaves the page visible between the hatch lines. The outline takes whatever pen the painter
    // already has, and no raster operation is set, so a second drawing does not remove this mark.
    painter->setBackgroundMode(Qt::TransparentMode);
    // The outline covers the left and top edges and stops one pixel short of
    // the right and bottom ones.
    painter->drawRect(QRect(rect.left, rect.top, rect.right - rect.left - 1, rect.bottom - rect.top - 1));
    painter->restore();
}

void drawInvertedQuad(QPainter* painter, const QPointF quad[4])
{
    if (!painter || !quad)
        return;
    QPolygon polygon;
    // All corners are checked before the painter is touched; one unusable corner drops the whole
    // quad. overlayBounds applies the same test and the same rounding.
    for (int i = 0; i < 4; i++) {
        if (!usable(static_cast<float>(quad[i].x())) || !usable(static_cast<float>(quad[i].y())))
            return;
        polygon << QPoint(truncated(static_cast<float>(quad[i].x()) + 0.5f),
            truncated(static_cast<float>(quad[i].y()) + 0.5f));
    }
    beginMark(painter);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 60, 255));
    // Inverts the pixels already there. The brush only decides which pixels are covered; its
    // colour has no effect on the result.
    painter->setCompositionMode(QPainter::RasterOp_NotDestination);
    painter->drawPolygon(polygon);
    painter->restore();
}

void drawHorizontalGuide(QPainter* painter, const WinRect& rect, float y)
{
    if (!painter || !usable(y))
        return;
    // Cut, not rounded: 10.9 draws on row 10. overlayBounds must do the same.
    int at = truncated(y);
    beginMark(painter);
    painter->setPen(thinPen(QColor(80, 200, 220), Qt::SolidLine));
    painter->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    // From left - 1 up to, not including, right + 1.
    painter->drawLine(rect.left - 1, at, rect.right, at);
    painter->restore();
}

void drawVerticalGuide(QPainter* painter, const WinRect& rect, float x)
{
    if (!painter || !usable(x))
        return;
    int at = truncated(x);
    beginMark(painter);
    painter->setPen(thinPen(QColor(80, 200, 220), Qt::SolidLine));
    painter->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    // From bottom + 1 up to, not including, top - 1.
    painter->drawLine(at, rect.bottom + 1, at, rect.top);
    painter->restore();
}

void drawInvertedLine(QPainter* painter, int x1, int y1, int x2, int y2)
{
    if (!painter)
        return;
    beginMark(painter);
    // No pen is set here, so the line has the width of the painter's own pen; mark.penWidth has to
    // match it for the bounds to fit.
    painter->setCompositionMode(QPainter::RasterOp_NotDestination);
    painter->drawLine(x1, y1, x2, y2);
    painter->restore();
}

WinRect oversetMarkerSquare(const WinRect& box)
{
    float cx = static_cast<float>(box.right);
    // The centre lies on the right edge, a sixth of the height above the bottom. With right 100,
    // top 0 and bottom 60 it is (100, 50), and the square runs from 96 to 104 across and from 46
    // to 54 down.
    float cy = static_cast<float>(box.bottom) - static_cast<float>(box.bottom - box.top) / 6.0f;
    WinRect square;
    square.left = truncated(cx - 3.5f - 0.5f);
    square.right = truncated(cx + 3.5f + 0.5f);
    square.top = truncated(cy - 3.5f - 0.5f);
    square.bottom = truncated(cy + 3.5f + 0.5f);
    if (square.left > square.right)
        std::swap(square.left, square.right);
    if (square.top > square.bottom)
        std::swap(square.top, square.bottom);
    return square;
}

void drawOversetMarker(QPainter* painter, const WinRect& box)
{
    if (!painter)
        return;
    QPoint points[5];
    rectToClosedPolyline(oversetMarkerSquare(box), points);
    beginMark(painter);
    painter->setPen(thinPen(QColor(255, 0, 0), Qt::SolidLine));
    painter->setBrush(Qt::NoBrush);
    painter->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    painter->drawPolyline(points, 5);
    painter->restore();
}

void drawOverlayMark(QPainter* painter, const OverlayMark& mark)
{
    switch (mark.kind) {
    case OverlayMark::DottedFrame:
        drawDottedFrame(painter, mark.rect);
        break;
    case OverlayMark::HatchedBox:
        drawHatchedBox(painter, mark.rect);
        break;
    case OverlayMark::InvertedQuad:
        drawInvertedQuad(painter, mark.quad);
        break;
    case OverlayMark::HorizontalGuide:
        drawHorizontalGuide(painter, mark.rect, mark.position);
        break;
    case OverlayMark::VerticalGuide:
        drawVerticalGuide(painter, mark.rect, mark.position);
        break;
    case OverlayMark::InvertedLine:
        drawInvertedLine(painter, mark.x1, mark.y1, mark.x2, mark.y2);
        break;
    case OverlayMark::OversetMarker:
        drawOversetMarker(painter, mark.rect);
        break;
    }
}

// An empty rectangle means that nothing is drawn, as for a position that is not usable.
QRect overlayBounds(const OverlayMark& mark)
{
    const WinRect& r = mark.rect;
    switch (mark.kind) {
    case OverlayMark::DottedFrame:
        // No margin is needed: the frame's pen is always one pixel wide, whatever the painter's
        // scale.
        return spanning(r.left, r.top, r.right, r.bottom);
    case OverlayMark::HatchedBox: {
        int m = penMargin(mark.penWidth);
        return spanning(r.left, r.top, r.right, r.bottom).adjusted(-m, -m, m, m);
    }
    case OverlayMark::InvertedQuad: {
        QRect box;
        for (const QPointF& p : mark.quad) {
            if (!usable(static_cast<float>(p.x())) || !usable(static_cast<float>(p.y())))
                return QRect();
            QPoint q(truncated(static_cast<float>(p.x()) + 0.5f), truncated(static_cast<float>(p.y()) + 0.5f));
            // Uniting with the empty starting rectangle gives the first corner's pixel alone, so
            // the origin is not drawn into the box.
            box = box.united(QRect(q, q));
        }
        return box;
    }
    case OverlayMark::HorizontalGuide: {
        if (!usable(mark.position))
            return QRect();
        int at = truncated(mark.position);
        // Reaches one pixel past the right end of the drawn line, which stops at r.right.
        return spanning(r.left - 1, at, r.right + 1, at);
    }
    case OverlayMark::VerticalGuide: {
        if (!usable(mark.position))
            return QRect();
        int at = truncated(mark.position);
        return spanning(at, r.top - 1, at, r.bottom + 1);
    }
    case OverlayMark::InvertedLine: {
        int m = penMargin(mark.penWidth);
        return spanning(mark.x1, mark.y1, mark.x2, mark.y2).adjusted(-m, -m, m, m);
    }
    case OverlayMark::OversetMarker: {
        WinRect s = oversetMarkerSquare(r);
        return spanning(s.left, s.top, s.right, s.bottom);
    }
    }
    return QRect();
}

// x and y + shift give the left column and the bottom row in the image, before the blitter's
// offsets; x and y alone give them in the source. stride counts pixels, not bytes. No row count is
// passed, so pixels must hold every row down to y.
void BlitJavaObject(OffscreenBlitter* blitter, float x, float y, int height, int width, const uint8_t* pixels,
    int stride, float shift)
{
    if (!blitter || !blitter->target)
        return;
    QImage* image = blitter->target;
    if (image->isNull()) {
        OLK_SET_ERROR_RAW(16, "Win CallBack: Cannot create offscreen for object blit");
        return;
    }
    QImage::Format format = image->format();
    // These formats share one four-byte layout, so rows can be copied without conversion. With
    // alpha 255, plain and premultiplied pixels are the same.
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
        && format != QImage::Format_ARGB32_Premultiplied) {
        OLK_SET_ERROR_RAW(32, "Win CallBack: Cannot copy offscreen into screen display for character blit");
        return;
    }
    // The sum is tested too, since two usable values can add up to almost 2e9.
    if (!pixels || width <= 0 || height <= 0 || stride <= 0 || !usable(x) || !usable(y) || !usable(shift)
        || !usable(y + shift))
        return;
    // Held as long long so that adding the offsets cannot overflow an int.
    const long long sourceX = truncated(x + 0.5f);
    const long long sourceLast = truncated(y + 0.5f);
    const long long destX = static_cast<long long>(blitter->xOffset) + sourceX;
    const long long destTop
        = static_cast<long long>(blitter->yOffset) + truncated(y + shift + 0.5f) - height + 1;
    // The columns that lie inside both the source rows and the image.
    long long first = std::max({0LL, -destX, -sourceX});
    // With sourceX 2, destX -3, width 10, stride 12 and an image 5 wide, first is 3 and end is
    // min(10, 8, 10) = 8: columns 3 to 7 land on image columns 0 to 4.
    long long end = std::min({static_cast<long long>(width), image->width() - destX, stride - sourceX});
    if (first >= end)
        return;
    const size_t rowBytes = static_cast<size_t>(stride) * 4;
    for (int i = 0; i < height; i++) {
        // y names the last row: with y 20 and height 5 the source rows are 16 to 20.
        long long sourceRow = sourceLast - height + 1 + i;
        long long destRow = destTop + i;
        // Rows outside the image are skipped one by one, so an object partly above or below it
        // still shows the rest.
        if (sourceRow < 0 || destRow < 0 || destRow >= image->height())
            continue;
        const uint8_t* from = pixels + static_cast<size_t>(sourceRow) * rowBytes + static_cast<size_t>(sourceX + first) * 4;
        uint8_t* to = image->scanLine(static_cast<int>(destRow)) + static_cast<size_t>(destX + first) * 4;
        size_t bytes = static_cast<size_t>(end - first) * 4;
        std::memcpy(to, from, bytes);
        // The renderer leaves the fourth byte 0 where nothing was drawn; the
        // image's pixels are opaque.
        for (size_t b = 3; b < bytes; b += 4)
            to[b] = 255;
    }
}
