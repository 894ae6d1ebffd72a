// The frame's File, Edit and Help commands and the idle pass: closing with
// the save question, help pages from a local server or the local copy,
// Paste As Plain Text's preference, the template name, Attach to Email
// with a stand-in xdg-email, and idle passes while a save runs.
#include "windows/source/solo/framecmds.h"
#include "windows/source/solo/helpcmds.h"
#include "windows/source/solo/idle.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/savecmds.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/tembrasoloview.h"

#include "global/core/global.h"
#include "ipd/include/ipd.h"
#include "ipd/include/ipserialise.h"
#include "pdf_fixtures.h"
#include "platform/qt/commands.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/opener.h"
#include "platform/qt/profile.h"
#include "platform/qt/taskdialog.h"
#include "tembra3/tembraprefs.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"
#include "windows/source/common/taskprompts.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/prefs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The frame, its view and a document opened from a small PDF; message
// boxes answered from a queue and recorded.
class FrameFileCommands : public ::testing::Test
{
protected:
    // The settings folder comes first, then the library start-up, then the frame, view and
    // document. TearDown ends the two libraries in the opposite order, after the objects are gone.
    void SetUp() override
    {
        env_.set("XDG_CONFIG_HOME", dir_.file("config"));
        profileReset();
        commandsReset();
        olkGlobalInit();
        ipdInit();
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes_.push_back(box.text);
            // A box no case prepared for is answered with IDCANCEL, so it cannot hang the run and
            // still shows up in boxes_.
            if (answers_.empty())
                return static_cast<int>(IDCANCEL);
            int answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
        frame_ = std::make_unique<CMainFrame>();
        view_ = new CTembraSoloView;
        document_ = std::make_unique<CTembraSoloDoc>();
        // View and document are linked in both directions before the frame gets them, so the frame
        // never holds a half-connected pair.
        document_->setView(view_);
        view_->setDocument(document_.get());
        frame_->attach(view_, document_.get());
        setMainWindow(frame_.get());
        GuiShellHooks hooks;
        hooks.activeDocument = [this]() { return document_.get(); };
        hooks.documentView = [](CTembraSoloDoc* d) { return d->GetSoloView(); };
        hooks.documentPdf = [](CTembraSoloDoc* d) { return d->GetPdDoc(); };
        setGuiShellHooks(hooks);
    }
    void TearDown() override
    {
        // The hooks refer to this fixture or to locals of a case that has ended, so they are
        // cleared before the objects they reach are destroyed.
        setGuiShellHooks({});
        setMainWindow(nullptr);
        setDocumentServices({});
        setSaveCommandHooks({});
        // The frame goes first and takes its view along, while the document that view points to is
        // still alive. The document in turn must go before ipdTerm.
        frame_.reset();
        document_.reset();
        msgBoxSetPresenter(nullptr);
        ipdTerm();
        olkGlobalTerm();
        commandsReset();
        profileReset();
    }
    std::string openModified(const std::string& name = "a.pdf")
    {
        std::string path = guitest::writeTinyPdf(dir_.file(name), 2);
        EXPECT_TRUE(document_->OnOpenDocument(path));
        // Marked after opening, so the document counts as changed although its content is still
        // that of the file.
        document_->SetModifiedFlag(true);
        return path;
    }

    quarntest::TempDir dir_;
    quarntest::ScopedEnv env_;
    std::unique_ptr<CMainFrame> frame_;
    CTembraSoloView* view_ = nullptr; // the frame's
    std::unique_ptr<CTembraSoloDoc> document_;
    std::deque<int> answers_;
    std::vector<std::string> boxes_;
};

