// The application's file commands: the filter converter, the file chooser's
// loop, Open for Comparison's page-count check, the combo-box histories,
// the private clipboard marker and the pending-annotation list.
#include "windows/source/solo/filecmds.h"

#include "ipd/include/ipd.h"
#include "ipd/include/ipdoc.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "tembra3/tembraprefs.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"

#include <QComboBox>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Filter positions are one-based, as in an MFC file dialog: index 1 is the first entry, and 0
// means no entry at all.
TEST(FileCommands, FilterConverterRoundTrip)
{
    std::vector<FileFilterEntry> entries = parseMfcFilter(openFileFilter("pdf"));
    QStringList names = qtNameFilters(entries);
    // This has to be an assertion that stops the test, because the indexes below are chosen for
    // exactly eight entries.
    ASSERT_EQ(names.size(), 8) << names.join(" | ").toStdString(); // "All Files" falls after the "||"
    struct Case {
        int index;
        const char* qt;
    } cases[] = {
        {1, "All PDF documents (*.pdf *.pdf)"},
        {2, "PDF Document (*.pdf)"},
        {3, "PDF Template (*.pdf)"},
        {4, "All Images (*.jpg *.jpeg *.tif *.tiff *.bmp *.png)"},
        {8, "PNG (*.png)"},
    };
    // Each pair is checked in both directions, so index 4 must give the images line and that same
    // line must give 4 again.
    for (const Case& c : cases) {
        EXPECT_EQ(qtFilterForIndex(entries, c.index).toStdString(), c.qt) << c.index;
        EXPECT_EQ(mfcIndexForQtFilter(entries, QString::fromLatin1(c.qt)), c.index) << c.qt;
    }
    // With eight entries the valid range is 1 to 8, so 0 and 9 lie just outside it and both give a
    // null string.
    EXPECT_EQ(qtFilterForIndex(entries, 0), QString());
    EXPECT_EQ(qtFilterForIndex(entries, 9), QString());
    // A filter text that isn't in the list gives 0, the index that the check above maps to no
    // filter.
    EXPECT_EQ(mfcIndexForQtFilter(entries, "Nothing (*.x)"), 0);
    // A template extension of its own, and none at all.
    EXPECT_EQ(qtNameFilters(parseMfcFilter(openFileFilter("pdt")))[2].toStdString(), "PDF Template (*.pdt)");
    // Without a template extension the list shrinks to two entries, and here "All Files" is one of
    // them, unlike in the eight-entry list.
    EXPECT_EQ(qtNameFilters(parseMfcFilter(openFileFilter(""))),
        (QStringList{"PDF Document (*.pdf)", "All Files (*.*)"}));
}

// Runs the commands without real dialogs: message boxes are recorded and answered with IDOK, and
// the file chooser takes its replies from a queue that each test fills beforehand.
class FileCommandsDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ipdInit();
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes.push_back(box.text);
            return IDOK;
        });
        setFileChooser([this](const FileDialogRequest& request, std::string* chosen) {
            titles.push_back(request.title);
            // An empty queue counts as Cancel. This ends a loop that keeps asking, and keeps
            // front() from being called on an empty deque; *chosen is left untouched.
            if (answers.empty())
                return int(IDCANCEL);
            *chosen = answers.front();
            answers.pop_front();
            return int(IDOK);
        });
    }
    void TearDown() override
    {
        // The presenter and the chooser capture this, and a test's hooks may capture its locals,
        // so all are replaced before the fixture goes away. TearDown also runs when an ASSERT
        // leaves the test body early.
        msgBoxSetPresenter(nullptr);
        setFileChooser(nullptr);
        setFileCommandHooks(FileCommandHooks());
        ipdTerm();
    }
    // A PDF of n pages: the welcome document's page repeated by qpdf.
    std::string pdfOfPages(int n, const char* name)
    {
        std::string path = dir.file(name);
        // The range names page 1 once per wanted page, so n = 3 gives "1,1,1".
        QString range = "1";
        for (int i = 1; i < n; ++i)
            range += ",1";
        // execute() waits for qpdf to end, so the path is not returned while the file is still
        // being written.
        QProcess::execute("qpdf", {"--empty", "--pages", QString::fromStdString(quarntest::sourceResources("welcome-en.pdf")),
                                      range, "--", QString::fromStdString(path)});
        return path;
    }

    quarntest::TempDir dir;
    std::vector<std::string> boxes;
    std::vector<std::string> titles;
    std::deque<std::string> answers;
};

