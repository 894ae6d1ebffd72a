// quarntool save --regenerate --again: every page written anew, the count
// and the pages whose read stopped at an error printed, the same document
// saved a second time; encrypted sources written plain or encrypted again.
#include "test_docops_support.h"
#include "test_filter_support.h"
#include "test_open_support.h"

namespace {

using docops::pageTexts;
using filtertest::quarntoolPath;
using quarntest::readFile;
using filtertest::TempDir;
using quarntest::run;
using quarntest::runSeparately;

// Two pages of text; the second page's contents end in an item that is no
// stream, so its read stops after its first stream.
std::string twoPages()
{
    opentest::PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>");
    // Both pages carry this font dictionary inline, so /F1 resolves in each content stream.
    // Helvetica is one of the standard fonts and needs no embedded file.
    const char* res = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    pdf.object(4, std::string("<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 200] /Contents 5 0 R ") + res + " >>");
    pdf.stream(5, "", "BT /F1 12 Tf 20 100 Td (Alpha beta) Tj ET");
    pdf.object(6,
        std::string("<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 200] /Contents [7 0 R 8 0 R] ") + res + " >>");
    pdf.stream(7, "", "BT /F1 12 Tf 20 100 Td (Gamma) Tj ET");
    // The second element of page 6's /Contents resolves to the integer 12, so stream 7 is read and
    // the read ends there.
    pdf.object(8, "12");
    return pdf.build();
}

class RegenerateToolTest : public ::testing::Test
{
protected:
    TempDir dir;
};

TEST_F(RegenerateToolTest, EveryPageIsWrittenAnewAndSavedAgain)
{
    std::string tool = quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    std::string in = dir.write("in.pdf", twoPages());
    std::string first = dir.file("first.pdf"), second = dir.file("second.pdf");
    std::string out, err;
    // Output and errors are captured apart, so the exact comparison of the output below is not
    // upset by messages about the second page.
    ASSERT_EQ(runSeparately({tool, "save", in, first, "--regenerate", "--again", second}, &out, &err), 0) << err;
    // Both pages count as regenerated, the one cut short too; only that one, with the integer in
    // its contents, counts as incomplete.
    EXPECT_EQ(out, "regenerated: 2\nincomplete: 1\n");
    // Both files come from one document in memory, so the second shows that the first save left it
    // fit to save again. "Gamma" shows that text read before the stop is kept.
    for (const std::string& saved : {first, second}) {
        std::string check;
        EXPECT_EQ(run({"/usr/bin/qpdf", "--check", saved}, &check), 0) << check;
        EXPECT_EQ(pageTexts(saved), (std::vector<std::string> {"Alpha beta", "Gamma"})) << saved;
    }
}

TEST_F(RegenerateToolTest, EncryptedSourcesAreWrittenPlainOrEncryptedOnce)
{
    std::string tool = quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    std::string plain = dir.write("plain.pdf", twoPages());
    struct Case {
        const char* name;
        std::vector<std::string> encrypt;
    };
    // The sources share a 128-bit key length and the passwords and differ in the cipher. The
    // closing "--" ends qpdf's encryption options, so the input and output paths can follow.
    const Case sources[] = {
        {"rc4", {"--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", "--"}},
        {"aes", {"--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=y", "--"}},
    };
    for (const Case& c : sources) {
        SCOPED_TRACE(c.name);
        std::string source = dir.file(std::string(c.name) + ".pdf");
        std::vector<std::string> make {"/usr/bin/qpdf"};
        make.insert(make.end(), c.encrypt.begin(), c.encrypt.end());
        make.insert(make.end(), {plain, source});
        ASSERT_EQ(run(make), 0);
        // Each source gives two files, such as rc4-plain.pdf saved with --encrypt none and
        // rc4-kept.pdf saved without that option.
        for (bool decrypt : {true, false}) {
            std::string saved = dir.file(std::string(c.name) + (decrypt ? "-plain.pdf" : "-kept.pdf"));
            std::vector<std::string> save {tool, "save", source, saved, "--password", "user", "--regenerate"};
            if (decrypt)
                save.insert(save.end(), {"--encrypt", "none"});
            std::string out, err;
            ASSERT_EQ(runSeparately(save, &out, &err), 0) << err;
            EXPECT_EQ(pageTexts(saved, "user"), (std::vector<std::string> {"Alpha beta", "Gamma"})) << saved;
            std::string check;
            EXPECT_EQ(run({"/usr/bin/qpdf", "--password=user", "--check", saved}, &check), 0) << check;
            // The trailer's keys stay readable in an encrypted file, so a search of the raw bytes
            // tells the two kinds apart without a password.
            bool encrypted = readFile(saved).find("/Encrypt") != std::string::npos;
            EXPECT_EQ(encrypted, !decrypt);
        }
    }
}

} // namespace
