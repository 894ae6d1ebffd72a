// The Qt stand-ins: the profile file, the string tables, message boxes and the
// link opener.
#include "platform/folders.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/opener.h"
#include "platform/qt/profile.h"
#include "platform/qt/strings.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using quarntest::TempDir;

namespace {

// Reads in binary mode so the line ends a test checks are the bytes on disk. A file that cannot be
// opened gives an empty string, not an error, so callers find out through their own text checks.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each case keeps its settings in a folder of its own.
class Profile : public ::testing::Test
{
protected:
    // The variable must be set before the reset: the reset forgets the open file, and the next
    // profile call then opens one below the temporary folder.
    void SetUp() override
    {
        env_.set("XDG_CONFIG_HOME", dir_.path());
        profileReset();
    }
    void TearDown() override
    {
        // The profile name outlives a case, and NameChoosesTheFile changes it. Without this line
        // later cases would look for their values in another file.
        profileSetName("Quarn");
        profileReset();
    }
    // Members are destroyed in reverse order, so env_ goes first and the variable stops pointing
    // at the folder before the folder itself goes.
    TempDir dir_;
    quarntest::ScopedEnv env_;
};

TEST_F(Profile, WritesReadsAndDeletesIntsAndStrings)
{
    EXPECT_EQ(profileGetInt("TaskDialog", "cropTaskDlg", 0), 0);
    EXPECT_EQ(profileGetString("Window Positions", "Crop", "none"), "none");
    // A null default is allowed and reads as an empty string.
    EXPECT_EQ(profileGetString("Window Positions", "Crop", nullptr), "");

    ASSERT_TRUE(profileWriteInt("TaskDialog", "cropTaskDlg", 1));
    ASSERT_TRUE(profileWriteInt("TaskDialog", "missCharTaskDlg", -5));
    ASSERT_TRUE(profileWriteString("Window Positions", "Crop", "10 20 300 400"));
    ASSERT_TRUE(profileWriteString("Window Maximised", "Crop", "TRUE"));
    EXPECT_EQ(profileGetInt("TaskDialog", "cropTaskDlg", 0), 1);
    EXPECT_EQ(profileGetInt("TaskDialog", "missCharTaskDlg", 0), -5);
    EXPECT_EQ(profileGetString("Window Positions", "Crop", ""), "10 20 300 400");
    // Text that is not a whole number reads as the default; a number stored as
    // text reads as the number.
    EXPECT_EQ(profileGetInt("Window Maximised", "Crop", 7), 7);
    ASSERT_TRUE(profileWriteString("TaskDialog", "ocrTaskDlg", "12"));
    EXPECT_EQ(profileGetInt("TaskDialog", "ocrTaskDlg", 0), 12);
    // Writing again replaces.
    ASSERT_TRUE(profileWriteInt("TaskDialog", "cropTaskDlg", 0));
    // The default is 9 here, so a stored 0 can be told from a missing key. The same call after the
    // deletion gives 9.
    EXPECT_EQ(profileGetInt("TaskDialog", "cropTaskDlg", 9), 0);

    EXPECT_TRUE(profileDeleteKey("TaskDialog", "cropTaskDlg"));
    EXPECT_EQ(profileGetInt("TaskDialog", "cropTaskDlg", 9), 9);
    EXPECT_EQ(profileGetInt("TaskDialog", "missCharTaskDlg", 0), -5) << "a deletion takes only its key";
    // Deleting a key that was never there counts as success, so callers need not look first.
    EXPECT_TRUE(profileDeleteKey("TaskDialog", "neverWritten"));

    // Values survive forgetting the open file: they were written at once.
    profileReset();
    EXPECT_EQ(profileGetInt("TaskDialog", "missCharTaskDlg", 0), -5);
    EXPECT_EQ(profileGetString("Window Positions", "Crop", ""), "10 20 300 400");
}

TEST_F(Profile, KeysLandInTheIniFileUnderTheirExactNames)
{
    struct Entry {
        const char* section;
        const char* key;
        const char* text; // null: the integer 1
    };
    // The entries pick names and texts the INI format has to escape: spaces, a percent sign,
    // quotes, a semicolon, a leading @, letters outside ASCII, and a section called General, which
    // QSettings also uses for keys without a section.
    const std::vector<Entry> entries = {
        {"TaskDialog", "cropTaskDlg", nullptr},
        {"TaskDialog", "redactTaskDlg", nullptr},
        {"Window Positions", "Find Replace", "1 2 3 4"},
        {"Window Maximised", "Find Replace", "FALSE"},
        {"General", "key", "in the section QSettings keeps for top-level keys"},
        {"GUILang", "Language", "Čeština, 中文"},
        {"FolderHistory", "100%", "@at the start; and \"quotes\""},
    };
    for (const Entry& e : entries) {
        bool written = e.text ? profileWriteString(e.section, e.key, e.text) : profileWriteInt(e.section, e.key, 1);
        ASSERT_TRUE(written) << e.section << "/" << e.key;
    }

    std::string path = profilePath();
    EXPECT_EQ(path, dir_.path() + "/quarn/Quarn.ini");
    std::string text = readFile(path);
    // Checks the raw text, not a parsed value, so the section header, the key and the bare integer
    // must stand in the file exactly like this.
    EXPECT_NE(text.find("[TaskDialog]\ncropTaskDlg=1\n"), std::string::npos) << text;

    // Reads back through QSettings itself. Had the profile functions altered a name the same way
    // on writing and on reading, a check made with them would not notice.
    QSettings fresh(QString::fromStdString(path), QSettings::IniFormat);
    for (const Entry& e : entries) {
        QVariant v = fresh.value(QString::fromUtf8(e.section) + "/" + QString::fromUtf8(e.key));
        ASSERT_TRUE(v.isValid()) << e.section << "/" << e.key << " in\n" << text;
        if (e.text)
            EXPECT_EQ(v.toString().toStdString(), e.text) << e.section << "/" << e.key;
        else
            EXPECT_EQ(v.toInt(), 1) << e.section << "/" << e.key;
    }
    // Seven entries make six sections, because the first two share TaskDialog. An extra group
    // would mean a name was split or misspelt on its way to the file.
    EXPECT_EQ(fresh.childGroups().size(), 6) << text;
}

TEST_F(Profile, ReadsAFileEditedByHand)
{
    std::string folder = dir_.path() + "/quarn";
    // create_directory returns true only when it makes the folder, so this also checks that
    // nothing before it has created one.
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // Written before the first profile call of this case, so the file is already there when it is
    // opened. The %20 is how QSettings spells a space in section and key names.
    dir_.write("quarn/Quarn.ini", "[TaskDialog]\n"
                                  "cropTaskDlg = 1 \n"
                                  "ocrTaskDlg=yes\n"
                                  "[Window%20Positions]\n"
                                  "Find%20Replace=1, 2, 3, 4\n"
                                  "Spacing=\"5 6 7 8\"\n");
    EXPECT_EQ(profileGetInt("TaskDialog", "cropTaskDlg", 0), 1);
    EXPECT_EQ(profileGetInt("TaskDialog", "ocrTaskDlg", 9), 9);
    // QSettings reads unquoted commas as a list of strings. The profile has to join the parts
    // again, so that the caller gets the one text that stands in the file.
    EXPECT_EQ(profileGetString("Window Positions", "Find Replace", ""), "1, 2, 3, 4");
    EXPECT_EQ(profileGetString("Window Positions", "Spacing", ""), "5 6 7 8");
    // A write keeps what it does not touch.
    ASSERT_TRUE(profileWriteInt("TaskDialog", "redactTaskDlg", 1));
    // Forgets the open file, so the two reads below show what the write left on disk and not what
    // was held in memory.
    profileReset();
    EXPECT_EQ(profileGetString("Window Positions", "Find Replace", ""), "1, 2, 3, 4");
    EXPECT_EQ(profileGetInt("TaskDialog", "cropTaskDlg", 0), 1);
}

TEST_F(Profile, RefusesWhatItCannotStore)
{
    // Separators would put the value under other names.
    for (const char* name : {"a/b", "a\\b", ""}) {
        EXPECT_FALSE(profileWriteInt(name, "key", 1)) << name;
        EXPECT_FALSE(profileWriteString("TaskDialog", name, "x")) << name;
        // Reading under a refused name is no error either: it gives the caller's default, here 3.
        EXPECT_EQ(profileGetInt("TaskDialog", name, 3), 3) << name;
    }
    EXPECT_FALSE(profileWriteInt(nullptr, "key", 1));
    EXPECT_FALSE(quarntest::pathExists(profilePath())) << "nothing was written";

    // A settings folder that cannot be made: the write says so.
    profileReset();
    // A plain file already holds the folder's name, so creating the folder fails whatever rights
    // the tests run with. The reset before it makes the next write start afresh.
    dir_.write("quarn", "a file where the folder belongs");
    EXPECT_FALSE(profileWriteInt("TaskDialog", "cropTaskDlg", 1));
}

TEST_F(Profile, NameChoosesTheFile)
{
    ASSERT_TRUE(profileWriteInt("TaskDialog", "cropTaskDlg", 1));
    profileSetName("Quarn Pro");
    EXPECT_EQ(profileName(), "Quarn Pro");
    EXPECT_EQ(profilePath(), dir_.path() + "/quarn/Quarn Pro.ini");
    // The value 1 went to Quarn.ini. Quarn Pro.ini does not exist yet, so the default comes back.
    EXPECT_EQ(profileGetInt("TaskDialog", "cropTaskDlg", 0), 0);
    ASSERT_TRUE(profileWriteInt("TaskDialog", "cropTaskDlg", 2));
    profileSetName("Quarn");
    // Gives 1 and not the 2 written in between, so each name kept its own file. No profileReset is
    // needed here: profileSetName alone switches files.
    EXPECT_EQ(profileGetInt("TaskDialog", "cropTaskDlg", 0), 1);
}

// Each case reads tables from a folder of its own.
class StringTable : public ::testing::Test
{
protected:
    void SetUp() override { stringsSetFolder(dir_.path()); }
    // The folder setting outlives the case, so it is changed before dir_ is destroyed and no later
    // lookup goes to a folder that is gone.
    void TearDown() override { stringsSetFolder(""); }
    TempDir dir_;
};

TEST_F(StringTable, ParsesLinesEscapesAndPassesOverBadLines)
{
    // The table starts with a UTF-8 byte order mark, which must not spoil the id 2118. Escapes are
    // doubled for C++: \\n here is a backslash and an n in the file. The literal for id 7 is split
    // before the e because a hex escape would otherwise take that letter as another digit.
    std::string table = "\xEF\xBB\xBF"
                        "2118\tOperation cancelled\n"
                        "2104\tFont name\\nFont name\n"
                        "5\ttab\\there, backslash \\\\n, other \\x kept, end \\\n"
                        "6\tCRLF line\r\n"
                        "7\t\xC4\x8C" "e\xC5\xA1tina \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\n"
                        "8\t\n"
                        "9\tfirst\n"
                        "9\tsecond\n"
                        "# 10\tcomment\n"
                        "\n"
                        "abc\tnot a number\n"
                        "11 no tab\n"
                        "-12\tnegative\n"
                        "\t13 no id\n"
                        "99999999999\ttoo large\n"
                        "14\tbad \xFF\xFE UTF-8\n"
                        "15\toverlong \xC0\xAF\n"
                        "16\tlast line without a newline";
    dir_.write("strings-en.txt", table);

    struct Case {
        int id;
        std::string text;
    };
    const std::vector<Case> cases = {
        {2118, "Operation cancelled"},
        {2104, "Font name\nFont name"},
        {5, "tab\there, backslash \\n, other \\x kept, end \\"},
        {6, "CRLF line"},
        {7, "\xC4\x8C" "e\xC5\xA1tina \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
        {8, ""},
        {9, "second"},
        {10, ""},
        {11, ""},
        {12, ""},
        {13, ""},
        {14, ""},
        {15, ""},
        {16, "last line without a newline"},
        {3, ""},
        {-1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringsGet(c.id), c.text) << "id " << c.id;
    // Nothing called stringsLoad in this case: the first stringsGet loaded the English table by
    // itself.
    EXPECT_EQ(stringsLanguage(), "en");
}

TEST_F(StringTable, LoadsLanguagesByTag)
{
    dir_.write("strings-en.txt", "1\tAuthor:\n");
    dir_.write("strings-csy.txt", "1\tAutor:\n");
    EXPECT_EQ(stringsPath("csy"), dir_.path() + "/strings-csy.txt");
    EXPECT_TRUE(stringsAvailable("en"));
    EXPECT_TRUE(stringsAvailable("csy"));
    // deu has no table here. The others are not plain tags: ../en, for one, would lead out of the
    // folder if it were pasted into the path.
    for (const char* tag : {"deu", "", "../en", "strings-en.txt", "en/", "e n"})
        EXPECT_FALSE(stringsAvailable(tag)) << tag;

    // A language without its table: the first use still finds English.
    EXPECT_FALSE(stringsLoad("deu"));
    // Held as a reference on purpose. The check after the change to csy fails if loading a table
    // frees or overwrites texts already handed out.
    const std::string& english = stringsGet(1);
    EXPECT_EQ(english, "Author:");
    ASSERT_TRUE(stringsLoad("csy"));
    EXPECT_EQ(stringsLanguage(), "csy");
    EXPECT_EQ(stringsGet(1), "Autor:");
    EXPECT_EQ(english, "Author:") << "a text handed out outlives a change of language";

    // A language without its table leaves the loaded one in place.
    EXPECT_FALSE(stringsLoad("deu"));
    // The loader applies the same rule to tags as stringsAvailable, and a refusal leaves the
    // current table alone.
    EXPECT_FALSE(stringsLoad("../csy"));
    EXPECT_EQ(stringsLanguage(), "csy");
    EXPECT_EQ(stringsGet(1), "Autor:");
}

TEST_F(StringTable, WithoutAnyTableEveryTextIsEmpty)
{
    // A missing table is no failure for the caller: the text is empty and the language still reads
    // as en.
    EXPECT_EQ(stringsGet(2118), "");
    EXPECT_EQ(stringsLanguage(), "en");
    stringsSetFolder("");
    EXPECT_EQ(stringsFolder(), platformProgramDataFolder() + "/ui");
}

// Answers the next message box once it is shown; a box still open after ten
// seconds is closed, so a failing case cannot hang the program.
void whenBoxShown(std::function<void(QMessageBox*)> act)
{
    auto* poll = new QTimer;
    auto* started = new QElapsedTimer;
    started->start();
    QObject::connect(poll, &QTimer::timeout, [poll, started, act] {
        // Null when no modal widget is up, and also when the modal widget is something other than
        // a message box. In both cases polling goes on until the deadline.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            act(box);
        } else if (started->elapsed() < 10000) {
            return;
        } else if (QWidget* other = QApplication::activeModalWidget()) {
            other->close();
        }
        poll->stop();
        // The timer is still emitting timeout here, so it may not be deleted on the spot. The
        // clock may, because a stopped timer will not call this handler again.
        poll->deleteLater();
        delete started;
    });
    poll->start(5);
}

class MsgBox : public ::testing::Test
{
protected:
    // The presenter outlives a case. Taking it away brings real boxes back, which the cases below
    // need.
    void TearDown() override { msgBoxSetPresenter(nullptr); }
};

TEST_F(MsgBox, PresenterRecordsTheBoxAndAnswersIt)
{
    std::vector<MsgBoxRecord> seen;
    msgBoxSetPresenter([&seen](const MsgBoxRecord& box) {
        seen.push_back(box);
        return IDNO;
    });
    EXPECT_EQ(msgBoxShow(nullptr, "Delete the page?", "Quarn", MB_YESNO | MB_ICONQUESTION), IDNO);
    // IDNO is no button of an MB_OK box, yet it comes back: the presenter's answer is passed on as
    // it is. The presenter also takes the place of a box with a time-out.
    EXPECT_EQ(msgBoxShowFor(nullptr, "file.pdf", "Opening Link...", MB_OK | MB_ICONINFORMATION, 2000), IDNO);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "Quarn");
    EXPECT_EQ(seen[0].text, "Delete the page?");
    // The type packs buttons and icon into one number, so each part is masked out before it is
    // compared.
    EXPECT_EQ(seen[0].type & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(seen[0].type & MB_ICONMASK, MB_ICONQUESTION);
    EXPECT_EQ(seen[1].caption, "Opening Link...");
    EXPECT_EQ(seen[1].type & MB_ICONMASK, MB_ICONINFORMATION);
}

TEST_F(MsgBox, RealBoxAnswersWithTheIdOfWhatWasDone)
{
    enum Action { Click, Escape, Return };
    struct Case {
        unsigned type;
        Action action;
        QMessageBox::StandardButton button; // clicked
        QMessageBox::Icon icon;
        int id;
    };
    // Escape gives IDOK when OK is the only button, IDNO for Yes/No, and IDCANCEL where there is a
    // Cancel. Return takes the default button: MB_DEFBUTTON2 makes that No in a Yes/No box, and
    // MB_DEFBUTTON3 makes it Cancel in Yes/No/Cancel. Rows without a click carry NoButton, which
    // is not used.
    const std::vector<Case> cases = {
        {MB_OK | MB_ICONWARNING, Click, QMessageBox::Ok, QMessageBox::Warning, IDOK},
        {MB_OK, Escape, QMessageBox::NoButton, QMessageBox::NoIcon, IDOK},
        {MB_OKCANCEL | MB_ICONERROR, Click, QMessageBox::Cancel, QMessageBox::Critical, IDCANCEL},
        {MB_OKCANCEL, Escape, QMessageBox::NoButton, QMessageBox::NoIcon, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, Click, QMessageBox::Yes, QMessageBox::Question, IDYES},
        {MB_YESNO, Escape, QMessageBox::NoButton, QMessageBox::NoIcon, IDNO},
        {MB_YESNO | MB_DEFBUTTON2, Return, QMessageBox::NoButton, QMessageBox::NoIcon, IDNO},
        {MB_YESNOCANCEL | MB_ICONINFORMATION, Click, QMessageBox::No, QMessageBox::Information, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, Return, QMessageBox::NoButton, QMessageBox::NoIcon, IDCANCEL},
        {MB_RETRYCANCEL, Click, QMessageBox::Retry, QMessageBox::NoIcon, IDRETRY},
        {MB_ABORTRETRYIGNORE, Click, QMessageBox::Ignore, QMessageBox::NoIcon, IDIGNORE},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        // The looks of the box are copied before the click or key, since that ends the box.
        // Capturing by reference works because msgBoxShow below returns within the same turn of
        // the loop.
        whenBoxShown([&](QMessageBox* box) {
            title = box->windowTitle().toStdString();
            text = box->text().toStdString();
            icon = box->icon();
            format = box->textFormat();
            if (c.action == Click)
                QTest::mouseClick(box->button(c.button), Qt::LeftButton);
            else
                QTest::keyClick(box, c.action == Escape ? Qt::Key_Escape : Qt::Key_Return);
        });
        int id = msgBoxShow(nullptr, "<b>not bold</b>", "Case " + std::to_string(i), c.type);
        EXPECT_EQ(id, c.id) << "case " << i;
        EXPECT_EQ(title, "Case " + std::to_string(i));
        EXPECT_EQ(text, "<b>not bold</b>");
        EXPECT_EQ(format, Qt::PlainText) << "texts are never read as markup";
        EXPECT_EQ(icon, c.icon) << "case " << i;
    }
}

TEST_F(MsgBox, TimeOutClosesOnlyItsOwnBox)
{
    // An ordinary window with the box's title. A time-out that searched for its box by title could
    // close this one instead.
    QWidget namesake;
    namesake.setWindowTitle("Opening Link...");
    namesake.show();
    QElapsedTimer clock;
    clock.start();
    int id = msgBoxShowFor(nullptr, "file.pdf", "Opening Link...", MB_OK | MB_ICONINFORMATION, 200);
    qint64 took = clock.elapsed();
    EXPECT_EQ(id, IDOK);
    // Slightly less than the 200 ms asked for, since Qt's default coarse timers may fire about 5
    // percent early: 200 less 10 is 190.
    EXPECT_GE(took, 190);
    EXPECT_LT(took, 1900);
    EXPECT_TRUE(namesake.isVisible()) << "a window of the same title stays open";
    // A box without a time-out waits for its answer.
    whenBoxShown([](QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton); });
    // A time-out of 0 means none, so the answer comes from the click on No.
    EXPECT_EQ(msgBoxShowFor(nullptr, "Really?", "Opening Link...", MB_YESNO, 0), IDNO);
}

TEST_F(MsgBox, ParentGoingAwayClosesTheBox)
{
    // Made with new because the callback deletes it while msgBoxShow is still running. The box may
    // go with its parent, which is why whenBoxShown does not touch the box after the action.
    auto* parent = new QWidget;
    parent->show();
    whenBoxShown([parent](QMessageBox*) { delete parent; });
    EXPECT_EQ(msgBoxShow(parent, "Save changes?", "Quarn", MB_YESNOCANCEL), IDCANCEL);
}

class Opener : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Takes the place of the system's link opener: each address is recorded and reported as
        // opened. The handler captures this, so TearDown has to remove it before the fixture is
        // destroyed.
        openerSetHandler([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        openerSetHandler(nullptr);
        msgBoxSetPresenter(nullptr);
    }
    std::vector<std::string> opened_;
};

TEST_F(Opener, OpensOnlyWebPagesAndMailAddresses)
{
    struct Case {
        std::string link;
        std::string handed; // empty: refused
    };
    // Accepted links are handed on in normal form: scheme and host in lower case with the path's
    // case kept, outer blanks cut, a non-ASCII host in Punycode and a non-ASCII path
    // percent-encoded. Blanks or line breaks inside a link refuse it, as do a missing host and
    // port 99999, above the limit of 65535. The explicit length 22 is 20 characters of address,
    // the zero byte and the x; without it the string would end at the zero.
    const std::vector<Case> cases = {
        {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
        {"http://example.com", "http://example.com"},
        {"HTTPS://Example.COM/Path", "https://example.com/Path"},
        {"  https://example.com/\t", "https://example.com/"},
        {"https://example.com/%E2%82%AC", "https://example.com/%E2%82%AC"},
        {"mailto:someone@example.com?subject=Hi", "mailto:someone@example.com?subject=Hi"},
        {"https://\xE4\xBE\x8B\xE3\x81\x88.jp/\xE3\x83\x91", "https://xn--r8jz45g.jp/%E3%83%91"},
        {"file:///etc/passwd", ""},
        {"FILE:///home", ""},
        {"javascript:alert(1)", ""},
        {"data:text/html,<script>alert(1)</script>", ""},
        {"ftp://example.com/x", ""},
        {"smb://server/share", ""},
        {"C:\\Windows\\notepad.exe", ""},
        {"\\\\server\\share", ""},
        {"relative/page.html", ""},
        {"/etc/passwd", ""},
        {"example.com", ""},
        {"", ""},
        {"   ", ""},
        {"::garbage::", ""},
        {"http://", ""},
        {"https:///path-only", ""},
        {"mailto:", ""},
        {"https://exa mple.com/", ""},
        {"https://example.com/a%zz", ""},
        {"https://example.com:99999/", ""},
        {"https://example.com/\nfile:///etc/passwd", ""},
        {std::string("https://example.com/\0x", 22), ""},
        {"https://example.com/" + std::string(40000, 'a'), ""},
    };
    for (const Case& c : cases) {
        // The fixture's list would otherwise still hold the link of the case before, and the size
        // checks below would fail.
        opened_.clear();
        std::string message;
        bool ok = openLink(c.link, &message);
        EXPECT_EQ(ok, !c.handed.empty()) << "[" << c.link << "]";
        // The check that opens nothing must agree with openLink on every row, so a caller can ask
        // first and get the same verdict.
        EXPECT_EQ(linkIsOpenable(c.link), !c.handed.empty()) << "[" << c.link << "]";
        if (c.handed.empty()) {
            EXPECT_TRUE(opened_.empty()) << "[" << c.link << "]";
            EXPECT_NE(message.find("not opened"), std::string::npos) << "[" << c.link << "]";
        } else {
            ASSERT_EQ(opened_.size(), 1u) << "[" << c.link << "]";
            EXPECT_EQ(opened_[0], c.handed);
        }
    }
}

TEST_F(Opener, RefusalIsToldAndAFailedOpenIsReported)
{
    std::vector<MsgBoxRecord> boxes;
    msgBoxSetPresenter([&boxes](const MsgBoxRecord& box) {
        boxes.push_back(box);
        return IDOK;
    });
    // A refused link shows exactly one warning, under the caller's caption and naming the link,
    // and the handler is not reached.
    EXPECT_FALSE(openLinkOrWarn(nullptr, "file:///etc/passwd", "Quarn"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Quarn");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_NE(boxes[0].text.find("file:///etc/passwd"), std::string::npos);
    EXPECT_TRUE(opened_.empty());

    EXPECT_TRUE(openLinkOrWarn(nullptr, "https://example.com/", "Quarn"));
    // Still the one box from the refusal: a link that opens shows none.
    EXPECT_EQ(boxes.size(), 1u);

    // Now the link itself is acceptable but the handler fails. openLink must pass the failure on,
    // with a message worded differently from the "not opened" of a refusal.
    openerSetHandler([](const std::string&) { return false; });
    std::string message;
    EXPECT_FALSE(openLink("https://example.com/", &message));
    EXPECT_NE(message.find("could not open"), std::string::npos);
}

} // namespace
