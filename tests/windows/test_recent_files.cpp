// The recent-file list: absolute paths in the profile, how the File menu
// shows them, and opening one.
#include "windows/source/solo/commandtable.h"
#include "windows/source/solo/filecmds.h"
#include "windows/source/solo/recentfiles.h"

#include "platform/qt/commands.h"
#include "platform/qt/profile.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Gives each test an empty profile in a temporary folder and a clean command table, both of which
// are global.
class RecentFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the reset, which drops the loaded profile, so that the next access reads from
        // the temporary folder.
        env_.set("XDG_CONFIG_HOME", dir_.file("config"));
        profileReset();
        commandsReset();
    }
    void TearDown() override
    {
        // The hook of the last test holds a reference to a local variable of that test, so it must
        // not stay registered.
        setFileCommandHooks({});
        commandsReset();
        profileReset();
    }
    quarntest::ScopedEnv env_;
    quarntest::TempDir dir_;
};

// Runs a test body with the current folder set to folder.
class InFolder
{
public:
    // The old folder is stored before the change and restored by the destructor, so a failed
    // ASSERT that leaves the test early restores it as well. The current folder belongs to the
    // whole process.
    explicit InFolder(const std::string& folder) : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

} // namespace

TEST_F(RecentFiles, PathsAreKeptAbsoluteAndNormalised)
{
    const std::string here = dir_.path();
    InFolder in(here);
    struct Case
    {
        std::string given;
        std::string kept;
    } cases[] = {
        {"a.pdf", here + "/a.pdf"},
        {"./sub/../b.pdf", here + "/b.pdf"},
        {"/x/./y//z.pdf", "/x/y/z.pdf"},
        {"/x/y/../z.pdf", "/x/z.pdf"},
        {"", ""},
    };
    // The paths are worked out as text: neither "sub" nor "/x" exists. An empty path stays empty
    // and doesn't turn into the current folder.
    for (const Case& c : cases)
        EXPECT_EQ(recentFileAbsolute(c.given), c.kept) << c.given;
}

TEST_F(RecentFiles, NewestFirstFourAtMostWrittenToTheProfile)
{
    InFolder in(dir_.path());
    // After five adds the list is 5, 4, 3, 2, and 1 has dropped off. Adding 3 again moves it to
    // the front without a second entry: 3, 5, 4, 2.
    for (const char* path : {"1.pdf", "2.pdf", "3.pdf", "4.pdf", "5.pdf", "3.pdf"})
        recentFilesAdd(path);
    const std::string d = dir_.path() + "/";
    const std::vector<std::string> expected = {d + "3.pdf", d + "5.pdf", d + "4.pdf", d + "2.pdf"};
    EXPECT_EQ(recentFilesRead(), expected);
    // The same file named another way is the same entry.
    recentFilesAdd(d + "sub/../2.pdf");
    EXPECT_EQ(recentFilesRead().front(), d + "2.pdf");
    EXPECT_EQ(recentFilesRead().size(), 4u);
    // Another run reads what this one wrote.
    profileReset();
    EXPECT_EQ(profileGetString("Recent File List", "File1", ""), d + "2.pdf");
    // The result tells whether an entry was removed, so the second call for the same path gives
    // false.
    EXPECT_TRUE(recentFilesRemove(d + "5.pdf"));
    EXPECT_FALSE(recentFilesRemove(d + "5.pdf"));
    EXPECT_EQ(recentFilesRead(), (std::vector<std::string>{d + "2.pdf", d + "3.pdf", d + "4.pdf"}));
    // The list shrank to three, so the fourth stored entry must be erased or the removed tail
    // would return on the next read.
    EXPECT_EQ(profileGetString("Recent File List", "File4", "none"), "none");
}

TEST_F(RecentFiles, RelativeOrRepeatedStoredEntriesAreLeftOut)
{
    // A list an earlier version wrote with relative paths.
    profileWriteString("Recent File List", "File1", "report.pdf");
    profileWriteString("Recent File List", "File2", "/docs/a.pdf");
    profileWriteString("Recent File List", "File3", "/docs/a.pdf");
    profileWriteString("Recent File List", "File4", "");
    // A relative entry is dropped and not resolved, since the folder it was relative to isn't
    // stored. The repeat and the empty entry go too.
    EXPECT_EQ(recentFilesRead(), std::vector<std::string>{"/docs/a.pdf"});
    recentFilesAdd("/docs/b.pdf");
    EXPECT_EQ(recentFilesRead(), (std::vector<std::string>{"/docs/b.pdf", "/docs/a.pdf"}));
}

