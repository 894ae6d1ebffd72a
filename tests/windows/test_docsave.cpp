// Saving the open document: the backup names, the editing-information level,
// the auto-save clock, and a save that fails or dies at each of its steps
// leaving the file complete (old or new), the backup equal to the original and
// the document open with its changes.
#include "windows/source/solo/docsave.h"
#include "windows/source/solo/tembrasolodoc.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipdoclists.h"
#include "platform/qt/msgbox.h"
#include "tembra3/tembraprefs.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"
#include "windows/source/solo/prefs.h"
#include "pdf_fixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

TEST(SaveRules, BackupNamesAndBlockedCandidates)
{
    struct Row {
        const char* path;
        const char* expected;
    } rows[] = {
        {"/d/report.pdf", "/d/report backup.pdf"},
        {"/d/notes", "/d/notes backup"},
        {"/d/x.y/notes", "/d/x.y/notes backup"},
        {"/d/a.b.pdf", "/d/a.b backup.pdf"},
        {"report.pdf", "report backup.pdf"},
    };
    for (const Row& row : rows) {
        std::string name;
        EXPECT_EQ(makeBackupName(&name, row.path, false), 0) << row.path;
        EXPECT_EQ(name, row.expected) << row.path;
    }

    quarntest::TempDir dir;
    std::string path = dir.write("report.pdf", "%PDF-1.4\n");
    std::string name;
    // An existing backup file is replaced in place.
    dir.write("report backup.pdf", "old");
    ASSERT_EQ(makeBackupName(&name, path, true), 0);
    EXPECT_EQ(name, dir.file("report backup.pdf"));
    // A folder in the way moves on to the numbered names, up to ten.
    fs::remove(dir.file("report backup.pdf"));
    fs::create_directory(dir.file("report backup.pdf"));
    ASSERT_EQ(makeBackupName(&name, path, true), 0);
    EXPECT_EQ(name, dir.file("report backup01.pdf"));
    for (int i = 1; i <= 9; ++i)
        fs::create_directory(dir.file("report backup0" + std::to_string(i) + ".pdf"));
    ASSERT_EQ(makeBackupName(&name, path, true), 0);
    EXPECT_EQ(name, dir.file("report backup10.pdf"));
    fs::create_directory(dir.file("report backup10.pdf"));
    EXPECT_EQ(makeBackupName(&name, path, true), OLK_E_WRITE_FAILED);
    olkClearError();
}

TEST(SaveRules, EditingLevelFromGrowthAndFileSize)
{
    struct Row {
        int preference, loaded, now;
        uint64_t size;
        int expected;
    } rows[] = {
        {1, 0, 10000, 900000, 0}, // estimate 300000, ratio 0.33
        {1, 0, 10000, 1000000, 1}, // ratio 0.30 is not above
        {1, 100, 6926, 10000, 1}, // estimate 204780, not above the floor
        {2, 0, 10000, 900000, 2}, // only level 1 drops
        {0, 0, 10000, 900000, 0},
        {1, 10, 5, 1000, 0}, // fewer ids than loaded: a huge unsigned estimate
    };
    for (const Row& row : rows)
        EXPECT_EQ(editingLevelForSave(row.preference, row.loaded, row.now, row.size), row.expected)
            << row.preference << " " << row.now << " " << row.size;
}