TEST_F(FileCommandsDialogs, MissingChosenFileShowsTheDialogAgain)
{
    std::string real = dir.write("real.pdf", "%PDF-1.4\n");
    // The first answer is never created on disk, so the chooser must run twice: two titles, one
    // message box, and the second answer as the result.
    answers = {dir.file("gone.pdf"), real};
    std::string path;
    EXPECT_EQ(choosePdfFile(path, 0), IDOK);
    EXPECT_EQ(path, real);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], dir.file("gone.pdf") + "\nFile not found\nPlease verify the correct file name was given");
    EXPECT_EQ(titles, (std::vector<std::string>{"Select PDF file to edit", "Select PDF file to edit"}));
    // The click that closed the dialog is not the page's.
    EXPECT_TRUE(takeIgnoredButtonRelease());
    EXPECT_FALSE(takeIgnoredButtonRelease());

    // An existing path asks nothing; cancelling answers the dialog's result.
    titles.clear();
    // path still holds real.pdf from the first call, which is why no title is recorded.
    EXPECT_EQ(choosePdfFile(path, 1), IDOK);
    EXPECT_TRUE(titles.empty());
    // An empty path forces the chooser to open, and since both answers are used up it cancels. The
    // second argument selects the title: 0 asks for a file to edit, 1 for one to compare.
    path.clear();
    EXPECT_EQ(choosePdfFile(path, 1), IDCANCEL);
    EXPECT_EQ(titles, std::vector<std::string>{"Select PDF file to compare"});
}

TEST_F(FileCommandsDialogs, OpenForComparisonNeedsTheSamePageCount)
{
    std::string two = pdfOfPages(2, "two.pdf"), three = pdfOfPages(3, "three.pdf");
    ASSERT_TRUE(quarntest::pathExists(two) && quarntest::pathExists(three));
    IPDoc* active = ipDocCreate(two.c_str());
    ASSERT_NE(active, nullptr);
    std::vector<std::string> compared;
    FileCommandHooks hooks;
    // The hook only lends the document; the test keeps ownership and frees it at the end.
    hooks.activeDocument = [active]() { return active; };
    hooks.openForComparison = [&compared](const std::string& path) { compared.push_back(path); };
    setFileCommandHooks(hooks);

    // Three pages against the active document's two: the message appears and the comparison hook
    // must not run.
    answers = {three};
    OnOpenForComparison();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Unable to compare documents because the number of pages in them are different.");
    EXPECT_TRUE(compared.empty());

    answers = {pdfOfPages(2, "other-two.pdf")};
    OnOpenForComparison();
    // The count of 1 is left over from the refused file, so the matching file added no message.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(compared.size(), 1u);
    // Freed after the last command that asks the hook for it, and before TearDown calls ipdTerm().
    ipDocFree(active);
}

