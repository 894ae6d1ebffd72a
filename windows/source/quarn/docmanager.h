// The document manager of the one document template, with the document it
// creates and the main frame it builds. The document records what it was
// asked to open (loading comes with the document).
#pragma once
#include "windows/source/solo/mainfrm.h"

#include <memory>
#include <string>
#include <vector>

class CTembraSoloView;
class CTembraSoloDoc;
class CSoloCommandLineInfo;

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
