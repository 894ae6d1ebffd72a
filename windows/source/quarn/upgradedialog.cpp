/*
 * Posts a form to the update service on a worker thread and shows the answer in a browser that
 * loads nothing. Showing the dialog calls Start, which checks the address, creates a Work cell
 * shared with the worker and starts a timer; poll, on the dialog's own thread, takes the finished
 * result from the cell and puts it on show. The worker holds only the cell and copies of its
 * inputs, so the dialog may be destroyed before the request ends. Clicks in the answer go through
 * OnLinkClicked, which closes the dialog or offers the address to the user's web browser.
 */
#include "windows/source/quarn/upgradedialog.h"

#include "platform/program.h"
#include "platform/qt/msgbox.h"
#include "windows/source/quarn/xhtmldraw.h"
#include "platform/qt/profile.h"
#include "windows/source/solo/guiutils.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>

namespace {

// More than any answer page needs; a longer one is cut.
constexpr size_t kUpgradeMaxAnswerBytes = 256 * 1024;
constexpr int kUpgradePollMs = 20;
// Shared by all dialogs of the process and changed from several threads, hence atomic.
std::atomic<int> upgradeWorkersRunning {0};

bool upgradeStartsWithNoCase(const std::string& text, const char* prefix)
{
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

} // namespace

// The cell between dialog and worker. The mutex guards result, reply, error and done; a reader may
// use the others only once done is true.
struct CCheckForUpgradeDHtmlDialog::Work {
    std::mutex mutex;
    bool done = false;
    int result = 0;
    std::string reply;
    std::string error;
    std::atomic<bool> cancelled {false};
};

InertTextBrowser::InertTextBrowser(QWidget* parent)
    : QTextBrowser(parent)
{
    // With this off a click only emits anchorClicked, which leaves the decision to the dialog.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
}

QVariant InertTextBrowser::loadResource(int, const QUrl&)
{
    // Nothing the answer names is fetched: no images, no style sheets.
    return QVariant();
}

void InertTextBrowser::mousePressEvent(QMouseEvent* event)
{
    // anchorClicked, sent on release, carries only the address, so the anchor's names are kept
    // from the press.
    pressedNames_ = cursorForPosition(event->position().toPoint()).charFormat().anchorNames();
    QTextBrowser::mousePressEvent(event);
}

CCheckForUpgradeDHtmlDialog::CCheckForUpgradeDHtmlDialog()
    : QDialog(nullptr)
    , m_address(profileGetString("Update", "Address", ""))
{
    setWindowTitle(QString::fromStdString(getProductName()));
    resize(480, 360);
    auto* layout = new QVBoxLayout(this);
    m_browser = new InertTextBrowser(this);
    layout->addWidget(m_browser, 1);
    auto* row = new QHBoxLayout;
    m_busy = new QProgressBar(this);
    m_busy->setRange(0, 0); // busy, with no measure
    m_busy->setTextVisible(false);
    m_busy->hide();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    row->addWidget(m_busy, 1);
    row->addStretch();
    row->addWidget(m_cancel);
    layout->addLayout(row);
    connect(m_cancel, &QPushButton::clicked, this, &CCheckForUpgradeDHtmlDialog::reject);
    connect(m_browser, &QTextBrowser::anchorClicked, this,
        [this](const QUrl& url) { OnLinkClicked(url, m_browser->pressedAnchorNames()); });
    m_poll = new QTimer(this);
    m_poll->setInterval(kUpgradePollMs);
    connect(m_poll, &QTimer::timeout, this, &CCheckForUpgradeDHtmlDialog::poll);
}

// A std::thread destroyed while joinable ends the program, so it is joined or detached here.
// Joining only a finished worker keeps closing from waiting on the network. A joinable thread
// implies that m_work exists, as Start creates the cell first.
CCheckForUpgradeDHtmlDialog::~CCheckForUpgradeDHtmlDialog()
{
    if (!m_thread.joinable())
        return;
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(m_work->mutex);
        done = m_work->done;
        m_work->cancelled = true;
    }
    // A worker still on the network keeps only its own cell alive.
    if (done)
        m_thread.join();
    else
        m_thread.detach();
}

std::string CCheckForUpgradeDHtmlDialog::FormBody()
{
    return "product=Quarn&build=Buildbum&version=Versionbum&plang=plang&slang=slang&type=type";
}

// Version 2.1 build 7 appends "?major=2&minor=1&build=7", so the address must not have a query of
// its own. An empty address stays empty, which Start relies on to tell that no service is set.
std::string CCheckForUpgradeDHtmlDialog::PageUrl() const
{
    if (m_address.empty())
        return std::string();
    int major = 0, minor = 0, build = 0;
    getProgramVersion(&major, &minor, &build);
    char query[96];
    std::snprintf(query, sizeof query, "?major=%d&minor=%d&build=%d", major, minor, build);
    return m_address + query;
}

void CCheckForUpgradeDHtmlDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Start();
}

int CCheckForUpgradeDHtmlDialog::RunningWorkers()
{
    return upgradeWorkersRunning.load();
}

