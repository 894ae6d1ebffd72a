/*
 * Builds a frame, view and document as one set the first time a new or open request arrives, then
 * reuses them. Both requests go through create(), where m_frame alone tells whether the set
 * exists. The document is made before the frame and outlives it, so the links between them must be
 * cut before the frame is deleted.
 */
#include "windows/source/quarn/docmanager.h"

#include "windows/source/solo/cmdline.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/tembrasoloview.h"


const char* const kDocumentTemplateString
    = "Quarn\nUntitled\n\nPDF documents (*.pdf)\n.pdf\nQuarn.Document\nAdobe PDF Document";

CDocManagerEx::CDocManagerEx() = default;

CDocManagerEx::~CDocManagerEx()
{
    // Runs while m_document is still alive, so the document can drop its frame and view pointers
    // first.
    destroyFrame();
}

bool CDocManagerEx::create()
{
    if (m_frame)
        return true;
    m_document = std::make_unique<CTembraSoloDoc>();
    m_frame = new CMainFrame;
    // On failure both members go back to null, so a later request tries again from the start.
    if (m_frame->OnCreate() == -1) {
        delete m_frame;
        m_frame = nullptr;
        m_document.reset();
        return false;
    }
    auto* view = new CTembraSoloView;
    view->setDocument(m_document.get());
    m_document->setView(view);
    m_document->setFrame(m_frame);
    m_frame->attach(view, m_document.get());
    setMainWindow(m_frame);
    return true;
}

bool CDocManagerEx::OnFileNew()
{
    return create() && m_document->OnNewDocument();
}

CTembraSoloDoc* CDocManagerEx::OpenDocumentFile(const std::string& path)
{
    if (!create())
        return nullptr;
    return m_document->OnOpenDocument(path) ? m_document.get() : nullptr;
}

bool CDocManagerEx::ProcessShellCommand(const CSoloCommandLineInfo& info)
{
    if (info.m_nShellCommand == CSoloCommandLineInfo::FileOpen)
        return OpenDocumentFile(info.m_strFileName) != nullptr;
    return OnFileNew();
}

void CDocManagerEx::destroyFrame()
{
    if (!m_frame)
        return;
    if (m_document) {
        m_document->setFrame(nullptr);
        m_document->setView(nullptr);
    }
    delete m_frame;
    m_frame = nullptr;
}
