// The change log dialog over files made by changelog_fixtures.py: the rows in
// the records' order, cut texts, the program that last saved the file, and
// a file this program never saved.
#include "windows/source/quarn/changelog.h"

#include "global/core/global.h"
#include "ipd/include/ipd.h"
#include "ipd/include/ipdoc.h"
#include "ipd/include/ipdocprivate.h"
#include "tests/common/files.h"
#include "tests/common/process.h"
#include "windows/source/solo/guiutils.h"

#include <QLabel>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <string>

namespace {

class ChangeLog : public ::testing::Test
{
protected:
    // The files are made once for the whole suite, as that starts a Python process. The result is
    // only stored here, and SetUp() fails every test with a message if the script did not end with
    // 0.
    static void SetUpTestSuite()
    {
        folder_ = new quarntest::TempDir;
        made_ = quarntest::run({"/usr/bin/python3", std::string(QUARN_WINDOWS_TESTS) + "/changelog_fixtures.py",
                    folder_->path()})
            == 0;
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(made_) << "changelog_fixtures.py failed";
        // The global part is started before the PDF library, and TearDown() undoes this in
        // reverse: first the document, while the library is still up, then the library, then the
        // global part.
        olkGlobalInit();
        ipdInit();
    }
    void TearDown() override
    {
        if (doc_)
            ipDocFree(doc_);
        ipdTerm();
        olkGlobalTerm();
    }
    // The fixture owns the document and frees it in TearDown(), so a test must not free it. There
    // is one slot, so call this once in a test: a second call would overwrite the first pointer.
    IPDoc* open(const char* name)
    {
        doc_ = ipDocCreate((folder_->path() + "/" + name).c_str());
        return doc_;
    }
    // topLevelItem() gives null for an index outside the list, so the tests assert the number of
    // rows before they read one.
    static QString row(const CChangeLog& dialog, int i, int column)
    {
        return dialog.list()->topLevelItem(i)->text(column);
    }

    static quarntest::TempDir* folder_;
    static bool made_;
    IPDoc* doc_ = nullptr;
};

quarntest::TempDir* ChangeLog::folder_ = nullptr;
bool ChangeLog::made_ = false;

TEST_F(ChangeLog, RecordsInOrderWithCutTextsAndTheLastProgram)
{
    IPDoc* doc = open("logged.pdf");
    ASSERT_NE(doc, nullptr);
    CChangeLog dialog(doc);
    ASSERT_EQ(dialog.list()->topLevelItemCount(), 3);
    IPArray* changes = ipDocGetChangeList(doc);
    for (int i = 0; i < 3; ++i) {
        char date[IP_CHANGE_TEXT_SIZE];
        // The expected date is read from the document's own change list and not written down here.
        // Comparing row i with record i also proves that the order is kept.
        ipChangeGetDate(date, changes, i);
        EXPECT_EQ(row(dialog, i, 0), QString::fromUtf8(date)) << i;
        EXPECT_FALSE(row(dialog, i, 0).isEmpty());
    }
    EXPECT_EQ(row(dialog, 0, 1), QStringLiteral("alice"));
    EXPECT_EQ(row(dialog, 0, 2), QStringLiteral("1,3-5"));
    EXPECT_EQ(row(dialog, 1, 1), QStringLiteral("(unknown)"));
    EXPECT_EQ(row(dialog, 1, 2), QStringLiteral("2"));
    // 130 characters of pages: the first 96 and "...".
    const QString pages = row(dialog, 2, 2);
    // 96 characters kept plus the three dots make 99.
    EXPECT_EQ(pages.size(), 99);
    EXPECT_TRUE(pages.endsWith(QStringLiteral("...")));
    EXPECT_TRUE(pages.startsWith(QStringLiteral("1,3,5,7,")));
    // A long name is cut at a whole character, never inside one.
    EXPECT_EQ(row(dialog, 2, 1), QString(CChangeLog::kTextChars, QChar(0xE9)));

    EXPECT_FALSE(dialog.lastModified()->isHidden());
    EXPECT_FALSE(dialog.lastModifiedLabel()->isHidden());
    EXPECT_EQ(dialog.lastModified()->text(), QStringLiteral("Quarn 2.1.7, Linux"));
    EXPECT_EQ(dialog.list()->headerItem()->text(0), QStringLiteral("Date"));
    EXPECT_EQ(dialog.list()->headerItem()->text(1), QStringLiteral("UserName"));
    EXPECT_EQ(dialog.list()->headerItem()->text(2), QStringLiteral("Pages"));

    // No row stays selected.
    dialog.list()->setCurrentItem(dialog.list()->topLevelItem(1));
    EXPECT_TRUE(dialog.list()->selectedItems().isEmpty());
}

TEST_F(ChangeLog, FileNeverSavedHereShowsOneRowAndNoProgram)
{
    IPDoc* doc = open("plain.pdf");
    ASSERT_NE(doc, nullptr);
    CChangeLog dialog(doc);
    ASSERT_EQ(dialog.list()->topLevelItemCount(), 1);
    // The name comes from getProductName(), so the test follows the product name wherever it is
    // defined.
    QString expected = QStringLiteral("Never edited by ") + QString::fromStdString(getProductName());
    EXPECT_EQ(row(dialog, 0, 0), expected);
    EXPECT_TRUE(dialog.lastModified()->isHidden());
    EXPECT_TRUE(dialog.lastModifiedLabel()->isHidden());
}

TEST(ChangeLogText, CutKeepsWholeCharacters)
{
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two units
    EXPECT_EQ(cutAtCharacters(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
    // The limit counts characters, not units: a, b and the first pair make three characters in
    // four units, and the second pair is dropped whole.
    EXPECT_EQ(cutAtCharacters(QStringLiteral("ab") + pair + pair, 3), QStringLiteral("ab") + pair);
    // A limit beyond the end returns the text unchanged, and a limit of 0 returns an empty string.
    EXPECT_EQ(cutAtCharacters(QStringLiteral("ab"), 99), QStringLiteral("ab"));
    EXPECT_EQ(cutAtCharacters(QStringLiteral("ab"), 0), QString());
}

} // namespace
