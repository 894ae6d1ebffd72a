/*
 * Draws one-rectangle labels written in a small HTML-like mark-up, turns such labels into plain
 * text and follows their links. XHtmlScan cuts a label into text runs, each holding a full copy of
 * the style in force, with marks where a link opens and closes; Draw paints the runs from left to
 * right into an image and then puts that image on the caller's painter. XHTMLDRAWDATA carries both
 * the wishes and the results, and keeps the saved background between calls until
 * XHtmlDrawDataRelease. Colour values in tags pass through CXNamedColors, and FollowLink sends an
 * address either to a command in the table or to the platform's opener.
 */
#include "quarn/xhtmldraw.h"

#include "platform/qt/opener.h"

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cstring>

// One flag for the whole program, not one for each painter or widget: while any Draw is running, a
// second call returns at once without drawing.
std::atomic<bool> CXHtmlDraw::drawing_ {false};

namespace {

// Entities and the character each stands for; during drawing an entity
// becomes U+0001 followed by its marker (row + 2), so "&lt;" is never read as
// the start of a tag.
struct XhtmlEntity {
    const char* name;
    char16_t ch;
};
// A row's place in this table is also its marker number, so a new row needs care: row 30 would be
// marked by U+0020, a blank, and row 32 by U+0022, a double quote, and the FONT reader would take
// either for part of the tag.
const XhtmlEntity kXhtmlEntities[] = {
    {"&amp;", 0x26},
    {"&bull;", 0x2022},
    {"&cent;", 0xA2},
    {"&copy;", 0xA9},
    {"&deg;", 0xB0},
    {"&euro;", 0x20AC},
    {"&frac12;", 0xBD},
    {"&frac14;", 0xBC},
    {"&gt;", 0x3E},
    {"&iquest;", 0xBF},
    {"&lt;", 0x3C},
    {"&micro;", 0xB5},
    {"&middot;", 0xB7},
    {"&nbsp;", 0x20},
    {"&para;", 0xB6},
    {"&plusmn;", 0xB1},
    {"&pound;", 0xA3},
    {"&quot;", 0x22},
    {"&reg;", 0xAE},
    {"&sect;", 0xA7},
    {"&sup1;", 0xB9},
    {"&sup2;", 0xB2},
    {"&times;", 0xD7},
    {"&trade;", 0x2122},
};
constexpr int kXhtmlEntityCount = int(sizeof(kXhtmlEntities) / sizeof(kXhtmlEntities[0]));
// Markers start at 2 so that the second character of a pair can't be mistaken for U+0001 itself.
// "&lt;" is row 10 and becomes U+0001 U+000C; the last row, 23, gives U+0019.
constexpr char16_t kXhtmlMarker = 0x0001;
constexpr int kXhtmlFirstMarker = 2;

// Replaces every entity, row by row in table order, by what make(row) gives.
template <typename Make> QString xhtmlReplaceEntities(const QString& text, Make make)
{
    // Each row works on the result of the rows before it, and "&amp;" comes first. With markers as
    // replacements "&amp;lt;" turns into a marker pair followed by "lt;", which no later row
    // matches, so it is shown as "&lt;".
    QString out = text;
    for (int row = 0; row < kXhtmlEntityCount; ++row) {
        const QString name = QString::fromLatin1(kXhtmlEntities[row].name);
        if (out.contains(name, Qt::CaseInsensitive))
            out.replace(name, make(row), Qt::CaseInsensitive);
    }
    return out;
}

// Turns marker pairs back into the characters they stand for. It has to run after the tags have
// been recognised, since only then can a '<' in the text do no harm.
QString xhtmlMarkersToText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].unicode() != kXhtmlMarker) {
            out += text[i];
            continue;
        }
        // A lone U+0001 at the end of the text has no row after it and becomes a blank.
        if (i + 1 >= text.size()) {
            out += QChar(u' ');
            break;
        }
        // The increment takes in the second half of the pair, so the loop goes on behind it.
        // U+0001 may also come from the label itself; a row outside the table then gives a blank
        // instead of reading past its end.
        const int row = int(text[++i].unicode()) - kXhtmlFirstMarker;
        out += (row >= 0 && row < kXhtmlEntityCount) ? QChar(kXhtmlEntities[row].ch) : QChar(u' ');
    }
    return out;
}

// Compares without regard to case. As it is a prefix test, the tags that carry no attributes are
// passed with their '>', which keeps "<B>" from matching "<BIG>" and "<S>" from matching "<SUB>".
bool xhtmlStartsWith(const QString& text, int pos, const char* tag)
{
    return QStringView(text).mid(pos).startsWith(QLatin1String(tag), Qt::CaseInsensitive);
}

// A FONT size or height change never makes a font taller than this, nor
// smaller than a pixel, whatever a label asks for.
constexpr int kXhtmlMaxFontPixels = 400;

