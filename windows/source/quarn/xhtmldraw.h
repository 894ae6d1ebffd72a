// Labels with a small HTML-like mark-up (bold, italic, underline, strike-out,
// bigger and smaller text, sub- and superscript, FONT colours, face and size,
// character entities and links), drawn into a rectangle of a QPainter.
//
// The scan that turns a label into styled runs is the plain function
// XHtmlScan, so the mark-up rules can be checked without a window; Draw
// measures and paints the runs. CXNamedColors reads colour texts and
// CXHtmlDrawLink decides whether a link target may be opened and opens it.
//
// Colours are COLORREF values, 0x00BBGGRR, as the callers keep them; -1
// (kXhtmlDefault) means "the palette's colour" where a field allows it.
#pragma once
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class QColor;
class QObject;
class QPainter;
class QWidget;

using COLORREF = std::uint32_t;
constexpr COLORREF kXhtmlDefault = 0xFFFFFFFFu;

// Text layout flags kept with the values callers store.
constexpr std::uint32_t kXhtmlDtVCenter = 0x0004;
constexpr std::uint32_t kXhtmlDtSingleLine = 0x0020;
constexpr std::uint32_t kXhtmlDtNoPrefix = 0x0800;
constexpr std::uint32_t kXhtmlDtEndEllipsis = 0x8000;
constexpr std::uint32_t kXhtmlTreeFormat = kXhtmlDtVCenter | kXhtmlDtSingleLine | kXhtmlDtNoPrefix; // 0x824

QColor xhtmlColor(COLORREF colour);
COLORREF xhtmlColorRef(const QColor& colour);
// A system colour by its classic index (0 scroll bar ... 30 menu bar), read
// from the application palette at the time of the call; unknown indexes are
// black.
COLORREF xhtmlSysColor(int index);

// The drawing record: what the caller sets before a call and what the call
// reports back. One lives in every tree item.
struct XHTMLDRAWDATA {
    COLORREF crText = kXhtmlDefault; // -1: the palette's window text
    COLORREF crAnchorText = 0x00FF0000u; // link colour
    COLORREF crBackground = kXhtmlDefault; // -1: the palette's window colour
    COLORREF crTextBackground = kXhtmlDefault; // -1: transparent text background
    // The pixels under the rectangle kept for transparent drawing (null until
    // first needed).
    QImage savedBackground;
    int bIgnoreColorTag = 0;
    int bTransparent = 0;
    int bBold = 0;
    int bItalic = 0;
    int bUnderline = 0;
    int bStrikeThrough = 0;
    int bEndEllipsis = 0;
    int bUseLogfont = 0;
    int bAnchorFound = 0; // output: a link was closed by </A>
    int bAnchorUnderlined = 0; // output: a link was opened with links underlined
    std::uint32_t uFormat = kXhtmlTreeFormat;
    QString pszAnchor; // output: the HREF of the last link (null: none)
    int nRightX = 0; // output: where the drawn text ended
    QFont logfont; // the base font when bUseLogfont is set
    QRect rect; // where to draw, in the target's coordinates
    QRect rectAnchor; // output: the link's extent
};

// Frees what the record holds (the saved background and the link target).
void XHtmlDrawDataRelease(XHTMLDRAWDATA& data);

// One step of a scanned label: a run of text in its style, or the opening or
// closing of a link (which mark where the link rectangle starts and ends).
struct XHtmlRun {
    enum Kind { Text, LinkOpen, LinkClose };
    Kind kind = Text;
    QString text; // entity markers already turned into characters
    int bold = 0;
    int italic = 0;
    int underline = 0;
    int strike = 0;
    int sub = 0;
    int sup = 0;
    COLORREF textColour = 0;
    COLORREF backColour = 0;
    QString face; // empty: the base font's family
    int heightDelta = 0; // pixels added to the base font's height
};

struct XHtmlScanResult {
    std::vector<XHtmlRun> runs;
    QString anchor; // the HREF of the last link opened (null: none)
    bool anchorUnderlined = false;
    bool anchorFound = false;
};

// The label's mark-up read into runs. baseText and baseBack are the resolved
// base colours (no -1); the record supplies the style counts, the link
// colour and the ignore-colour-tags flag. The text is cut to
// CXHtmlDraw::kMaxLabel characters first.
XHtmlScanResult XHtmlScan(const QString& text, const XHTMLDRAWDATA& data, bool underlineLinks,
    COLORREF baseText, COLORREF baseBack);

class CXHtmlDraw
{
public:
    // Text beyond this many characters is neither scanned nor drawn.
    static constexpr int kMaxLabel = 1000;

    CXHtmlDraw() = default;
    virtual ~CXHtmlDraw() = default;

    // Draws the label into data.rect of the painter's device and fills the
    // record's outputs. Nothing is drawn for an empty text, an empty
    // rectangle, a hidden widget, an empty clip, or while another Draw is in
    // progress. Always answers 0.
    int Draw(QPainter* painter, const QString& text, XHTMLDRAWDATA* data, bool underlineLinks);

    // The plain text of a label: entities resolved, then every span from < to
    // the next > removed (a < without a > after it is dropped alone). With
    // plain given, at most capacity - 1 characters are stored there (capacity
    // below 0: no limit). Answers the plain text's length.
    static int StripMarkup(const QString& text, QString* plain, int capacity = -1);
    static QString StripMarkup(const QString& text);
    // Document text made safe to place inside mark-up: &, < and > become
    // entities, so a name such as <A HREF=...> stays text.
    static QString EscapeText(const QString& text);

    // True while a Draw call runs (the guard against nested drawing).
    static bool IsDrawing() { return drawing_.load(); }

private:
    static std::atomic<bool> drawing_;
};

// A colour from text: "r,g,b" (blue optional), "#RRGGBB" (exactly seven
// characters; other lengths are black), or one of the HTML or system colour
// names (case ignored). No match is black. System colours are read from the
// palette when GetColor is called.
class CXNamedColors
{
public:
    explicit CXNamedColors(const QString& text);
    COLORREF GetColor() const;
    // Top bit set: a system colour index.
    std::uint32_t value() const { return value_; }

private:
    std::uint32_t value_ = 0;
};

// Link following for labels. Targets beginning "APP:" name an application
// command from the table (nothing in the program adds any yet); everything
// else must be an http, https or mailto address and goes to the desktop's
// handler. No other targets are opened and no command line is ever run.
class CXHtmlDrawLink
{
public:
    // An application command: while receiver exists, handler(wParam, lParam)
    // is called for the name.
    struct AppCommand {
        QPointer<QObject> receiver;
        int message = 0;
        std::uintptr_t wParam = 0;
        QString name;
        std::function<void(int message, std::uintptr_t wParam, std::intptr_t lParam)> handler;
    };

    CXHtmlDrawLink() = default;
    virtual ~CXHtmlDrawLink() = default;

    // Shows the pointing-hand cursor over widget; 0 without a widget.
    int ShowLinkCursor(QWidget* widget);
    // Runs an "APP:" command or opens an address. Answers whether it did.
    bool FollowLink(const QString& target, std::intptr_t lParam);

    // The one rule for whether a link target may be handed to the desktop:
    // http, https (with a host) or mailto, well formed, and no longer than a
    // label may be. Every link control asks this before opening.
    static bool IsOpenable(const QString& target);
    // IsOpenable, then the opener. Answers whether the link was handed on.
    static bool OpenTarget(const QString& target);

    void AddAppCommand(AppCommand command) { commands_.push_back(std::move(command)); }
    int GetAppCommandCount() const { return static_cast<int>(commands_.size()); }

private:
    std::vector<AppCommand> commands_;
};
