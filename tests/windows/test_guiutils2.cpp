// The shell's utility functions: product facts, folders, the boxes, the
// progress callbacks and dialogs, the box page-range choice and the
// accessors on an active document.
#include "windows/source/quarn/progressdialog.h"
#include "windows/source/solo/guiutils.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd/include/ipd.h"
#include "ipd/include/ipdoc.h"
#include "platform/folders.h"
#include "platform/qt/msgbox.h"
#include "runway2/olkdoc.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using quarntest::TempDir;

// A PDF of n empty pages.
std::string pagesPdf(int n)
{
    // An object's number is its place in this list plus one: the catalog is 1, the page tree 2 and
    // the pages start at 3. For two pages the kids read "3 0 R 4 0 R ". A new object put before
    // the pages would break these references.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (int i = 0; i < n; ++i)
        kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    for (int i = 0; i < n; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    return quarntest::pdfFromObjects(objects);
}

// Boxes answered and recorded instead of shown.
class BoxRecorder
{
public:
    BoxRecorder()
    {
        // The presenter captures this, so the recorder has to stay where it is and must withdraw
        // itself on destruction. Each box is answered with OK, including those that offer Yes and
        // No.
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes.push_back(box);
            return IDOK;
        });
    }
    ~BoxRecorder() { msgBoxSetPresenter(nullptr); }
    std::vector<MsgBoxRecord> boxes;
};

// An active document with a current page, through the shell's hooks.
class ActiveDocument
{
public:
    ActiveDocument(int pages, int currentIndex)
        : current_(currentIndex)
    {
        // The blank in the name is deliberate: the file name checks below expect it unchanged.
        path_ = folder_.path() + "/report 11.pdf";
        std::ofstream(path_, std::ios::binary) << pagesPdf(pages);
        // The libraries' state for this thread, as start-up makes it.
        olkGlobalInit();
        ipdInit();
        pdf_ = ipDocCreate(path_.c_str());
        GuiShellHooks hooks;
        auto* document = reinterpret_cast<CTembraSoloDoc*>(this);
        // Document and view are tokens, not real objects. The view token is the address of the
        // page index, and the viewCurrentPage hook turns it back into an int pointer to read it.
        // Other code must not look inside either one.
        auto* view = reinterpret_cast<CTembraSoloView*>(&current_);
        hooks.activeDocument = [document] { return document; };
        hooks.documentView = [view](CTembraSoloDoc*) { return view; };
        hooks.documentPdf = [this](CTembraSoloDoc*) { return pdf_; };
        hooks.viewCurrentPage = [](CTembraSoloView* v) { return *reinterpret_cast<int*>(v); };
        hooks.preferencesLoaded = [] { return true; };
        setGuiShellHooks(hooks);
    }
    ~ActiveDocument()
    {
        // The hooks refer to this object and go first, then the document, then the libraries in
        // reverse order of their start. The folder is a member, so it outlives this body and the
        // file in it is closed before the folder goes.
        setGuiShellHooks({});
        ipDocFree(pdf_);
        ipdTerm();
        olkGlobalTerm();
    }
    IPDoc* pdf() const { return pdf_; }
    const std::string& path() const { return path_; }

private:
    TempDir folder_;
    std::string path_;
    IPDoc* pdf_ = nullptr;
    int current_;
};

TEST(GuiUtils, VersionTexts)
{
    struct Case {
        const char* text;
        int major, minor, build;
    } cases[] = {
        {"7,2,1,0", 7, 2, 1},
        {"7.2.1.0", 7, 2, 1},
        {"7, 2, 1, 0", 7, 2, 1},
        // Only three parts: the build has no separator after it.
        {"7.2.1", 7, 2, 0},
        {"7.2", 7, 0, 0},
        {"7", 7, 0, 0},
        {"", 0, 0, 0},
        {"x.y.z.w", 0, 0, 0},
    };
    // The outputs start at -1, so a 0 shows that the parser wrote it. Minor and build count only
    // when a separator follows them: "7.2" gives minor 0, and "7.2.1" keeps the 2 but gives build
    // 0. The major number needs none, so "7" still gives 7.
    for (const Case& c : cases) {
        int major = -1, minor = -1, build = -1;
        parseProgramVersion(c.text, &major, &minor, &build);
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
        EXPECT_EQ(build, c.build) << c.text;
    }
}

