// The document manager of the one document template, with the least main
// frame and document it creates. The main frame here is a bare window
// (menus, panes and its set-up come with the main frame) and the document
// records what it was asked to open (loading comes with the document).
#pragma once
#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

class CTembraSoloView;
class CTembraSoloDoc;
class CSoloCommandLineInfo;

class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    CTembraSoloView* GetActiveSoloView() const { return m_view; }
    CTembraSoloDoc* GetActiveDocument() const { return m_document; }
    void attach(CTembraSoloView* view, CTembraSoloDoc* document);

    // The frame's set-up after the shell command: 0 (nothing to report; -1
    // would end start-up). The least frame copies the first-start flag into
    // the preferences' welcome document flag.
    int SetupFrame();
    // The work mode's tool and profile entry (nothing yet).
    void ApplyWorkMode() { }
    // Tool bars back to their built-in layout (none yet).
    void ResetToolbars() { }
    // The configuration name of /mode= (the property "configurationName").
    std::string configurationName() const;
    void setConfigurationName(const std::string& name);
    // Set once start-up placed the window.
    bool m_mayShow = false;
    // The title: the document's, a dash and the product name.
    void updateTitle();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CTembraSoloView* m_view = nullptr;
    CTembraSoloDoc* m_document = nullptr;
};

class CTembraSoloDoc
{
public:
    CTembraSoloDoc() = default;
    // Opens a file: during start-up only the path is kept for the end of
    // start-up; afterwards the least document records it. false when the
    // path is empty.
    bool OnOpenDocument(const std::string& path);
    // A new (empty) document.
    bool OnNewDocument();
    const std::string& GetTitle() const { return m_title; }
    void SetTitle(const std::string& title);
    const std::string& GetPathName() const { return m_pathName; }
    CTembraSoloView* GetSoloView() const { return m_view; }
    void setView(CTembraSoloView* view) { m_view = view; }
    void setFrame(CMainFrame* frame) { m_frame = frame; }
    bool IsModified() const { return m_modified; }

    int m_printerOutput = 0;

private:
    std::string m_title = "Untitled";
    std::string m_pathName;
    CTembraSoloView* m_view = nullptr;
    CMainFrame* m_frame = nullptr;
    bool m_modified = false;
};

// The one template's document string (resource 999).
extern const char* const kDocumentTemplateString;

class CDocManagerEx
{
public:
    CDocManagerEx();
    ~CDocManagerEx();
    CDocManagerEx(const CDocManagerEx&) = delete;
    CDocManagerEx& operator=(const CDocManagerEx&) = delete;

    // The template's frame, view and document, made on first use (one of
    // each: a single-document program).
    bool OnFileNew();
    // Opens a file in the one document; null when it cannot be opened.
    CTembraSoloDoc* OpenDocumentFile(const std::string& path);
    // What the shell command asks for: a new document or the file named.
    bool ProcessShellCommand(const CSoloCommandLineInfo& info);

    CMainFrame* frame() const { return m_frame; }
    CTembraSoloDoc* document() const { return m_document.get(); }
    // Closes and deletes the frame (the document goes with the manager).
    void destroyFrame();

private:
    bool create();
    CMainFrame* m_frame = nullptr;
    std::unique_ptr<CTembraSoloDoc> m_document;
};