// Every case opens the document again, gives one answer to the save question and compares the
// outcome of closeFile with the document's state.
TEST_F(FrameFileCommands, CloseAsksAndClearsModifiedOnlyOnceClosed)
{
    struct Case {
        const char* name;
        int answer;
        bool saveSucceeds;
        bool findRunning;
        bool closed;
    } cases[] = {
        {"cancel", IDCANCEL, true, false, false},
        {"no", IDNO, true, false, true},
        {"yes and saved", IDYES, true, false, true},
        {"yes but the save failed", IDYES, false, false, false},
        {"no but a find runs", IDNO, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int saves = 0;
        DocumentServices services;
        // Stands in for the real save. It clears the modified flag on success and leaves it set on
        // failure, so a failed save still has changes to protect.
        services.doSave = [&](CTembraSoloDoc* doc, const std::string& path, bool replace) {
            ++saves;
            EXPECT_EQ(path, doc->GetPathName());
            EXPECT_TRUE(replace);
            if (c.saveSucceeds)
                doc->SetModifiedFlag(false);
            return c.saveSucceeds;
        };
        // A running find stops the close even when the user has agreed to lose the changes.
        services.findRunning = [&]() { return c.findRunning; };
        setDocumentServices(services);
        openModified();
        boxes_.clear();
        answers_ = {c.answer};
        EXPECT_EQ(closeFile(frame_.get()), c.closed);
        // Asserted because the next line reads the first box. Later boxes are not compared, and
        // any that do appear get IDCANCEL from the empty queue.
        ASSERT_FALSE(boxes_.empty());
        EXPECT_EQ(boxes_[0], "Save changes to a.pdf?");
        EXPECT_EQ(saves, c.answer == IDYES ? 1 : 0);
        // Loaded and modified go together in this table: both stay true for "cancel", "yes but the
        // save failed" and "no but a find runs", and both are false for the two cases that close.
        EXPECT_EQ(document_->isLoaded(), !c.closed);
        // A close that did not happen keeps the changes marked.
        EXPECT_EQ(document_->IsModified(), !c.closed && c.saveSucceeds == (c.answer != IDYES));
        // The services refer to locals of this pass, so they are dropped before the pass ends.
        // Clearing the flag and closing lets the next case start without the changes a refused
        // close left behind.
        setDocumentServices({});
        document_->SetModifiedFlag(false);
        document_->CloseDocument(false);
    }
}

TEST_F(FrameFileCommands, ExitWithChangesAsksFirst)
{
    openModified();
    answers_ = {IDCANCEL};
    EXPECT_FALSE(frame_->close());
    EXPECT_EQ(boxes_, std::vector<std::string> {"Save changes to a.pdf?"});
    EXPECT_TRUE(document_->isLoaded());
    EXPECT_TRUE(document_->IsModified());
    // The first answer has been used up. Without a new one the queue would be empty, the presenter
    // would answer IDCANCEL and the frame would refuse to close again.
    answers_ = {IDOK};
    EXPECT_TRUE(frame_->close());
}

TEST_F(FrameFileCommands, PasteRestoresItsPreferenceOnEveryPath)
{
    TembraPreferences* prefs = getTembraPreferences();
    struct Case {
        const char* name;
        // A pointer to the member lets one loop cover both preferences. The value before and the
        // value during the paste always differ, so a missing change or a missing restore is
        // noticed.
        int TembraPreferences::*field;
        int before, during;
        int outcome; // 1 pasted, 0 failed, -1 threw
    } cases[] = {
        {"plain text pasted", &TembraPreferences::pasteWithFormatting, 1, 0, 1},
        {"plain text failed", &TembraPreferences::pasteWithFormatting, 1, 0, 0},
        {"plain text threw", &TembraPreferences::pasteWithFormatting, 1, 0, -1},
        {"original position threw", &TembraPreferences::pasteInOriginalPos, 0, 1, -1},
        {"original position failed", &TembraPreferences::pasteInOriginalPos, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs->*c.field = c.before;
        // Neither 0 nor 1, so the value also tells whether the paste hook ran at all.
        int seen = -1;
        ViewEditHooks hooks;
        hooks.paste = [&]() {
            seen = prefs->*c.field;
            if (c.outcome < 0)
                throw std::runtime_error("paste");
            return c.outcome == 1;
        };
        setViewEditHooks(hooks);
        // An exception from the hook must come back as false, the same as a failed paste; if it
        // escaped, the case would fail here.
        EXPECT_EQ(pasteWithPreference(c.field, c.during), c.outcome == 1);
        EXPECT_EQ(seen, c.during);
        EXPECT_EQ(prefs->*c.field, c.before);
    }
    // The hook refers to locals of the loop, and the fixture's TearDown does not clear this set of
    // hooks.
    setViewEditHooks({});
}

// "report.v2.pdf" loses just ".pdf". The full stop at the start of ".hidden" is no cut point,
// since nothing would be left before it. An empty title becomes "Untitled", and the suffix is
// added after the cut.
TEST(SaveAsTemplateName, TitleCutAtTheLastFullStop)
{
    struct Case {
        const char* title;
        const char* suffix;
        const char* name;
    } cases[] = {
        {"", "", "Untitled"},
        {"", " template", "Untitled template"},
        {"report.v2.pdf", "", "report.v2"},
        {".hidden", "", ".hidden"},
        {"plain", "-t", "plain-t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(templateSuggestedName(c.title, c.suffix), c.name) << "title \"" << c.title << "\"";
}

// A one-thread HTTP server on 127.0.0.1 answering every request with one
// status; it records each request line.
class StatusServer
{
public:
    // The port is left at 0, so the system picks a free one, and getsockname reads it back.
    // Listening starts before the thread does, so a client that connects early waits in the queue.
    // If a step fails, port_ stays 0 and no thread is started.
    explicit StatusServer(int status) : status_(status)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 4) != 0
            || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this]() { serve(); });
    }
    // The shutdown wakes the thread from accept, which then fails and ends serve(). The descriptor
    // is closed after the join, so the thread cannot use a number that has since been given to
    // another file.
    ~StatusServer()
    {
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(fd_);
    }
    // Has no slash at the end; the expected addresses add "/help/..." to it directly.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy made under the lock, because the server thread may be adding to the list at
    // the same time.
    std::vector<std::string> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Serves one connection after another until accept fails, which is how the destructor ends it.
    void serve()
    {
        for (;;) {
            int client = accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[1024];
            // A request can arrive in pieces, so reading goes on until the blank line that ends
            // the headers, or until the client closes or an error occurs. A body is not waited
            // for.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Recorded before the reply is sent, so a client that has its answer can rely on
                // finding its request in the list. Without a line end the whole text is kept.
                requests_.push_back(request.substr(0, request.find("\r\n")));
            }
            // The zero length and the close that follows tell the client that no body is coming,
            // so it does not wait for one.
            std::string reply = "HTTP/1.0 " + std::to_string(status_) + " X\r\nContent-Length: 0\r\n\r\n";
            ssize_t written = write(client, reply.data(), reply.size());
            (void)written;
            close(client);
        }
    }
    int status_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Suggestions opens its page modally; it names the support address when the
