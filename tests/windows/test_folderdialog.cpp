// The remembered history of a combo box, driven without a window, and the
// folder chooser driven offscreen the way a person uses it.
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "quarn/folderdialog.h"
#include "quarn/historycombo.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using quarntest::TempDir;

namespace {

using Items = std::vector<std::string>;

// Each case keeps its settings in a folder of its own.
class ProfileCase : public ::testing::Test
{
protected:
    // The variable is set before the profile is reset, so whatever the profile reads after the
    // reset is looked up with XDG_CONFIG_HOME already naming the case's own folder.
    void SetUp() override
    {
        env_.set("XDG_CONFIG_HOME", config_.path());
        profileReset();
    }
    void TearDown() override { profileReset(); }
    // A folder under the case's own files.
    std::string makeFolder(const std::string& name)
    {
        const std::string path = files_.path() + "/" + name;
        std::filesystem::create_directories(path);
        return path;
    }
    static std::string key(int n)
    {
        // "Folder" and four digits make ten characters, so 7 becomes "Folder0007" and fits with
        // its terminator. The prefix and the padding must agree with the keys HistoryList uses, or
        // the direct profile checks would look at other entries.
        char text[16];
        std::snprintf(text, sizeof text, "Folder%04d", n);
        return text;
    }
    // A key that does not exist reads as an empty string, which is how the cases check that an
    // entry was removed.
    static std::string stored(int n) { return profileGetString("FolderHistory", key(n).c_str(), ""); }
    // Writes keys from 0 upwards without a gap. Higher keys from an earlier call are left alone.
    static void store(const Items& items)
    {
        for (size_t n = 0; n < items.size(); ++n)
            profileWriteString("FolderHistory", key(static_cast<int>(n)).c_str(), items[n].c_str());
    }
    // The section and prefix are the ones key() and stored() use, so a case can check through the
    // profile what the list saved. Nothing is loaded here; the case calls load() when its entries
    // are in place.
    static HistoryList folderHistory(int maxItems, bool checkExists)
    {
        HistoryList list;
        list.setSection("FolderHistory");
        list.setPrefix("Folder");
        list.setMaxItems(maxItems);
        list.setCheckExists(checkExists);
        return list;
    }

