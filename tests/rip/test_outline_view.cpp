// The outline view (ipSetShowOutlines): every path is drawn as its thin
// outline, fills and wide strokes alike. The gray device strokes through the
// anti-aliased route, the one-bit device through the polygon route; both must
// show the same outlines.
#include "rip_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"

#include <cmath>

namespace outlineview {

constexpr int kWidth = 440, kHeight = 340;

// A filled rectangle, a filled triangle, a fill-and-stroke circle-like
// curve, a wide curved stroke and a wide polyline with round joins.
std::string outlinePdf()
{
    std::string content = "0 g 0 G\n"
                          "40 40 120 80 re f\n"
                          "200 40 m 300 160 l 360 60 l h f\n"
                          "6 w 330 250 m 330 300 430 300 430 250 c 430 200 330 200 330 250 c B\n"
                          "14 w 40 200 m 100 320 160 160 220 280 c S\n"
                          "10 w 1 J 1 j 240 180 m 280 300 l 310 190 l S\n";
    std::string pdf = "%PDF-1.4\n";
    std::string objects[4] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /MediaBox [0 0 " + std::to_string(kWidth) + " "
            + std::to_string(kHeight) + "] >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    std::string xref = "xref\n0 5\n0000000000 65535 f \n";
    for (int i = 0; i < 4; i++) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
        xref += line;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t start = pdf.size();
    pdf += xref + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
    return pdf;
}

// Which pixels are inked, row by row from the top.
struct Ink {
    std::vector<char> on;
    bool at(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < kWidth && y < kHeight && on[size_t(y) * kWidth + size_t(x)];
    }
    bool near(int x, int y) const
    {
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if (at(x + dx, y + dy))
                    return true;
        return false;
    }
    int count() const
    {
        int n = 0;
        for (char c : on)
            n += c;
        return n;
    }
};

class OutlineView : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new quarntest::TempDir;
        path = folder->write("outline.pdf", outlinePdf());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        doc = ipDocCreate(path.c_str());
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
        page = ipDocLoadPage(doc, 0);
        ASSERT_NE(page, nullptr) << olkGetErrorMessage();
    }
    void TearDown() override
    {
        ipSetShowOutlines(0);
        if (page)
            ipPageRelease(page);
        ipDocFree(doc);
        ipdTerm();
        olkGlobalTerm();
    }
    // The page at 72 dpi on the device, as inked pixels (gray: darker than
    // the middle; one bit: 0 bits).
    Ink draw(uint32_t device)
    {
        OLKRect area {};
        std::string raw = folder->file(device == RIP_DEVICE_MONO ? "mono" : "gray");
        RipRequest r = riptest::rawExport(doc, page, &area, device, raw);
        EXPECT_EQ(ripExportPage(&r), 0) << olkGetErrorMessage();
        std::string bytes = quarntest::readFile(raw);
        Ink ink;
        ink.on.assign(size_t(kWidth) * kHeight, 0);
        size_t rowBytes = device == RIP_DEVICE_MONO ? (kWidth + 7) / 8 : kWidth;
        EXPECT_EQ(bytes.size(), rowBytes * kHeight);
        if (bytes.size() != rowBytes * kHeight)
            return ink;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                auto b = static_cast<uint8_t>(bytes[size_t(y) * rowBytes + size_t(device == RIP_DEVICE_MONO ? x / 8 : x)]);
                ink.on[size_t(y) * kWidth + size_t(x)]
                    = device == RIP_DEVICE_MONO ? !((b >> (7 - x % 8)) & 1) : b < 128;
            }
        return ink;
    }

    static inline quarntest::TempDir* folder = nullptr;
    static inline std::string path;
    IPDoc* doc = nullptr;
    IPPage* page = nullptr;
};

} // namespace outlineview

using outlineview::OutlineView;

