// Library set-up for documents: the installed-font enumerator and the
// frame's switch, the form's XFA left out of a save on request, and the
// expansion of zip archives that never writes outside its folder.
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/runwaysetup.h"

#include "ipd/include/ipd.h"
#include "ipd/include/ipdoc.h"
#include "ipd/include/ipfield.h"
#include "ipd/include/ipserialise.h"
#include "ipd/include/ipsettings.h"
#include "platform/qt/commands.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"

#include <QDir>
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {


// The order matters: registration is checked while the font enumerator is in place, and only then
// may the frame's start-up take it away. A null pointer at the end proves nothing unless the
// earlier check saw the enumerator set.
TEST(RunwaySetup, EnumeratorRegisteredThenSwitchedOffByTheFrame)
{
    quarntest::ScopedEnv env;
    quarntest::TempDir home;
    // Both folders are redirected before profileReset(), so the settings and data of whoever runs
    // the tests have no say in the result.
    env.set("XDG_CONFIG_HOME", home.file("config"));
    env.set("XDG_DATA_HOME", home.file("data"));
    profileReset();
    ASSERT_EQ(ipdInit(), 0);
    registerInstalledFontEnumerator();
    EXPECT_EQ(ipGetSystemFontEnumerator(), &ipFontconfigEnumerator);
    {
        // The product's platform is "Win": the library reads the font
        // folders instead.
        CMainFrame frame;
        ASSERT_EQ(frame.OnCreate(), 0);
        frame.SetupFrame();
        EXPECT_EQ(ipGetSystemFontEnumerator(), nullptr);
    }
    // The inner block has already destroyed the frame here, so it never outlives the profile, the
    // commands or the library it was set up with.
    profileReset();
    commandsReset();
    ipdTerm();
}

// A one-page PDF whose form carries an XFA stream, with a true xref.
std::string xfaPdf()
{
    // A string's position, counted from one, is its object number: 2 0 R is the page tree and 4 0
    // R the XFA stream. Inserting or reordering strings means renumbering the references.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA 4 0 R >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Length 9 >>\nstream\n<xdp:xdp/>\nendstream",
    };
    return quarntest::pdfFromObjects(objects, "%PDF-1.7");
}

// The same file is saved twice, and the pass with drop 0 is the control: it shows that a plain
// save keeps the XFA, so its absence with drop 1 comes from the switch.
TEST(RunwaySetup, DropXFALeavesTheFormsXFAOutOfTheSave)
{
    quarntest::TempDir dir;
    std::string in = dir.write("xfa.pdf", xfaPdf());
    ASSERT_EQ(ipdInit(), 0);
    for (int drop : {0, 1}) {
        IPDoc* doc = ipDocCreate(in.c_str());
        ASSERT_NE(doc, nullptr);
        // Without this check a source that was never seen to have XFA would let the drop pass
        // succeed for the wrong reason.
        ASSERT_EQ(ipDocHasXFA(doc), 1);
        ipDocSetDropXFA(doc, drop);
        // Each pass gets its own name, saved0.pdf and saved1.pdf, so the second cannot read what
        // the first one wrote.
        std::string out = dir.file("saved" + std::to_string(drop) + ".pdf");
        ASSERT_EQ(ipDocSerialise(out.c_str(), doc, 0, 1, 0, 0, nullptr, 0), 0) << "drop " << drop;
        ipDocFree(doc);
        // The result is judged by opening the written file afresh, after the source document is
        // freed, and not by the state of the document in memory.
        IPDoc* saved = ipDocCreate(out.c_str());
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(ipDocHasXFA(saved), drop ? 0 : 1) << "drop " << drop;
        ipDocFree(saved);
    }
    ipdTerm();
}

// It returns void because the ASSERT macros leave a function with a plain return. A failure
// therefore ends only this helper, and makeZip() goes on to the next entry. The name goes into the
// archive unchanged, which is how entries such as "../x" get there.
void addEntry(zipFile zip, const char* name, const std::string& data)
{
    zip_fileinfo info = {};
    ASSERT_EQ(zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
    // A folder entry such as "docs/" has no data, so it is opened and closed without a write.
    if (!data.empty()) {
        ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), unsigned(data.size())), ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
}

