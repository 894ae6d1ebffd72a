// The label mark-up: the scan into styled runs (no window needed), colour
// texts, plain text, escaping of document text, and what a drawing puts into
// an image.
#include "platform/qt/opener.h"
#include "quarn/xhtmldraw.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = 0x0000FF; // 0x00BBGGRR

// The runs as one line: each text run with its styles in braces, links as
// <a> and </a>.
std::string describe(const XHtmlScanResult& scan)
{
    // The result shows where the scan split the text as well as its styles: a bold x followed by a
    // plain y gives x{b}|y{}.
    std::string out;
    for (const XHtmlRun& run : scan.runs) {
        // Each run appends at least a link marker or a pair of braces, so an empty string here
        // means the first run and no leading bar is written.
        if (!out.empty())
            out += '|';
        if (run.kind == XHtmlRun::LinkOpen) {
            out += "<a>";
            continue;
        }
        if (run.kind == XHtmlRun::LinkClose) {
            out += "</a>";
            continue;
        }
        out += run.text.toStdString() + "{";
        // The style fields are nesting counts, not flags, so text inside two open bold tags still
        // prints a single b.
        if (run.bold > 0)
            out += 'b';
        if (run.italic > 0)
            out += 'i';
        if (run.underline > 0)
            out += 'u';
        if (run.strike > 0)
            out += 's';
        if (run.sub > 0)
            out += '_';
        if (run.sup > 0)
            out += '^';
        out += "}";
    }
    return out;
}

// Black on white are the base colours for these scans, so a run that carries another colour must
// have got it from a tag or from data.
XHtmlScanResult scan(
    const QString& label, bool underlineLinks = false, const XHTMLDRAWDATA& data = XHTMLDRAWDATA())
{
    return XHtmlScan(label, data, underlineLinks, kBlack, kWhite);
}

