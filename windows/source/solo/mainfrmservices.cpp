// The main frame's services: the status line, the security pane, the key
// map in use, tools by mouse mode, the document's restriction keys, the
// drawing state, the language and service hooks, and the free functions
// that reach the frame.
#include "windows/source/solo/mainfrm.h"

#include "ipd/include/ipdecrypt.h"
#include "ipd/include/ipdocprivate.h"
#include "ipd/include/ipgstate.h"
#include "ipd/include/ipsettings.h"
#include "platform/qt/commands.h"
#include "platform/qt/strings.h"
#include "windows/source/quarn/docmanager.h"
#include "windows/source/quarn/framepanes.h"
#include "windows/source/solo/commandtable.h"
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/tembrasoloview.h"
#include "windows/source/utils/servicelogin.h"

#include <QApplication>
#include <QBitmap>
#include <QLabel>
#include <QPainter>

#include <cstdlib>

namespace {
std::string fsvcStoredServiceUrl;

// The PDF of the frame's document (the application's active one while the
// frame has none attached).
IPDoc* fsvcActivePdf(const CMainFrame* frame)
{
    CTembraSoloDoc* document = frame->GetActiveDocument();
    return getDocumentPdf(document ? document : getActiveDocument());
}
// A padlock, shut or open, for a status pane without drawn icons.
QPixmap fsvcLockIcon(bool shut)
{
    QPixmap icon(16, 16);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.6));
    painter.setBrush(Qt::NoBrush);
    // The shackle: closed into the body, or swung up and open.
    painter.drawArc(QRectF(4.5, shut ? 1.5 : 0.5, 7, 9), 0, 180 * 16);
    painter.drawLine(QPointF(4.5, shut ? 6 : 5), QPointF(4.5, shut ? 8 : 4.5));
    painter.drawLine(QPointF(11.5, shut ? 6 : 5), QPointF(11.5, 8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shut ? QColor(0xc8, 0x96, 0x1e) : QColor(0x8c, 0x8c, 0x8c));
    painter.drawRoundedRect(QRectF(2.5, 7.5, 11, 8), 1.5, 1.5);
    return icon;
}
} // namespace

// ---------------------------------------------------------------------------
// Finding the frame.

CMainFrame* getMainFrame()
{
    if (!qApp)
        return nullptr;
    if (auto* frame = qobject_cast<CMainFrame*>(getMainWindowHandle()))
        return frame;
    if (auto* frame = qobject_cast<CMainFrame*>(QApplication::activeWindow()))
        return frame;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<CMainFrame*>(widget))
            return frame;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Status line.

StatusTextThrottle& CMainFrame::statusThrottle()
{
    if (!m_statusThrottle)
        m_statusThrottle = std::make_shared<StatusTextThrottle>();
    return *m_statusThrottle;
}

bool CMainFrame::SetStatusText(const char* text)
{
    StatusTextThrottle& throttle = statusThrottle();
    throttle.setFrozen(m_statusFrozen != 0);
    StatusTextThrottle::Outcome outcome = throttle.offer(text, getDiagnosticMode(), stringsGet(214));
    if (outcome.display)
        if (QLabel* pane = statusPane(kPaneMessage))
            pane->setText(QString::fromStdString(outcome.displayText));
    if (!outcome.accepted)
        return false;
    m_lastStatusText = throttle.last();
    UpdateSecurityPane();
    return true;
}

std::string CMainFrame::statusPaneText(int pane) const
{
    QLabel* label = statusPane(pane);
    return label ? label->text().toStdString() : std::string();
}

void CMainFrame::UpdateSecurityPane()
{
    QLabel* pane = statusPane(kPaneSecurity);
    if (!pane)
        return;
    IPDoc* document = fsvcActivePdf(this);
    if (!document) {
        pane->clear();
        pane->setToolTip(QString());
        return;
    }
    int revision = 0;
    bool secured = ipDocGetEncryptMethod(document, &revision) >= 1;
    QPixmap icon = secured ? m_securedIcon : m_unsecuredIcon;
    if (icon.isNull())
        icon = fsvcLockIcon(secured);
    else
        icon.setMask(icon.createMaskFromColor(Qt::white)); // white is the drawn icons' background
    pane->setPixmap(icon);
    pane->setToolTip(QString::fromStdString(stringsGet(secured ? 215 : 598)));
}

bool setStatusText(const char* text)
{
    CMainFrame* frame = getMainFrame();
    return frame && frame->SetStatusText(text);
}

bool setStatusTextResource(int stringId)
{
    CMainFrame* frame = getMainFrame();
    return frame && frame->SetStatusText(stringsGet(stringId).c_str());
}

const char* getLastStatusText()
{
    CMainFrame* frame = getMainFrame();
    return frame ? frame->m_lastStatusText.c_str() : nullptr;
}

std::string statusPaneText(int pane)
{
    CMainFrame* frame = getMainFrame();
    return frame ? frame->statusPaneText(pane) : std::string();
}

// ---------------------------------------------------------------------------
// Key maps and tools.

bool CMainFrame::LoadAcceleratorTable(int id)
{
    if (keyMapBindings(id).empty())
        return false;
    acceleratorTableSet(id);
    m_acceleratorId = id;
    return true;
}

