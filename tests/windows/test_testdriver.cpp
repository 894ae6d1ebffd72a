// The test driver's conventions on small dialogs made here, each shown by a
// command the script runs: one queue of answers for boxes, dialogs and the
// file and folder choosers; fills and the names of controls; dialogs whose
// checks refuse the input and their state; the boxes shown and a command's
// update; progress dialogs left to their work; where mouse and keys go in a
// view; and the programs the GUI starts.
#include "platform/qt/commands.h"
#include "platform/qt/msgbox.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"
#include "windows/source/common/taskprompts.h"
#include "windows/source/quarn/folderdialog.h"
#include "windows/source/quarn/progressdialog.h"
#include "windows/source/solo/cmdline.h"
#include "windows/source/solo/driverwidgets.h"
#include "windows/source/solo/filecmds.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/passworddlg.h"
#include "windows/source/solo/testdriver.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

class DriverRules : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (int id : ids_)
            commandsLevel(CmdLevel::Application).remove(id);
    }
    // A command of the application level that does the work.
    void command(int id, std::function<void()> work, UpdateHandler update = {})
    {
        ids_.push_back(id);
        commandsRegister(CmdLevel::Application, id, [work](int) { work(); }, std::move(update));
    }
    // Runs the script through a driver without an application, until its
    // last verb has answered: the answer lines.
    std::vector<std::string> run(const std::vector<std::string>& script)
    {
        lines.clear();
        TestDriver driver(nullptr, script, [this](const std::string& line) { lines.push_back(line); });
        driver.start();
        EXPECT_TRUE(QTest::qWaitFor([&driver] { return driver.finished(); }, 60000));
        return lines;
    }

    std::vector<std::string> lines;

private:
    std::vector<int> ids_;
};

// A tabbed sheet of the kinds of controls the driver names and sets.
struct Sheet {
    QDialog dialog;
    QTabWidget* tabs;
    QRadioButton* standard;
    QListWidget* sizes;
    QLineEdit* width;
    QComboBox* units;
    QCheckBox* media;
    QPushButton* browse;
    QRadioButton* range;
    QLineEdit* from;
    QLineEdit* to;
    QLineEdit* ownFrom;
    QLineEdit* ownTo;
    QSpinBox* pageBox;
    QComboBox* restrict;
    QCheckBox* batch;
    QLabel* count;
    QLabel* link;
    QListWidget* pages;
    // What the controls told.
    std::vector<int> tabsShown;
    int sizeActivated = -1, unitsActivated = -1, restrictActivated = -1, widthFinished = 0, widthEdited = 0,
        browseClicks = 0;
    QString linkActivated;