TEST(FileCommands, ComboHistories)
{
    quarntest::ScopedEnv env;
    quarntest::TempDir home;
    // Set before the reset, so that the profile is looked up under the temporary directory and not
    // in the user's own configuration.
    env.set("XDG_CONFIG_HOME", home.file("config"));
    profileReset();
    struct Case {
        int dialog;
        const char* section;
        QStringList items;
    } cases[] = {
        {4034, "Find Replace", {"alpha", "beta gamma"}},
        {4108, "Find Replace File", {"one"}},
        {4200, "Watermark dialog", {}},
    };
    // The dialog number selects the profile section. Saving goes through one combo box and loading
    // through a fresh one, so the items can only come back by way of the profile.
    for (const Case& c : cases) {
        QComboBox saved;
        saved.addItems(c.items);
        SaveComboHistory(&saved, "History", c.dialog);
        std::string expected;
        // Every item ends in a newline, the last one too: "alpha" and "beta gamma" are stored as
        // "alpha\nbeta gamma\n".
        for (const QString& item : c.items)
            expected += item.toStdString() + "\n";
        // The default "?" tells a missing key from an empty value, so the case without items
        // proves that the key is written even then.
        EXPECT_EQ(profileGetString(c.section, "History", "?"), expected) << c.section;
        QComboBox loaded;
        LoadComboHistory(&loaded, "History", c.dialog);
        QStringList items;
        for (int i = 0; i < loaded.count(); ++i)
            items << loaded.itemText(i);
        EXPECT_EQ(items, c.items) << c.section;
    }
    profileReset();
}

TEST(FileCommands, ClipboardMarkerAndPastableData)
{
    QMimeData ours;
    markClipboardOwner(&ours);
    EXPECT_EQ(isClipboardFromThisInstance(&ours), 1);
    QMimeData other;
    // One more than our own marker is certain to differ from it, even if the addition wraps around
    // to 0.
    uint32_t foreign = clipboardInstanceMarker() + 1;
    other.setData("OrlecQuarnPrivate", QByteArray(reinterpret_cast<const char*>(&foreign), 4));
    EXPECT_EQ(isClipboardFromThisInstance(&other), 0);
    QMimeData unmarked;
    EXPECT_EQ(isClipboardFromThisInstance(&unmarked), 0);
    // Null data counts as our own, whereas data that exists but has no marker does not.
    EXPECT_EQ(isClipboardFromThisInstance(nullptr), 1);

    quarntest::TempDir dir;
    std::string copied = dir.write("objects.bin", "x");
    QMimeData copy;
    // The payload is a file path with a terminating zero byte, not the copied objects themselves.
    copy.setData("ORLECCOPY", QByteArray::fromStdString(copied) + '\0');
    QMimeData stale;
    // Same format and layout, but the file named was never created, so having the format is not
    // enough to be pastable.
    stale.setData("ORLECCOPY", QByteArray::fromStdString(dir.file("gone.bin")) + '\0');
    QMimeData image;
    image.setImageData(QImage(2, 2, QImage::Format_RGB32));
    EXPECT_EQ(clipboardHasPastableData(&copy, "ORLECCOPY"), 1);
    EXPECT_EQ(clipboardHasPastableData(&stale, "ORLECCOPY"), 0);
    // An image is pastable although it lacks the private format, while the marker alone in the
    // next check is not.
    EXPECT_EQ(clipboardHasPastableData(&image, "ORLECCOPY"), 1);
    EXPECT_EQ(clipboardHasPastableData(&ours, "ORLECCOPY"), 0);
    EXPECT_EQ(clipboardHasPastableData(&copy, ""), 0);
    EXPECT_EQ(clipboardHasPastableData(nullptr, "ORLECCOPY"), 0);
}

TEST(FileCommands, PendingAnnotationList)
{
    TembraPreferences prefs;
    // The list must start with a null pointer and a zero count before the first add.
    std::memset(&prefs, 0, sizeof prefs);
    // Only the addresses of these integers matter; they are what the list stores.
    int a = 0, b = 0, c = 0;
    for (int* p : {&a, &b, &c})
        EXPECT_EQ(addPendingAnnotation(&prefs, p), 0);
    // Removing the middle entry shows that the gap is closed and the order kept: a, b, c becomes
    // a, c.
    removePendingAnnotation(&prefs, &b);
    int count = 0;
    void** list = pendingAnnotationsList(&prefs, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], &a);
    EXPECT_EQ(list[1], &c);
    EXPECT_EQ(clearPendingAnnotations(&prefs), &prefs);
    pendingAnnotationsList(&prefs, &count);
    EXPECT_EQ(count, 0);
    // The test releases the array itself with free(), which also accepts a null pointer.
    std::free(prefs.pendingAnnotations);
}

} // namespace