TEST(SaveRules, AutoSaveClockIntervalsAndEdits)
{
    // One idle pass a minute; the edits raise the change count.
    struct Pass {
        int minute;
        bool modified;
        int changes;
        bool due;
    };
    struct Row {
        const char* name;
        int interval;
        std::vector<Pass> passes;
    } rows[] = {
        {"interval 0 saves at the first modified pass", 0, {{0, false, 0, false}, {1, true, 1, true}}},
        {"edits at 0 and 4, interval 5", 5,
            {{0, false, 0, false}, {0, true, 1, false}, {4, true, 2, false}, {5, true, 2, true},
                {6, true, 2, false}}},
        {"unmodified never", 0, {{0, false, 0, false}, {10, false, 0, false}, {100, false, 0, false}}},
        {"unchanged since the last auto-save restarts the clock", 5,
            {{0, true, 1, false}, {5, true, 1, true}, {20, true, 1, false}, {21, true, 2, false},
                {26, true, 2, true}}},
    };
    for (const Row& row : rows) {
        AutoSaveClockState state;
        for (const Pass& pass : row.passes) {
            bool due = autoSaveDue(&state, pass.modified, pass.changes, row.interval, pass.minute * 60);
            EXPECT_EQ(due, pass.due) << row.name << " at minute " << pass.minute;
            if (due)
                state.savedChangeCount = pass.changes;
        }
    }
}

// The document alone over a small generated file, boxes recorded.
class DocumentSave : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        fixtureDir_ = new quarntest::TempDir;
        guitest::writeTinyPdf(fixtureDir_->file("fixture.pdf"), 3);
        fixture_ = quarntest::readFile(fixtureDir_->file("fixture.pdf"));
    }
    static void TearDownTestSuite()
    {
        delete fixtureDir_;
        fixtureDir_ = nullptr;
    }
    void SetUp() override
    {
        env_.set("XDG_CONFIG_HOME", dir_.file("config"));
        olkGlobalInit();
        ipdInit();
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes_.push_back(box.text);
            return static_cast<int>(IDOK);
        });
        setUserNamePrompt([](std::string* name) {
            *name = "Quarn Test";
            return true;
        });
        TembraPreferences* prefs = getTembraPreferences();
        saved_ = *prefs;
        prefs->backupOnSave = 1;
        prefs->doAutoSave = 1;
        prefs->autoSaveInterval = 0;
        document_ = std::make_unique<CTembraSoloDoc>();
    }
    void TearDown() override
    {
        document_.reset();
        *getTembraPreferences() = saved_;
        setSaveFaultHook(nullptr);
        setUserNamePrompt(nullptr);
        msgBoxSetPresenter(nullptr);
        ipdTerm();
        olkGlobalTerm();
    }
    // A fresh copy of the fixture in its own folder, opened and edited.
    std::string openEdited(const std::string& folder, const char* title = "T1")
    {
        fs::create_directories(folder);
        std::string path = folder + "/report.pdf";
        quarntest::writeFile(path, fixture_);
        EXPECT_TRUE(document_->OnOpenDocument(path)) << document_->lastOpenMessage();
        modify(title);
        return path;
    }
    void modify(const char* title)
    {
        std::u16string text(title, title + std::strlen(title));
        ASSERT_EQ(ipDocSetInfo(document_->GetPdDoc(), reinterpret_cast<const IChar*>(text.c_str()), nullptr,
                      nullptr, nullptr),
            0);
        document_->SetModifiedFlag(true);
    }
    bool asked(const std::string& part) const
    {
        for (const std::string& text : boxes_)
            if (text.find(part) != std::string::npos)
                return true;
        return false;
    }
    // The file's title and page count through a fresh open; "" when it does not open.
    static std::string titleOf(const std::string& path, int* pages)
    {
        IPDoc* doc = ipDocCreate(path.c_str());
        if (!doc) {
            olkClearError();
            return "<unreadable>";
        }
        *pages = ipDocGetPageCount(doc);
        char* title = ipDocGetInfoUTF8(doc, "Title");
        std::string text = title ? title : "";
        std::free(title);
        ipDocFree(doc);
        return text;
    }
    static std::vector<std::string> folderNames(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static quarntest::TempDir* fixtureDir_;
    static std::string fixture_;
    quarntest::TempDir dir_;
    quarntest::ScopedEnv env_;
    TembraPreferences saved_ {};
    std::unique_ptr<CTembraSoloDoc> document_;
    std::vector<std::string> boxes_;
};
quarntest::TempDir* DocumentSave::fixtureDir_ = nullptr;
std::string DocumentSave::fixture_;