    Sheet()
    {
        dialog.setWindowTitle("Page Setup");
        auto* layout = new QVBoxLayout(&dialog);
        tabs = new QTabWidget(&dialog);
        layout->addWidget(tabs);

        auto* size = new QWidget;
        auto* sizeLayout = new QVBoxLayout(size);
        sizeLayout->addWidget(new QRadioButton("&Use current size"));
        standard = new QRadioButton("&Standard size:");
        sizeLayout->addWidget(standard);
        sizes = new QListWidget;
        sizes->addItems({"A4", "Letter", "Legal"});
        sizeLayout->addWidget(sizes);
        sizeLayout->addWidget(new QRadioButton("&Custom size:"));
        auto* form = new QFormLayout;
        width = new QLineEdit;
        units = new QComboBox;
        units->addItems({"Points", "Inches", "Millimetres"});
        form->addRow("&Width:", width);
        form->addRow("&Units:", units);
        sizeLayout->addLayout(form);
        media = new QCheckBox("&Set Page Media Box");
        sizeLayout->addWidget(media);
        browse = new QPushButton("&Browse...");
        sizeLayout->addWidget(browse);
        tabs->addTab(size, "Size");

        auto* pagesTab = new QWidget;
        auto* rangeLayout = new QVBoxLayout(pagesTab);
        auto* all = new QRadioButton("&All pages");
        all->setObjectName("button1485");
        all->setChecked(true);
        rangeLayout->addWidget(all);
        range = new QRadioButton("&Page:");
        range->setObjectName("button1564");
        rangeLayout->addWidget(range);
        from = new QLineEdit("1");
        from->setObjectName("1573"); // a bare number takes its kind
        rangeLayout->addWidget(from);
        to = new QLineEdit("12");
        to->setObjectName("edit1574");
        rangeLayout->addWidget(to);
        count = new QLabel("of 12");
        count->setObjectName("static1504");
        rangeLayout->addWidget(count);
        restrict = new QComboBox;
        restrict->setObjectName("combo1153");
        restrict->addItems({"Even and Odd pages", "Even pages only", "Odd pages only"});
        rangeLayout->addWidget(restrict);
        batch = new QCheckBox("&Override");
        batch->setObjectName("button1654");
        batch->setEnabled(false);
        rangeLayout->addWidget(batch);
        ownFrom = new QLineEdit;
        ownFrom->setAccessibleName("From box");
        rangeLayout->addWidget(ownFrom);
        ownTo = new QLineEdit;
        ownTo->setAccessibleName("To box");
        rangeLayout->addWidget(ownTo);
        rangeLayout->addWidget(new QRadioButton("P&osition:"));
        pageBox = new QSpinBox;
        pageBox->setRange(1, 12);
        rangeLayout->addWidget(pageBox);
        link = new QLabel("<a href=\"help:range\">Help on ranges</a>");
        link->setObjectName("static4656");
        rangeLayout->addWidget(link);
        pages = new QListWidget;
        pages->setObjectName("list1202");
        pages->addItems({"Page 1", "Page 2", "Page 3"});
        rangeLayout->addWidget(pages);
        tabs->addTab(pagesTab, "Range");

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

        QObject::connect(tabs, &QTabWidget::currentChanged, [this](int index) { tabsShown.push_back(index); });
        QObject::connect(sizes, &QListWidget::itemActivated,
            [this](QListWidgetItem* item) { sizeActivated = sizes->row(item); });
        QObject::connect(units, qOverload<int>(&QComboBox::activated), [this](int i) { unitsActivated = i; });
        QObject::connect(restrict, qOverload<int>(&QComboBox::activated), [this](int i) { restrictActivated = i; });
        QObject::connect(width, &QLineEdit::editingFinished, [this] { widthFinished++; });
        QObject::connect(width, &QLineEdit::textEdited, [this] { widthEdited++; });
        QObject::connect(browse, &QPushButton::clicked, [this] { browseClicks++; });
        QObject::connect(link, &QLabel::linkActivated, [this](const QString& target) { linkActivated = target; });
    }
};

