/*
 * Connects a document to the runway, history, annotation, pane, open-action and XFA code through a
 * set of callbacks handed to setDocumentServices. Installing them also registers the Back, Forward
 * and zoom commands, which are not tied to one document: they look up the active document each
 * time they run or update their state. The pane refresh works in two directions, filling the panes
 * from a document or emptying them, chosen by one flag. Removal replaces the callbacks with an
 * empty set and leaves the commands registered.
 */
#include "windows/source/solo/docservices.h"

#include "global/core/diag.h"
#include "ipd/include/ipdoccollection.h"
#include "ipd/include/ipfield.h"
#include "ipd/include/ipopenaction.h"
#include "platform/qt/commands.h"
#include "windows/source/common/taskprompts.h"
#include "windows/source/quarn/bookmarkpane.h"
#include "windows/source/quarn/framepanes.h"
#include "windows/source/solo/docnav.h"
#include "windows/source/solo/filecmds.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/prefs.h"
#include "windows/source/solo/runwaysetup.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/tembrasoloview.h"

namespace {

constexpr int kCmdBack = 3401;
constexpr int kCmdForwards = 3402;
// The XFA prompt's button that loads the form components.
constexpr int kXfaLoadComponents = 10;

// Back and Forward need a shown page and somewhere to go.
bool historyCommandEnabled(bool back)
{
    CTembraSoloDoc* document = getActiveDocument();
    // The tests run left to right, so the page is asked for only when a view exists. Page 0
    // passes; a negative number means no page is shown and disables both commands.
    if (!document || !document->navView() || document->navView()->navCurrentPage() < 0)
        return false;
    return back ? CanGoBack(*document) : CanGoForward(*document);
}

} // namespace

// Returns true when an open action was found and followed, false when there is no document or no
// action.
bool performDocumentOpenAction(CTembraSoloDoc* document)
{
    IPDoc* doc = document ? document->GetPdDoc() : nullptr;
    const ViewDest* action = doc ? ipDocGetOpenAction(doc) : nullptr;
    if (!action)
        return false;
    // Dereferencing is valid here: action can be non-null only if doc was, and doc only if
    // document was.
    GoToDestination(*document, action, nullptr, true);
    return true;
}

void askAboutXfaForm(CTembraSoloDoc* document)
{
    IPDoc* doc = document ? document->GetPdDoc() : nullptr;
    if (!doc || !ipDocHasXFA(doc))
        return;
    // Any other answer leaves the document's XFA setting untouched.
    if (liveCycleFormPrompt(getMainWindowHandle()) == kXfaLoadComponents)
        ipDocSetDropXFA(doc, 1);
}

void refreshDocumentPanes(CTembraSoloDoc* document, bool refill)
{
    CMainFrame* frame = document ? document->frame() : nullptr;
    if (!frame)
        return;
    if (CTembraSplitterWnd* bookmarks = frame->bookmarkPane()) {
        // The tree's document is set before the fill or the clear, so a refresh reads the new
        // document and a clear runs with none.
        bookmarks->GetTree()->SetDocument(refill ? document : nullptr);
        if (refill)
            bookmarks->RefreshBookmarkTree(frame);
        else
            bookmarks->ClearBookmarkTree();
    }
    // The casts give the list one element type, so panes of different classes share the loop; a
    // null pane stays null and is skipped.
    for (FramePlaceholderPane* pane : {static_cast<FramePlaceholderPane*>(frame->layersPane()),
             static_cast<FramePlaceholderPane*>(frame->commentsPane()),
             static_cast<FramePlaceholderPane*>(frame->thumbnailPane())}) {
        if (!pane)
            continue;
        if (refill)
            pane->Refresh();
        else
            pane->Clear();
    }
    CollectionPane* collection = frame->collectionPane();
    // While m_openingMember is set the collection pane keeps its contents, for a fill and a clear
    // alike; the other panes have already been updated by then.
    if (!collection || document->m_openingMember)
        return;
    // Without refill doc is null, which leads to the else branch: the pane is emptied but its
    // visibility stays. With refill, a document that is neither a collection nor a member of one
    // empties and hides it.
    IPDoc* doc = refill ? document->GetPdDoc() : nullptr;
    if (doc && (ipDocIsCollection(doc) || ipDocGetParentCollection(doc))) {
        collection->show();
        collection->Refresh();
    } else {
        collection->Clear();
        if (refill)
            collection->hide();
    }
}

void installDocumentServices()
{
    DocumentServices services;
    services.startRunway = [](CTembraSoloDoc* document) {
        CTembraSoloView* view = document->GetSoloView();
        return StartRunway(getTembraPreferences(), view ? view->GetProgress() : nullptr);
    };
    services.stopRunway = [](CTembraSoloDoc*) { StopRunway(getTembraPreferences()); };
    services.startHistory = [](CTembraSoloDoc* document) { StartHistory(*document); };
    services.endHistory = [](CTembraSoloDoc* document) { EndHistory(*document); };
    services.pushHistory = [](CTembraSoloDoc* document) { PushHistory(*document); };
    services.forgetAnnotations = [](CTembraSoloDoc*) { clearPendingAnnotations(getTembraPreferences()); };
    services.performOpenAction = performDocumentOpenAction;
    services.refreshPanes = refreshDocumentPanes;
    services.checkXfa = askAboutXfaForm;
    setDocumentServices(services);
    // Back and Forward walk the open document's history.
    commandsRegister(
        CmdLevel::Document, kCmdBack,
        [](int) {
            if (CTembraSoloDoc* document = getActiveDocument())
                HistoryBack(*document);
        },
        [](CCmdUI& ui) { ui.Enable(historyCommandEnabled(true)); });
    commandsRegister(
        CmdLevel::Document, kCmdForwards,
        [](int) {
            if (CTembraSoloDoc* document = getActiveDocument())
                HistoryForward(*document);
        },
        [](CCmdUI& ui) { ui.Enable(historyCommandEnabled(false)); });
    // The zoom commands set the view's zoom mode; the page view draws by it.
    static const std::pair<int, int> kZoomCommands[] = {
        {kCommandZoomActual, CTembraSoloView::ZoomActual},
        {kCommandZoomFit, CTembraSoloView::ZoomFitPage},
        {kCommandZoomWidth, CTembraSoloView::ZoomFitWidth},
        {kCommandZoomVisible, CTembraSoloView::ZoomFitVisible},
    };
    for (const auto& [command, mode] : kZoomCommands) {
        // C++17 does not let a lambda capture a structured binding, so a plain int is copied and
        // captured; the handler for kCommandZoomFit thus keeps ZoomFitPage after the loop ends.
        int zoomMode = mode;
        commandsRegister(
            CmdLevel::Document, command,
            [zoomMode](int) {
                CTembraSoloDoc* document = getActiveDocument();
                if (CTembraSoloView* view = document ? document->GetSoloView() : nullptr)
                    view->setZoomMode(zoomMode);
            },
            [](CCmdUI& ui) { ui.Enable(getActiveDocument() != nullptr); });
    }
}

void removeDocumentServices()
{
    // The commands stay with the registry, which may already be gone at
    // this point of the exit; without a document they are disabled.
    setDocumentServices(DocumentServices());
}
