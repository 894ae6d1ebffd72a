/*
 * Turns the reporter's two command-line arguments into a dialog that either mentions a newer
 * version or shows a saved report. parseCrashReportArgs picks the mode, and the window's
 * constructor then reads the report and looks up the upload address; an empty address_ means the
 * dialog is built without its sending controls. Pressing the send button makes send() build the
 * body on the window's thread and post it from sender_, and sendDone() comes back through the
 * event queue to join that thread and show the outcome. sender_ being joinable marks a send in
 * progress, and the destructor waits for it.
 */
#include "windows/source/utils/crashreportwindow.h"

#include "platform/qt/profile.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A report holds a few hundred lines per loaded library at most; anything
// far larger is not one of ours.
constexpr size_t kMaxCrashReportBytes = 8u << 20;
// A version is a short run of numbers; a longer text is not one.
constexpr size_t kMaxCrashVersionChars = 40;

const char kCrashUsage[] =
    "usage: quarn-crashreport PROGRAM-FILE-NAME REPORT-FOLDER\n"
    "       quarn-crashreport PROGRAM-FILE-NAME NewVersion<version>";

// Accepts digits separated by single dots. digitBefore is true only right after a digit, so a dot
// needs a digit before it and the text must end in one: "4.2.1" passes, while ".5", "4..2" and
// "4." fail.
bool crashVersionText(const std::string& s)
{
    if (s.empty() || s.size() > kMaxCrashVersionChars)
        return false;
    bool digitBefore = false;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            digitBefore = true;
        else if (c == '.' && digitBefore)
            digitBefore = false;
        else
            return false;
    }
    return digitBefore;
}

// A string shorter than the prefix compares unequal, so no length check is needed first.
bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// A line that starts a section of raw memory.
bool memoryHeading(const std::string& line)
{
    return startsWith(line, "Bytes at ") || startsWith(line, "Stack:");
}

// A line that starts a section after the memory ones, which ends a memory
// section cut short (a stack walk that faulted writes no blank line).
bool nextHeading(const std::string& line)
{
    return startsWith(line, "Backtrace:") || startsWith(line, "Module ") || startsWith(line, "=====");
}