TEST(Markup, ScanTable)
{
    struct Case {
        const char* label;
        bool underlineLinks;
        const char* runs;
    };
    // In the first row the second closing B tag finds the count already at 0. Were it to reach -1,
    // a later opening tag would only bring it back to 0 and its text would lose the bold. In the
    // row without HREF the closing A tag vanishes too, and no link marker is produced.
    const Case cases[] = {
        // Counts never go below 0.
        {"<B>x</B></B>y", false, "x{b}|y{}"},
        {"<b>B<I>I</i></B>n", false, "B{b}|I{bi}|n{}"},
        // Entities stay text even when they spell tags.
        {"a &lt;b&gt; c", false, "a <b> c{}"},
        {"&AMP;&copy;&nbsp;&euro;", false, "&\xC2\xA9 \xE2\x82\xAC{}"},
        // An unknown tag makes the rest literal.
        {"x<P>y<B>z", false, "x{}|<P>y<B>z{}"},
        // No HREF anywhere behind <A: the two characters are skipped.
        {"<A>text</A>", false, ">text{}"},
        {"<A HREF=\"http://a/\">go</A> on", false, "<a>|go{}|</a>| on{}"},
        {"<A HREF=\"http://a/\">go</A> on", true, "<a>|go{u}|</a>| on{}"},
        {"<U>x</U><S>y</S>H<SUB>2</SUB>x<SUP>2</SUP>", false, "x{u}|y{s}|H{}|2{_}|x{}|2{^}"},
        // A FONT tag without its > is skipped by its five characters.
        {"<FONT COLOR=\"red\"", false, " COLOR=\"red\"{}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(scan(QString::fromUtf8(c.label), c.underlineLinks)), c.runs) << c.label;
}

TEST(Markup, HostileLabelsAreCutBeforeTheScan)
{
    // Each of these would rescan the rest of the label at every step.
    for (const char* piece : {"<A", "<FONT", "&lt;", "<A HREF=", "\x01"}) {
        // Even the one-character piece gives a label of 100000 characters.
        const QString label = QString::fromLatin1(piece).repeated(100000);
        const XHtmlScanResult r = scan(label, true);
        // The limit applies to the text of all runs together, since the input may be split into
        // many short ones. The link target is not part of the run text and is checked separately.
        int chars = 0;
        for (const XHtmlRun& run : r.runs)
            chars += int(run.text.size());
        EXPECT_LE(chars, CXHtmlDraw::kMaxLabel) << piece;
        EXPECT_LE(r.anchor.size(), CXHtmlDraw::kMaxLabel) << piece;
    }
}

TEST(Markup, LinkTargetAndUnderlineFlag)
{
    // The entity inside the HREF value is decoded as well, so the target holds a bare ampersand
    // between its two parameters.
    XHtmlScanResult plain = scan("see <A HREF=\"https://example.org/x?a=1&amp;b=2\">here</A>");
    EXPECT_EQ(plain.anchor.toStdString(), "https://example.org/x?a=1&b=2");
    EXPECT_TRUE(plain.anchorFound);
    EXPECT_FALSE(plain.anchorUnderlined);
    // Link text takes the link colour, then the base colour returns.
    XHTMLDRAWDATA data;
    // Blue differs from both the red of the FONT tag and the black base, so each run's colour
    // tells which of the three sources it came from.
    data.crAnchorText = 0x00FF0000;
    XHtmlScanResult coloured = scan("<FONT COLOR=\"red\">r<A HREF=x>l</A>b", true, data);
    // The indices below count the link markers as runs: 0, 2 and 4 are text, 1 and 3 are the
    // markers. An assertion stops the test before a different split could make them point at the
    // wrong run.
    ASSERT_EQ(describe(coloured), "r{}|<a>|l{u}|</a>|b{}");
    EXPECT_EQ(coloured.runs[0].textColour, kRed);
    EXPECT_EQ(coloured.runs[2].textColour, 0x00FF0000u);
    // The FONT tag is still open at this point, yet the text behind the link is black and not red:
    // closing a link goes back to the base colour, not to the colour before the link.
    EXPECT_EQ(coloured.runs[4].textColour, kBlack);
    EXPECT_TRUE(coloured.anchorUnderlined);
    EXPECT_EQ(coloured.anchor.toStdString(), "x");
}

TEST(Markup, FontColoursAndIgnoreFlag)
{
    XHtmlScanResult r
        = scan("<FONT COLOR=\"red\" BGCOLOR=\"0,255,0\" FACE=\"DejaVu Sans\" SIZE=\"3\">x</FONT>y");
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_EQ(r.runs[0].textColour, kRed);
    EXPECT_EQ(r.runs[0].backColour, 0x00FF00u);
    EXPECT_EQ(r.runs[0].face.toStdString(), "DejaVu Sans");
    EXPECT_EQ(r.runs[0].heightDelta, 3);
    // </FONT> returns to the base colours and font.
    EXPECT_EQ(r.runs[1].textColour, kBlack);
    EXPECT_EQ(r.runs[1].backColour, kWhite);
    EXPECT_EQ(r.runs[1].heightDelta, 0);

    XHTMLDRAWDATA ignore;
    ignore.bIgnoreColorTag = 1;
    EXPECT_EQ(scan("<FONT COLOR=\"red\">x", false, ignore).runs[0].textColour, kBlack);
    // A hostile size keeps the font within bounds.
    EXPECT_LE(scan("<FONT SIZE=\"99999999999\">x").runs[0].heightDelta, 400);
}

TEST(Markup, NamedColours)
{
    struct Case {
        const char* text;
        COLORREF colour;
    };
    // Triples are read red first, while the COLORREF keeps red in the low byte: 1,2 has no blue
    // part and gives 0x000201. In 256,1,2 the red part comes out as 0, leaving green 1 and blue 2.
    // Hex texts with four or eight digits, unknown names and empty text all give black.
    const Case cases[] = {
        {"#FF0000", kRed},
        {"255,0,0", kRed},
        {"red", kRed},
        {"RED", kRed},
        {"#ff0000", kRed},
        {"#FF00", kBlack},
        {"#FF000000", kBlack},
        {"nosuch", kBlack},
        {"", kBlack},
        {"1,2", 0x000201},
        {"256,1,2", 0x020100},
        {"LightGrey", 0xD3D3D3},
        {"Lawngreen", 0x00FC7C},
        {"navy", 0x800000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CXNamedColors(QString::fromLatin1(c.text)).GetColor(), c.colour) << c.text;
}

TEST(Markup, SystemColourNameFollowsThePalette)
{
    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow.
    const QPalette saved = QApplication::palette();
    // Built before the palette changes and kept through both of them: a colour looked up once, in
    // the constructor or on the first GetColor, would fail one of the two checks.
    const CXNamedColors window("Window");
    QPalette changed = saved;
    changed.setColor(QPalette::Base, QColor(1, 2, 3));
    QApplication::setPalette(changed);
    EXPECT_EQ(window.GetColor(), 0x030201u);
    changed.setColor(QPalette::Base, QColor(9, 8, 7));
    QApplication::setPalette(changed);
    EXPECT_EQ(window.GetColor(), 0x070809u);
    QApplication::setPalette(saved);
}

TEST(Markup, StripAndEscape)
{
    struct Case {
        const char* label;
        const char* plain;
    };
    // Unlike the scan, stripping also drops a tag spelled with entities: the first row loses its
    // escaped b tag and keeps the spaces on both sides of it. A lone opening bracket goes, but the
    // text behind it stays.
    const Case cases[] = {
        {"a &lt;b&gt; c", "a  c"},
        {"<i><b>Layer 1</b></i>", "Layer 1"},
        {"a<b", "ab"},
        {"no tags", "no tags"},
        {"x &amp; y", "x & y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CXHtmlDraw::StripMarkup(QString::fromLatin1(c.label)).toStdString(), c.plain) << c.label;
    QString out;
    // The return value is the full plain length, 5, whatever the size passed. The size of 3 leaves
    // two characters in the output, as if one place were kept for a terminator.
    EXPECT_EQ(CXHtmlDraw::StripMarkup("<b>hello</b>", &out, 3), 5);
    EXPECT_EQ(out.toStdString(), "he");

    // A layer name that spells a link stays text once escaped.
    const QString name = "<A HREF=\"file:///etc/passwd\">x</A> & more";
    const XHtmlScanResult escaped = scan("<i><b>" + CXHtmlDraw::EscapeText(name) + "</b></i>");
    // A single run means that no link marker was produced and that the entities did not split the
    // text.
    ASSERT_EQ(escaped.runs.size(), 1u);
    EXPECT_EQ(escaped.runs[0].text, name);
    EXPECT_TRUE(escaped.anchor.isNull());
}

// The size is in pixels, so it does not depend on the screen's resolution. Tests measure with this
// same font to work out where a drawing must end.
QFont testFont(bool italic = false)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    font.setItalic(italic);
    return font;
}

XHTMLDRAWDATA drawData(const QRect& rect)
{
    XHTMLDRAWDATA data;
    data.crText = kBlack;
    data.crBackground = kWhite;
    // The drawing has to use the font the tests measure with, or the expected widths would not
    // match.
    data.bUseLogfont = 1;
    data.logfont = testFont();
    data.rect = rect;
    return data;
}

// Matches must be exact, so blended edge pixels of glyphs are not counted. Each comparison adds 0
// or 1.
int countColour(const QImage& image, int y, QRgb colour)
{
    int n = 0;
    for (int x = 0; x < image.width(); ++x)
        n += image.pixel(x, y) == colour;
    return n;
}

TEST(Markup, DrawCutsAtThousandAndReportsRightEdge)
{
    // The letters past the limit are wide ones, so any of them being drawn would push the reported
    // right edge clearly beyond the expected one.
    const QString label = QString(1000, u'a') + QString(200, u'W');
    QImage image(9000, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    XHTMLDRAWDATA data = drawData(QRect(5, 0, 8990, 20));
    QPainter painter(&image);
    EXPECT_EQ(CXHtmlDraw().Draw(&painter, label, &data, false), 0);
    const QFontMetrics fm(testFont());
    // The right edge is a position in the image, not a width, hence the 5 pixels of the
    // rectangle's left side.
    EXPECT_EQ(data.nRightX, 5 + fm.horizontalAdvance(QString(1000, u'a')));
    EXPECT_EQ(XHtmlScan(label, data, false, 0, 0).runs.at(0).text.size(), 1000);
}

TEST(Markup, BackgroundStripIsOneOrTwoPixelsWider)
{
    for (bool italic : {false, true}) {
        QImage image(200, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        XHTMLDRAWDATA data = drawData(QRect(0, 0, 200, 20));
        // Italic is requested through the flag while logfont stays upright, so the measurement
        // below has to ask for the italic font itself.
        data.bItalic = italic ? 1 : 0;
        QPainter painter(&image);
        CXHtmlDraw().Draw(&painter, "<FONT BGCOLOR=\"red\">ab</FONT>cd", &data, false);
        // Painting must be finished before the pixels are read.
        painter.end();
        const int text = QFontMetrics(testFont(italic)).horizontalAdvance("ab");
        // The top row is above the glyphs: only the strip is red there.
        EXPECT_EQ(countColour(image, 0, qRgb(255, 0, 0)), text + (italic ? 2 : 1)) << "italic " << italic;
    }
}

TEST(Markup, DrawReportsTheLinkAndNothingForEmptyInput)
{
    QImage image(300, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    XHTMLDRAWDATA data = drawData(QRect(10, 0, 290, 20));
    QPainter painter(&image);
    CXHtmlDraw().Draw(&painter, "go <A HREF=\"http://127.0.0.1/\">here</A> now", &data, true);
    const QFontMetrics fm(testFont());
    EXPECT_EQ(data.pszAnchor.toStdString(), "http://127.0.0.1/");
    EXPECT_EQ(data.bAnchorFound, 1);
    EXPECT_EQ(data.bAnchorUnderlined, 1);
    EXPECT_EQ(data.rectAnchor.left(), 10 + fm.horizontalAdvance("go "));
    // QRect::right() is the last column inside the rectangle, so 1 is added to compare it with a
    // sum of widths.
    EXPECT_EQ(data.rectAnchor.right() + 1, 10 + fm.horizontalAdvance("go ") + fm.horizontalAdvance("here"));

    // Empty text or rectangle: nothing drawn, outputs untouched.
    XHTMLDRAWDATA empty = drawData(QRect(0, 0, 0, 20));
    // A drawing that starts at 0 would not report a negative edge, so -7 still being there shows
    // that the field was not written.
    empty.nRightX = -7;
    CXHtmlDraw().Draw(&painter, "x", &empty, false);
    EXPECT_EQ(empty.nRightX, -7);
    XHTMLDRAWDATA noText = drawData(QRect(0, 0, 20, 20));
    noText.nRightX = -7;
    CXHtmlDraw().Draw(&painter, QString(), &noText, false);
    EXPECT_EQ(noText.nRightX, -7);
}

// A device whose engine draws a label again while the first drawing hands
// over its image: the nested call must draw nothing.
class NestingEngine : public QPaintEngine
{
public:
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override { }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
    // The outer Draw is still running when its image arrives here, which makes this the place to
    // try a second one.
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
    {
        QImage other(50, 20, QImage::Format_RGB32);
        // The inner call has its own painter, image and CXHtmlDraw object, so what stops it must
        // be state shared by all drawings.
        QPainter p(&other);
        nested = drawData(QRect(0, 0, 50, 20));
        nested.nRightX = -7;
        CXHtmlDraw().Draw(&p, "inner", &nested, false);
        // Read after the inner call has returned: being turned away must not clear the mark that
        // the outer drawing still needs.
        sawDrawing = CXHtmlDraw::IsDrawing();
        ++images;
    }
    Type type() const override { return QPaintEngine::User; }
    XHTMLDRAWDATA nested;
    bool sawDrawing = false;
    int images = 0;
};

class NestingDevice : public QPaintDevice
{
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    // The size matches the rectangle the test draws into, and a pixel ratio of 1 keeps device and
    // logical pixels equal.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return 100;
        case PdmHeight: return 20;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // Qt expects this ratio as an integer multiplied by its own scale factor, so a plain 1
        // would mean a tiny fraction.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }
    // Mutable because paintEngine() is const but has to hand out a pointer through which the
    // engine is changed.
    mutable NestingEngine engine;
};

TEST(Markup, NestedDrawDrawsNothing)
{
    NestingDevice device;
    QPainter painter(&device);
    XHTMLDRAWDATA data = drawData(QRect(0, 0, 100, 20));
    CXHtmlDraw().Draw(&painter, "outer", &data, false);
    painter.end();
    // Without this the later checks would say nothing, as they depend on the inner call having
    // been made.
    ASSERT_EQ(device.engine.images, 1);
    EXPECT_TRUE(device.engine.sawDrawing);
    EXPECT_EQ(device.engine.nested.nRightX, -7);
    EXPECT_FALSE(CXHtmlDraw::IsDrawing());
}

TEST(Markup, FollowLinkOpensOnlyWebAddresses)
{
    std::vector<std::string> opened;
    // The handler records addresses instead of opening them, and returns true so that FollowLink
    // can report success. It refers to a local vector and is therefore removed before the test
    // ends.
    openerSetHandler([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    CXHtmlDrawLink link;
    struct Case {
        const char* target;
        bool opens;
    };
    const Case cases[] = {
        {"http://127.0.0.1/", true},
        {"https://example.org/a", true},
        {"mailto:someone@example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/bin/sh", false},
        {"", false},
        {"APP:nothing", false},
    };
    for (const Case& c : cases) {
        opened.clear();
        EXPECT_EQ(link.FollowLink(QString::fromLatin1(c.target), 0), c.opens) << c.target;
        // Counting the calls shows that a refused target did not reach the opener at all, which
        // the return value alone would not prove.
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.target;
    }
    // The scheme is a web one, so it is the length of 1109 characters that gets this address
    // refused.
    EXPECT_FALSE(CXHtmlDrawLink::IsOpenable("http://x/" + QString(1100, u'a')));
    openerSetHandler(nullptr);

    // An application command reaches its handler while its receiver lives.
    QObject receiver;
    std::intptr_t seen = 0;
    CXHtmlDrawLink::AppCommand command;
    command.receiver = &receiver;
    command.name = "Show";
    command.wParam = 5;
    command.handler
        = [&](int, std::uintptr_t wParam, std::intptr_t lParam) { seen = std::intptr_t(wParam) + lParam; };
    link.AddAppCommand(command);
    // The quotes around the prefix and the name are tolerated, and show finds the command named
    // Show. The second argument arrives as lParam, so the handler adds 5 and 2.
    EXPECT_TRUE(link.FollowLink("\"APP:\"show\"", 2));
    EXPECT_EQ(seen, 7);
}

} // namespace