TEST(GuiUtils, BuildIdFirstLineAsRead)
{
    TempDir folder;
    EXPECT_EQ(readBuildId(folder.path()), "Unknown");
    std::ofstream(folder.path() + "/build.txt") << "2026-12-15 abc\nsecond line\n";
    // The line break read stays part of it.
    EXPECT_EQ(readBuildId(folder.path()), "2026-12-15 abc\n");
    std::ofstream(folder.path() + "/build.txt") << std::string(100, 'x');
    // A long line is cut to 63 characters instead of being refused.
    EXPECT_EQ(readBuildId(folder.path()), std::string(63, 'x'));
}

TEST(GuiUtils, Folders)
{
    struct Case {
        const char* product;
        const char* folder;
    } cases[] = {
        {"Quarn", "/d/share/quarn"},
        {"", "/d/share/quarn"},
        {"Acme Reader", "/d/share/Acme Reader"},
        {"a/b", "/d/share/a_b"},
        {"..", "/d/share/_.."},
    };
    // The folder is a sibling of the default one and is named after the product, with the empty
    // name and "Quarn" keeping the default. A slash becomes an underscore and ".." gets one in
    // front, so a product name cannot lead out of the shared folder.
    for (const Case& c : cases)
        EXPECT_EQ(userDataFolderFor(c.product, "/d/share/quarn"), c.folder) << c.product;

    TempDir data;
    quarntest::ScopedEnv env;
    env.set("XDG_DATA_HOME", data.path());
    // The product name is shared by the whole process, so it is changed for a single call and put
    // back before the results are checked.
    std::string product = getProductName();
    setProductName("Acme Reader");
    std::string other = getUserDataFolder();
    setProductName(product);
    EXPECT_EQ(other, data.path() + "/Acme Reader");
    // Asking for the folder also creates it, so callers can write there without making it first.
    EXPECT_TRUE(std::filesystem::is_directory(other));
    EXPECT_EQ(getUserDataFolder(), data.path() + "/quarn");
    // Numbers 26 and 28 both lead to the user's folder and 35 to the program's. Any number without
    // a folder, such as 5, gives an empty text with no separator, so that it cannot be taken for
    // the root.
    EXPECT_EQ(getShellFolderWithSeparator(26), data.path() + "/quarn/");
    EXPECT_EQ(getShellFolderWithSeparator(28), data.path() + "/quarn/");
    EXPECT_EQ(getShellFolderWithSeparator(35), platformProgramDataFolder() + "/");
    EXPECT_EQ(getShellFolderWithSeparator(5), "");
    // The order matters: the program's folder comes before the user's.
    EXPECT_EQ(getSpellingFolders(),
        (std::vector<std::string> {platformProgramDataFolder() + "/Aspell", data.path() + "/quarn/Aspell"}));
}

TEST(GuiUtils, BoxTexts)
{
    BoxRecorder recorder;
    // An error left by an earlier test could be added to the text, so the state is cleared first.
    olkClearError();
    // No text has this id, so the box falls back to its general message instead of coming up
    // empty.
    EXPECT_TRUE(messageBoxFromResource(987654, false, false));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, "There has been an error");
    EXPECT_EQ(recorder.boxes[0].type, unsigned(MB_ICONEXCLAMATION | MB_OK));

    OLK_SET_ERROR_RAW(3, "cannot open 'x'");
    messageBoxText("Saving failed", true, true);
    ASSERT_EQ(recorder.boxes.size(), 2u);
    // A search from the end limited to position 0 is a prefix test: the caller's text and a line
    // break come first, and the error's details follow.
    EXPECT_EQ(recorder.boxes[1].text.rfind("Saving failed\n", 0), 0u) << recorder.boxes[1].text;
    EXPECT_NE(recorder.boxes[1].text.find(", cannot open 'x'"), std::string::npos) << recorder.boxes[1].text;
    EXPECT_EQ(recorder.boxes[1].type, unsigned(MB_ICONSTOP | MB_YESNO));

    showLastErrorBox();
    ASSERT_EQ(recorder.boxes.size(), 3u);
    // This box is built from the error alone: the text for code 3, a colon, and the message on the
    // next line.
    EXPECT_EQ(recorder.boxes[2].text, std::string(olkErrorCodeText(3)) + ":\ncannot open 'x'");
    olkClearError();

    showWarningBox("Careful");
    ASSERT_EQ(recorder.boxes.size(), 4u);
    EXPECT_EQ(recorder.boxes[3].caption, "Quarn");
    EXPECT_EQ(recorder.boxes[3].type, unsigned(MB_ICONWARNING | MB_OK));
}