// The explicit size keeps embedded zero bytes from ending the text early. Bytes that are not valid
// UTF-8 become replacement characters instead of failing.
QString plain(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* wrappedLabel(const QString& text)
{
    auto* label = new QLabel(text);
    // The program name, folder and version come from outside: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

CrashReportArgs parseCrashReportArgs(int argc, const char* const* argv)
{
    CrashReportArgs args;
    // On a wrong count or an empty argument only error is filled in; mode keeps the struct's
    // initial value, which main compares with Invalid.
    if (argc != 3 || !argv || !argv[1] || !argv[2] || !*argv[1] || !*argv[2]) {
        args.error = kCrashUsage;
        return args;
    }
    args.program = argv[1];
    std::string second = argv[2];
    // The prefix alone decides the mode. A malformed version still gives NewVersion mode with
    // newVersion left empty, and the window then uses the wording without a number.
    if (startsWith(second, "NewVersion")) {
        args.mode = CrashReportArgs::Mode::NewVersion;
        std::string version = second.substr(std::strlen("NewVersion"));
        if (crashVersionText(version))
            args.newVersion = version;
    } else {
        args.mode = CrashReportArgs::Mode::Folder;
        args.folder = second;
    }
    return args;
}

// Accepts an address only if it is a valid https URL with a host and no user name or password, at
// most 2048 bytes long and free of spaces and control characters.
bool crashReportAddressUsable(const std::string& address)
{
    if (address.empty() || address.size() > 2048)
        return false;
    // The unsigned type matters: with a signed char, bytes of 0x80 and above would be negative and
    // fail the test against 0x20.
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    QUrl url(plain(address), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
        && url.userInfo().isEmpty();
}

// Returns the configured address, or an empty string when it is unset or unusable. The window
// takes the empty string to mean that sending is not offered.
std::string crashReportUploadAddress()
{
    std::string address = profileGetString("CrashReport", "Upload Address", "");
    return crashReportAddressUsable(address) ? address : std::string();
}

// Reads ERRORLOG.TXT from folder into text. On failure text is empty and the reason goes to error,
// which may be null; an empty file counts as success.
bool readCrashReport(const std::string& folder, std::string& text, std::string* error)
{
    text.clear();
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    std::string path = folder + "/ERRORLOG.TXT";
    // O_NOFOLLOW makes the open fail if the file itself is a symbolic link. O_NONBLOCK keeps a
    // FIFO of that name from blocking the open, so the check for a regular file below can turn it
    // away.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return fail("not a regular file");
    }
    if (static_cast<unsigned long long>(info.st_size) > kMaxCrashReportBytes) {
        close(fd);
        return fail("the file is too large");
    }
    char buffer[16384];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // errno is saved first because close may overwrite it.
            int e = errno;
            close(fd);
            text.clear();
            return fail(std::strerror(e));
        }
        if (n == 0)
            break;
        // Checked again while reading, since the file can grow after fstat reported its size.
        if (text.size() + static_cast<size_t>(n) > kMaxCrashReportBytes) {
            close(fd);
            text.clear();
            return fail("the file is too large");
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// Returns the report unchanged when withMemory is set, otherwise without its raw memory sections.
// For example, the lines "A", "Stack:", "00 11", a blank line and "Module 1" come out as "A" and
// "Module 1".
std::string crashReportForUpload(const std::string& report, bool withMemory)
{
    if (withMemory)
        return report;
    std::string out;
    out.reserve(report.size());
    bool skipping = false;
    size_t at = 0;
    while (at < report.size()) {
        size_t end = report.find('\n', at);
        end = end == std::string::npos ? report.size() : end + 1;
        std::string line = report.substr(at, end - at);
        // Headings and blank lines are recognised on a copy without line endings, while the kept
        // lines are appended with their original endings.
        std::string content = line;
        while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
            content.pop_back();
        // Advanced before any of the continue statements below, otherwise a skipped line would be
        // examined forever.
        at = end;
        if (skipping) {
            // The blank line that closes a memory section is dropped along with it.
            if (content.empty()) {
                skipping = false;
                continue;
            }
            if (!nextHeading(content))
                continue;
            // A heading that ends the section is not part of it, so control falls through and the
            // line is kept.
            skipping = false;
        }
        if (memoryHeading(content)) {
            skipping = true;
            continue;
        }
        out += line;
    }
    return out;
}

CrashReportWindow::CrashReportWindow(const CrashReportArgs& args, QWidget* parent)
    : QDialog(parent)
    , args_(args)
{
    // Set before the early return below. Closing the window during a send waits for the sender
    // thread, so these limits bear on that wait too.
    webOptions_.connectTimeoutSeconds = 15;
    webOptions_.totalTimeoutSeconds = 60;
    setWindowTitle(QStringLiteral("Crash Report - %1").arg(plain(args_.program)));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);

    if (args_.mode == CrashReportArgs::Mode::NewVersion) {
        QString text = args_.newVersion.empty()
            ? QStringLiteral("%1 stopped because of an error. A newer version is available and may already "
                             "fix the problem.")
                  .arg(plain(args_.program))
            : QStringLiteral("%1 stopped because of an error. Version %2 is available and may already fix "
                             "the problem.")
                  .arg(plain(args_.program), plain(args_.newVersion));
        layout->addWidget(wrappedLabel(text));
        layout->addLayout(buttons);
        closeButton_ = addButton(QStringLiteral("Close"), "closeButton");
        buttons->addWidget(closeButton_);
        closeButton_->setDefault(true);
        connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
        return;
    }

    std::string why;
    bool haveReport = readCrashReport(args_.folder, report_, &why);
    if (haveReport) {
        // Passing both values in one arg call substitutes them together, so a "%2" inside the
        // program name is not itself replaced.
        layout->addWidget(wrappedLabel(
            QStringLiteral("%1 stopped because of an error. This report was saved in %2:")
                .arg(plain(args_.program), plain(args_.folder))));
        auto* view = new QPlainTextEdit;
        view->setObjectName(QStringLiteral("reportText"));
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // The whole report is shown here, memory sections included, even though an upload leaves
        // them out by default.
        view->setPlainText(plain(report_));
        view->setMinimumSize(560, 320);
        layout->addWidget(view, 1);
        // Looked up only when the report was read, so an unreadable report never gets a send
        // button.
        address_ = crashReportUploadAddress();
    } else {
        layout->addWidget(wrappedLabel(QStringLiteral("%1 stopped because of an error. The report in %2 cannot "
                                                      "be read: %3.")
                                           .arg(plain(args_.program), plain(args_.folder), plain(why))));
    }

    if (!address_.empty()) {
        memoryBox_ = new QCheckBox(
            QStringLiteral("Include raw stack memory (it may contain text of your open documents)"));
        memoryBox_->setObjectName(QStringLiteral("memoryBox"));
        memoryBox_->setChecked(false);
        layout->addWidget(memoryBox_);
        layout->addWidget(wrappedLabel(
            QStringLiteral("Send report posts this report to %1. Nothing is sent unless you press it.")
                .arg(plain(address_))));
    }
    status_ = wrappedLabel(QString());
    status_->setObjectName(QStringLiteral("statusText"));
    layout->addWidget(status_);
    layout->addLayout(buttons);

    if (!address_.empty()) {
        sendButton_ = addButton(QStringLiteral("Send report"), "sendButton");
        closeButton_ = addButton(QStringLiteral("Don't send"), "closeButton");
        buttons->addWidget(sendButton_);
        buttons->addWidget(closeButton_);
        connect(sendButton_, &QPushButton::clicked, this, &CrashReportWindow::send);
    } else {
        auto* open = addButton(QStringLiteral("Open folder"), "openFolderButton");
        closeButton_ = addButton(QStringLiteral("Close"), "closeButton");
        buttons->addWidget(open);
        buttons->addWidget(closeButton_);
        connect(open, &QPushButton::clicked, this, &CrashReportWindow::openFolder);
    }
    // Return, Escape and closing the window all leave without sending.
    closeButton_->setDefault(true);
    // With the focus here, the space bar also closes instead of sending.
    closeButton_->setFocus();
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
}

// Destroying a joinable std::thread would terminate the process. The join also keeps this object
// alive until the thread has made its last use of it.
CrashReportWindow::~CrashReportWindow()
{
    if (sender_.joinable())
        sender_.join();
}

// The button has no parent yet; it gets one when it is added to the dialog's layout. With
// autoDefault off, Return on a focused send button still goes to the default button, which is the
// closing one.
QPushButton* CrashReportWindow::addButton(const QString& text, const char* name)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

// Takes effect at the next send, which copies the options.
void CrashReportWindow::setWebOptionsForTests(const WebAccessOptions& options) { webOptions_ = options; }

void CrashReportWindow::setFolderOpenerForTests(std::function<bool(const std::string&)> opener)
{
    folderOpener_ = std::move(opener);
}

// Builds the form body. Percent-encoding keeps an '&' or '=' in the data from being read as a
// field separator: the program name "A B&C" becomes "A%20B%26C". Without a memory box, the memory
// sections are left out.
std::string CrashReportWindow::uploadBody() const
{
    bool withMemory = memoryBox_ && memoryBox_->isChecked();
    std::string report = crashReportForUpload(report_, withMemory);
    QByteArray body = "program=" + QUrl::toPercentEncoding(QByteArray::fromStdString(args_.program))
        + "&report=" + QUrl::toPercentEncoding(QByteArray::fromStdString(report));
    return body.toStdString();
}

void CrashReportWindow::send()
{
    // Besides ignoring a second press, this protects the assignment to sender_ below, since
    // assigning to a joinable std::thread terminates the process.
    if (sender_.joinable() || address_.empty())
        return;
    sendButton_->setEnabled(false);
    if (memoryBox_)
        memoryBox_->setEnabled(false);
    status_->setText(QStringLiteral("Sending the report..."));
    struct Outcome {
        int result = 0;
        std::string message;
    };
    auto outcome = std::make_shared<Outcome>();
    // The thread works on copies, so it reads no widget or member while the window's thread may be
    // changing them.
    std::string url = address_;
    std::string body = uploadBody();
    WebAccessOptions options = webOptions_;
    sender_ = std::thread([this, outcome, url, body, options] {
        {
            // The inner scope destroys the web object before the result is posted, so its cleanup
            // cannot hold up the join in sendDone.
            CWebAccess web(options);
            std::string reply;
            outcome->result = web.PostForm(url, body, reply, true);
            outcome->message = web.lastError();
        }
        // Queued to the window's thread; dropped if the window has gone
        // (its destructor joins this thread first).
        QMetaObject::invokeMethod(
            this, [this, outcome] { sendDone(outcome->result, outcome->message); }, Qt::QueuedConnection);
    });
}

void CrashReportWindow::sendDone(int result, const std::string& message)
{
    // Posted as the thread's last act: the join is at most the thread's
    // exit.
    if (sender_.joinable())
        sender_.join();
    // 1 means success. After it the send button stays disabled, so the same report cannot be sent
    // twice from the dialog; a failure enables the controls again for another try.
    bool arrived = result == 1;
    if (arrived) {
        status_->setText(QStringLiteral("The report was sent. Thank you."));
        closeButton_->setText(QStringLiteral("Close"));
    } else {
        // A message from the web object wins over the number. With no message, a result of 500 is
        // reported as status 500, and 0 as a missing connection.
        QString why = !message.empty() ? plain(message)
            : result > 1                 ? QStringLiteral("the server answered with status %1").arg(result)
                                         : QStringLiteral("no connection could be made");
        status_->setText(QStringLiteral("The report could not be sent: %1.").arg(why));
        sendButton_->setEnabled(true);
        if (memoryBox_)
            memoryBox_->setEnabled(true);
    }
    // Emitted last, when the thread is joined and the widgets are updated, so a receiver may start
    // another send.
    emit sendFinished(arrived);
}

void CrashReportWindow::openFolder()
{
    QFileInfo info(plain(args_.folder));
    bool opened = false;
    if (info.isDir()) {
        // A relative folder is made absolute, against the current directory, before it is turned
        // into a file URL.
        std::string folder = info.absoluteFilePath().toStdString();
        opened = folderOpener_ ? folderOpener_(folder)
                               : QDesktopServices::openUrl(QUrl::fromLocalFile(plain(folder)));
    }
    if (!opened)
        status_->setText(QStringLiteral("The folder %1 cannot be opened.").arg(plain(args_.folder)));
}
