// Texts of the string table in every form, cut to the caller's buffer at a
// whole character; the shipped table's own check; the error boxes and the
// message box that closes itself.
#include "windows/source/solo/guiutils.h"
#include "windows/source/utils/strres.h"

#include "global/core/diag.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/strings.h"
#include "tests/common/files.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using quarntest::TempDir;

namespace {

std::string fromWide(const char32_t* s)
{
    std::u32string w;
    for (; *s; s++)
        w += *s;
    return QString::fromUcs4(w.data(), static_cast<int>(w.size())).toStdString();
}

std::string fromIstr(const IChar* s)
{
    return QString::fromUtf16(s).toStdString();
}

// The string tables read from a test's own folder while the object lives.
class OwnTables
{
public:
    explicit OwnTables(const std::string& english)
    {
        std::ofstream(folder_.file("strings-en.txt")) << english;
        stringsSetFolder(folder_.path());
        stringsLoad("en");
    }
    ~OwnTables() { stringsSetFolder(""); }

private:
    TempDir folder_;
};

} // namespace

// The shipped table unless a test reads its own.
class StringTableLoads : public ::testing::Test
{
protected:
    void SetUp() override { stringsSetFolder(""); }
};

TEST_F(StringTableLoads, TextsOfTheShippedTable)
{
    ASSERT_TRUE(setGuiLanguage("en"));
    // A language without a table is refused and the current one stays.
    EXPECT_FALSE(setGuiLanguage("zz"));
    EXPECT_EQ(getGuiLanguage(), "en");
    char c[128];
    char32_t w[128];
    EXPECT_STREQ(loadErrorMessageC(c, sizeof c, 3), "");
    EXPECT_STREQ(loadErrorMessageC(c, sizeof c, 31), "Operation cancelled");
    EXPECT_EQ(fromWide(loadErrorMessageW(w, 128, 31)), "Operation cancelled");
    EXPECT_EQ(fromWide(loadErrorMessageW(w, 128, 5)), "Open failed");
    EXPECT_STREQ(loadDocInfoLabelUTF8(c, 0, sizeof c), "Subject:");
    EXPECT_STREQ(loadDocInfoLabelUTF8(c, 1, sizeof c), "Author:");
    EXPECT_EQ(loadDefaultTableIndex(), -1);
    EXPECT_EQ(loadLastTableIndex(), 37);
    EXPECT_EQ(fromWide(loadCopyProtectedMessage(w, 128)).substr(0, 33), "This document is copy-protected. ");
    EXPECT_NE(fromWide(w).find("until the \rprotection"), std::string::npos);

    // Ids and codes without a text read as empty in every form.
    IChar i[16];
    for (int id : {0, 99999, -5}) {
        EXPECT_STREQ(loadStringResourceUTF8(c, id, sizeof c), "") << id;
        EXPECT_EQ(fromWide(loadStringResourceW(w, 128, id)), "") << id;
        EXPECT_EQ(fromIstr(loadStringResourceIstr(i, 16, id)), "") << id;
    }
    for (int code : {0, -1, 2147483647}) {
        EXPECT_STREQ(loadErrorMessageC(c, sizeof c, code), "") << code;
        EXPECT_EQ(fromWide(loadErrorMessageW(w, 128, code)), "") << code;
    }
}

