// Transient marks over the rendered page (text-box frames, guides, selection
// inversions, the overset marker) and the copy of rendered pixel blocks into
// the view's image.
//
// Each routine draws with the painter it is given and only what its
// arguments say, keeping no state, and puts the painter's pen, brush,
// composition mode and background mode back before it returns. The marks use
// raster operations that undo themselves when drawn a second time, so a mark
// is erased by drawing it again (all but the hatched box, which paints).
// Raster operations need the raster paint engine: a QImage or the raster
// backing store. overlayBounds gives every pixel a mark may touch, so a
// caller that records marks can invalidate exactly that.
#pragma once
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <cstdint>

class QImage;
class QPainter;

// A rectangle in device pixels as left, top, right and bottom edges.
struct WinRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// left-top, right-top, right-bottom, left-bottom, left-top.
void rectToClosedPolyline(const WinRect& rect, QPoint points[5]);
// The outline, dotted, in RGB(140,140,190), inverting what the pen's colour
// is not (NOT XOR).
void drawDottedFrame(QPainter* painter, const WinRect& rect);
// Filled with back-diagonal hatching in RGB(110,230,255) over a transparent
// background, outlined with the painter's current pen.
void drawHatchedBox(QPainter* painter, const WinRect& rect);
// The inside of the quadrilateral inverted; each coordinate + 0.5, truncated.
void drawInvertedQuad(QPainter* painter, const QPointF quad[4]);
// A guide line in RGB(80,200,220), NOT XOR, one pixel beyond the rectangle
// at each end.
void drawHorizontalGuide(QPainter* painter, const WinRect& rect, float y);
void drawVerticalGuide(QPainter* painter, const WinRect& rect, float x);
// A line with the painter's current pen, inverting.
void drawInvertedLine(QPainter* painter, int x1, int y1, int x2, int y2);
// The red square on the right edge of a text box whose text overflows, a
// sixth of the box's height above its bottom, 8 pixels across.
void drawOversetMarker(QPainter* painter, const WinRect& box);
// The marker's square, its bounds in order.
WinRect oversetMarkerSquare(const WinRect& box);

// One mark with its arguments, as a recorder keeps it to draw again.
struct OverlayMark {
    enum Kind {
        DottedFrame,
        HatchedBox,
        InvertedQuad,
        HorizontalGuide,
        VerticalGuide,
        InvertedLine,
        OversetMarker,
    };
    Kind kind = DottedFrame;
    WinRect rect; // the frame, box, guide range or text box
    QPointF quad[4];
    float position = 0; // a guide's y or x
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0; // the inverted line
    // The painter's pen width for the routines that use the current pen.
    int penWidth = 1;
};

void drawOverlayMark(QPainter* painter, const OverlayMark& mark);
// Every pixel the mark may change (empty when it changes none).
QRect overlayBounds(const OverlayMark& mark);

// Where rendered blocks land: the target image and the offsets added to
// every destination. Set by the view before a render.
struct OffscreenBlitter {
    QImage* target = nullptr;
    int yOffset = 0;
    int xOffset = 0;
};

// Copies a block of 32-bit pixels (the renderer's B, G, R, A bytes) to the
// blitter's image: x is the block's left column and y its last row in the
// pixel data (rows `stride` pixels apart); the block lands at the offsets +
// (x + 0.5, y + shift + 0.5) truncated, less height - 1 rows. Every copy is
// clipped to the image. Errors 16 (no usable image) and 32 (an image the
// pixels cannot be copied into) go to the thread's error slot.
void BlitJavaObject(OffscreenBlitter* blitter, float x, float y, int height, int width, const uint8_t* pixels,
    int stride, float shift);