TEST(GuiUtils, ProgressCancelledByEscapeOnly)
{
    CProgressDialog dialog;
    dialog.show();
    QCoreApplication::processEvents();
    struct Case {
        int key;
        int cancelled;
    } cases[] = {{Qt::Key_A, 0}, {Qt::Key_Return, 0}, {Qt::Key_Escape, 1}};
    for (const Case& c : cases) {
        dialog.setCancelled(false);
        // The event is posted, not sent, so it waits in the queue until progressCancelled handles
        // pending events. The queue then owns and deletes it.
        QCoreApplication::postEvent(&dialog, new QKeyEvent(QEvent::KeyPress, c.key, Qt::NoModifier));
        EXPECT_EQ(progressCancelled(&dialog), c.cancelled) << c.key;
    }
    // Once cancelled it stays so without a key; an empty queue is no cancel.
    EXPECT_EQ(progressCancelled(&dialog), 1);
    dialog.setCancelled(false);
    EXPECT_EQ(progressCancelled(&dialog), 0);
    EXPECT_EQ(progressCancelled(nullptr), 0);
}

TEST(GuiUtils, ProgressCallbacks)
{
    EXPECT_EQ(progressBegin(), nullptr);
    CProgressDialog dialog;
    // The flag is set beforehand so that the check below shows progressBegin clearing it. A dialog
    // used again must not start out cancelled.
    dialog.setCancelled(true);
    setCurrentProgressDialog(&dialog);
    EXPECT_EQ(progressBegin(), &dialog);
    setCurrentProgressDialog(nullptr);
    EXPECT_EQ(dialog.rangeHigh(), 1000);
    EXPECT_FALSE(dialog.IsCancelled());
    struct Case {
        int percentage;
        int position;
    } steps[] = {{33, 330}, {0, 0}, {100, 1000}, {101, 1000}, {-1, 1000}};
    // The range is 1000, so a percentage is multiplied by ten: 33 gives 330. The order of the
    // steps matters for the last two: the position stands at 1000 when 101 and -1 arrive, and -1
    // does not take it back to 0.
    for (const Case& c : steps) {
        progressStep(&dialog, c.percentage);
        EXPECT_EQ(dialog.position(), c.position) << c.percentage;
    }
    progressSetTextUtf8(&dialog, 1, "Page 3 \xE2\x80\x93 fonts");
    EXPECT_EQ(dialog.itemText(1), "Page 3 \xE2\x80\x93 fonts");
    // The wide text ends at its zero, and U+00E9 comes back as the two UTF-8 bytes C3 A9.
    const IChar wide[] = {'P', 0x00E9, 0};
    progressSetText(&dialog, 0, wide);
    EXPECT_EQ(dialog.itemText(0), "P\xC3\xA9");
}

// The work runs inside the shown dialog, as the current progress dialog, and
// its return is the result; Cancel sets the flag the work tests.
TEST(GuiUtils, ConversionProgressRunsTheWork)
{
    struct Seen {
        bool visible = false;
        bool current = false;
        intptr_t value = 0;
        int cancelledAt = -1;
    } seen;
    // The lambda captures nothing, so it can serve as a plain function pointer. Its findings
    // travel through the argument, which the settings carry as the address of seen.
    auto work = [](void* argument, intptr_t value) -> int {
        auto* s = static_cast<Seen*>(argument);
        CProgressDialog* dialog = getCurrentProgressDialog();
        s->visible = dialog && dialog->isVisible();
        s->current = dialog != nullptr;
        s->value = value;
        if (!dialog)
            return -1;
        // The rejection is queued and runs when the loop below lets events through by calling
        // progressCancelled. The loop is limited to 50 rounds, so a cancel that does not arrive
        // ends in 7 and a failed test, not in a hang.
        QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
        for (int i = 0; i < 50; ++i)
            if (progressCancelled(dialog)) {
                s->cancelledAt = i;
                return 31;
            }
        return 7;
    };
    ConversionProgressSettings settings {"Creating Bookmarks", work, &seen};
    EXPECT_EQ(runConversionProgressFor(settings, 42), 31);
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.current);
    EXPECT_EQ(seen.value, 42);
    EXPECT_GE(seen.cancelledAt, 0);
    // The current dialog has been withdrawn again, so later progress calls cannot reach one that
    // is gone.
    EXPECT_EQ(getCurrentProgressDialog(), nullptr);
}