// product has one.
TEST(Suggestions, ModalPageNamesTheSupportAddress)
{
    quarntest::TempDir dir;
    quarntest::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", dir.file("config"));
    profileReset();
    for (const char* address : {"", "https://example.test/support"}) {
        SCOPED_TRACE(address);
        profileWriteString("Help", "Support", address);
        QString name, text;
        bool modal = false;
        // Must be queued before showSuggestions, which does not return until the dialog closes.
        // The timer fires inside the dialog's own loop, reads what is shown and accepts it.
        QTimer::singleShot(0, [&]() {
            QWidget* shown = QApplication::activeModalWidget();
            // With no dialog up, the name stays empty and the checks below fail.
            if (!shown)
                return;
            name = shown->objectName();
            modal = shown->isModal();
            for (QLabel* label : shown->findChildren<QLabel*>())
                text += label->text();
            static_cast<QDialog*>(shown)->accept();
        });
        showSuggestions();
        EXPECT_EQ(name, QStringLiteral("CSuggestionsDHtmlDialog"));
        EXPECT_TRUE(modal);
        // The words must be present for the second address and absent for the empty one, so both
        // directions are covered by one comparison.
        EXPECT_EQ(text.contains(QStringLiteral("support page")), *address != 0) << text.toStdString();
        if (*address) {
            EXPECT_TRUE(text.contains(QString::fromUtf8(address)));
        }
    }
    profileReset();
}

