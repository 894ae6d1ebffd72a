// The update page: posts this program's facts to the update service and
// shows the answer as inert text. Nothing in the answer is fetched (no
// images, no style sheets), no script runs, and a link leaves the program
// only as an https address the user has confirmed. The request itself goes
// to an https address only, with certificates checked.
#pragma once
#include "windows/source/cwebaccess/cwebaccess.h"

#include <QDialog>
#include <QStringList>
#include <QTextBrowser>
#include <QUrl>
#include <memory>
#include <string>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// A text browser that shows what it is given and loads nothing else.
class InertTextBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit InertTextBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    // The anchor names under the last press of the mouse.
    const QStringList& pressedAnchorNames() const { return pressedNames_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QStringList pressedNames_;
};

class CCheckForUpgradeDHtmlDialog : public QDialog
{
    Q_OBJECT

public:
    enum { IDD = 4088, IDR_HTML = 176 };

    // No parent window. The address is the update-check address of the
    // program's settings.
    CCheckForUpgradeDHtmlDialog();
    ~CCheckForUpgradeDHtmlDialog() override;

    void SetUpdateAddress(const std::string& address) { m_address = address; }
    // Tests: the web client's options (a test CA).
    void SetWebOptions(const WebAccessOptions& options) { m_options = options; }

    // The form the page posts, with the page's own values.
    static std::string FormBody();
    // The address the form goes to: the update-check address and the
    // version query; empty when there is no address.
    std::string PageUrl() const;

    // Sends the form on a worker (once); the answer replaces the busy text.
    void Start();
    bool IsBusy() const;
    // Workers still on the network, those of closed dialogs included.
    static int RunningWorkers();
    InertTextBrowser* browser() const { return m_browser; }
    // A link of the answer page: its target and the names of its anchor.
    void OnLinkClicked(const QUrl& url, const QStringList& names);
    // Cancel: closes at once; a worker still waiting is left to end alone.
    void reject() override;

signals:
    // The answer, or the reason for none, is on show.
    void finishedLoading();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Work;
    void poll();
    void showText(const QString& text);
    void openDownload(const QUrl& url);

    std::string m_address;
    WebAccessOptions m_options;
    std::shared_ptr<Work> m_work;
    std::thread m_thread;
    bool m_started = false;
    InertTextBrowser* m_browser = nullptr;
    QProgressBar* m_busy = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_poll = nullptr;
};