// Paths over 30 characters lose folders from the middle. "~/reports/2024/march/annual.pdf" has 31,
// so "reports" gives way to "..." and 27 remain. The home folder is replaced only as a whole
// component, which leaves "/home/kimberley.pdf" alone.
TEST_F(RecentFiles, MenuTextsNumberAndShortenThePath)
{
    struct Case
    {
        const char* path;
        const char* shown;
    } cases[] = {
        {"/docs/a.pdf", "/docs/a.pdf"},
        {"/home/kim/a.pdf", "~/a.pdf"},
        {"/home/kim/reports/2024/march/annual.pdf", "~/.../2024/march/annual.pdf"},
        {"/srv/share/projects/client/reports/2024/q1.pdf", "/srv/.../reports/2024/q1.pdf"},
        {"/srv/share/a-very-long-file-name-that-is-longer-than-thirty.pdf",
            "/srv/.../a-very-long-file-name-that-is-longer-than-thirty.pdf"},
        {"/a-very-long-file-name-that-is-longer-than-thirty.pdf",
            "/a-very-long-file-name-that-is-longer-than-thirty.pdf"},
        {"/home/kimberley.pdf", "/home/kimberley.pdf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recentFileDisplayPath(c.path, "/home/kim"), c.shown) << c.path;
    for (const Case& c : cases) {
        const std::string shown = recentFileDisplayPath(c.path, "/home/kim");
        const std::string name = std::string(c.path).substr(std::string(c.path).rfind('/'));
        // A text may pass the limit only when it still ends in the full file name, which is never
        // cut.
        EXPECT_TRUE(shown.size() <= 30 || shown.compare(shown.size() - name.size(), name.size(), name) == 0)
            << c.path;
    }
    // The position counts from 0 but the shown digit from 1. The ampersand in the name is doubled
    // because a single one would mark a menu shortcut.
    EXPECT_EQ(recentFileMenuText(0, "/home/kim/R&D.pdf", "/home/kim"), "&1 ~/R&&D.pdf");
    EXPECT_EQ(commandMenuLabel(recentFileMenuText(3, "/x.pdf", "/home/kim")).toStdString(), "&4 /x.pdf");
}

TEST_F(RecentFiles, FileMenuShowsTheListWhereItsItemSits)
{
    registerFileCommands();
    QMenu file;
    file.setObjectName(QStringLiteral("File"));
    // The items before and after the list show that entries are inserted in place and not added at
    // the end.
    file.addAction(commandAction(57607));
    file.addSeparator();
    commandAction(kCmdRecentFileFirst)->setText(QStringLiteral("Recent File"));
    file.addAction(commandAction(kCmdRecentFileFirst));
    file.addSeparator();
    file.addAction(commandAction(57665));
    // Lists the menu as command ids, with 0 for a separator.
    auto ids = [&file] {
        std::vector<int> out;
        for (QAction* action : file.actions())
            out.push_back(action->isSeparator() ? 0 : action->data().toInt());
        return out;
    };
    // An empty list: the one item, disabled.
    EXPECT_EQ(commandTableFillRecentFiles(&file, {}, "/home/kim"), 0);
    EXPECT_EQ(ids(), (std::vector<int>{57607, 0, 57616, 0, 57665}));
    EXPECT_FALSE(commandAction(57616)->isEnabled());
    // Four files, then one: the items follow the list, nothing is left over.
    const std::vector<std::string> four = {"/a/1.pdf", "/a/2.pdf", "/a/3.pdf", "/a/4.pdf"};
    for (const std::string& path : four)
        recentFilesAdd(path);
    EXPECT_EQ(commandTableFillRecentFiles(&file, recentFilesRead(), "/home/kim"), 4);
    EXPECT_EQ(ids(), (std::vector<int>{57607, 0, 57616, 57617, 57618, 57619, 0, 57665}));
    // The list is newest first, so the file added last gets number 1.
    EXPECT_EQ(commandAction(57616)->text().toStdString(), "&1 /a/4.pdf");
    EXPECT_EQ(commandAction(57619)->text().toStdString(), "&4 /a/1.pdf");
    EXPECT_TRUE(commandAction(57619)->isEnabled());
    // The status tip carries the full path, which the menu text may shorten.
    EXPECT_EQ(commandAction(57616)->statusTip().toStdString(), "/a/4.pdf");
    EXPECT_EQ(commandTableFillRecentFiles(&file, {"/b.pdf"}, "/home/kim"), 1);
    EXPECT_EQ(ids(), (std::vector<int>{57607, 0, 57616, 0, 57665}));
    EXPECT_EQ(commandAction(57616)->text().toStdString(), "&1 /b.pdf");
}

TEST_F(RecentFiles, ChoosingAnEntryOpensItAndAGoneFileLeavesTheList)
{
    const std::string kept = dir_.write("kept.pdf", "%PDF-1.4\n");
    const std::string gone = dir_.file("gone.pdf");
    // Added first, so it ends up second in the list: 57616 stands for the kept file and 57617 for
    // the gone one.
    recentFilesAdd(gone);
    recentFilesAdd(kept);
    std::vector<std::string> opened;
    FileCommandHooks hooks;
    // Refuses both files, so the only difference left between them is whether they exist on disk.
    hooks.openDocumentFile = [&opened](const std::string& path) {
        opened.push_back(path);
        return false; // neither opens here
    };
    setFileCommandHooks(hooks);
    registerFileCommands();
    EXPECT_EQ(commandsExecute(57617), CommandResult::Done);
    EXPECT_EQ(commandsExecute(57616), CommandResult::Done);
    EXPECT_EQ(opened, (std::vector<std::string>{gone, kept}));
    // The file that is gone left the list; the one that exists stayed.
    EXPECT_EQ(recentFilesRead(), std::vector<std::string>{kept});
    // One entry remains, so the second position has no file behind it.
    EXPECT_EQ(commandsQuery(57617), CommandResult::Disabled);
}