// Message boxes are answered with OK and their texts collected, so no test waits for a user and
// each can check what would have been shown.
class Archive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes.push_back(box.text);
            return IDOK;
        });
    }
    // The presenter captures this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { msgBoxSetPresenter(nullptr); }

    // The archive sits one level down, in "in", so that an entry climbing out with "../" would
    // land in the temporary folder itself, where the test can look for it.
    std::string makeZip(const std::vector<std::pair<const char*, std::string>>& entries)
    {
        std::string path = dir.file("in/archive.zip");
        QDir().mkpath(QString::fromStdString(dir.file("in")));
        zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        // ASSERT cannot be used in a function that returns a value, hence EXPECT.
        EXPECT_NE(zip, nullptr);
        for (const auto& [name, data] : entries)
            addEntry(zip, name, data);
        // Closing writes the zip's central directory; until then the file cannot be read as an
        // archive.
        zipClose(zip, nullptr);
        return path;
    }

    quarntest::TempDir dir;
    std::vector<std::string> boxes;
};

// The entry "docs/../../y" starts harmlessly, but goes from in/docs back to in and then to its
// parent, so it would end up as y beside the folder. The refusal must follow the whole path, not
// just its beginning.
TEST_F(Archive, WritesOnlyUnderItsFolderAndReportsTheRest)
{
    std::string zip = makeZip({{"docs/", ""}, {"docs/a.pdf", "%PDF-1.4 a"}, {"../x", "x"}, {"/abs", "abs"},
        {"docs/../../y", "y"}, {"C:\\win.txt", "w"}});
    char cwd[4096];
    // The working directory is noted here and compared at the end, because extraction must not
    // leave the process in another folder.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    int wasArchive = 0;
    ArchiveReport report;
    EXPECT_EQ(extractArchive(nullptr, zip, false, &wasArchive, &report), "");
    EXPECT_EQ(wasArchive, 1);
    // The folder entry "docs/" appears in neither list; only the file inside it counts as written.
    EXPECT_EQ(report.written, std::vector<std::string>{"docs/a.pdf"});
    EXPECT_EQ(report.refused, (std::vector<std::string>{"../x", "/abs", "docs/../../y", "C:\\win.txt"}));
    EXPECT_EQ(quarntest::readFile(dir.file("in/docs/a.pdf")), "%PDF-1.4 a");
    EXPECT_FALSE(quarntest::pathExists(dir.file("x")));
    EXPECT_FALSE(quarntest::pathExists(dir.file("y")));
    EXPECT_FALSE(quarntest::pathExists("/abs"));
    // Four refusals give one box, which lists the names one to a line in archive order.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("../x\n/abs\n"), std::string::npos);
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, cwd);
}

TEST_F(Archive, LimitsAndNonArchives)
{
    // Beyond the entry count and the total size, entries are refused.
    std::string zip = makeZip({{"a.txt", std::string(600, 'a')}, {"b.txt", std::string(600, 'b')},
        {"c.txt", "c"}});
    ArchiveLimits limits;
    // With these limits a.txt brings the total to 600 bytes and fits, b.txt would bring it to 1200
    // and is refused, and c.txt is the third entry where two are allowed.
    limits.maxEntries = 2;
    limits.maxTotalBytes = 1000;
    int wasArchive = 0;
    ArchiveReport report;
    extractArchive(nullptr, zip, false, &wasArchive, &report, limits);
    EXPECT_EQ(report.written, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(report.refused, (std::vector<std::string>{"b.txt", "c.txt"}));
    EXPECT_FALSE(quarntest::pathExists(dir.file("in/b.txt")));

    // A file that is no zip: nothing happens.
    boxes.clear();
    std::string plain = dir.write("plain.pdf", "%PDF-1.4\n");
    // The odd starting value shows that the function itself sets the flag to 0 for a file that is
    // no archive.
    wasArchive = 7;
    EXPECT_EQ(extractArchive(nullptr, plain, false, &wasArchive), "");
    EXPECT_EQ(wasArchive, 0);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
