// Overlay marks drawn with self-erasing raster operations, and the copy of
// rendered pixel blocks into the view's image.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "windows/source/common/overlay.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Draws marks and copies pixel blocks into small images, then compares the result pixel by pixel.
// The marks go over a noise image, whose fixed seed gives the same picture every time, once to see
// where they touch and again to see them vanish. The block tests use a source whose colours encode
// each pixel's own column and row, so that any destination pixel tells where it came from. White
// stands for untouched there, and the error code is cleared before a check that needs a fresh one.
QImage overlayNoiseImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < height; y++) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; x++)
            row[x] = 0xff000000u | (random() & 0xffffffu);
    }
    return image;
}

void drawMarkOn(QImage* image, const OverlayMark& mark, int penWidth = 1)
{
    QPainter painter(image);
    painter.setPen(QPen(Qt::black, penWidth));
    drawOverlayMark(&painter, mark);
}

OverlayMark newMark(OverlayMark::Kind kind)
{
    OverlayMark m;
    m.kind = kind;
    return m;
}

// Gives one mark of each kind the tests cover, with a name for messages. Several coordinates are
// fractions, so rounding has to agree between drawing and bounds. The name "frame outside" is also
// compared in a test, so renaming it changes what that test expects.
std::vector<std::pair<const char*, OverlayMark>> everyOverlayMark()
{
    std::vector<std::pair<const char*, OverlayMark>> marks;
    OverlayMark m = newMark(OverlayMark::DottedFrame);
    m.rect = {10, 12, 70, 50};
    marks.push_back({"dotted frame", m});
    m = newMark(OverlayMark::HatchedBox);
    m.rect = {20, 20, 60, 45};
    marks.push_back({"hatched box", m});
    m = newMark(OverlayMark::InvertedQuad);
    m.quad[0] = {5.4, 5.6};
    m.quad[1] = {60.5, 9.2};
    m.quad[2] = {55.1, 70.7};
    m.quad[3] = {8.0, 66.49};
    marks.push_back({"inverted quad", m});
    m = newMark(OverlayMark::HorizontalGuide);
    m.rect = {3, 0, 90, 80};
    m.position = 33.7f;
    marks.push_back({"horizontal guide", m});
    m = newMark(OverlayMark::VerticalGuide);
    m.rect = {0, 4, 80, 75};
    m.position = 41.2f;
    marks.push_back({"vertical guide", m});
    m = newMark(OverlayMark::InvertedLine);
    m.x1 = 2, m.y1 = 70, m.x2 = 88, m.y2 = 9;
    m.penWidth = 3;
    marks.push_back({"inverted line", m});
    m = newMark(OverlayMark::OversetMarker);
    m.rect = {30, 20, 80, 64};
    marks.push_back({"overset marker", m});
    // Far outside the image: nothing is touched and nothing fails.
    m = newMark(OverlayMark::DottedFrame);
    m.rect = {-500, -500, -400, -450};
    marks.push_back({"frame outside", m});
    return marks;
}

} // namespace

TEST(Overlay, MarksEraseThemselvesAndStayInTheirBounds)
{
    for (const auto& [name, m] : everyOverlayMark()) {
        QImage before = overlayNoiseImage(96, 84);
        QImage once = before.copy();
        drawMarkOn(&once, m, m.penWidth);
        QRect bounds = overlayBounds(m);
        bool changed = false;
        for (int y = 0; y < before.height(); y++)
            for (int x = 0; x < before.width(); x++)
                if (once.pixel(x, y) != before.pixel(x, y)) {
                    changed = true;
                    ASSERT_TRUE(bounds.contains(x, y)) << name << ": pixel " << x << "," << y << " outside "
                                                       << bounds.left() << "," << bounds.top() << " "
                                                       << bounds.width() << "x" << bounds.height();
                }
        // Without this a mark that draws nothing would pass, as it stays within its bounds and
        // needs no erasing. Only the frame outside the image may leave it unchanged.
        EXPECT_EQ(changed, std::string(name) != "frame outside") << name;
        QImage twice = once.copy();
        drawMarkOn(&twice, m, m.penWidth);
        if (m.kind == OverlayMark::HatchedBox)
            continue; // it paints
        // Comparing the raw buffer is sound because a row is 96 pixels of 4 bytes, which leaves no
        // padding between rows.
        EXPECT_EQ(std::memcmp(twice.constBits(), before.constBits(), static_cast<size_t>(before.sizeInBytes())), 0)
            << name << " is not erased by drawing it again";
    }
}

