// The editing road on page 1 of each corpus file whose text quarntool reads:
// "x" typed at the start of the page's first galley and erased again, the
// file saved. The tool ends within a minute without a crash; when it exits
// 0, the words of the saved file's first three pages are the input's (as
// multisets, by pdftotext). Each case prints "typing-exit <rc>" so that a
// run's share of files exiting 0 can be counted.
#include "test_filter_support.h"

#include <cctype>
#include <cstdio>
#include <set>

using namespace filtertest;

namespace {

// The words pdftotext reads on one page of a file (1-based); *read false
// when pdftotext fails on the file.
std::multiset<std::string> ctyPageWords(
    const std::string& pdf, int page, const std::string& password, bool* read = nullptr)
{
    std::vector<std::string> args {
        "/usr/bin/pdftotext", "-q", "-f", std::to_string(page), "-l", std::to_string(page)};
    if (!password.empty()) {
        args.push_back("-upw");
        args.push_back(password);
    }
    args.push_back(pdf);
    args.push_back("-");
    std::string text;
    int rc = quarntest::run(args, &text);
    if (read)
        *read = rc == 0;
    std::multiset<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty())
                words.insert(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

class CorpusTyping : public ::testing::TestWithParam<quarntest::CorpusParam>
{
protected:
    // The tool under a one-minute limit, with the file's password.
    int tool(std::vector<std::string> args, std::string* out, std::string* errors)
    {
        const CorpusFile& file = GetParam().get();
        args.insert(args.begin(), {"/usr/bin/timeout", "-s", "KILL", "60", quarntoolPath()});
        if (!file.user.empty()) {
            args.push_back("--password");
            args.push_back(file.user);
        }
        return quarntest::runSeparately(args, out, errors);
    }
    TempDir dir;
};

TEST_P(CorpusTyping, TypedAndErasedCharacterLeavesTheWords)
{
    const CorpusFile& file = GetParam().get();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    std::string out, errors;
    if (tool({"text", file.path}, &out, &errors) != 0)
        GTEST_SKIP() << "quarntool text does not read the file: " << errors;
    std::string script = dir.file("galleys.txt");
    writeFile(script, "page 0\neditable\ngalleys\n");
    int rc = tool({"edit", file.path, script}, &out, &errors);
    ASSERT_NE(rc, 137) << "editable did not end within a minute";
    ASSERT_LT(rc, 128) << "editable crashed: " << errors;
    std::string galley;
    for (const std::string& line : splitText(out, '\n'))
        if (line.rfind("galley ", 0) == 0 && line.find(" chars=0 ") == std::string::npos) {
            galley = splitText(line, ' ')[1];
            break;
        }
    if (rc != 0 || galley.empty())
        GTEST_SKIP() << "page 1 has no galley with text";

    std::string saved = dir.file("typed.pdf");
    writeFile(script, "page 0\neditable\ntype " + galley + ":0 x\nerase " + galley + ":0 1\n");
    rc = tool({"edit", file.path, script, "--out", saved}, &out, &errors);
    std::printf("typing-exit %d\n", rc);
    ASSERT_NE(rc, 137) << "typing did not end within a minute";
    ASSERT_LT(rc, 128) << "typing crashed: " << errors;
    ASSERT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    ASSERT_EQ(errors.find("runtime error:"), std::string::npos) << errors;
    if (rc != 0)
        return; // refused cleanly: counted, not compared
    // Pages pdftotext cannot read in the input (a damaged file the save
    // repairs) are not compared.
    for (int page = 1; page <= 3; page++) {
        bool read = false;
        std::multiset<std::string> before = ctyPageWords(file.path, page, file.user, &read);
        if (read) {
            EXPECT_EQ(ctyPageWords(saved, page, file.user), before) << "page " << page << " words differ";
        }
    }
}

QUARN_CORPUS_FILES(CorpusTyping, [](const CorpusFile& f) { return !f.unsupported(); });

} // namespace
