// The document manager of the one document template, with the document it
// creates and the main frame it builds.
#pragma once
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/tembrasolodoc.h"

#include <memory>
#include <string>
#include <vector>

class CTembraSoloView;
class CSoloCommandLineInfo;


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