// Rule: one queue. Each box, dialog and chooser takes the next answer as it
// shows; a chooser's answer is the path (several for a multiple selection,
// a filter entry picked by number or description) or the folder, and the
// verb's line tells what the chooser offered; a chooser left unanswered is
// cancelled and noted as a box is.
TEST_F(DriverRules, OneQueueAnswersBoxesDialogsAndChoosers)
{
    quarntest::TempDir dir;
    std::string folder = dir.file("picked");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    FileDialogRequest save;
    save.title = "Save Copy";
    save.filter = "PDF Document (*.pdf)|*.pdf|All Files (*.*)|*.*||";
    save.folder = dir.file("out");
    save.save = true;
    save.defaultExtension = "pdf";
    save.fileName = "copy.pdf";

    int box = 0, accepted = -1, saved = 0, savedAgain = 0, cancelled = 0, many = 0, unanswered = 0;
    int savedFilter = 0, againFilter = 0;
    QString typed;
    std::string savePath, againPath, chosenFolder = "unset", missingFolder = "unset";
    std::vector<std::string> files;
    bool folderChosen = false, missingChosen = true;
    command(59001, [&] {
        box = msgBoxShow(nullptr, "Replace the file?\nIt exists.", "Quarn", MB_YESNO);
        QDialog dialog;
        dialog.setWindowTitle("Name");
        auto* layout = new QVBoxLayout(&dialog);
        auto* edit = new QLineEdit("old", &dialog);
        layout->addWidget(edit);
        edit->setFocus();
        accepted = dialog.exec();
        typed = edit->text();
        FileDialogRequest request = save;
        request.chosenFilterIndex = &savedFilter;
        saved = runFileChooser(request, &savePath);
        folderChosen = browseForFolder(nullptr, -1, chosenFolder, folder);
        FileDialogRequest open;
        open.title = "Add Files";
        open.filter = save.filter;
        open.filterIndex = 2;
        open.folder = dir.file("in");
        open.multiple = true;
        open.chosenFiles = &files;
        std::string first;
        many = runFileChooser(open, &first);
        FileDialogRequest other;
        other.title = "Open Other";
        std::string none;
        unanswered = runFileChooser(other, &none);
    });
    command(59002, [&] {
        missingChosen = browseForFolder(nullptr, -1, missingFolder, folder);
        FileDialogRequest request = save;
        request.chosenFilterIndex = &againFilter;
        savedAgain = runFileChooser(request, &againPath);
        std::string none;
        cancelled = runFileChooser(save, &none);
    });
    run({"answer no", "answer \"hello world\"", "answer out 2", "answer " + folder,
        "answer \"a.pdf|/elsewhere/b.pdf\"", "command 59001", "answer " + dir.file("missing"),
        "answer ok \"All Files\"", "answer cancel", "command 59002"});
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[5],
        "done 59001 chose \"Save Copy\" from=1 proposed=\"copy.pdf\" chose \"Select Folder\" from=0 proposed=\""
            + folder + "\" chose \"Add Files\" from=2 proposed=\"\" cancelled \"Open Other: \"");
    EXPECT_EQ(lines[9],
        "done 59002 chose \"Select Folder\" from=0 proposed=\"" + folder
            + "\" refused \"Select Folder\" chose \"Save Copy\" from=1 proposed=\"copy.pdf\" chose \"Save Copy\" "
              "from=1 proposed=\"copy.pdf\"");
    EXPECT_EQ(box, IDNO);
    EXPECT_EQ(accepted, QDialog::Accepted);
    EXPECT_EQ(typed, "hello world");
    // A typed name lies in the chooser's folder and takes the default extension.
    EXPECT_EQ(saved, IDOK);
    EXPECT_EQ(savePath, dir.file("out") + "/out.pdf");
    EXPECT_EQ(savedFilter, 2);
    EXPECT_TRUE(folderChosen);
    EXPECT_EQ(chosenFolder, folder);
    EXPECT_EQ(many, IDOK);
    EXPECT_EQ(files, (std::vector<std::string> {dir.file("in") + "/a.pdf", "/elsewhere/b.pdf"}));
    EXPECT_EQ(unanswered, IDCANCEL);
    // A folder that does not exist is refused; ok takes the name offered.
    EXPECT_FALSE(missingChosen);
    EXPECT_EQ(missingFolder, "unset");
    EXPECT_EQ(savedAgain, IDOK);
    EXPECT_EQ(againPath, dir.file("out") + "/copy.pdf");
    EXPECT_EQ(againFilter, 2);
    EXPECT_EQ(cancelled, IDCANCEL);
}

// Rule: names. A dialog by its class; numbered controls by kind and number;
// others by caption, their label, or the option before them.
TEST(DriverNames, DialogsAndControls)
{
    PasswordDlg password(1);
    EXPECT_EQ(driverDialogName(&password), "PasswordDlg");
    std::vector<std::string> names;
    for (QWidget* control : driverControls(&password))
        names.push_back(driverControlName(control));
    EXPECT_EQ(names, (std::vector<std::string> {"A password is required to view this document", "edit1302",
                         "static1366", "button1", "button2"}));

    const std::pair<const char*, const char*> captions[] = {
        {"&Units:", "Units"},
        {"Save &As...", "Save As"},
        {"Fish && Chips", "Fish & Chips"},
        {"Find\u2026", "Find"},
        {"  &Page:  ", "Page"},
        {"Rate: 5", "Rate: 5"},
    };
    for (const auto& [caption, name] : captions)
        EXPECT_EQ(driverCaptionName(QString::fromUtf8(caption)), name) << caption;

    Sheet sheet;
    const std::pair<const char*, QWidget*> controls[] = {
        {"Standard size", sheet.standard},
        {"Standard size list", sheet.sizes},
        {"Width", sheet.width},
        {"Units", sheet.units},
        {"Set Page Media Box", sheet.media},
        {"Browse", sheet.browse},
        {"button1564", sheet.range},
        {"edit1573", sheet.from},
        {"edit1574", sheet.to},
        {"static1504", sheet.count},
        {"combo1153", sheet.restrict},
        {"From box", sheet.ownFrom},
        {"To box", sheet.ownTo},
        {"Position box", sheet.pageBox},
        {"static4656", sheet.link},
        {"list1202", sheet.pages},
    };
    for (const auto& [name, widget] : controls) {
        EXPECT_EQ(driverControlName(widget), name);
        EXPECT_EQ(driverFindControl(&sheet.dialog, name), widget) << name;
    }
    // The button box's own OK and Cancel; a spin box's line edit is no control.
    auto* box = sheet.dialog.findChild<QDialogButtonBox*>();
    EXPECT_EQ(driverFindControl(&sheet.dialog, "button1"), box->button(QDialogButtonBox::Ok));
    EXPECT_EQ(driverFindControl(&sheet.dialog, "button2"), box->button(QDialogButtonBox::Cancel));
    for (QWidget* control : driverControls(&sheet.dialog))
        EXPECT_NE(control->parentWidget(), sheet.pageBox);
}