TEST_F(DocumentSave, SaveOverItselfKeepsABackupAndReloads)
{
    std::string path = openEdited(dir_.file("plain"));
    ASSERT_TRUE(DoSave(document_.get(), "", true)) << lastSaveMessage();
    EXPECT_EQ(quarntest::readFile(dir_.file("plain/report backup.pdf")), fixture_);
    int pages = 0;
    EXPECT_EQ(titleOf(path, &pages), "T1");
    EXPECT_EQ(pages, 3);
    EXPECT_FALSE(document_->IsModified());
    EXPECT_EQ(document_->GetPageCount(), 3);
    EXPECT_EQ(document_->GetPathName(), path);
    EXPECT_EQ(folderNames(dir_.file("plain")), (std::vector<std::string> {"report backup.pdf", "report.pdf"}));
    // A second save replaces the backup with the previous version.
    std::string first = quarntest::readFile(path);
    modify("T2");
    ASSERT_TRUE(DoSave(document_.get(), "", true)) << lastSaveMessage();
    EXPECT_EQ(quarntest::readFile(dir_.file("plain/report backup.pdf")), first);
    EXPECT_EQ(titleOf(path, &pages), "T2");

    // Save As to a new path: no backup, the original untouched.
    std::string other = dir_.file("plain/other.pdf");
    modify("T3");
    ASSERT_TRUE(DoSave(document_.get(), other, true)) << lastSaveMessage();
    EXPECT_FALSE(quarntest::pathExists(dir_.file("plain/other backup.pdf")));
    EXPECT_EQ(titleOf(other, &pages), "T3");
    EXPECT_EQ(titleOf(path, &pages), "T2");
    EXPECT_EQ(document_->GetPathName(), other);
}

TEST_F(DocumentSave, SymbolicLinkKeepsPointingAtTheSavedFile)
{
    std::string path = openEdited(dir_.file("real"));
    fs::create_directories(dir_.file("links"));
    std::string link = dir_.file("links/report.pdf");
    fs::create_symlink(path, link);
    ASSERT_TRUE(document_->OnOpenDocument(link));
    modify("Linked");
    getTembraPreferences()->backupOnSave = 0;
    ASSERT_TRUE(DoSave(document_.get(), "", true)) << lastSaveMessage();
    EXPECT_TRUE(fs::is_symlink(link));
    int pages = 0;
    EXPECT_EQ(titleOf(path, &pages), "Linked");
}