    TempDir config_;
    TempDir files_;
    // Declared last and so destroyed first, while the folder its variable names still exists.
    quarntest::ScopedEnv env_;
};

using History = ProfileCase;

TEST_F(History, AnEntryAddedInOtherLetterCaseMovesToTheTopInItsNewCase)
{
    // Existence checks are off because the /data paths are plain text here, not folders on disk.
    HistoryList list = folderHistory(50, false);
    for (const char* entry : {"/data/Reports", "/data/b", "/data/c"})
        list.add(entry);
    EXPECT_EQ(list.items(), (Items {"/data/c", "/data/b", "/data/Reports"}));

    // The blanks around the text are trimmed, and the match with "/data/Reports" at index 2
    // ignores letter case. The old entry goes and the new spelling takes index 0, which is also
    // the return value.
    EXPECT_EQ(list.add("  /data/REPORTS "), 0);
    EXPECT_EQ(list.items(), (Items {"/data/REPORTS", "/data/c", "/data/b"}));
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_EQ(list.text(), "/data/REPORTS");
    // Text that is blank after trimming is refused with -1 and leaves the three entries as they
    // were.
    EXPECT_EQ(list.add("   "), -1);
    EXPECT_EQ(list.items().size(), 3u);

    list.save();
    EXPECT_EQ(stored(0), "/data/REPORTS");
    EXPECT_EQ(stored(2), "/data/b");
    EXPECT_EQ(stored(3), "");
    // The current entry is stored a second time under the bare prefix, beside the numbered keys.
    EXPECT_EQ(profileGetString("FolderHistory", "Folder", ""), "/data/REPORTS");

    // The current entry comes back selected, matched in any letter case.
    HistoryList again = folderHistory(50, false);
    EXPECT_EQ(again.load(), "/data/REPORTS");
    EXPECT_EQ(again.items(), (Items {"/data/REPORTS", "/data/c", "/data/b"}));
    EXPECT_EQ(again.currentIndex(), 0);
}

TEST_F(History, ShorterHistoryRemovesStaleKeysAndAGapEndsLoading)
{
    store({"/a", "/b", "/c", "/d", "/e"});
    // Keys 5 and 6 stay empty, so loading stops there and never reaches key 7, although the limit
    // of 100 would allow it.
    profileWriteString("FolderHistory", key(7).c_str(), "/beyond-the-gap");
    HistoryList list = folderHistory(100, false);
    list.load();
    EXPECT_EQ(list.items(), (Items {"/a", "/b", "/c", "/d", "/e"}));

    // The limit drops after five entries were loaded. Saving must then both write keys 0 and 1 and
    // clear keys 2 to 4, or the next load would bring the old entries back.
    list.setMaxItems(2);
    list.save();
    EXPECT_EQ(stored(0), "/a");
    EXPECT_EQ(stored(1), "/b");
    for (int n = 2; n <= 4; ++n)
        EXPECT_EQ(stored(n), "") << key(n);
}

TEST_F(History, DeletedFoldersAreLeftOutAndTheKeysCompacted)
{
    const std::string a = makeFolder("a");
    const std::string gone = makeFolder("gone");
    const std::string c = makeFolder("c");
    store({a, gone, c});
    // Removed after storing, so the profile still names a folder that is no longer on disk.
    std::filesystem::remove(gone);

    HistoryList list = folderHistory(50, true);
    list.load();
    EXPECT_EQ(list.items(), (Items {a, c}));
    list.save();
    EXPECT_EQ(stored(0), a);
    // The entry from key 2 has moved down to key 1. Without that move the empty key would end the
    // next load before reaching it.
    EXPECT_EQ(stored(1), c);
    EXPECT_EQ(stored(2), "");
}

TEST_F(History, SixtyEntriesAreCutToFifty)
{
    Items sixty;
    for (int n = 0; n < 60; ++n)
        sixty.push_back("/folder/" + std::to_string(n));
    store(sixty);

    HistoryList list = folderHistory(50, false);
    list.load();
    // Entries 0 to 49 are kept, so the cut falls on the end of the list, where the oldest ones
    // are. Saving then clears keys 50 to 59.
    ASSERT_EQ(list.items().size(), 50u);
    EXPECT_EQ(list.items().back(), "/folder/49");
    list.save();
    EXPECT_EQ(stored(49), "/folder/49");
    EXPECT_EQ(stored(50), "");
    EXPECT_EQ(stored(59), "");
}

TEST_F(History, TheComboShowsTheHistoryAndItsVisibleCount)
{
    CHistoryCombo combo;
    combo.SetDropSize(20);
    combo.LoadHistory("FolderHistory", "Folder");
    combo.setEditText("/x/one");
    combo.SaveHistory();
    // Unlike SaveHistory, this changes the list without writing the profile, which is why key 0
    // still holds "/x/one" at the end.
    combo.AddToHistory("/x/two");
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), "/x/two");
    EXPECT_EQ(combo.currentText(), "/x/two");
    combo.OnDropDown();
    EXPECT_EQ(combo.maxVisibleItems(), 20);
    EXPECT_EQ(stored(0), "/x/one");
}