TEST(Overlay, PainterStateIsRestored)
{
    QImage image(20, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    // Pen, brush and background mode differ from a new painter's defaults, so code that resets
    // them instead of restoring them would be caught.
    QPen pen(Qt::green, 2);
    painter.setPen(pen);
    painter.setBrush(Qt::yellow);
    painter.setBackgroundMode(Qt::OpaqueMode);
    for (const auto& [name, m] : everyOverlayMark()) {
        drawOverlayMark(&painter, m);
        EXPECT_EQ(painter.pen(), pen) << name;
        EXPECT_EQ(painter.brush(), QBrush(Qt::yellow)) << name;
        EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver) << name;
        EXPECT_EQ(painter.backgroundMode(), Qt::OpaqueMode) << name;
    }
}

TEST(Overlay, OversetMarkerSitsOnTheRightEdgeASixthUp)
{
    // The box is 60 high, and a sixth of that is 10, so the centre lies at y 150 on the right edge
    // x 300. Four to each side give 296 to 304 and 146 to 154.
    WinRect box {100, 100, 300, 160};
    WinRect square = oversetMarkerSquare(box);
    EXPECT_EQ(square.left, 296);
    EXPECT_EQ(square.right, 304);
    EXPECT_EQ(square.top, 146);
    EXPECT_EQ(square.bottom, 154);
    // Drawn, its pixels span exactly that square.
    QImage image(320, 170, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawOversetMarker(&painter, box);
    // Ends the painting before the image's pixels are read.
    painter.end();
    QRect drawn;
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                drawn = drawn.united(QRect(x, y, 1, 1));
    // A QRect made from two points includes both, so the square covers 9 by 9 pixels and its right
    // and bottom values are themselves drawn.
    EXPECT_EQ(drawn, QRect(QPoint(296, 146), QPoint(304, 154)));
}

namespace {

// A source of `rows` rows of `stride` pixels, pixel (c, r) = B c, G r, R 7,
// fourth byte 0 as the renderer leaves it.
std::vector<uint8_t> blitSource(int stride, int rows)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(stride * rows * 4));
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < stride; c++) {
            // The stride counts pixels, not bytes, hence the factor 4 around the whole index.
            uint8_t* p = &pixels[static_cast<size_t>((r * stride + c) * 4)];
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(r);
            p[2] = 7;
            p[3] = 0;
        }
    return pixels;
}

// The source pixel a destination pixel holds, or (-1, -1) for untouched.
std::pair<int, int> blitAt(const QImage& image, int x, int y)
{
    QRgb p = image.pixel(x, y);
    if (p == qRgb(255, 255, 255))
        return {-1, -1};
    EXPECT_EQ(qAlpha(p), 255);
    EXPECT_EQ(qRed(p), 7);
    return {qBlue(p), qGreen(p)};
}

} // namespace