// Each step failing, with backups on and off.
TEST_F(DocumentSave, FailingStepKeepsTheFileWholeAndTheDocumentOpen)
{
    enum Ends { Saved, Kept };
    struct Row {
        const char* step;
        Ends ends;
        const char* message;
    } rows[] = {
        {"backup", Saved, "Error saving document"},
        {"fallback", Saved, "Cannot make backup of document"},
        {"output-written", Kept, "Error while saving"},
        {"output-verified", Kept, "Error while saving"},
        {"handle-freed", Kept, "Error while saving"},
        {"replaced", Kept, "Error saving document"},
        {"reloaded", Kept, "Error during save"},
    };
    for (int backups : {1, 0}) {
        for (const Row& row : rows) {
            std::string name = std::string(row.step) + (backups ? "-on" : "-off");
            SCOPED_TRACE(name);
            getTembraPreferences()->backupOnSave = backups;
            boxes_.clear();
            std::string folder = dir_.file(name);
            std::string path = openEdited(folder);
            std::string step = row.step;
            setSaveFaultHook([step](const std::string& at) { return at == step ? SaveFault::Fail : SaveFault::None; });
            bool saved = DoSave(document_.get(), "", true);
            setSaveFaultHook(nullptr);
            bool backupStep = step == "backup";
            if (backupStep && !backups) {
                // Without backups the step is not there to fail.
                EXPECT_TRUE(saved);
            } else {
                EXPECT_EQ(saved, row.ends == Saved);
                EXPECT_TRUE(asked(row.message)) << (boxes_.empty() ? "" : boxes_.back());
            }
            int pages = 0;
            std::string title = titleOf(path, &pages);
            EXPECT_EQ(pages, 3);
            if (saved) {
                EXPECT_EQ(title, "T1");
                EXPECT_FALSE(document_->IsModified());
            } else {
                EXPECT_EQ(quarntest::readFile(path), fixture_);
                EXPECT_EQ(lastSaveError(), step == "reloaded" || step == "replaced" || step == "handle-freed"
                            || step == "output-written" || step == "output-verified"
                        ? OLK_E_WRITE_FAILED
                        : lastSaveError());
            }
            if (quarntest::pathExists(folder + "/report backup.pdf")) {
                EXPECT_EQ(quarntest::readFile(folder + "/report backup.pdf"), fixture_);
            }
            EXPECT_EQ(quarntest::pathExists(folder + "/report backup.pdf"), backups && !backupStep);

            std::vector<std::string> names = folderNames(folder);
            if (step == "replaced") {
                // The document reads the output, which waits beside the file.
                ASSERT_NE(document_->GetPdDoc(), nullptr);
                std::string reading = ipDocGetPath(document_->GetPdDoc());
                EXPECT_NE(reading, path);
                EXPECT_TRUE(quarntest::pathExists(reading));
                EXPECT_TRUE(document_->IsModified());
                EXPECT_EQ(document_->GetPathName(), path);
            } else if (step == "reloaded") {
                // The file as it was, open again.
                ASSERT_NE(document_->GetPdDoc(), nullptr);
                EXPECT_EQ(std::string(ipDocGetPath(document_->GetPdDoc())), path);
            } else if (!saved) {
                EXPECT_TRUE(document_->IsModified());
                EXPECT_EQ(names.size(), backups ? 2u : 1u) << names.back();
            }
            if (!saved && step != "reloaded") {
                // The next save in the same run succeeds and clears what was left.
                ASSERT_TRUE(DoSave(document_.get(), "", true)) << lastSaveMessage();
                EXPECT_EQ(titleOf(path, &pages), "T1");
                EXPECT_EQ(folderNames(folder).size(), backups ? 2u : 1u);
            }
            document_->OnCloseDocument();
        }
    }
}