TEST(HelpTopic, WebPageWhenItAnswersElseTheLocalCopyElseNothing)
{
    quarntest::TempDir dir;
    std::filesystem::create_directories(dir.file("data/help/en"));
    dir.write("data/help/en/Introduction.html", "<html>local</html>");
    // From data/help/en the topic "../../../outside" leads exactly to this file. It exists, so
    // opening nothing shows that the topic was refused for leaving the help folder and not for
    // lack of a file.
    dir.write("outside.html", "<html>not help</html>");
    std::vector<std::string> opened;
    // Records the address in place of opening it, so no browser starts.
    openerSetHandler([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // One server answers that the page exists and the other that it does not, so the choice
    // between web page and local copy depends on the status alone.
    StatusServer ok(200), missing(404);
    const std::string local = "file://" + dir.file("data/help/en/Introduction.html");
    struct Case {
        const char* name;
        std::string base;
        const char* topic;
        HelpShown shown;
        std::string url;
    } cases[] = {
        {"page answers", ok.base(), "Introduction", HelpShown::WebPage,
            ok.base() + "/help/Quarn/7/en/Introduction.html"},
        {"page missing", missing.base(), "Introduction", HelpShown::LocalFile, local},
        {"no manual address", "", "Introduction", HelpShown::LocalFile, local},
        {"no local copy either", missing.base(), "BasicTextEditing", HelpShown::Nothing, ""},
        {"a topic leaving the help folder", "", "../../../outside", HelpShown::Nothing, ""},
        {"no topic", ok.base(), "", HelpShown::Nothing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        HelpPlace place;
        place.manualBase = c.base;
        place.product = "Quarn";
        place.major = 7;
        place.programData = dir.file("data");
        EXPECT_EQ(showHelpTopic(c.topic, place), c.shown);
        // Compares the whole list, so a web page followed by the local copy would fail as well as
        // a wrong address.
        EXPECT_EQ(opened, c.url.empty() ? std::vector<std::string> {} : std::vector<std::string> {c.url});
    }
    // The page is asked for before it is opened. The first case is the one that reaches this
    // server, so there is a request for front() to read.
    EXPECT_EQ(ok.requests().front(), "POST /help/Quarn/7/en/Introduction.html HTTP/1.1");
    // Another product's manual is its base address and the topic.
    HelpPlace other;
    other.manualBase = "https://example.org/manual";
    other.product = "Other";
    EXPECT_EQ(helpPageUrl(other, "Introduction"), "https://example.org/manual/Introduction");
    // The handler refers to the local list above and must not outlive it.
    openerSetHandler(nullptr);
}

class AttachToEmail : public FrameFileCommands
{
protected:
    void SetUp() override
    {
        FrameFileCommands::SetUp();
        std::filesystem::create_directories(dir_.file("bin"));
        // The script writes its arguments one to a line into the file named by MAIL_ARGS and ends
        // with the status in MAIL_EXIT, so a case can read what was passed and choose how the
        // program ends.
        std::string stub = dir_.write("bin/xdg-email",
            "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$MAIL_ARGS\"\nexit \"${MAIL_EXIT:-0}\"\n");
        // Without the execute permission the script could not be run as a program.
        chmod(stub.c_str(), 0755);
        std::filesystem::create_directories(dir_.file("tmp"));
        // Puts the attachment folders under the case's own directory, where their place and their
        // removal can be checked.
        env_.set("TMPDIR", dir_.file("tmp"));
        env_.set("MAIL_ARGS", dir_.file("args.txt"));
        SaveCommandHooks hooks;
        hooks.serialise = [this](const std::string& output, CTembraSoloDoc* doc, bool) {
            // Any writing goes through the real serialiser unless a case asks for a failure; then
            // a non-zero result is returned and no file is written.
            return writeFails_ ? 22 : ipDocSerialise(output.c_str(), doc->GetPdDoc(), 0, 0, 0, 0, nullptr, 0);
        };
        setSaveCommandHooks(hooks);
    }
    void TearDown() override
    {
        // Runs before the base TearDown, while the document and the libraries are still there, and
        // also clears up after a case that stopped early.
        removeAttachmentFolders();
        FrameFileCommands::TearDown();
    }
    bool writeFails_ = false;
};

TEST_F(AttachToEmail, WritesIntoAPrivateFolderAndRunsXdgEmail)
{
    std::string path = openModified("y.pdf");
    struct Case {
        const char* name;
        const char* title;
        const char* exitCode;
        bool onPath;
        bool writeFails;
        const char* box; // "" when none
        const char* file;
    } cases[] = {
        {"sent", "../x/y.pdf", "0", true, false, "", "y.pdf"},
        {"dot-dot title", "..", "0", true, false, "", "Untitled.pdf"},
        {"mail program failed", "y.pdf", "3", true, false, "Send Mail Failed with error 3", "y.pdf"},
        {"no mail program", "y.pdf", "0", false, false, "Could not find xdg-email required to attach to email", ""},
        {"write failed", "y.pdf", "0", true, true, "Failed to write temporary PDF ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        // Removed so that a case in which the program never runs cannot pass on the arguments of
        // the one before.
        std::filesystem::remove(dir_.file("args.txt"));
        // The title supplies the file name but not its folder: "../x/y.pdf" is reduced to "y.pdf",
        // and ".." leaves no usable name and gives "Untitled.pdf".
        document_->SetTitle(c.title);
        writeFails_ = c.writeFails;
        env_.set("MAIL_EXIT", c.exitCode);
        // The script's folder comes first, so an installed xdg-email is not started instead. The
        // other value names a folder without any programs, for the case where none is found.
        env_.set("PATH", c.onPath ? dir_.file("bin") + ":/usr/bin:/bin" : std::string("/nonexistent"));
        OnAttachToEmail();
        if (*c.box) {
            ASSERT_EQ(boxes_.size(), 1u);
            // Finding the text at position 0 means the box starts with it; what follows, such as a
            // path, is not compared.
            EXPECT_EQ(boxes_[0].rfind(c.box, 0), 0u) << boxes_[0];
        } else {
            EXPECT_TRUE(boxes_.empty()) << boxes_.front();
        }
        // A mail program that ended with an error has still been handed its file, so that case
        // goes through the checks below too.
        if (!*c.file)
            continue;
        std::vector<std::string> args;
        std::istringstream in(quarntest::readFile(dir_.file("args.txt")));
        for (std::string line; std::getline(in, line);)
            args.push_back(line);
        ASSERT_EQ(args.size(), 2u);
        EXPECT_EQ(args[0], "--attach");
        std::filesystem::path sent(args[1]);
        EXPECT_EQ(sent.filename().string(), c.file);
        // Inside a folder of its own under the temporary folder, for this user only.
        EXPECT_EQ(sent.parent_path().parent_path().string(), dir_.file("tmp"));
        struct stat st {};
        ASSERT_EQ(stat(sent.parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The serialiser wrote a real PDF, not an empty placeholder.
        EXPECT_EQ(quarntest::readFile(args[1]).rfind("%PDF-", 0), 0u);
    }
    // The folders stay for the mail program until the end.
    EXPECT_FALSE(std::filesystem::is_empty(dir_.file("tmp")));
    removeAttachmentFolders();
    EXPECT_TRUE(std::filesystem::is_empty(dir_.file("tmp")));
    // Writing the copy for the mail must not turn it into the document's own path.
    EXPECT_EQ(path, document_->GetPathName());
}

TEST_F(FrameFileCommands, IdleDoesNothingWhileBusyAndRunsItsDutiesInOrder)
{
    openModified();
    CTembraSoloApp app;
    std::vector<std::string> duties;
    bool busy = true;
    IdleHooks hooks;
    // Read through a reference, so the case can switch from busy to free between two passes over
    // the same hooks.
    hooks.busy = [&]() { return busy; };
    hooks.blinkCaret = [&](CTembraSoloView*) { duties.push_back("caret"); };
    hooks.showHoverTip = [&](CTembraSoloView*) { duties.push_back("tip"); };
    hooks.autoSave = [&](CTembraSoloDoc*) { duties.push_back("autosave"); };
    hooks.reloadEditedImages = [&](CTembraSoloView*) { duties.push_back("images"); };
    setIdleHooks(hooks);
    int prompts = 0;
    // Answers the update prompt at once and counts it. This button is the one after which the
    // reply is stored under Update/Ignore, as checked below.
    setTaskDialogRunner([&](CXTaskDialogClient&, int* button, int*, bool*) {
        ++prompts;
        *button = 603;
        return 0;
    });
    std::vector<int> ran;
    commandsRegister(CmdLevel::Frame, kCmdOversetWarning, [&](int id) { ran.push_back(id); },
        [](CCmdUI& ui) { ui.Enable(true); });
    app.oversetWarningPending = 1;
    app.setUpdateReply("9.0:notes");

    // A busy pass returns false and uses nothing up: the reply is still waiting afterwards.
    EXPECT_FALSE(OnIdle(&app));
    // Events are processed before the checks, so a command that had been queued would have run and
    // been noticed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(duties.empty());
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(app.getUpdateReply(), "9.0:notes");

    busy = false;
    app.oversetWarningPending = 1; // set twice before the pass: one command
    // The first free pass carries out the four duties in order, sends the waiting command once and
    // shows the update prompt, which also takes the reply away.
    EXPECT_TRUE(OnIdle(&app));
    QCoreApplication::processEvents();
    EXPECT_EQ(duties, (std::vector<std::string> {"caret", "tip", "autosave", "images"}));
    EXPECT_EQ(ran, std::vector<int> {kCmdOversetWarning});
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(app.getUpdateReply(), "");
    EXPECT_EQ(profileGetString("Update", "Ignore", ""), "9.0:notes");
    // The ignored reply comes again: dropped without a prompt.
    app.setUpdateReply("9.0:notes");
    EXPECT_TRUE(OnIdle(&app));
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(app.getUpdateReply(), "");
    // The runner and the hooks refer to locals of this case, so they are removed before it
    // returns; the registered command is cleared by TearDown.
    setTaskDialogRunner(nullptr);
    setIdleHooks({});
}

} // namespace