// Rule: fill. The controls of the dialog that takes the next answer are set
// in order as a user sets them, each tab page shown first; errors go on the
// line of the verb that opened it; dialog-state reads it back as it stood
// before OK.
TEST_F(DriverRules, FillSetsControlsAsAUserDoes)
{
    std::unique_ptr<Sheet> sheet;
    int result = -1;
    command(59010, [&] {
        sheet = std::make_unique<Sheet>();
        result = sheet->dialog.exec();
    });
    run({"fill \"Set Page Media Box\" maybe", "fill \"Standard size list\" Letter", "fill Units 2",
        "fill Width 210", "fill \"Set Page Media Box\" on", "fill Browse click", "fill button1564 on",
        "fill edit1573 3", "fill \"To box\" 7", "fill \"Position box\" 4", "fill combo1153 \"Odd pages only\"",
        "fill button1654 on", "fill static4656 click", "fill Nope 1", "fill list1202 2", "answer ok",
        "command 59010", "dialog-state"});
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[15], "answer queued");
    EXPECT_EQ(lines[16],
        "done 59010 error bad value \"maybe\" for \"Set Page Media Box\" error disabled control \"button1654\" "
        "error no control \"Nope\"");
    EXPECT_EQ(lines[17],
        "dialog \"Page Setup\" \"Use current size\"=off \"Standard size\"=off \"Standard size list\"=1:Letter "
        "\"Custom size\"=off Width=210 Units=2:Millimetres \"Set Page Media Box\"=on button1485=off "
        "button1564=on edit1573=3 edit1574=12 static1504=\"of 12\" combo1153=\"2:Odd pages only\" "
        "button1654!=off \"From box\"=\"\" \"To box\"=7 Position=off \"Position box\"=4 "
        "static4656=\"Help on ranges\" list1202=\"2:Page 3\"");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(sheet->sizes->currentRow(), 1);
    EXPECT_EQ(sheet->sizeActivated, 1);
    EXPECT_EQ(sheet->units->currentIndex(), 2);
    EXPECT_EQ(sheet->unitsActivated, 2);
    EXPECT_EQ(sheet->width->text(), "210");
    EXPECT_EQ(sheet->widthEdited, 1);
    EXPECT_EQ(sheet->widthFinished, 1);
    EXPECT_TRUE(sheet->media->isChecked());
    EXPECT_EQ(sheet->browseClicks, 1);
    EXPECT_TRUE(sheet->range->isChecked());
    EXPECT_EQ(sheet->from->text(), "3");
    EXPECT_EQ(sheet->ownTo->text(), "7");
    EXPECT_EQ(sheet->pageBox->value(), 4);
    EXPECT_EQ(sheet->restrictActivated, 2);
    EXPECT_FALSE(sheet->batch->isChecked());
    EXPECT_EQ(sheet->linkActivated, "help:range");
    EXPECT_EQ(sheet->pages->currentRow(), 2);
    // The Range page came to the front for its first control.
    EXPECT_EQ(sheet->tabsShown, (std::vector<int> {1}));
    EXPECT_EQ(sheet->tabs->currentIndex(), 1);
}

// A dialog that checks its box on OK and a dialog whose OK is disabled.
struct CheckedDialog {
    QDialog dialog;
    QLineEdit* width;
    QPushButton* ok;

