// The least forms of the windows, bars and panes the main frame holds whose
// own work comes later: each is a real window of its kind (a modeless dialog
// created hidden, a dockable bar, a docking pane) with the identity and the
// few states the frame and its commands read. The work that builds one
// replaces its class here.
#pragma once
#include <QDialog>
#include <QDockWidget>
#include <QToolBar>

#include <string>
#include <vector>

class QWidget;

// A modeless window of the frame, created hidden with its template id. The
// find windows also say whether a search runs.
class FrameModelessDialog : public QDialog
{
    Q_OBJECT
public:
    FrameModelessDialog(int templateId, const QString& title, QWidget* parent = nullptr);
    int templateId() const { return m_templateId; }
    // A search is running (find windows; the others never search).
    bool isSearching() const { return m_searching; }
    void setSearching(bool searching) { m_searching = searching; }

private:
    int m_templateId;
    bool m_searching = false;
};

#define QUARN_FRAME_DIALOG(Name, templateId, title)                                                                  \
    class Name : public FrameModelessDialog                                                                          \
    {                                                                                                                \
    public:                                                                                                          \
        static constexpr int kTemplate = templateId;                                                                 \
        explicit Name(QWidget* parent = nullptr)                                                                     \
            : FrameModelessDialog(templateId, QStringLiteral(title), parent)                                         \
        {                                                                                                            \
        }                                                                                                            \
    };

// The find and replace family (the first keeps the profile section "FindRep").
QUARN_FRAME_DIALOG(CFindRepDialog, 4034, "Find and Replace")
QUARN_FRAME_DIALOG(CFindRepFileDialog, 4108, "Find in Files")
QUARN_FRAME_DIALOG(CFindRedactDialog, 4707, "Find and Redact")
QUARN_FRAME_DIALOG(FindRepFontDlg, 4106, "Find and Replace Fonts")
QUARN_FRAME_DIALOG(FindRepFontSizeDlg, 4760, "Find and Replace Font Sizes")
QUARN_FRAME_DIALOG(CFindRepBookmarkDlg, 4724, "Find and Replace in Bookmarks")
QUARN_FRAME_DIALOG(CFindRepAnnotDlg, 4725, "Find and Replace in Comments")
QUARN_FRAME_DIALOG(CFindRepHyperlinkDlg, 4726, "Find and Replace in Links")
// Results, link, transform, text and flight-check windows.
QUARN_FRAME_DIALOG(CFindResults, 4083, "Find Results")
QUARN_FRAME_DIALOG(CFlightCheckResults, 4736, "Flight Check Results")
QUARN_FRAME_DIALOG(CLinkDialog, 4076, "Link")
QUARN_FRAME_DIALOG(TransformDlg, 4708, "Transform")
QUARN_FRAME_DIALOG(TextSpacingDlg, 4735, "Text Spacing")
QUARN_FRAME_DIALOG(CFlightCheckDialog, 4086, "Flight Check")
// Held by the frame but not created at start (no template of their own here).
QUARN_FRAME_DIALOG(FontReportDialog, 0, "Font Report")
QUARN_FRAME_DIALOG(FontDlg, 0, "Fonts")
// The first-run language question (modal).
QUARN_FRAME_DIALOG(LanguageDialog, 0, "Editing Language")

#undef QUARN_FRAME_DIALOG

// The horizontal ruler (id 3216) and the vertical one (id 3237).
class CRulerBar : public QToolBar
{
    Q_OBJECT
public:
    static constexpr int kId = 3216;
    explicit CRulerBar(QWidget* parent = nullptr);
};

class CVRulerBar : public QToolBar
{
    Q_OBJECT
public:
    static constexpr int kId = 3237;
    explicit CVRulerBar(QWidget* parent = nullptr);
};

// The text format bar: its font list feeds the fonts menu ("-" stands for a
// separator) and its two font names go to the preferences at exit.
class TextToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit TextToolBar(const QString& title = QString(), QWidget* parent = nullptr);
    const std::vector<std::string>& fontList() const { return m_fontList; }
    void setFontList(std::vector<std::string> fonts) { m_fontList = std::move(fonts); }
    // The two font names the bar shows (body and heading).
    std::string m_fontName1;
    std::string m_fontName2;

private:
    std::vector<std::string> m_fontList;
};

// A docking pane of the frame whose content comes later: Refresh and Clear
// keep count so that callers can be checked.
class FramePlaceholderPane : public QDockWidget
{
    Q_OBJECT
public:
    FramePlaceholderPane(int id, const QString& title, QWidget* parent = nullptr);
    int paneId() const { return m_id; }
    void Refresh() { ++m_refreshes; }
    void Clear() { ++m_clears; }
    int refreshCount() const { return m_refreshes; }
    int clearCount() const { return m_clears; }

private:
    int m_id;
    int m_refreshes = 0;
    int m_clears = 0;
};

// The layers pane.
class CClassViewBar : public FramePlaceholderPane
{
public:
    static constexpr int kId = 3257;
    explicit CClassViewBar(const QString& title, QWidget* parent = nullptr)
        : FramePlaceholderPane(kId, title, parent)
    {
    }
};

// The comments pane.
class CAnnotView : public FramePlaceholderPane
{
public:
    static constexpr int kId = 4479;
    explicit CAnnotView(const QString& title, QWidget* parent = nullptr)
        : FramePlaceholderPane(kId, title, parent)
    {
    }
};

// The thumbnail pane. The page view tells it each new current page (what
// the page box shows); the pane keeps it for the thumbnail it will select.
class ThumbnailPane : public FramePlaceholderPane
{
public:
    static constexpr int kId = 40334;
    explicit ThumbnailPane(const QString& title, QWidget* parent = nullptr)
        : FramePlaceholderPane(kId, title, parent)
    {
    }
    void setCurrentPage(int page)
    {
        m_currentPage = page;
        ++m_pageNotices;
    }
    // The last page told (-1 before any) and how many times a page was told.
    int currentPage() const { return m_currentPage; }
    int pageNotices() const { return m_pageNotices; }

private:
    int m_currentPage = -1;
    int m_pageNotices = 0;
};

// The portfolio pane.
class CollectionPane : public FramePlaceholderPane
{
public:
    static constexpr int kId = 40002;
    explicit CollectionPane(const QString& title, QWidget* parent = nullptr)
        : FramePlaceholderPane(kId, title, parent)
    {
    }
};

// The OCR client the frame holds (the engine comes with OCR); closing it
// twice is harmless.
class Ocr
{
public:
    Ocr() = default;
    ~Ocr() { close(); }
    Ocr(const Ocr&) = delete;
    Ocr& operator=(const Ocr&) = delete;
    void close() { m_open = false; }
    bool isOpen() const { return m_open; }

private:
    bool m_open = false;
};