TEST_F(OutlineView, FillsAndWideStrokesShowTheSameThinOutlinesOnBothRoutes)
{
    outlineview::Ink solid = draw(RIP_DEVICE_GRAY);
    ipSetShowOutlines(1);
    outlineview::Ink routes[2] = {draw(RIP_DEVICE_GRAY), draw(RIP_DEVICE_MONO)};
    const char* names[2] = {"anti-aliased route", "polygon route"};
    // Places inside the filled shapes and on the wide strokes' edges, away
    // from their outlines (x, y from the top): ink in the normal view only.
    struct Place {
        const char* what;
        int x, y;
    } inside[] = {
        {"the rectangle's inside", 100, outlineview::kHeight - 80},
        {"the triangle's inside", 290, outlineview::kHeight - 90},
        {"the filled curve's inside", 380, outlineview::kHeight - 250},
        {"the polyline's edge 4 px off its line", 244, outlineview::kHeight - 180},
    };
    for (const Place& p : inside) {
        EXPECT_TRUE(solid.at(p.x, p.y)) << p.what << " in the normal view";
        for (int k = 0; k < 2; k++)
            EXPECT_FALSE(routes[k].near(p.x, p.y)) << names[k] << ": " << p.what;
    }
    // The outlines themselves are drawn: the rectangle's left side and the
    // wide curve's start.
    for (int k = 0; k < 2; k++) {
        EXPECT_TRUE(routes[k].near(40, outlineview::kHeight - 80)) << names[k] << ": the rectangle's side";
        EXPECT_TRUE(routes[k].near(40, outlineview::kHeight - 200)) << names[k] << ": the wide curve's start";
        EXPECT_LT(routes[k].count() * 4, solid.count()) << names[k] << ": far less ink than the normal view";
    }
    // The two routes agree within a pixel, but for the one-bit device's
    // thicker diagonal steps (a few percent of its ink); an anti-aliased
    // hairline on a pixel edge would leave a third of it unmatched.
    int strays[2] = {0, 0};
    for (int y = 0; y < outlineview::kHeight; y++)
        for (int x = 0; x < outlineview::kWidth; x++)
            for (int k = 0; k < 2; k++)
                strays[k] += routes[k].at(x, y) && !routes[1 - k].near(x, y);
    EXPECT_LE(strays[0], routes[0].count() / 10) << "anti-aliased ink away from the polygon route's";
    EXPECT_LE(strays[1], routes[1].count() / 10) << "polygon ink away from the anti-aliased route's";
}

namespace outlinecurves {

constexpr int kCurvePage = 300;

// A shape of two cubics: an S-curve whose inner control points reach 140
// points either side of the curve's middle, and an arch back to the start.
constexpr double kCurves[2][8] = {{20, 150, 120, 290, 180, 10, 280, 150}, {280, 150, 280, 10, 20, 10, 20, 150}};

std::string curvePdf()
{
    std::string content = "0 g 20 150 m 120 290 180 10 280 150 c 280 10 20 10 20 150 c f\n";
    std::string pdf = "%PDF-1.4\n";
    std::string objects[4] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /MediaBox [0 0 300 300] >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    std::string xref = "xref\n0 5\n0000000000 65535 f \n";
    for (int i = 0; i < 4; i++) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
        xref += line;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t start = pdf.size();
    pdf += xref + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
    return pdf;
}

// Inked pixels of a drawing of the page at a scale, rows from the top.
struct Drawing {
    int scale = 1;
    int size = 0;
    std::vector<char> on;
    bool inkNear(int x, int y, int r) const
    {
        for (int dy = -r; dy <= r; dy++)
            for (int dx = -r; dx <= r; dx++) {
                int X = x + dx, Y = y + dy;
                if (X >= 0 && Y >= 0 && X < size && Y < size && on[size_t(Y) * size + size_t(X)])
                    return true;
            }
        return false;
    }
};

// The curves' true points in device pixels, a few per pixel of length.
std::vector<std::pair<int, int>> truePoints(int scale)
{
    std::vector<std::pair<int, int>> points;
    for (const auto& c : kCurves) {
        int n = 1200 * scale;
        for (int i = 0; i <= n; i++) {
            double t = double(i) / n, u = 1 - t;
            double x = u * u * u * c[0] + 3 * u * u * t * c[2] + 3 * u * t * t * c[4] + t * t * t * c[6];
            double y = u * u * u * c[1] + 3 * u * u * t * c[3] + 3 * u * t * t * c[5] + t * t * t * c[7];
            points.emplace_back(int(std::floor(x * scale)), int(std::floor((kCurvePage - y) * scale)));
        }
    }
    return points;
}

// Ink that lies more than r pixels from every true point, and true points
// with no ink within r pixels.
void misses(const Drawing& d, int r, int* strays, int* gaps)
{
    std::vector<char> nearCurve(d.on.size(), 0);
    *gaps = 0;
    for (auto [x, y] : truePoints(d.scale)) {
        for (int dy = -r; dy <= r; dy++)
            for (int dx = -r; dx <= r; dx++) {
                int X = x + dx, Y = y + dy;
                if (X >= 0 && Y >= 0 && X < d.size && Y < d.size)
                    nearCurve[size_t(Y) * d.size + size_t(X)] = 1;
            }
        *gaps += !d.inkNear(x, y, r);
    }
    *strays = 0;
    for (size_t i = 0; i < d.on.size(); i++)
        *strays += d.on[i] && !nearCurve[i];
}

} // namespace outlinecurves