// Reads the FONT tag's attributes from text[from, to).
void xhtmlReadFontAttributes(const QString& attrs, XHtmlRun& state, const XHTMLDRAWDATA& data)
{
    int i = 0;
    const int n = attrs.size();
    // Reads the next quoted value at or after i and moves i behind its closing quote. Without a
    // closing quote the value runs to the end of the attributes; without an opening one it returns
    // false and the caller stops reading, keeping what was set so far.
    auto quoted = [&](QString* value) {
        const int open = attrs.indexOf(u'"', i);
        if (open < 0)
            return false;
        int close = attrs.indexOf(u'"', open + 1);
        if (close < 0)
            close = n;
        *value = attrs.mid(open + 1, close - open - 1);
        i = std::min(n, close + 1);
        return true;
    };
    while (i < n) {
        while (i < n && attrs[i] == u' ')
            ++i;
        if (i >= n)
            break;
        QString value;
        if (xhtmlStartsWith(attrs, i, "COLOR")) {
            i += 5;
            if (!quoted(&value))
                break;
            // The value is read even when the colour is to be ignored, because reading it is what
            // moves i on to the next attribute.
            if (!data.bIgnoreColorTag)
                state.textColour = CXNamedColors(value).GetColor();
        } else if (xhtmlStartsWith(attrs, i, "BGCOLOR")) {
            i += 7;
            if (!quoted(&value))
                break;
            state.backColour = CXNamedColors(value).GetColor();
        } else if (xhtmlStartsWith(attrs, i, "FACE")) {
            i += 4;
            if (!quoted(&value))
                break;
            state.face = value.left(32);
        } else if (xhtmlStartsWith(attrs, i, "SIZE")) {
            // The size is added to the present height change, not set in its place. A value that
            // is no number reads as 0 and changes nothing. Both the value and the sum are held
            // within 400: with a change of 398, a size of 5 gives 400.
            i += 4;
            if (!quoted(&value))
                break;
            // A bigger number means bigger text (a negative height grows).
            const long size
                = std::clamp(value.trimmed().toLong(), -long(kXhtmlMaxFontPixels), long(kXhtmlMaxFontPixels));
            state.heightDelta
                = std::clamp(state.heightDelta + int(size), -kXhtmlMaxFontPixels, kXhtmlMaxFontPixels);
        } else {
            // An unknown attribute is passed over up to the next blank; the test at the loop's
            // head has made sure that this moves at least one character.
            while (i < n && attrs[i] != u' ')
                ++i;
        }
    }
}

} // namespace

