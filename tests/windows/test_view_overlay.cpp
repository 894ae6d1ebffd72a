// The page view's overlay: marks drawn outside a paint are recorded in client
// coordinates and replayed over the pages; self-erasing marks toggle, hatched
// boxes stay until an invalidation covers them.
#include "windows/source/solo/viewoverlay.h"

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

QImage viewOverlayNoise()
{
    QImage image(120, 100, QImage::Format_RGB32);
    std::mt19937 random(11);
    for (int y = 0; y < image.height(); y++) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); x++)
            row[x] = 0xff000000u | (random() & 0xffffffu);
    }
    return image;
}

bool sameImage(const QImage& a, const QImage& b)
{
    return a.size() == b.size()
        && std::memcmp(a.constBits(), b.constBits(), static_cast<size_t>(a.sizeInBytes())) == 0;
}

QImage replayed(const ViewOverlay& overlay, const QImage& pages)
{
    QImage out = pages.copy();
    QPainter painter(&out);
    overlay.replay(&painter);
    return out;
}

// One call of each self-erasing routine, in scroll coordinates.
struct ViewOverlayCall {
    const char* name;
    void (*draw)(ViewOverlay&);
};

const std::vector<ViewOverlayCall>& selfErasingCalls()
{
    static const std::vector<ViewOverlayCall> calls = {
        {"dotted frame",
            [](ViewOverlay& o) {
                o.drawDottedFrame({10, 12, 70, 50});
            }},
        {"inverted quad",
            [](ViewOverlay& o) {
                const QPointF quad[4] = {{5.4, 5.6}, {60.5, 9.2}, {55.1, 70.7}, {8.0, 66.49}};
                o.drawInvertedQuad(quad);
            }},
        {"horizontal guide",
            [](ViewOverlay& o) {
                o.drawHorizontalGuide({3, 0, 90, 80}, 33.7f);
            }},
        {"vertical guide",
            [](ViewOverlay& o) {
                o.drawVerticalGuide({0, 4, 80, 75}, 41.2f);
            }},
        {"inverted line", [](ViewOverlay& o) { o.drawInvertedLine(2, 70, 88, 9, 3); }},
        {"overset marker",
            [](ViewOverlay& o) {
                o.drawOversetMarker({30, 20, 80, 64});
            }},
    };
    return calls;
}

} // namespace

TEST(ViewOverlay, EachMarkDrawnTwiceOutsidePaintLeavesNothing)
{
    const QImage pages = viewOverlayNoise();
    for (const ViewOverlayCall& call : selfErasingCalls()) {
        std::vector<QRect> repainted;
        ViewOverlay overlay([&](const QRect& r) { repainted.push_back(r); });
        ViewOverlay* dc = overlay.getViewDC();
        call.draw(*dc);
        ASSERT_EQ(overlay.marks().size(), 1u) << call.name;
        ASSERT_EQ(repainted.size(), 1u) << call.name;
        QImage once = replayed(overlay, pages);
        EXPECT_FALSE(sameImage(once, pages)) << call.name << " drew nothing";
        // Every changed pixel lies in the rectangle given for repainting.
        for (int y = 0; y < pages.height(); y++) {
            for (int x = 0; x < pages.width(); x++) {
                if (once.pixel(x, y) != pages.pixel(x, y)) {
                    ASSERT_TRUE(repainted[0].contains(x, y)) << call.name << " at " << x << "," << y;
                }
            }
        }
        call.draw(*dc);
        dc->releaseViewDC();
        EXPECT_TRUE(overlay.marks().empty()) << call.name;
        EXPECT_EQ(repainted.size(), 2u) << call.name << ": the erased mark's pixels are repainted";
        EXPECT_TRUE(sameImage(replayed(overlay, pages), pages)) << call.name;
    }
}

TEST(ViewOverlay, HatchedBoxStaysOnceUntilAnInvalidationCoversIt)
{
    const QImage pages = viewOverlayNoise();
    ViewOverlay overlay;
    const WinRect box {20, 20, 60, 45};
    overlay.drawHatchedBox(box);
    QImage once = replayed(overlay, pages);
    overlay.drawHatchedBox(box);
    ASSERT_EQ(overlay.marks().size(), 1u);
    EXPECT_TRUE(sameImage(replayed(overlay, pages), once));
    // Together with a self-erasing mark, which an invalidation keeps.
    overlay.drawDottedFrame({5, 5, 30, 30});
    overlay.invalidated(QRect(0, 0, 40, 40)); // part of the box only
    EXPECT_EQ(overlay.marks().size(), 2u);
    overlay.invalidated(QRect(0, 0, 120, 100));
    ASSERT_EQ(overlay.marks().size(), 1u);
    EXPECT_EQ(overlay.marks()[0].kind, OverlayMark::DottedFrame);
}

TEST(ViewOverlay, CountsUsesOutsidePaintAndDrawsIntoThePaint)
{
    ViewOverlay overlay;
    ViewOverlay* first = overlay.getViewDC();
    ViewOverlay* second = overlay.getViewDC();
    EXPECT_EQ(first, second);
    first->releaseViewDC();
    EXPECT_TRUE(overlay.held());
    second->releaseViewDC();
    EXPECT_FALSE(overlay.held());
    overlay.releaseViewDC(); // one too many changes nothing
    EXPECT_EQ(overlay.references(), 0);

    // Inside a paint the mark lands on the paint's painter, shifted by the
    // scroll origin, and nothing is counted or recorded.
    const QImage pages = viewOverlayNoise();
    QImage painted = pages.copy();
    QPainter painter(&painted);
    overlay.setOrigin(QPoint(0, 100));
    overlay.beginPaint(&painter);
    overlay.getViewDC()->drawDottedFrame({10, 112, 70, 150});
    overlay.releaseViewDC();
    EXPECT_EQ(overlay.references(), 0);
    overlay.endPaint();
    painter.end();
    EXPECT_TRUE(overlay.marks().empty());
    ViewOverlay expected;
    expected.drawDottedFrame({10, 12, 70, 50});
    EXPECT_TRUE(sameImage(painted, replayed(expected, pages)));
}

TEST(ViewOverlay, MarksKeepTheirClientPlaceWhenTheViewScrolls)
{
    std::vector<QRect> repainted;
    ViewOverlay overlay([&](const QRect& r) { repainted.push_back(r); });
    overlay.setOrigin(QPoint(0, 200));
    overlay.drawHorizontalGuide({0, 0, 100, 0}, 230.f);
    ASSERT_EQ(overlay.marks().size(), 1u);
    EXPECT_EQ(overlay.marks()[0].position, 30.f);
    // The pixels moved 10 up: the mark is painted again where it was and
    // where the moved pixels put it; its record is unchanged.
    repainted.clear();
    overlay.scrolled(0, -10);
    ASSERT_EQ(repainted.size(), 2u);
    EXPECT_EQ(repainted[1], repainted[0].translated(0, -10));
    EXPECT_EQ(overlay.marks()[0].position, 30.f);
    // A tool that follows the page erases before the scroll and draws after:
    // one mark, at the page's new client place.
    overlay.drawHorizontalGuide({0, 0, 100, 0}, 230.f);
    overlay.setOrigin(QPoint(0, 210));
    overlay.drawHorizontalGuide({0, 0, 100, 0}, 230.f);
    ASSERT_EQ(overlay.marks().size(), 1u);
    EXPECT_EQ(overlay.marks()[0].position, 20.f);
}