class FolderDialog : public ProfileCase
{
protected:
    void SetUp() override
    {
        ProfileCase::SetUp();
        // Each box is recorded and answered at once, so a warning cannot block a case. The
        // presenter holds this fixture, so TearDown takes it away before the fixture goes.
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes_.push_back(box.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        msgBoxSetPresenter(nullptr);
        ProfileCase::TearDown();
    }
    // Runs the steps once the dialog is up; a dialog the steps leave open is
    // cancelled so that a failing case cannot hang.
    static int run(CXFolderDialog& dialog, const std::function<void()>& steps)
    {
        // The timer is queued first and fires inside the event loop that DoModal starts. With the
        // dialog as its context, it does not fire after the dialog is destroyed.
        QTimer::singleShot(0, &dialog, [&dialog, steps] {
            if (!QTest::qWaitForWindowExposed(&dialog))
                ADD_FAILURE() << "the dialog was not shown";
            steps();
            if (dialog.isVisible())
                dialog.reject();
        });
        return dialog.DoModal();
    }
    // Sends real key events instead of setting the text, so the combo reacts as it does to a
    // person. Backspace clears the selection even when the new text is empty and no further key
    // follows.
    static void typeInto(CXFolderDialog& dialog, const std::string& text)
    {
        QLineEdit* edit = dialog.historyCombo()->lineEdit();
        dialog.historyCombo()->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
    static std::string shownFolder(CXFolderDialog& dialog)
    {
        return dialog.folderView()->directory().absolutePath().toStdString();
    }

    std::vector<std::string> boxes_;
};

TEST_F(FolderDialog, TypingAnExistingFolderAndLeavingTheComboGoesThere)
{
    const std::string start = makeFolder("start");
    const std::string target = makeFolder("target");
    CXFolderDialog dialog(start);
    std::string before, afterMissing, afterExisting;
    const int answer = run(dialog, [&] {
        // Tab moves the focus, and focus changes need an active window.
        dialog.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        before = shownFolder(dialog);
        typeInto(dialog, files_.path() + "/missing");
        QTest::keyClick(dialog.historyCombo(), Qt::Key_Tab);
        afterMissing = shownFolder(dialog);
        typeInto(dialog, target);
        QTest::keyClick(dialog.historyCombo(), Qt::Key_Tab);
        afterExisting = shownFolder(dialog);
    });
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(before, start);
    EXPECT_EQ(afterMissing, start);
    EXPECT_EQ(afterExisting, target);
    EXPECT_EQ(dialog.GetPath(), target);
    // Leaving the combo with a missing folder typed is silent; the warning belongs to the OK
    // button.
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FolderDialog, OkOnAnEmptyOrMissingChoiceWarnsAndStaysOpen)
{
    const std::string start = makeFolder("start");
    const std::string missing = files_.path() + "/missing";
    struct Case {
        std::string typed;
        std::string message;
    };
    const Case cases[] = {
        {missing, "The folder '" + missing + "' isn't accessible."},
        {"", "Please select a folder."},
    };
    CXFolderDialog dialog(start);
    // Noted while the steps run, because the dialog is closed by the time the results are
    // compared.
    std::vector<bool> stillOpen;
    const int answer = run(dialog, [&] {
        for (const Case& c : cases) {
            typeInto(dialog, c.typed);
            dialog.okButton()->click();
            stillOpen.push_back(dialog.isVisible());
        }
    });
    EXPECT_EQ(answer, IDCANCEL);
    ASSERT_EQ(boxes_.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(boxes_[i], cases[i].message) << "typed '" << cases[i].typed << "'";
        EXPECT_TRUE(stillOpen[i]) << "typed '" << cases[i].typed << "'";
    }
    EXPECT_EQ(stored(0), "");
}

TEST_F(FolderDialog, OkOnAFolderReturnsItAndRemembersItAndTheView)
{
    const std::string start = makeFolder("start");
    const std::string older = makeFolder("older");
    const std::string chosen = makeFolder("chosen");
    store({older});
    profileWriteInt("XFolderDialog", "ViewMode", kFolderViewDetails);

    std::string result = "unchanged";
    bool detailsShown = false;
    // browseForFolder creates its own dialog, so run() cannot be used and the dialog is looked up
    // as the active modal widget once its loop runs.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CXFolderDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no folder dialog";
            return;
        }
        detailsShown = dialog->folderView()->viewMode() == QFileDialog::Detail;
        typeInto(*dialog, chosen);
        dialog->okButton()->click();
        // A refused choice would leave the dialog open and the call below waiting, so it is
        // cancelled here.
        if (dialog->isVisible())
            dialog->reject();
    });
    EXPECT_TRUE(browseForFolder(nullptr, 360, result, start));
    EXPECT_EQ(result, chosen);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(detailsShown);
    EXPECT_EQ(stored(0), chosen);
    EXPECT_EQ(stored(1), older);
    EXPECT_EQ(profileGetString("FolderHistory", "Folder", ""), chosen);
    EXPECT_EQ(profileGetInt("XFolderDialog", "ViewMode", 0), kFolderViewDetails);
}

} // namespace