// True from the sending until the answer is taken or the dialog is cancelled; after a cancel the
// worker may still count in RunningWorkers.
bool CCheckForUpgradeDHtmlDialog::IsBusy() const
{
    return m_poll->isActive();
}

void CCheckForUpgradeDHtmlDialog::showText(const QString& text)
{
    m_browser->setPlainText(text);
    emit finishedLoading();
}

// The flag is never cleared, so a dialog sends at most one request however often it is shown. Both
// refusals come before a thread exists and emit finishedLoading from inside this call.
void CCheckForUpgradeDHtmlDialog::Start()
{
    if (m_started)
        return;
    m_started = true;
    const std::string url = PageUrl();
    if (url.empty()) {
        showText(QStringLiteral("No update service is set, so nothing was sent."));
        return;
    }
    if (!upgradeStartsWithNoCase(url, "https://")) {
        showText(QStringLiteral("The update service's address is not a secure (https) address, so nothing was sent."));
        return;
    }
    m_browser->setPlainText(QStringLiteral("Checking for a newer version..."));
    m_busy->show();
    m_work = std::make_shared<Work>();
    std::shared_ptr<Work> work = m_work;
    WebAccessOptions options = m_options;
    // Both 0 and 90 become 60 seconds; 15 stays.
    if (options.totalTimeoutSeconds == 0 || options.totalTimeoutSeconds > 60)
        options.totalTimeoutSeconds = 60;
    // Counted before the thread starts, so that a worker not yet scheduled is included.
    ++upgradeWorkersRunning;
    m_thread = std::thread([work, options, url] {
        CWebAccess web(options);
        std::string reply;
        // Runs without the lock; holding it here would block poll, and with it the user interface,
        // for the whole request.
        const int result = web.PostForm(url, FormBody(), reply, true);
        std::lock_guard<std::mutex> lock(work->mutex);
        work->result = result;
        work->reply = std::move(reply);
        work->error = web.lastError();
        // Set under the same lock as the results, so whoever sees done also sees them. The count
        // falls before the lock is released.
        work->done = true;
        --upgradeWorkersRunning;
    });
    m_poll->start();
}

void CCheckForUpgradeDHtmlDialog::poll()
{
    int result = 0;
    std::string reply;
    {
        std::lock_guard<std::mutex> lock(m_work->mutex);
        if (!m_work->done)
            return;
        result = m_work->result;
        // Swapping keeps the time under the lock short, as the text is not copied.
        reply.swap(m_work->reply);
    }
    m_poll->stop();
    // The worker has only to leave its function, so this hardly waits; the destructor then finds
    // nothing to join.
    m_thread.join();
    m_busy->hide();
    if (result != 1) {
        showText(QStringLiteral("The update service could not be reached. Please try again later."));
        return;
    }
    // The cut counts bytes and may split a UTF-8 character, which fromUtf8 turns into a
    // replacement character.
    if (reply.size() > kUpgradeMaxAnswerBytes)
        reply.resize(kUpgradeMaxAnswerBytes);
    // Rich text without scripts; resources go through loadResource, which
    // gives nothing.
    m_browser->setHtml(QString::fromUtf8(reply.data(), static_cast<qsizetype>(reply.size())));
    emit finishedLoading();
}

// Stopping the timer keeps a late answer from being shown. The cell is null when Start refused the
// address or never ran.
void CCheckForUpgradeDHtmlDialog::reject()
{
    if (m_work)
        m_work->cancelled = true;
    m_poll->stop();
    m_busy->hide();
    QDialog::reject();
}

void CCheckForUpgradeDHtmlDialog::OnLinkClicked(const QUrl& url, const QStringList& names)
{
    QStringList ids = names;
    // A link to "#ButtonOK" has neither scheme nor path, so its fragment counts as a name and acts
    // like an anchor of that name.
    const bool fragmentOnly = url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment();
    if (fragmentOnly)
        ids << url.fragment();
    if (ids.contains(QStringLiteral("ButtonOK"))) {
        done(QDialog::Accepted);
        return;
    }
    if (ids.contains(QStringLiteral("ButtonCancel"))) {
        done(QDialog::Rejected);
        return;
    }
    if (ids.contains(QStringLiteral("download_url"))) {
        // The page closes before the question appears; a link with only a fragment just closes it.
        done(QDialog::Rejected);
        if (!fragmentOnly)
            openDownload(url);
        return;
    }
    // Any other link leaves the page open.
    openDownload(url);
}

void CCheckForUpgradeDHtmlDialog::openDownload(const QUrl& url)
{
    // Only an https address leaves the program, and only once the user has
    // seen it whole.
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        QApplication::beep();
        return;
    }
    // The encoded form is both shown and opened, so the user confirms exactly the text that is
    // passed on.
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    const std::string text = "Open this address in your web browser?\n\n" + address;
    if (msgBoxShow(this, text, getProductName(), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    CXHtmlDrawLink::OpenTarget(QString::fromStdString(address));
}