    explicit CheckedDialog(const char* title)
    {
        dialog.setWindowTitle(title);
        auto* form = new QFormLayout(&dialog);
        width = new QLineEdit(&dialog);
        form->addRow("&Width:", width);
        auto* ratio = new QCheckBox("&Keep ratio", &dialog);
        ratio->setEnabled(false);
        form->addRow(ratio);
        auto* count = new QLabel("of 3", &dialog);
        count->setObjectName("static1504");
        form->addRow(count);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        ok = buttons->button(QDialogButtonBox::Ok);
        form->addRow(buttons);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [this] {
            bool number = false;
            width->text().toDouble(&number);
            if (number)
                dialog.accept();
            else
                msgBoxShow(&dialog, "Please insert a numeric character in the 'width' text box", "Check",
                    MB_OK | MB_ICONEXCLAMATION);
        });
    }
};

// Rule: refused. A dialog still open after OK is closed as Escape closes it
// and its verb's line says so; dialog-state tells how it stood.
TEST_F(DriverRules, RefusedDialogsAreClosedAndReported)
{
    std::vector<int> results;
    std::vector<QString> widths;
    command(59020, [&] {
        CheckedDialog checked("Page Size");
        results.push_back(checked.dialog.exec());
        widths.push_back(checked.width->text());
    });
    command(59021, [&] {
        CheckedDialog locked("Locked");
        locked.ok->setEnabled(false);
        results.push_back(locked.dialog.exec());
    });
    run({"fill Width abc", "answer ok", "command 59020", "dialog-state", "fill Width 12", "answer ok",
        "command 59020", "answer ok", "command 59021", "dialog-state", "messages"});
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[2],
        "done 59020 cancelled \"Check: Please insert a numeric character in the 'width' text box\" refused "
        "\"Page Size\"");
    EXPECT_EQ(lines[3], "dialog \"Page Size\" Width=abc \"Keep ratio\"!=off static1504=\"of 3\"");
    EXPECT_EQ(lines[6], "done 59020");
    EXPECT_EQ(lines[8], "done 59021 refused \"Locked\"");
    EXPECT_EQ(lines[9], "dialog \"Locked\" Width=\"\" \"Keep ratio\"!=off static1504=\"of 3\"");
    EXPECT_EQ(lines[10],
        "message \"Check: Please insert a numeric character in the 'width' text box\"\nmessages 1");
    EXPECT_EQ(results, (std::vector<int> {QDialog::Rejected, QDialog::Accepted, QDialog::Rejected}));
    EXPECT_EQ(widths, (std::vector<QString> {"abc", "12"}));
}

// Rule: messages and update. Every box shown since the last call, answered
// or not, whatever shows it; a command's state once its update handler ran.
TEST_F(DriverRules, MessagesAndCommandUpdates)
{
    int box = 0, task = 0;
    command(59030, [&] {
        box = msgBoxShow(nullptr, "First\nmore", "Quarn", MB_OK);
        CTestTaskDialogClient2 client;
        client.m_config.mainInstruction = "Keep the changes?";
        client.m_config.buttons = {{601, "&Keep them"}, {602, "&Discard"}};
        runTaskDialog(client, nullptr, &task, nullptr, nullptr);
        QMessageBox direct(QMessageBox::Information, "Direct", "Shown by itself\nsecond", QMessageBox::Ok);
        direct.exec();
    });
    command(59031, [] {}, [](CCmdUI& ui) {
        ui.Enable(false);
        ui.SetCheck(2);
        ui.SetText("&Zoom && Pan");
    });
    command(59032, [] {});
    command(59033, [] {}, [](CCmdUI& ui) { ui.SetRadio(true); });
    run({"answer ok", "answer Discard", "command 59030", "messages", "messages", "update 59031", "update 59032",
        "update 59033", "update 65001"});
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[2], "done 59030 cancelled \"Direct: Shown by itself\"");
    EXPECT_EQ(lines[3],
        "message \"Quarn: First\"\nmessage \"" + getProductName()
            + ": Keep the changes?\"\nmessage \"Direct: Shown by itself\"\nmessages 3");
    EXPECT_EQ(lines[4], "messages 0");
    EXPECT_EQ(lines[5], "update 59031 enabled=0 checked=2 text=\"Zoom & Pan\"");
    EXPECT_EQ(lines[6], "update 59032 enabled=1 checked=0 text=\"\"");
    EXPECT_EQ(lines[7], "update 59033 enabled=1 checked=1 text=\"\"");
    EXPECT_EQ(lines[8], "unknown 65001");
    EXPECT_EQ(box, IDOK);
    EXPECT_EQ(task, 602);
}