int setAcceleratorTable(int id)
{
    CMainFrame* frame = getMainFrame();
    if (!frame)
        return 0;
    // The dispatcher's current map is the one in force, whoever set it.
    int previous = acceleratorTableCurrent();
    frame->LoadAcceleratorTable(id);
    return previous;
}

void CMainFrame::SelectToolForMode(int mode)
{
    int command = toolCommandForMode(mode);
    if (command > 0)
        commandsExecute(command);
}

int CMainFrame::GetMouseMode() const
{
    CTembraSoloView* view = GetActiveSoloView();
    return view ? view->getMouseMode() : -1;
}

void selectToolForMode(int mode)
{
    if (CMainFrame* frame = getMainFrame())
        frame->SelectToolForMode(mode);
}

void selectInitialTool(int preference)
{
    selectToolForMode(initialToolMode(preference));
}

int getFrameMouseMode()
{
    CMainFrame* frame = getMainFrame();
    return frame ? frame->GetMouseMode() : -1;
}

CTembraSoloView* getActiveView()
{
    return getDocumentView(getActiveDocument());
}

// ---------------------------------------------------------------------------
// The document's restriction keys.

int CMainFrame::GetDocumentKey(const char* key) const
{
    IPDoc* document = fsvcActivePdf(this);
    return document && key ? ipDocGetRestriction(document, key) : 0;
}

bool CMainFrame::IsNoSystemFontsSet() const
{
    return GetDocumentKey("NoSystemFonts") != 0;
}

bool CMainFrame::IsRestrictColoursSet() const
{
    return GetDocumentKey("RestrictColours") != 0;
}

bool CMainFrame::IsLockTopLeftSet() const
{
    return GetDocumentKey("LockTopLeft") != 0;
}

bool CMainFrame::IsLockLeftSet() const
{
    return GetDocumentKey("LockLeft") != 0;
}

bool CMainFrame::IsNoTextResizeSet() const
{
    return GetDocumentKey("NoTextResize") != 0;
}

bool CMainFrame::IsPreserveAspectRatioSet() const
{
    return GetDocumentKey("PreserveAspectRatio") != 0;
}

bool CMainFrame::IsFlightCheckDocsSet() const
{
    return GetDocumentKey("FlightCheckDocs") != 0;
}

void CMainFrame::ApplyNoSystemFonts()
{
    ipSetNoSystemFonts(IsNoSystemFontsSet() ? 1 : 0);
}

void CMainFrame::ApplyDocumentFonts(IPDoc* document)
{
    // Right after a load the document given may not be the active one yet:
    // its own key decides.
    if (document)
        ipSetNoSystemFonts(ipDocGetRestriction(document, "NoSystemFonts") ? 1 : 0);
}

void CMainFrame::ApplyUserConfig()
{
    ApplyNoSystemFonts();
    if (CTembraSoloView* view = GetActiveSoloView())
        view->viewport()->update();
}

// ---------------------------------------------------------------------------
// Drawing state, titles, addresses and hooks.

void CMainFrame::ResetDrawingGState()
{
    IPGState* fresh = ipvGStateCreate();
    if (!fresh)
        return; // keep the old state rather than none
    ipvGStateInit(fresh);
    if (m_drawingGState)
        std::free(m_drawingGState);
    m_drawingGState = fresh;
}

void CMainFrame::SetAppTitle(const char* name)
{
    m_appTitle = name ? name : "";
    updateTitle();
}

void setStoredServiceUrl(const std::string& address)
{
    fsvcStoredServiceUrl = address;
}

void CMainFrame::GetServiceBaseUrl(std::string* url) const
{
    if (!url)
        return;
    if (fsvcStoredServiceUrl.empty()) {
        // The server is the login's third value; the password is not asked for.
        IChar server[1024] = {};
        getServiceLogin(nullptr, 0, nullptr, 0, server, 1024);
        fsvcStoredServiceUrl = QString::fromUtf16(server).toStdString();
    }
    *url = serviceBaseUrlFrom(fsvcStoredServiceUrl, getDefaultServiceUrl());
}

void CMainFrame::UpdateTextBarForObject(void*, void*)
{
    // The text format bar follows the object once it shows object styles.
}

void CMainFrame::ClearFindResults()
{
    // The find windows hold no results until their searches land; the
    // running flags are theirs to clear with the results.
}

void clearFindResults()
{
    if (CMainFrame* frame = getMainFrame())
        frame->ClearFindResults();
}

void refreshTransformDialog()
{
    CMainFrame* frame = getMainFrame();
    if (frame && frame->m_transformDlg && frame->m_transformDlg->isVisible())
        frame->m_transformDlg->update();
}

void refreshTextSpacingDialog(CTembraSoloView*)
{
    CMainFrame* frame = getMainFrame();
    if (frame && frame->m_textSpacingDlg && frame->m_textSpacingDlg->isVisible())
        frame->m_textSpacingDlg->update();
}

void showLanguageDialog(CMainFrame* frame, TembraPreferences* preferences)
{
    if (!languageDialogDue(preferences))
        return;
    LanguageDialog dialog(frame);
    dialog.setModal(true);
    dialog.exec();
}