TEST(OutlineCurves, CurvesLieOnTheCurveNotOnTheirControlPolygon)
{
    using namespace outlinecurves;
    quarntest::TempDir folder;
    std::string path = folder.write("curve.pdf", curvePdf());
    ASSERT_NE(olkGlobalInit(), nullptr);
    ASSERT_EQ(ipdInit(), 0);
    IPDoc* doc = ipDocCreate(path.c_str());
    ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    IPPage* page = ipDocLoadPage(doc, 0);
    ASSERT_NE(page, nullptr) << olkGetErrorMessage();
    ipSetShowOutlines(1);
    std::vector<std::pair<std::string, Drawing>> drawings;
    // Exported at 72 dpi on both routes, in small bands and whole.
    for (int kb : {0, 8}) {
        for (uint32_t device : {RIP_DEVICE_GRAY, RIP_DEVICE_MONO}) {
            OLKRect area {};
            std::string raw = folder.file("raw");
            RipRequest r = riptest::rawExport(doc, page, &area, device, raw, kb);
            EXPECT_EQ(ripExportPage(&r), 0) << olkGetErrorMessage();
            std::string bytes = quarntest::readFile(raw);
            size_t rowBytes = device == RIP_DEVICE_MONO ? (kCurvePage + 7) / 8 : kCurvePage;
            if (bytes.size() != rowBytes * kCurvePage) {
                ADD_FAILURE() << "raw size " << bytes.size();
                continue;
            }
            Drawing d;
            d.size = kCurvePage;
            d.on.resize(size_t(kCurvePage) * kCurvePage);
            for (int y = 0; y < kCurvePage; y++)
                for (int x = 0; x < kCurvePage; x++) {
                    auto b = static_cast<uint8_t>(bytes[size_t(y) * rowBytes + size_t(device == RIP_DEVICE_MONO ? x / 8 : x)]);
                    d.on[size_t(y) * kCurvePage + size_t(x)] = device == RIP_DEVICE_MONO ? !((b >> (7 - x % 8)) & 1) : b < 128;
                }
            drawings.emplace_back(std::string(device == RIP_DEVICE_MONO ? "one-bit" : "gray") + (kb ? " in bands" : ""),
                std::move(d));
        }
    }
    // In memory at 4 pixels a point, in 512-pixel tiles as a view asks.
    {
        const int S = 4, W = kCurvePage * S, T = 512;
        Drawing d;
        d.scale = S;
        d.size = W;
        d.on.resize(size_t(W) * W);
        OLKRect pageArea {};
        ripPageArea(page, &pageArea);
        for (int ty = 0; ty < W; ty += T)
            for (int tx = 0; tx < W; tx += T) {
                int w = std::min(T, W - tx), h = std::min(T, W - ty);
                OLKRect area {float(pageArea.top - double(ty) / S), float(pageArea.left + double(tx) / S),
                    float(pageArea.top - double(ty + h) / S), float(pageArea.left + double(tx + w) / S)};
                riptest::ViewPage tile;
                tile.width = w;
                tile.height = h;
                tile.bgra.assign(size_t(w) * h * 4, 255);
                OLKRect whole {};
                RipRequest r = riptest::memoryRender(
                    doc, page, &whole, float(w), float(h), w * h * 4 / 1024 + 64, riptest::copyViewBand, &tile);
                r.area = &area; // the tile's part of the page
                EXPECT_EQ(ripRenderPage(&r), 0) << olkGetErrorMessage();
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++)
                        d.on[size_t(ty + y) * W + size_t(tx + x)] = tile.bgra[size_t(y * w + x) * 4 + 1] < 128;
            }
        drawings.emplace_back("tiles at 288 dpi", std::move(d));
    }
    for (const auto& [name, d] : drawings) {
        int strays = 0, gaps = 0;
        misses(d, 2, &strays, &gaps);
        EXPECT_EQ(strays, 0) << name << ": ink off the curve";
        EXPECT_EQ(gaps, 0) << name << ": curve points without ink";
    }
    ipSetShowOutlines(0);
    ipPageRelease(page);
    ipDocFree(doc);
    ipdTerm();
    olkGlobalTerm();
}