struct ProgressWork {
    CProgressDialog* dialog = nullptr;
    int stopAt = 0;
    int tests = 0;
};

// A work that tests for cancel as the libraries' progress does, pumping
// events each time; stopAt presses Stop at that test, as a verb made to
// stop it would.
int progressWork(void* argument, intptr_t)
{
    auto* work = static_cast<ProgressWork*>(argument);
    for (work->tests = 1; work->tests <= 20; ++work->tests) {
        if (work->tests == work->stopAt)
            driverStopProgress(work->dialog);
        QCoreApplication::processEvents();
        if (work->dialog->IsCancelled())
            return kProgressCancelledResult;
    }
    return 7;
}

// Rule: progress dialogs are left to their work. They take no answer, the
// driver never closes one, and a verb that showed one answers once it has
// gone; only Stop pressed on purpose stops one.
TEST_F(DriverRules, ProgressDialogsAreLeftToTheirWork)
{
    int modal = 0, stopped = 0, box = 0;
    size_t linesWhenClosed = 0;
    bool modelessCancelled = true;
    ProgressWork first, second;
    command(59040, [&] {
        CTembraProgress progress;
        first.dialog = &progress;
        progress.setWorkFunction(progressWork, &first);
        modal = progress.exec();
    });
    command(59041, [&] { box = msgBoxShow(nullptr, "Continue?", "Quarn", MB_YESNO); });
    // A download shown beside the work, ending by itself a few turns of the
    // event loop after its command has returned.
    CProgressDialog* modeless = nullptr;
    std::function<void(int)> step = [&](int left) {
        if (left > 0) {
            QTimer::singleShot(0, modeless, [&step, left] { step(left - 1); });
            return;
        }
        linesWhenClosed = lines.size();
        modelessCancelled = modeless->IsCancelled();
        modeless->hide();
        modeless->deleteLater();
    };
    command(59042, [&] {
        modeless = new CProgressDialog;
        modeless->setModal(false);
        modeless->setCaption("Downloading");
        modeless->show();
        step(5);
    });
    command(59043, [&] {
        CTembraProgress progress;
        second.dialog = &progress;
        second.stopAt = 3;
        progress.setWorkFunction(progressWork, &second);
        stopped = progress.exec();
    });
    run({"answer yes", "command 59040", "command 59041", "command 59042", "command 59043"});
    EXPECT_EQ(lines, (std::vector<std::string> {"answer queued", "done 59040", "done 59041", "done 59042",
                         "done 59043"}));
    EXPECT_EQ(modal, 7);
    EXPECT_EQ(first.tests, 21);
    EXPECT_EQ(box, IDYES);
    EXPECT_EQ(linesWhenClosed, 3u);
    EXPECT_FALSE(modelessCancelled);
    EXPECT_EQ(stopped, kProgressCancelledResult);
    EXPECT_EQ(second.tests, 3);
}

// A view of the page view's make: a scroll area whose viewport holds a
// field window, with a pop-up note of its own over part of it.
struct FakeView {
    QWidget window;
    QAbstractScrollArea* view;
    QLineEdit* field;
    QWidget* note;
    QLineEdit* noteEdit;
    QLineEdit* elsewhere;
    std::vector<std::pair<QObject*, QEvent::Type>> mouse;

    FakeView()
    {
        auto* layout = new QVBoxLayout(&window);
        view = new QAbstractScrollArea(&window);
        view->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(view);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(elsewhere);
        window.resize(400, 300);
        field = new QLineEdit(view->viewport());
        field->setGeometry(20, 20, 100, 24);
        note = new QWidget(view, Qt::Tool | Qt::FramelessWindowHint);
        noteEdit = new QLineEdit(note);
        noteEdit->setGeometry(0, 0, 80, 20);
        note->resize(80, 60);
    }
};

class MouseRecorder : public QObject
{
public:
    explicit MouseRecorder(std::vector<std::pair<QObject*, QEvent::Type>>* events) : events_(events) { }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
            events_->emplace_back(watched, event->type());
        return false;
    }

private:
    std::vector<std::pair<QObject*, QEvent::Type>>* events_;
};

