// The crash-report window: what the program `quarn-crashreport` shows after a
// crash. It shows the report (ERRORLOG.TXT of the report folder) read-only and
// sends it only when the user presses "Send report", only to the https
// address the profile names (section "CrashReport", key "Upload Address"),
// with certificates checked. The raw stack memory and the code bytes can
// hold text of open documents: they are left out of what is sent unless the
// user ticks the box that includes them. With a newer version known, the
// window only says so and sends nothing.
//
// The window lives in the GUI library so that tests drive it offscreen; the
// program itself only checks its arguments and shows it.
#pragma once
#include "windows/source/cwebaccess/cwebaccess.h"

#include <QDialog>
#include <functional>
#include <string>
#include <thread>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The program's two arguments: the crashed program's file name, and either
// the report folder or "NewVersion" followed by the newer version.
struct CrashReportArgs {
    enum class Mode { Invalid, Folder, NewVersion };
    Mode mode = Mode::Invalid;
    std::string program;
    std::string folder;
    // The version after "NewVersion" when it is digits and dots
    // ([0-9]+(\.[0-9]+)*), else empty.
    std::string newVersion;
    // Why the arguments were refused (Mode::Invalid).
    std::string error;
};
// argv as main receives it: exactly two arguments after the program's own
// name, neither empty; anything else is Mode::Invalid with a usage message.
CrashReportArgs parseCrashReportArgs(int argc, const char* const* argv);

// Whether an upload address is one the report may go to: https with a host,
// well formed, no blanks or control characters.
bool crashReportAddressUsable(const std::string& address);
// The profile's upload address when it is usable, else empty.
std::string crashReportUploadAddress();

// Reads <folder>/ERRORLOG.TXT (a regular file, not through a symbolic link,
// at most a few MiB); false with a reason in *error otherwise.
bool readCrashReport(const std::string& folder, std::string& text, std::string* error = nullptr);

// The report as it is sent: without the "Bytes at" and "Stack:" sections
// (their heading, their lines and the blank line that ends them) unless
// withMemory is set.
std::string crashReportForUpload(const std::string& report, bool withMemory);

class CrashReportWindow : public QDialog
{
    Q_OBJECT
public:
    explicit CrashReportWindow(const CrashReportArgs& args, QWidget* parent = nullptr);
    // Waits for a send still on its way (its time limits bound the wait).
    ~CrashReportWindow() override;

    // Tests only: the options of the upload (a test authority's certificates).
    void setWebOptionsForTests(const WebAccessOptions& options);
    // Tests only: what "Open folder" calls in place of the desktop.
    void setFolderOpenerForTests(std::function<bool(const std::string& folder)> opener);

    // The form body a press of Send posts now ("program=…&report=…").
    std::string uploadBody() const;
    bool sendOffered() const { return sendButton_ != nullptr; }

signals:
    // A send ended; arrived is true when the server took the report.
    void sendFinished(bool arrived);

private:
    void send();
    void sendDone(int result, const std::string& message);
    void openFolder();
    QPushButton* addButton(const QString& text, const char* name);

    CrashReportArgs args_;
    std::string report_;
    std::string address_;
    WebAccessOptions webOptions_;
    std::function<bool(const std::string&)> folderOpener_;
    QLabel* status_ = nullptr;
    QCheckBox* memoryBox_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    // Joined, not only waited for: a join returns after the thread's own
    // storage (the TLS library's per-thread state) is released.
    std::thread sender_;
};