TEST_F(StringTableLoads, ShippedTablePassesItsCheck)
{
    if (!QFile::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no /usr/bin/python3";
    QProcess check;
    check.start("/usr/bin/python3", {QUARN_WINDOWS_TESTS "/strings_check.py"});
    ASSERT_TRUE(check.waitForFinished(10000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

TEST_F(StringTableLoads, LongTextsAreCutAtAWholeCharacter)
{
    // 200 euro signs (600 bytes of UTF-8, 3 each); "a", a character outside
    // the 16-bit plane, "b"; an error text with a character that the 8-bit
    // form writes as an escape.
    std::string euros;
    for (int k = 0; k < 200; k++)
        euros += "€";
    OwnTables tables("7\t" + euros + "\n8\ta😀b\n2127\ta€b\n");

    // The process-wide buffer: 511 bytes of room hold 170 whole characters.
    char* shared = loadStringResourceUTF8(nullptr, 7);
    EXPECT_EQ(std::strlen(shared), 510u);
    EXPECT_EQ(std::string(shared), euros.substr(0, 510));
    EXPECT_EQ(loadStringResourceUTF8(nullptr, 8), shared); // the same buffer again

    struct Utf8Case {
        size_t capacity;
        const char* expected;
    } utf8[] = {{1, ""}, {2, "a"}, {5, "a"}, {6, "a😀"}, {7, "a😀b"}, {100, "a😀b"}};
    for (const Utf8Case& k : utf8) {
        std::vector<char> buffer(k.capacity, 'x');
        EXPECT_STREQ(loadStringResourceUTF8(buffer.data(), 8, k.capacity), k.expected)
            << "capacity " << k.capacity;
    }

    struct Utf16Case {
        size_t capacity;
        const char* expected;
    } utf16[] = {{1, ""}, {2, "a"}, {3, "a"}, {4, "a😀"}, {5, "a😀b"}};
    for (const Utf16Case& k : utf16) {
        std::vector<IChar> buffer(k.capacity, u'x');
        EXPECT_EQ(fromIstr(loadStringResourceIstr(buffer.data(), k.capacity, 8)), k.expected)
            << "capacity " << k.capacity;
    }
    char32_t wide[3];
    EXPECT_EQ(fromWide(loadStringResourceW(wide, 3, 8)), "a😀");

    // The 8-bit form keeps an escape whole or leaves it out.
    char whole[64];
    loadErrorMessageC(whole, sizeof whole, 40);
    const size_t length = std::strlen(whole);
    ASSERT_GT(length, 3u);
    ASSERT_EQ(whole[0], 'a');
    ASSERT_EQ(whole[length - 1], 'b');
    for (size_t capacity = 1; capacity <= length + 1; capacity++) {
        std::vector<char> buffer(capacity, 'x');
        std::string cut = loadErrorMessageC(buffer.data(), capacity, 40);
        size_t expected = capacity - 1 < 1 ? 0
            : capacity - 1 < length - 1    ? 1
            : capacity - 1 < length        ? length - 1
                                           : length;
        EXPECT_EQ(cut, std::string(whole, expected)) << "capacity " << capacity;
    }
}

namespace {

struct BoxCase {
    const char* name;
    bool fromResource;
    int id; // string id, when from a resource
    const char* text; // the text, when given directly
    bool ask;
    bool withError;
    int answer;
    std::string shown;
    unsigned type;
    bool result;
};

// Boxes of the shell: real ones unless a test answers them itself.
class MsgBoxShell : public ::testing::Test
{
protected:
    void SetUp() override { stringsSetFolder(""); }
    void TearDown() override
    {
        msgBoxSetPresenter(nullptr);
        olkClearError();
    }
};

} // namespace

TEST_F(MsgBoxShell, ErrorBoxesCarryTheLastLibraryError)
{
    ASSERT_TRUE(setGuiLanguage("en"));
    std::vector<MsgBoxRecord> boxes;
    int answer = IDOK;
    msgBoxSetPresenter([&](const MsgBoxRecord& box) {
        boxes.push_back(box);
        return answer;
    });
    const std::string codeText = olkErrorCodeText(5) ? olkErrorCodeText(5) : "";
    // The library may add to the message (the folder of a failed open).
    olkClearError();
    OLK_SET_ERROR_RAW(5, "cannot open x.pdf");
    const std::string message = olkGetErrorMessage();
    ASSERT_EQ(message.rfind("cannot open x.pdf", 0), 0u);
    const BoxCase cases[] = {
        {"resource with error, asked", true, 2118, nullptr, true, true, IDYES,
            "Operation cancelled\nOpen failed, " + message, MB_YESNO | MB_ICONSTOP, true},
        {"resource with error, refused", true, 2118, nullptr, true, true, IDNO,
            "Operation cancelled\nOpen failed, " + message, MB_YESNO | MB_ICONSTOP, false},
        {"missing resource", true, 99999, nullptr, false, false, IDOK, "There has been an error",
            MB_OK | MB_ICONEXCLAMATION, true},
        {"text with error, asked", false, 0, "Saving failed", true, true, IDCANCEL,
            "Saving failed\n\n'" + codeText + "'\n" + message, MB_OKCANCEL | MB_ICONSTOP, false},
        {"text alone, asked", false, 0, "Replace it?", true, false, IDYES, "Replace it?",
            MB_YESNO | MB_ICONEXCLAMATION, true},
    };
    for (const BoxCase& k : cases) {
        olkClearError();
        OLK_SET_ERROR_RAW(5, "cannot open x.pdf");
        boxes.clear();
        answer = k.answer;
        bool result = k.fromResource ? messageBoxFromResource(k.id, k.ask, k.withError)
                                     : messageBoxWithError(k.text, k.ask, k.withError);
        ASSERT_EQ(boxes.size(), 1u) << k.name;
        EXPECT_EQ(boxes[0].text, k.shown) << k.name;
        EXPECT_EQ(boxes[0].type, k.type) << k.name;
        EXPECT_EQ(boxes[0].caption, "Quarn") << k.name;
        EXPECT_EQ(result, k.result) << k.name;
    }
}

TEST_F(MsgBoxShell, TimedBoxClosesItselfAndNoOtherWindow)
{
    msgBoxSetPresenter(nullptr);
    const std::string caption = "Opening Link...";
    QWidget other;
    other.setWindowTitle(QString::fromStdString(caption));
    other.show();

    // Should the box never close, take it down so that the test fails
    // rather than hangs.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->done(QMessageBox::Cancel);
    });
    guard.start(5000);

    CMsgBox box(nullptr);
    bool done = false;
    int answer = 0;
    qint64 elapsed = 0;
    QTimer::singleShot(0, [&] {
        QElapsedTimer clock;
        clock.start();
        answer = box.Show("report.pdf", caption, 200, MB_OK | MB_ICONINFORMATION, true);
        elapsed = clock.elapsed();
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 6000));
    guard.stop();
    EXPECT_GE(elapsed, 150);
    EXPECT_LT(elapsed, 2000);
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(box.caption(), caption);
    EXPECT_TRUE(other.isVisible());
}