// Rule: the view's input. A click lands on the widget under the point
// inside the view, a window of its own lying there first, and its release
// follows the press; typing keeps a focus the view owns and otherwise gives
// the view the focus.
TEST(DriverInput, MouseAndKeysReachWhatLiesInTheView)
{
    FakeView fake;
    fake.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fake.window));
    QWidget* viewport = fake.view->viewport();
    fake.note->move(viewport->mapToGlobal(QPoint(200, 100)));
    fake.note->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fake.note));

    struct Case {
        QPoint point;
        QWidget* target;
        QPoint local;
    };
    const Case cases[] = {
        {{30, 25}, fake.field, {10, 5}},
        {{5, 5}, viewport, {5, 5}},
        {{210, 105}, fake.noteEdit, {10, 5}},
        {{210, 140}, fake.note, {10, 40}},
    };
    for (const Case& c : cases) {
        QPoint local;
        EXPECT_EQ(driverMouseTarget(viewport, c.point, &local), c.target) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(local, c.local) << c.point.x() << "," << c.point.y();
    }

    // A press on the field, dragged out of it: the release is the field's
    // too, and the press gave it the focus.
    MouseRecorder recorder(&fake.mouse);
    fake.field->installEventFilter(&recorder);
    viewport->installEventFilter(&recorder);
    fake.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fake.window));
    driverSendMouse(viewport, QEvent::MouseButtonPress, {30, 25}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    driverSendMouse(viewport, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    driverSendMouse(viewport, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    driverSendMouse(viewport, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    const std::vector<std::pair<QObject*, QEvent::Type>> expected = {
        {fake.field, QEvent::MouseButtonPress},
        {fake.field, QEvent::MouseButtonRelease},
        {viewport, QEvent::MouseButtonPress},
        {viewport, QEvent::MouseButtonRelease},
    };
    EXPECT_EQ(fake.mouse, expected);

    // Typing: the field the view owns keeps the focus; from a box outside
    // the view the focus moves to the view.
    fake.field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == fake.field; }));
    EXPECT_EQ(driverKeyTarget(fake.view), fake.field);
    EXPECT_EQ(QApplication::focusWidget(), fake.field);
    fake.elsewhere->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == fake.elsewhere; }));
    EXPECT_EQ(driverKeyTarget(fake.view), fake.view);
    EXPECT_EQ(fake.window.focusWidget(), fake.view);
    EXPECT_TRUE(driverOwns(fake.view, fake.noteEdit));
    EXPECT_FALSE(driverOwns(fake.view, fake.elsewhere));
}

// Rule: programs started. The driver's variables leave the environment once
// read, so a program started afterwards never sees them; a second instance
// is recorded with its arguments, not started.
TEST_F(DriverRules, ProgramsStartedNeverRunTheScriptAgain)
{
    quarntest::TempDir dir;
    quarntest::ScopedEnv env;
    env.set("QUARN_TEST_DRIVER", dir.write("script.txt", "title\n"));
    env.set("QUARN_TEST_FAULT", "save-write fail");
    ASSERT_TRUE(testDriverInstall(nullptr));
    EXPECT_EQ(std::getenv("QUARN_TEST_DRIVER"), nullptr);
    EXPECT_EQ(std::getenv("QUARN_TEST_FAULT"), nullptr);
    EXPECT_EQ(testDriverFaultSetting(), "save-write fail");
    QProcess child;
    child.start("/usr/bin/env", {});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray environment = child.readAllStandardOutput();
    EXPECT_TRUE(environment.contains("PATH="));
    EXPECT_FALSE(environment.contains("QUARN_TEST_DRIVER"));
    EXPECT_FALSE(environment.contains("QUARN_TEST_FAULT"));
    testDriverRemove();

    command(59050, [] {
        launchSecondInstance("/tmp/two words.pdf", 1, 0, 0, 0);
        launchSecondInstance("/fonts/New Document.pdt", 3, 1, 612, 792);
    });
    run({"command 59050", "launches", "launches"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1],
        "launch \"/tmp/two words.pdf\" /wtop=0 /wleft=0 /numNewPages=1 /newDoc=0 /mode= /FApp\n"
        "launch \"/fonts/New Document.pdt\" /wtop=0 /wleft=0 /width=612 /height=792 /numNewPages=3 /newDoc=1 "
        "/mode=\nlaunches 2");
    EXPECT_EQ(lines[2], "launches 0");
}

} // namespace