// COLORREF holds red in the lowest byte, then green, then blue, the reverse of the usual hex
// notation: 0x0000FF is red and 0xFF0000 is blue.
QColor xhtmlColor(COLORREF c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

COLORREF xhtmlColorRef(const QColor& c)
{
    return COLORREF(c.red()) | (COLORREF(c.green()) << 8) | (COLORREF(c.blue()) << 16);
}

// Maps a classic Windows system colour index to the nearest role of the application's palette. The
// palette is read anew on each call, so a change of theme shows at the next drawing. An index
// without a case, such as 25, gives 0, which is black.
COLORREF xhtmlSysColor(int index)
{
    const QPalette pal = QApplication::palette();
    QColor c;
    switch (index) {
    case 0: c = pal.color(QPalette::Button); break; // scroll bar
    case 1: c = pal.color(QPalette::Window); break; // desktop
    case 2: c = pal.color(QPalette::Highlight); break; // active caption
    case 3: c = pal.color(QPalette::Mid); break; // inactive caption
    case 4: c = pal.color(QPalette::Window); break; // menu
    case 5: c = pal.color(QPalette::Base); break; // window
    case 6: c = pal.color(QPalette::Shadow); break; // window frame
    case 7: c = pal.color(QPalette::WindowText); break; // menu text
    case 8: c = pal.color(QPalette::Text); break; // window text
    case 9: c = pal.color(QPalette::HighlightedText); break; // caption text
    case 10:
    case 11: c = pal.color(QPalette::Window); break; // borders
    case 12: c = pal.color(QPalette::Dark); break; // workspace
    case 13: c = pal.color(QPalette::Highlight); break;
    case 14: c = pal.color(QPalette::HighlightedText); break;
    case 15: c = pal.color(QPalette::Button); break; // button face
    case 16: c = pal.color(QPalette::Dark); break; // button shadow
    case 17: c = pal.color(QPalette::Disabled, QPalette::Text); break; // grey text
    case 18: c = pal.color(QPalette::ButtonText); break;
    case 19: c = pal.color(QPalette::Disabled, QPalette::WindowText); break;
    case 20: c = pal.color(QPalette::Light); break; // button highlight
    case 21: c = pal.color(QPalette::Shadow); break; // dark shadow
    case 22: c = pal.color(QPalette::Midlight); break;
    case 23: c = pal.color(QPalette::ToolTipText); break;
    case 24: c = pal.color(QPalette::ToolTipBase); break;
    case 26: c = pal.color(QPalette::Link); break; // hot tracking
    case 27: c = pal.color(QPalette::Highlight); break;
    case 28: c = pal.color(QPalette::Mid); break;
    case 29: c = pal.color(QPalette::Highlight); break; // menu highlight
    case 30: c = pal.color(QPalette::Window); break; // menu bar
    default: return 0;
    }
    return xhtmlColorRef(c);
}

// Forgets what Draw kept in the data. Call it when the pixels under a transparent label have
// changed: as long as savedBackground is set, Draw puts that old copy back and takes no new one.
void XHtmlDrawDataRelease(XHTMLDRAWDATA& data)
{
    data.savedBackground = QImage();
    data.pszAnchor = QString();
}

// Walks the label once, changing one style state at each tag and copying it into each run of text.
// It needs no painter and measures nothing, so positions are left to Draw. Each turn of the loop
// either moves pos on or ends the loop, whatever the text.
XHtmlScanResult XHtmlScan(const QString& input, const XHTMLDRAWDATA& data, bool underlineLinks,
    COLORREF baseText, COLORREF baseBack)
{
    XHtmlScanResult result;
    // The label is cut to kMaxLabel before the entities are replaced, so an entity that straddles
    // the cut stays as plain characters.
    const QString text = xhtmlReplaceEntities(input.left(CXHtmlDraw::kMaxLabel),
        [](int row) { return QString(QChar(kXhtmlMarker)) + QChar(char16_t(row + kXhtmlFirstMarker)); });

    // The styles are nesting counts, not flags. The wishes in the data start them at 1, so with
    // bBold set "<B>x</B>y" counts 2 for x and 1 for y, and both are bold.
    XHtmlRun state;
    state.bold = data.bBold ? 1 : 0;
    state.italic = data.bItalic ? 1 : 0;
    state.underline = data.bUnderline ? 1 : 0;
    state.strike = data.bStrikeThrough ? 1 : 0;
    state.textColour = baseText;
    state.backColour = baseBack;
    bool linkOpen = false;

    // Empty text makes no run. The markers become characters only here, when the piece has already
    // been parted from its tags.
    auto emitRun = [&](const QString& runText) {
        if (runText.isEmpty())
            return;
        XHtmlRun run = state;
        run.kind = XHtmlRun::Text;
        run.text = xhtmlMarkersToText(runText);
        result.runs.push_back(std::move(run));
    };
    // A closing tag without its opening one leaves the count at 0; a negative count would swallow
    // the next opening tag.
    auto down = [](int& count) { count = std::max(0, count - 1); };
    auto toBaseFont = [&] {
        state.face.clear();
        state.heightDelta = 0;
    };

    const int n = text.size();
    int pos = 0;
    while (pos < n) {
        if (text[pos] != u'<') {
            int end = text.indexOf(u'<', pos);
            if (end < 0)
                end = n;
            emitRun(text.mid(pos, end - pos));
            pos = end;
            continue;
        }
        // The four simple styles share one code path through a pointer to the count each of them
        // changes.
        struct Counted {
            const char* open;
            const char* close;
            int XHtmlRun::*count;
        };
        static const Counted kCounted[] = {
            {"<B>", "</B>", &XHtmlRun::bold},
            {"<I>", "</I>", &XHtmlRun::italic},
            {"<U>", "</U>", &XHtmlRun::underline},
            {"<S>", "</S>", &XHtmlRun::strike},
        };
        bool matched = false;
        for (const Counted& c : kCounted) {
            if (xhtmlStartsWith(text, pos, c.open)) {
                ++(state.*c.count);
                pos += int(std::strlen(c.open));
                matched = true;
                break;
            }
            if (xhtmlStartsWith(text, pos, c.close)) {
                down(state.*c.count);
                pos += int(std::strlen(c.close));
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        if (xhtmlStartsWith(text, pos, "<BIG>")) {
            // The change is kept within 400 pixels either way, so a long row of these tags can't
            // make it grow without bound. "<BIG><BIG>" gives +4, and each "</BIG>" takes 2 away
            // again.
            state.heightDelta = std::min(kXhtmlMaxFontPixels, state.heightDelta + 2);
            pos += 5;
        } else if (xhtmlStartsWith(text, pos, "</BIG>")) {
            state.heightDelta = std::max(-kXhtmlMaxFontPixels, state.heightDelta - 2);
            pos += 6;
        } else if (xhtmlStartsWith(text, pos, "<SMALL>")) {
            state.heightDelta = std::max(-kXhtmlMaxFontPixels, state.heightDelta - 2);
            pos += 7;
        } else if (xhtmlStartsWith(text, pos, "</SMALL>")) {
            state.heightDelta = std::min(kXhtmlMaxFontPixels, state.heightDelta + 2);
            pos += 8;
        } else if (xhtmlStartsWith(text, pos, "<SUB>")) {
            ++state.sub;
            pos += 5;
        } else if (xhtmlStartsWith(text, pos, "</SUB>")) {
            down(state.sub);
            pos += 6;
        } else if (xhtmlStartsWith(text, pos, "<SUP>")) {
            ++state.sup;
            pos += 5;
        } else if (xhtmlStartsWith(text, pos, "</SUP>")) {
            down(state.sup);
            pos += 6;
        } else if (xhtmlStartsWith(text, pos, "<FONT")) {
            const int close = text.indexOf(u'>', pos);
            // With no '>' only the five characters "<FONT" are dropped, and what follows is shown
            // as text.
            if (close < 0) {
                pos += 5;
                continue;
            }
            xhtmlReadFontAttributes(text.mid(pos + 5, close - pos - 5), state, data);
            pos = close + 1;
        } else if (xhtmlStartsWith(text, pos, "</FONT>")) {
            // There is no stack of fonts: the closing tag goes back to the base colours, face and
            // height, not to those of an enclosing FONT tag. It also clears a height change made
            // by BIG or SMALL.
            state.textColour = baseText;
            state.backColour = baseBack;
            toBaseFont();
            pos += 7;
        } else if (xhtmlStartsWith(text, pos, "</A>")) {
            // Without an open link the tag is skipped and adds no mark, so each LinkClose in the
            // result has a LinkOpen before it.
            if (linkOpen) {
                XHtmlRun mark;
                mark.kind = XHtmlRun::LinkClose;
                result.runs.push_back(mark);
                result.anchorFound = true;
                state.textColour = baseText;
                state.backColour = baseBack;
                toBaseFont();
                if (underlineLinks)
                    down(state.underline);
                linkOpen = false;
            }
            pos += 4;
        } else if (xhtmlStartsWith(text, pos, "<A")) {
            const int href = text.indexOf(QLatin1String("HREF="), pos, Qt::CaseInsensitive);
            // Without an address only "<A" is dropped and no link opens; the remainder of the tag
            // is read as text.
            if (href < 0) {
                pos += 2;
                continue;
            }
            int start = href + 5;
            if (start < n && text[start] == u'"')
                ++start;
            int end = text.indexOf(u'>', start);
            // An address without a closing '>' takes the rest of the label, and the scan ends
            // there.
            const int resume = end < 0 ? n : end + 1;
            if (end < 0)
                end = n;
            // One quote is taken off at each end where present: <A HREF="help.htm"> gives
            // help.htm. A later link overwrites the address, so the last one stays.
            QString target = text.mid(start, end - start);
            if (target.endsWith(u'"'))
                target.chop(1);
            // Entities inside the address are its own characters again.
            result.anchor = xhtmlMarkersToText(target);
            XHtmlRun mark;
            mark.kind = XHtmlRun::LinkOpen;
            result.runs.push_back(mark);
            linkOpen = true;
            state.textColour = data.crAnchorText;
            state.backColour = baseBack;
            toBaseFont();
            if (underlineLinks) {
                ++state.underline;
                result.anchorUnderlined = true;
            }
            pos = resume;
        } else {
            // Not a tag this mark-up knows: the rest is shown as it is.
            emitRun(text.mid(pos));
            // An unknown tag ends the scan: in "a<X>b<B>c" the second run is "<X>b<B>c", with the
            // known tag shown as characters too.
            break;
        }
    }
    return result;
}

// Paints one label into data->rect and writes the link's address, its rectangle and the right end
// of the text back into data. The work is done in an image whose origin is the rectangle's top
// left corner, so rect.left() is added to each x handed back.
int CXHtmlDraw::Draw(QPainter* painter, const QString& text, XHTMLDRAWDATA* data, bool underlineLinks)
{
    bool expected = false;
    // The flag is taken before anything else is looked at, and Release is built only once it has
    // been taken. A refused call therefore can't clear the flag of the drawing still under way,
    // while each later return gives it back.
    if (!drawing_.compare_exchange_strong(expected, true))
        return 0;
    struct Release {
        ~Release() { drawing_.store(false); }
    } release;

    if (!painter || !painter->isActive() || text.isEmpty() || !data)
        return 0;
    if (QPaintDevice* device = painter->device(); device && device->devType() == QInternal::Widget) {
        auto* widget = static_cast<QWidget*>(device);
        if (!widget->isVisible())
            return 0;
    }
    // The region alone would not do: a painter without clipping also reports an empty one, and
    // nothing would be drawn.
    if (painter->hasClipping() && painter->clipRegion().isEmpty())
        return 0;
    const QRect rect = data->rect;
    if (!(rect.left() <= rect.right() && rect.top() <= rect.bottom()) || rect.width() <= 0
        || rect.height() <= 0)
        return 0;
    // The image is as big as the rectangle; refuse absurd rectangles.
    if (qint64(rect.width()) * rect.height() > qint64(16384) * 4096)
        return 0;

    // Colours left at the default are the system's window text, index 8, and window background,
    // index 5, looked up afresh at each drawing.
    const COLORREF baseText = data->crText == kXhtmlDefault ? xhtmlSysColor(8) : data->crText;
    const COLORREF baseBack = data->crBackground == kXhtmlDefault ? xhtmlSysColor(5) : data->crBackground;

    // Drawn at the device's pixel density, so labels stay sharp on scaled
    // screens.
    const qreal dpr = painter->device() ? std::clamp(painter->device()->devicePixelRatioF(), 1.0, 4.0) : 1.0;
    // A 100 by 20 rectangle at density 2 gets an image of 200 by 40 pixels. Once the ratio is set,
    // painters on the image count in 100 by 20 again, so the code below works in the label's own
    // units.
    QImage image(rect.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    if (data->bTransparent) {
        image.fill(Qt::transparent);
        // The background is taken just once, before the first text goes on it. Later drawings
        // start from that copy, so a new text replaces the old one instead of piling up on it.
        if (data->savedBackground.isNull()) {
            // Only an image target can be read back; over a widget the
            // transparent image lets the pixels below show.
            QPaintDevice* device = painter->device();
            if (device && device->devType() == QInternal::Image) {
                // The copy is made in the image's own pixels, hence the rectangle goes through the
                // painter's transform first.
                const QTransform& t = painter->deviceTransform();
                data->savedBackground = static_cast<QImage*>(device)->copy(t.mapRect(rect));
            }
        }
        if (!data->savedBackground.isNull()) {
            QPainter bp(&image);
            bp.drawImage(0, 0, data->savedBackground);
        }
    } else {
        image.fill(xhtmlColor(baseBack));
    }
    // The link's rectangle starts as the whole label; the link marks narrow it from the left and
    // the right as they are met.
    data->rectAnchor = rect;

    QFont baseFont = data->bUseLogfont ? data->logfont : painter->font();
    // The results of an earlier call are cleared before the scan, so a label without a link
    // doesn't keep the last one's address or flags.
    data->pszAnchor = QString();
    data->nRightX = 0;
    data->bAnchorFound = 0;
    data->bAnchorUnderlined = 0;

    const XHtmlScanResult scan = XHtmlScan(text, *data, underlineLinks, baseText, baseBack);
    data->pszAnchor = scan.anchor;
    data->bAnchorUnderlined = scan.anchorUnderlined ? 1 : 0;

    // A font set in points has no pixel size and reports -1; its line height then serves as the
    // base to which the height changes are added.
    const int basePixels = baseFont.pixelSize() > 0 ? baseFont.pixelSize() : QFontMetrics(baseFont).height();
    const int width = rect.width();
    const int height = rect.height();
    int x = 0;
    {
        // This painter lives only in this block: it has to be finished with the image before the
        // image is drawn on the caller's painter.
        QPainter p(&image);
        for (const XHtmlRun& run : scan.runs) {
            if (run.kind == XHtmlRun::LinkOpen) {
                // With rect.left() at 10, a link that opens at x 30 and closes at x 80 gets left
                // 40 and right 89, a width of 50, because QRect counts its right edge as inside.
                data->rectAnchor.setLeft(rect.left() + x);
                continue;
            }
            if (run.kind == XHtmlRun::LinkClose) {
                data->rectAnchor.setRight(rect.left() + x - 1);
                data->bAnchorFound = 1;
                continue;
            }
            // Tested after the marks, so a link whose last run crosses the right edge is still
            // closed when its mark follows.
            if (x >= width)
                break;
            // Each run starts from the base font again, so nothing leaks from one run into the
            // next. Weight, slant and lines come from the counts alone: a base font that is bold
            // itself is drawn normal unless the count says otherwise.
            QFont font = baseFont;
            if (!run.face.isEmpty())
                font.setFamily(run.face);
            if (run.heightDelta != 0)
                font.setPixelSize(std::clamp(basePixels + run.heightDelta, 1, kXhtmlMaxFontPixels));
            font.setWeight(run.bold > 0 ? QFont::Bold : QFont::Normal);
            font.setItalic(run.italic > 0);
            font.setUnderline(run.underline > 0);
            font.setStrikeOut(run.strike > 0);
            p.setFont(font);
            const QFontMetrics fm(font);
            const int runWidth = fm.horizontalAdvance(run.text);

            // A text background set in the data wins over the BGCOLOR of a tag; the tag's strip is
            // drawn only in the other branch.
            if (data->crTextBackground != kXhtmlDefault) {
                p.setBackgroundMode(Qt::OpaqueMode);
                p.setBackground(xhtmlColor(data->crTextBackground));
            } else {
                p.setBackgroundMode(Qt::TransparentMode);
                // The base colour needs no strip, since the image has been prepared for it. An
                // italic run at x 20 that is 50 wide gets a strip from 20 up to 72, cut off at the
                // label's edge.
                if (run.backColour != baseBack) {
                    // The strip behind coloured text, a little wider for a
                    // slanted last letter.
                    const int extra = run.italic > 0 ? 2 : 1;
                    const int right = std::min(width, x + runWidth + extra);
                    if (right > x)
                        p.fillRect(QRect(x, 0, right - x, height), xhtmlColor(run.backColour));
                }
            }
            if (data->bAnchorFound)
                data->rectAnchor.setBottom(data->rectAnchor.top() + fm.height() - 1);

            QRect runRect(x, 0, width - x, height);
            // Lowered and raised text moves by half the ascent, 6 pixels for an ascent of 12.
            // Deeper nesting adds nothing, and a run that is both stays on the line.
            const int shift = fm.ascent() / 2;
            if (run.sub > 0)
                runRect.translate(0, shift);
            if (run.sup > 0)
                runRect.translate(0, -shift);
            int flags = Qt::AlignLeft | Qt::TextDontClip;
            if (data->uFormat & kXhtmlDtVCenter)
                flags |= Qt::AlignVCenter;
            if (data->uFormat & kXhtmlDtSingleLine)
                flags |= Qt::TextSingleLine;
            QString shown = run.text;
            // The room is what is left to the right of x. A run that had to be shortened is wider
            // than that, and x moves on by its full width, so the loop stops before another run
            // could be drawn over the ellipsis.
            if ((data->uFormat & kXhtmlDtEndEllipsis) || data->bEndEllipsis)
                shown = fm.elidedText(run.text, Qt::ElideRight, runRect.width());
            p.setPen(xhtmlColor(run.textColour));
            p.drawText(runRect, flags, shown);
            x += runWidth;
        }
    }
    // This is where the text would end if it were not cut off, so it can lie beyond the
    // rectangle's right edge.
    data->nRightX = rect.left() + x;
    painter->drawImage(rect.topLeft(), image);
    return 0;
}

// Writes the label without its tags to plain and returns the length of the whole text, even when
// capacity cut the copy short. With plain null it only measures.
int CXHtmlDraw::StripMarkup(const QString& text, QString* plain, int capacity)
{
    QString out;
    // Text with neither a '<' nor an '&' can hold no tag or entity and is taken over as it is.
    if (!text.contains(u'<') && !text.contains(u'&')) {
        out = text;
    } else {
        const QString resolved
            = xhtmlReplaceEntities(text, [](int row) { return QString(QChar(kXhtmlEntities[row].ch)); });
        out.reserve(resolved.size());
        const int n = resolved.size();
        for (int i = 0; i < n; ++i) {
            if (resolved[i] != u'<') {
                out += resolved[i];
                continue;
            }
            // Everything up to the next '>' is dropped, known tag or not. If there is none, only
            // the '<' itself goes: "a<b" gives "ab".
            const int close = resolved.indexOf(u'>', i + 1);
            if (close >= 0)
                i = close;
        }
    }
    if (plain) {
        // The capacity counts a closing zero as a C buffer would: 10 leaves room for 9 characters,
        // and 0 or 1 for none. A negative capacity sets no limit.
        if (capacity >= 0)
            *plain = out.left(std::max(0, capacity - 1));
        else
            *plain = out;
    }
    return int(out.size());
}

QString CXHtmlDraw::StripMarkup(const QString& text)
{
    QString plain;
    StripMarkup(text, &plain);
    return plain;
}

// Makes any text fit to stand in a label: "a<b & c" becomes "a&lt;b &amp; c", which XHtmlScan
// reads back as the same characters. One pass over the input keeps the ampersands it adds from
// being escaped again.
QString CXHtmlDraw::EscapeText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

namespace {

// The HTML colour names (their values are the standard ones Qt knows), then
// the system colour names with their classic indexes.
const char* const kXhtmlHtmlNames[] = {
    "AliceBlue",
    "AntiqueWhite",
    "Aqua",
    "Aquamarine",
    "Azure",
    "Beige",
    "Bisque",
    "Black",
    "BlanchedAlmond",
    "Blue",
    "BlueViolet",
    "Brown",
    "Burlywood",
    "CadetBlue",
    "Chartreuse",
    "Chocolate",
    "Coral",
    "CornflowerBlue",
    "Cornsilk",
    "Crimson",
    "Cyan",
    "DarkBlue",
    "DarkCyan",
    "DarkGoldenRod",
    "DarkGray",
    "DarkGreen",
    "DarkKhaki",
    "DarkMagenta",
    "DarkOliveGreen",
    "DarkOrange",
    "DarkOrchid",
    "DarkRed",
    "DarkSalmon",
    "DarkSeaGreen",
    "DarkSlateBlue",
    "DarkSlateGray",
    "DarkTurquoise",
    "DarkViolet",
    "DeepPink",
    "DeepSkyBlue",
    "DimGray",
    "DodgerBlue",
    "FireBrick",
    "FloralWhite",
    "ForestGreen",
    "Fuchsia",
    "Gainsboro",
    "GhostWhite",
    "Gold",
    "GoldenRod",
    "Gray",
    "Green",
    "GreenYellow",
    "HoneyDew",
    "HotPink",
    "IndianRed",
    "Indigo",
    "Ivory",
    "Khaki",
    "Lavender",
    "LavenderBlush",
    "Lawngreen",
    "LemonChiffon",
    "LightBlue",
    "LightCoral",
    "LightCyan",
    "LightGoldenRodYellow",
    "LightGreen",
    "LightGrey",
    "LightPink",
    "LightSalmon",
    "LightSeaGreen",
    "LightSkyBlue",
    "LightSlateGray",
    "LightSteelBlue",
    "LightYellow",
    "Lime",
    "LimeGreen",
    "Linen",
    "Magenta",
    "Maroon",
    "MediumAquamarine",
    "MediumBlue",
    "MediumOrchid",
    "MediumPurple",
    "MediumSeaGreen",
    "MediumSlateBlue",
    "MediumSpringGreen",
    "MediumTurquoise",
    "MediumVioletRed",
    "MidnightBlue",
    "MintCream",
    "MistyRose",
    "Moccasin",
    "NavajoWhite",
    "Navy",
    "OldLace",
    "Olive",
    "OliveDrab",
    "Orange",
    "OrangeRed",
    "Orchid",
    "PaleGoldenRod",
    "PaleGreen",
    "PaleTurquoise",
    "PaleVioletRed",
    "PapayaWhip",
    "PeachPuff",
    "Peru",
    "Pink",
    "Plum",
    "PowderBlue",
    "Purple",
    "Red",
    "RosyBrown",
    "RoyalBlue",
    "SaddleBrown",
    "Salmon",
    "SandyBrown",
    "SeaGreen",
    "SeaShell",
    "Sienna",
    "Silver",
    "SkyBlue",
    "SlateBlue",
    "SlateGray",
    "Snow",
    "SpringGreen",
    "SteelBlue",
    "Tan",
    "Teal",
    "Thistle",
    "Tomato",
    "Turquoise",
    "Violet",
    "Wheat",
    "White",
    "WhiteSmoke",
    "Yellow",
    "YellowGreen",
};
static_assert(sizeof(kXhtmlHtmlNames) / sizeof(kXhtmlHtmlNames[0]) == 140, "140 HTML colour names");

// The indexes are those xhtmlSysColor takes; a name with an index that has no case there would
// come out black.
struct XhtmlSysName {
    const char* name;
    int index;
};
const XhtmlSysName kXhtmlSysNames[] = {
    {"ActiveBorder", 10},
    {"ActiveCaption", 2},
    {"ActiveCaptionText", 9},
    {"AppWorkspace", 12},
    {"Background", 1},
    {"BtnFace", 15},
    {"BtnHighlight", 20},
    {"BtnHilight", 20},
    {"BtnShadow", 16},
    {"BtnText", 18},
    {"CaptionText", 9},
    {"Control", 15},
    {"ControlDark", 16},
    {"ControlDarkDark", 21},
    {"ControlLight", 20},
    {"ControlLightLight", 20},
    {"ControlText", 18},
    {"Desktop", 1},
    {"GradientActiveCaption", 27},
    {"GradientInactiveCaption", 28},
    {"GrayText", 17},
    {"Highlight", 13},
    {"HighlightText", 14},
    {"HotLight", 26},
    {"HotTrack", 26},
    {"InactiveBorder", 11},
    {"InactiveCaption", 3},
    {"InactiveCaptionText", 19},
    {"Info", 24},
    {"InfoBk", 24},
    {"InfoText", 23},
    {"Menu", 4},
    {"MenuBar", 30},
    {"MenuHilight", 29},
    {"MenuText", 7},
    {"ScrollBar", 0},
    {"Window", 5},
    {"WindowFrame", 6},
    {"WindowText", 8},
};
static_assert(sizeof(kXhtmlSysNames) / sizeof(kXhtmlSysNames[0]) == 39, "39 system colour names");

// A colour fills only the lower 24 bits, so the top bit is free to say that the value is a system
// index. "BtnFace" is kept as 0x8000000F.
constexpr std::uint32_t kXhtmlSysBit = 0x80000000u;

} // namespace

// Tries the forms in turn: red,green,blue in decimal, then # with six hex digits, then the HTML
// names and the system names. The first two return even when they can't make sense of the text, so
// a malformed one is not looked up as a name.
CXNamedColors::CXNamedColors(const QString& input)
{
    const QString text = input.left(CXHtmlDraw::kMaxLabel).trimmed();
    if (text.contains(u',')) {
        const QStringList parts = text.split(u',');
        auto part = [&](int i) -> std::uint32_t {
            if (i >= parts.size())
                return 0;
            // Like atoi: leading digits, the rest ignored.
            const QString s = parts[i].trimmed();
            // At most 12 characters are read, which always fits a long long. Only the low byte
            // counts, so 300 gives 44 and -1 gives 255; a missing part is 0.
            int end = 0;
            if (end < s.size() && (s[end] == u'-' || s[end] == u'+'))
                ++end;
            while (end < s.size() && s[end].isDigit() && end < 12)
                ++end;
            return std::uint32_t(s.left(end).toLongLong()) & 0xFF;
        };
        // "255,128,0" gives 0x0080FF, with red lowest. The parts can't reach the system bit.
        value_ = part(0) | (part(1) << 8) | (part(2) << 16);
        return;
    }
    if (text.contains(u'#')) {
        if (text.size() == 7 && text[0] == u'#') {
            bool ok = false;
            const uint rgb = text.mid(1).toUInt(&ok, 16);
            // Red and blue change places while green stays where it is: "#FF8000" becomes
            // 0x0080FF, the same value as "255,128,0".
            if (ok)
                value_ = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
        }
        return;
    }
    for (const char* name : kXhtmlHtmlNames) {
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            value_ = xhtmlColorRef(QColor(QString::fromLatin1(name)));
            return;
        }
    }
    for (const XhtmlSysName& s : kXhtmlSysNames) {
        if (text.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) {
            value_ = kXhtmlSysBit | std::uint32_t(s.index);
            return;
        }
    }
}

// A system colour is looked up here and not when the name is read, so an object that is kept
// follows later changes of the palette.
COLORREF CXNamedColors::GetColor() const
{
    if (value_ & kXhtmlSysBit)
        return xhtmlSysColor(int(value_ & ~kXhtmlSysBit));
    return value_;
}

int CXHtmlDrawLink::ShowLinkCursor(QWidget* widget)
{
    if (!widget)
        return 0;
    widget->setCursor(Qt::PointingHandCursor);
    return 1;
}

bool CXHtmlDrawLink::IsOpenable(const QString& target)
{
    const QString t = target.trimmed();
    // The length is measured after trimming, and a longer address is refused outright, not cut: a
    // shortened one could lead somewhere else.
    if (t.isEmpty() || t.size() > CXHtmlDraw::kMaxLabel)
        return false;
    return linkIsOpenable(t.toStdString());
}

bool CXHtmlDrawLink::OpenTarget(const QString& target)
{
    // The same trimmed text is checked and then opened, so the opener gets exactly what
    // linkIsOpenable accepted.
    if (!IsOpenable(target))
        return false;
    return openLink(target.trimmed().toStdString());
}

// Follows an address from a label. One that starts with "APP:" is looked up in commands_; the
// others go to OpenTarget. The result tells whether something took the link.
bool CXHtmlDrawLink::FollowLink(const QString& input, std::intptr_t lParam)
{
    if (input.isEmpty())
        return false;
    const QString target = input.left(CXHtmlDraw::kMaxLabel);
    // The quotes are taken off a copy: "APP:Refresh", with or without quotes around it, gives the
    // name Refresh, while OpenTarget gets the address as it came.
    QString command = target;
    if (command.startsWith(u'"'))
        command.remove(0, 1);
    if (command.startsWith(QLatin1String("APP:"), Qt::CaseInsensitive)) {
        command.remove(0, 4);
        while (command.startsWith(u'"'))
            command.remove(0, 1);
        while (command.endsWith(u'"'))
            command.chop(1);
        for (const AppCommand& row : commands_) {
            // A row without a receiver is passed over, so a later row of the same name can still
            // take the command. The first row with a receiver ends the search.
            if (row.name.compare(command, Qt::CaseInsensitive) != 0 || !row.receiver)
                continue;
            // A row that has a receiver but no handler still counts as followed.
            if (row.handler)
                row.handler(row.message, row.wParam, lParam);
            return true;
        }
        // An unknown command ends here and is never handed to the platform's opener as an address.
        return false;
    }
    return OpenTarget(target);
}