TEST(GuiUtils, StatusProgressTexts)
{
    QMainWindow frame;
    setMainWindow(&frame);
    // Item 0 is the heading and item 1 the detail. The heading is kept between calls, so "page 2"
    // replaces "page 1" behind the same "Reading fonts :- ".
    statusProgressMessage(nullptr, 0, "Reading fonts");
    statusProgressMessage(nullptr, 1, "page 1");
    EXPECT_EQ(frame.statusBar()->currentMessage().toStdString(), "Reading fonts :- page 1");
    statusProgressMessage(nullptr, 1, "page 2");
    EXPECT_EQ(frame.statusBar()->currentMessage().toStdString(), "Reading fonts :- page 2");
    EXPECT_EQ(statusProgressEnd(), 0);
    EXPECT_EQ(frame.statusBar()->currentMessage().toStdString(), "Ready");
    QCoreApplication::postEvent(&frame, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(mainWindowCancelled(), 1);
    QCoreApplication::postEvent(&frame, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier));
    EXPECT_EQ(mainWindowCancelled(), 0);
    // The frame is a local, so the shell must let go of it before the test returns. Without a main
    // window the answer is "not cancelled".
    setMainWindow(nullptr);
    EXPECT_EQ(mainWindowCancelled(), 0);
}

TEST(GuiUtils, BoxPageRangeOpening)
{
    struct Case {
        int count, currentIndex, pages, kind;
        int dialogId, toPage;
        BoxPageChoice choice;
        bool borders;
    } cases[] = {
        // Page 10 of 11 over 3 pages: to-page 12 lies beyond, so to the end.
        {3, 9, 11, 1, 4024, 12, kBoxToEnd, true},
        {1, 9, 11, 2, 4014, 0, kBoxCurrentPage, false},
        {kBoxPagesToEnd, 0, 11, 3, 4019, 11, kBoxToEnd, false},
        {3, 0, 11, 7, 4024, 3, kBoxToPage, false},
        {kBoxPagesToEnd - 1, 9, 11, 1, 4024, kBoxPagesToEnd, kBoxToEnd, true},
    };
    // The to-page is index plus count: 9 + 3 = 12 exceeds 11 pages and selects "to end", while 0 +
    // 3 = 3 selects "to page". A single page gives to-page 0. In the last case the sum would pass
    // kBoxPagesToEnd, so it is held at that value. The borders option depends on the kind, since 1
    // and 7 share a dialog but differ in it.
    for (const Case& c : cases) {
        BoxPageRangeState state = boxPageRangeOpen(c.count, c.currentIndex, c.pages, true, false, c.kind);
        std::string name = std::to_string(c.count) + "@" + std::to_string(c.currentIndex);
        EXPECT_EQ(state.dialogId, c.dialogId) << name;
        EXPECT_EQ(state.toPage, c.toPage) << name;
        EXPECT_EQ(state.choice, c.choice) << name;
        EXPECT_EQ(state.offerIgnoreBorders, c.borders) << name;
        EXPECT_EQ(state.currentPage, c.currentIndex + 1) << name;
    }
    // On OK: to page n counts from the current page.
    BoxPageRangeState closed;
    closed.currentPage = 4;
    closed.toPage = 6;
    closed.choice = kBoxToPage;
    // Both ends count: pages 4 to 6 are 6 - 4 + 1 = 3.
    EXPECT_EQ(boxPageRangeCount(closed), 3);
    closed.choice = kBoxCurrentPage;
    EXPECT_EQ(boxPageRangeCount(closed), 1);
    closed.choice = kBoxToEnd;
    EXPECT_EQ(boxPageRangeCount(closed), kBoxPagesToEnd);
}