// Killed right after each step has done its work: the file is the complete
// old one before the replacement and the complete new one after it, and at
// most one leftover waits beside it, never under its name.
TEST_F(DocumentSave, KilledAtAStepLeavesACompleteFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again: the folder comes from the parent.
    const char* given = std::getenv("QUARN_SAVE_KILL_DIR");
    std::string base = given && *given ? given : dir_.path();
    env_.set("QUARN_SAVE_KILL_DIR", base);
    // What a killed child leaves in temporary folders stays inside this test's folder.
    fs::create_directories(base + "/tmp");
    env_.set("TMPDIR", base + "/tmp");
    struct Row {
        const char* step;
        bool becomesNew;
    } rows[] = {
        // The first step, the output half way, the last step before the
        // rename and the rename itself (every step runs in the acceptance
        // script through the program).
        {"backup", false},
        {"output-written", false},
        {"handle-freed", false},
        {"replaced", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        std::string folder = base + "/kill-" + row.step;
        std::string step = row.step;
        EXPECT_EXIT(
            {
                std::string path = openEdited(folder);
                setSaveFaultHook(
                    [step](const std::string& at) { return at == step ? SaveFault::Kill : SaveFault::None; });
                DoSave(document_.get(), "", true);
                std::exit(0);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        std::string path = folder + "/report.pdf";
        int pages = 0;
        if (row.becomesNew) {
            EXPECT_EQ(titleOf(path, &pages), "T1");
            EXPECT_EQ(pages, 3);
        } else {
            EXPECT_EQ(quarntest::readFile(path), fixture_);
        }
        if (quarntest::pathExists(folder + "/report backup.pdf")) {
            EXPECT_EQ(quarntest::readFile(folder + "/report backup.pdf"), fixture_);
        }
        int others = 0;
        for (const std::string& name : folderNames(folder))
            // The output waits beside the file under the file's name and a suffix.
            if (name.rfind("report.pdf.", 0) != 0 && name != "report.pdf" && name != "report backup.pdf")
                ADD_FAILURE() << "unexpected " << name;
        for (const std::string& name : folderNames(folder))
            others += name != "report.pdf" && name != "report backup.pdf";
        EXPECT_LE(others, 1);
    }
}

// Cancel pressed at each test for a cancel that a save makes, from the first
// on: every cancelled save fails with 31 and no box, the file as it was, the
// document open with its changes and nothing left beside it, and it stopped
// before the tests of a whole save were made. Once Cancel comes after the
// last test (the output checked), the save completes.
TEST_F(DocumentSave, CancelInTheProgressKeepsTheFile)
{
    std::string path = openEdited(dir_.file("cancel"));
    std::string original = quarntest::readFile(path);
    std::vector<std::pair<int, int>> cancelled; // the test pressed, the tests made
    int call = 1;
    for (; call <= 400; ++call) {
        SCOPED_TRACE("cancel at test " + std::to_string(call));
        boxes_.clear();
        setSaveCancelAt(call);
        if (DoSave(document_.get(), "", true))
            break;
        EXPECT_EQ(lastSaveError(), OLK_E_CANCEL) << lastSaveMessage();
        EXPECT_TRUE(boxes_.empty()) << boxes_.front();
        EXPECT_EQ(quarntest::readFile(path), original);
        EXPECT_TRUE(document_->IsModified());
        ASSERT_NE(document_->GetPdDoc(), nullptr);
        EXPECT_EQ(std::string(ipDocGetPath(document_->GetPdDoc())), path);
        EXPECT_EQ(folderNames(dir_.file("cancel")), (std::vector<std::string> {"report backup.pdf", "report.pdf"}));
        cancelled.emplace_back(call, saveCancelTestsMade());
    }
    int whole = saveCancelTestsMade();
    EXPECT_LT(whole, call);
    EXPECT_GE(cancelled.size(), 3u);
    for (const auto& [pressed, made] : cancelled) {
        if (pressed < whole) {
            EXPECT_LT(made, whole) << "cancel at test " << pressed << " did not stop the write";
        }
    }
    int pages = 0;
    EXPECT_EQ(titleOf(path, &pages), "T1");
    EXPECT_FALSE(document_->IsModified());
}

TEST_F(DocumentSave, AutoSaveWritesBesideAndReportsAFailureOnce)
{
    std::string path = openEdited(dir_.file("auto"));
    char autoSave[4096];
    ASSERT_EQ(ipDocAutoSavePath(autoSave, sizeof autoSave, path.c_str()), 0);
    setSaveFaultHook([](const std::string& at) { return at == "autosave-written" ? SaveFault::Fail : SaveFault::None; });
    AutoSave(document_.get());
    AutoSave(document_.get());
    setSaveFaultHook(nullptr);
    int reports = 0;
    for (const std::string& text : boxes_)
        reports += text.find("Problem during auto-save") != std::string::npos;
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(quarntest::pathExists(autoSave));

    AutoSave(document_.get());
    int pages = 0;
    EXPECT_EQ(titleOf(autoSave, &pages), "T1");
    EXPECT_EQ(quarntest::readFile(path), fixture_);
    EXPECT_TRUE(document_->IsModified());
    // Nothing new since: no second copy is written.
    fs::remove(autoSave);
    AutoSave(document_.get());
    EXPECT_FALSE(quarntest::pathExists(autoSave));

    // An untitled document is never auto-saved.
    document_->ResetTitleToUntitled();
    modify("T2");
    AutoSave(document_.get());
    EXPECT_FALSE(quarntest::pathExists(autoSave));
}

} // namespace