TEST(Blit, BlocksLandWhereTheirLastRowSays)
{
    // Another test may have set up the global state already, so it is made only when absent.
    if (!olkGlobalGet())
        olkGlobalInit();
    std::vector<uint8_t> pixels = blitSource(10, 8);
    struct Case {
        const char* name;
        float x, y, shift;
        int height, width, xOffset, yOffset;
        // Destination of source pixel (sx, sy) = (sx + dx, sy + dy).
        int dx, dy;
    } cases[] = {
        // One row: lands at y offset + (int)(y + shift + 0.5).
        {"height 1", 2, 5, 3.4f, 1, 3, 0, 0, 0, 3},
        // Rows 2..4 of columns 1..4, moved by the offsets.
        {"4 x 3", 1, 4, 0, 3, 4, 5, 2, 5, 2},
        // Half outside the image's left and bottom edges: clipped.
        {"half outside", 0, 7, 6, 4, 6, -3, 0, -3, 6},
    };
    for (const Case& c : cases) {
        QImage image(12, 12, QImage::Format_RGB32);
        image.fill(Qt::white);
        // The vertical offset comes before the horizontal one here, unlike in the case table.
        OffscreenBlitter blitter {&image, c.yOffset, c.xOffset};
        olkClearError();
        BlitJavaObject(&blitter, c.x, c.y, c.height, c.width, pixels.data(), 10, c.shift);
        EXPECT_EQ(olkGetError(), 0) << c.name;
        // The y given is the block's last source row, so the block reaches upwards from it: y 4
        // with height 3 means rows 2 to 4.
        int sx0 = static_cast<int>(c.x + 0.5f), syLast = static_cast<int>(c.y + 0.5f);
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 12; x++) {
                int sx = x - c.dx, sy = y - c.dy;
                bool inside = sx >= sx0 && sx < sx0 + c.width && sy > syLast - c.height && sy <= syLast;
                std::pair<int, int> expected = inside ? std::make_pair(sx, sy) : std::make_pair(-1, -1);
                ASSERT_EQ(blitAt(image, x, y), expected) << c.name << " at " << x << "," << y;
            }
    }
}

TEST(Blit, MissingOrUnusableTargets)
{
    if (!olkGlobalGet())
        olkGlobalInit();
    std::vector<uint8_t> pixels = blitSource(4, 4);
    // No target: nothing happens.
    OffscreenBlitter none;
    olkClearError();
    BlitJavaObject(&none, 0, 3, 4, 4, pixels.data(), 4, 0);
    EXPECT_EQ(olkGetError(), 0);
    // An image that could not be made: 16.
    QImage empty;
    OffscreenBlitter blank {&empty, 0, 0};
    BlitJavaObject(&blank, 0, 3, 4, 4, pixels.data(), 4, 0);
    EXPECT_EQ(olkGetError(), 16);
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(std::string(olkGetErrorMessage()).rfind("Win CallBack: Cannot create offscreen for object blit", 0), 0u);
    // An image of another pixel format: 32.
    QImage grey(4, 4, QImage::Format_Grayscale8);
    OffscreenBlitter other {&grey, 0, 0};
    // The 16 from the blank image is still set and must go before the next code is checked.
    olkClearError();
    BlitJavaObject(&other, 0, 3, 4, 4, pixels.data(), 4, 0);
    EXPECT_EQ(olkGetError(), 32);
    // A block reaching before the source's first row copies the rows it has.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    OffscreenBlitter ok {&image, 0, 0};
    olkClearError();
    // Height 4 ending at row 1 asks for rows -2 to 1. Only rows 0 and 1 exist, and the shift of 2
    // puts them on rows 2 and 3, leaving the rows above white.
    BlitJavaObject(&ok, 0, 1, 4, 4, pixels.data(), 4, 2);
    EXPECT_EQ(blitAt(image, 0, 1), std::make_pair(-1, -1));
    EXPECT_EQ(blitAt(image, 0, 2), std::make_pair(0, 0));
    EXPECT_EQ(blitAt(image, 3, 3), std::make_pair(3, 1));
    // One reaching before the source's first column, and far or non-finite
    // places, copy nothing they should not.
    image.fill(Qt::white);
    // -3 + 0.5 is -2.5, which the cast truncates towards zero to -2, so the block spans columns -2
    // to 1. Columns 0 and 1 are copied, which is why pixel (1, 3) is filled below and column 2 is
    // not.
    BlitJavaObject(&ok, -3, 3, 4, 4, pixels.data(), 4, 0);
    BlitJavaObject(&ok, 2e9f, 3, 4, 4, pixels.data(), 4, 0);
    // Converting NaN to an int is undefined in C++, so the place has to be tested as a float
    // first.
    BlitJavaObject(&ok, std::nanf(""), 3, 4, 4, pixels.data(), 4, 0);
    EXPECT_EQ(olkGetError(), 0);
    EXPECT_EQ(blitAt(image, 1, 3), std::make_pair(1, 3));
    EXPECT_EQ(blitAt(image, 2, 0), std::make_pair(-1, -1));
}
