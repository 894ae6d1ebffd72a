// The translation flight check over a one-page document in Helvetica with
// DejaVu's faces installed: the fonts the translated segments will use after
// the replacement table are audited, and the import's readiness test sees
// what was found.
#include "ipd_support.h"

#include "ipcharset.h"
#include "ipfontlist.h"
#include "ipreplacedict.h"
#include "iprespage.h"
#include "iptltranslate.h"
#include "iptranslateflightcheck.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quarntest::TempDir;

const char* const kFixtureScript = R"py(
import sys
from reportlab.pdfgen import canvas
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
out = sys.argv[1]
pdfmetrics.registerFont(TTFont('DejaVu', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'))
c = canvas.Canvas(out + '/charset.pdf')
c.setFont('DejaVu', 10)
letters = ''.join(chr(0x100 + i) for i in range(150))
for k in range(0, 150, 30):
    c.drawString(20, 800 - k, letters[k:k + 30])
c.save()
c = canvas.Canvas(out + '/template.pdf')
c.rect(0, 0, 1, 1, stroke=0)
c.save()
c = canvas.Canvas(out + '/doc.pdf')
c.setFont('Helvetica', 12)
c.drawString(72, 720, 'Hello world')
c.save()
)py";

class FontFixTest : public IpdTest
{
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        made_ = quarntest::python(kFixtureScript, {dir_->path()}) == 0;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        IpdTest::SetUp();
        ASSERT_TRUE(made_) << "fixture script failed";
        document_ = ipDocCreate(file("doc.pdf").c_str());
        ASSERT_NE(document_, nullptr) << olkGetErrorMessage();
        // The installed faces are DejaVu's, kept with the document.
        const char* folders[] = {"/usr/share/fonts/truetype/dejavu"};
        int count = 0;
        ASSERT_NE(ipCreateInstalledFontList(folders, 1, document_, &count, nullptr), nullptr);
    }
    void TearDown() override
    {
        ipDocFree(document_);
        IpdTest::TearDown();
    }
    static std::string file(const char* name) { return dir_->file(name); }

    IPDoc* document_ = nullptr;
    static TempDir* dir_;
    static bool made_;
};

TempDir* FontFixTest::dir_ = nullptr;
bool FontFixTest::made_ = false;

class TranslateCheckTest : public FontFixTest
{
protected:
    void SetUp() override
    {
        FontFixTest::SetUp();
        ipTranslateFlightCheckRegister();
        context_ = ipTranslateBegin(document_, nullptr, quarntest::sourceResources("transXML.cfg").c_str());
        ASSERT_NE(context_, nullptr) << olkGetErrorMessage();
    }
    void TearDown() override
    {
        ipTranslateEnd(context_);
        ipTranslateSetFlightCheckHandler(nullptr);
        FontFixTest::TearDown();
    }
    void translation(const std::string& paras)
    {
        ipTranslateSetInputFile(context_, dir_->write("translated.xml", "<DOC><STORY>" + paras + "</STORY></DOC>").c_str());
    }

    IPTranslate* context_ = nullptr;
};

// Every segment's font replaced by an installed family: one record for it,
// named after the first text font, with only its missing characters and the
// segments that use it; the import may go ahead (the family is installed).
TEST_F(TranslateCheckTest, EveryFontReplaced)
{
    ASSERT_EQ(ipDocAddFontReplacement(document_, "Helvetica", "DejaVu Sans"), 0);
    ASSERT_EQ(ipDocAddFontReplacement(document_, "Georgia", "DejaVu Sans"), 0);
    translation("<P id=\"4\"><span style=\"font-family:Helvetica\">Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD</span></P>"
                "<P id=\"7\"><span style=\"font-family:Georgia\">\xC4\x80\xE6\x96\x87</span></P>");
    olkClearError();
    IPTransFontCheck* check = ipTranslateFlightCheck(context_);
    ASSERT_NE(check, nullptr) << olkGetErrorMessage();
    int count = 0;
    IPFontAudit* records = ipTransFlightCheckGetResults(context_, &count);
    std::string names;
    for (int i = 0; i < count; i++)
        names += records[i].name + "/" + records[i].secondName + " ";
    ASSERT_EQ(count, 1) << names;
    const IPFontAudit* r = ipTransFlightCheckGetRecord(records, count, 0);
    EXPECT_EQ(r->name, "Helvetica");
    EXPECT_EQ(r->secondName, "DejaVu Sans");
    int n = 0;
    const uint16_t* missing = ipTransFlightCheckGetMissing(r, &n);
    EXPECT_EQ(std::vector<uint16_t>(missing, missing + n), (std::vector<uint16_t> {0x4E2D, 0x6587}));
    const int32_t* segments = ipTransFlightCheckGetSegments(r, &n);
    EXPECT_EQ(std::vector<int32_t>(segments, segments + n), (std::vector<int32_t> {4, 7}));
    EXPECT_EQ(ipTransFlightCheckIsOnDisk(r), 1);
    EXPECT_EQ(ipTransFlightCheckHasProblems(records, count), 0);
    EXPECT_EQ(ipTransFlightCheckAllReplaced(document_, context_), 1);
    EXPECT_EQ(ipTransFlightCheckApplyReplacements(document_, context_), 0);
    EXPECT_EQ(ipTranslateCheckReady(context_), 0) << olkGetErrorMessage();
}

// A font neither in the document nor installed misses every character: the
// import is refused, and no replacement covers it.
TEST_F(TranslateCheckTest, UninstalledFontStopsTheImport)
{
    translation("<P id=\"2\"><span style=\"font-family:NoSuchFamily\">abc</span></P>"
                "<P id=\"3\"><span style=\"font-family:(ignore)\">xyz</span></P><P id=\"5\"></P>");
    olkClearError();
    EXPECT_EQ(ipTranslateCheckReady(context_), 46);
    EXPECT_STREQ(olkGetErrorMessage(), "Font problems detected");
    int count = 0;
    IPFontAudit* records = ipTransFlightCheckGetResults(context_, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(records[0].name, "NoSuchFamily");
    EXPECT_EQ(records[0].missing, (std::vector<uint16_t> {'a', 'b', 'c'}));
    EXPECT_EQ(ipTransFlightCheckAllReplaced(document_, context_), 0);
    EXPECT_NE(ipTransFlightCheckApplyReplacements(document_, context_), 0);
}

} // namespace