TEST(GuiUtils, ChooseBoxPageRangeOnTheActiveDocument)
{
    ActiveDocument document(11, 9);
    ASSERT_NE(document.pdf(), nullptr);
    EXPECT_EQ(getActivePageCount(), 11);
    EXPECT_EQ(getActiveCurrentPageNum(), 9);
    BoxPageRangeState opened;
    // The runner takes the dialog's place: it gets the opening state, may change it, and returns
    // true for OK. This one leaves the choice alone, so the count comes back as "to end" although
    // 3 was passed in.
    setBoxPageRangeRunner([&](BoxPageRangeState& state) {
        opened = state;
        state.visible = false;
        return true;
    });
    int count = 3;
    bool visible = true, borders = false;
    EXPECT_EQ(chooseBoxPageRange(&count, &visible, &borders, 1), 1);
    EXPECT_EQ(opened.toPage, 12);
    EXPECT_EQ(opened.pageCount, 11);
    EXPECT_EQ(count, kBoxPagesToEnd);
    EXPECT_FALSE(visible);

    // The flags word carries the visible flag in bit 0; Cancel changes nothing.
    int flags = 0x6;
    count = 1;
    setBoxPageRangeRunner([](BoxPageRangeState& state) {
        state.visible = true;
        state.choice = kBoxToPage;
        state.toPage = 11;
        return true;
    });
    EXPECT_EQ(chooseBoxPageRangeFlags(&count, &flags, &borders, 2), 1);
    // Bit 0 was clear and is now set, while the other bits pass through: 0x6 becomes 0x7.
    EXPECT_EQ(flags, 0x7);
    // The current page is 10, index 9 plus one, so up to page 11 makes 11 - 10 + 1 = 2.
    EXPECT_EQ(count, 2);
    setBoxPageRangeRunner([](BoxPageRangeState&) { return false; });
    EXPECT_EQ(chooseBoxPageRangeFlags(&count, &flags, &borders, 2), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flags, 0x7);
    setBoxPageRangeRunner(nullptr);
}

TEST(GuiUtils, AccessorsWithAndWithoutADocument)
{
    char name[8];
    setGuiShellHooks({});
    EXPECT_EQ(getActiveDocument(), nullptr);
    EXPECT_EQ(getActiveCurrentPageNum(), -1);
    EXPECT_EQ(getActivePageCount(), 0);
    EXPECT_FALSE(isDocumentReady());
    // With no document extraction counts as forbidden, so a caller that forgets to test for one is
    // refused.
    EXPECT_EQ(isExtractionForbidden(nullptr), 1);
    installActiveFileNameHook();
    copyActivePdfFileName(name, sizeof name);
    EXPECT_STREQ(name, "");
    {
        ActiveDocument document(2, 0);
        char whole[512];
        // No size is passed, so the caller's buffer has to be large enough for the whole path.
        copyActivePdfPath(whole);
        EXPECT_EQ(whole, document.path());
        // The libraries' hook answers with the file-name part, cut to size.
        char full[64];
        copyActivePdfFileName(full, sizeof full);
        EXPECT_STREQ(full, "report 11.pdf");
        copyActivePdfFileName(name, sizeof name);
        // Eight bytes hold seven characters and the terminator, so the name ends after "report ".
        EXPECT_STREQ(name, "report ");
        EXPECT_TRUE(isDocumentReady());
        EXPECT_EQ(isExtractionForbidden(nullptr), 0);
    }
    // The hook belongs to the library and not to the shell's hooks, so clearing those does not
    // remove it.
    olkDocSetActiveFileNameHook(nullptr);

    setLastOpenedDocumentName("/home/u/docs/a b.pdf");
    EXPECT_EQ(getLastOpenedFileName(), "a b.pdf");
    // The answer is the state after the call, and the second call leaves the cursor as it was
    // found.
    EXPECT_TRUE(toggleWaitCursor());
    EXPECT_FALSE(toggleWaitCursor());
}

} // namespace
