// quarntool edit's editable and tlines against quarntool text, one test per
// corpus file (with the manifest's user password; AES-256 files left out):
// on every page that `quarntool text` reads, `editable` exits 0 and the words
// of the page's text lines, read from its galleys' chains (marker characters
// as spaces), are the words of `quarntool text` for that page, as a multiset.
#include "test_filter_support.h"

#include <map>
#include <set>

using namespace filtertest;

namespace {

// The words of a text, counted.
using Words = std::map<std::string, int>;

void addWords(Words& words, const std::string& text)
{
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words[w]++;
}

// The text of a tlines row as plain text: markers and escapes read back.
std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        if (c == '\\')
            out += '\\';
        else if (c == '-')
            out += '-';
        else
            out += ' '; // \p \q \n \t
    }
    return out;
}

// What one words list misses of the other, for the failure message.
std::string difference(const Words& a, const Words& b)
{
    std::string out;
    int shown = 0;
    for (const auto& [word, n] : a) {
        auto it = b.find(word);
        int m = it == b.end() ? 0 : it->second;
        if (n != m && shown++ < 12)
            out += " " + word + "(" + std::to_string(n) + "/" + std::to_string(m) + ")";
    }
    return out;
}

class CorpusGalleys : public ::testing::TestWithParam<quarntest::CorpusParam>
{
protected:
    // Runs the tool with the file's password; exit code, output, errors.
    int tool(std::vector<std::string> args, std::string* out, std::string* errors)
    {
        return runQuarntoolOn(GetParam().get(), std::move(args), out, errors);
    }
    TempDir dir;
};

TEST_P(CorpusGalleys, TextLinesHoldThePageWords)
{
    const CorpusFile& file = GetParam().get();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM(quarntoolPath());
    std::string text, errors;
    if (tool({"text", file.path}, &text, &errors) != 0)
        GTEST_SKIP() << "quarntool text does not read the file: " << errors;
    std::vector<std::string> pages = splitText(text, '\f');
    pages.pop_back(); // what follows the last page's form feed
    if (pages.empty())
        GTEST_SKIP() << "no pages";

    // The galleys of every page but those that repeat an earlier page (the
    // same page gives the same lines). Dot leaders stay the dots they were
    // drawn as: recognised, they read as tabs.
    std::vector<bool> repeated = quarntest::corpusRepeatedPages(file);
    std::vector<size_t> checked;
    for (size_t p = 0; p < pages.size(); p++)
        if (!quarntest::repeatsEarlierPage(repeated, static_cast<int>(p)))
            checked.push_back(p);
    const char* const kWordsAsDrawn = "detect-tabs off\n";
    std::string script = kWordsAsDrawn;
    for (size_t p : checked)
        script += "page " + std::to_string(p) + "\neditable\ngalleys\n";
    std::string path = dir.file("galleys.txt");
    writeFile(path, script);
    std::string listing;
    ASSERT_EQ(tool({"edit", file.path, path}, &listing, &errors), 0) << errors;
    // ids[k], ours[k]: the galleys and words of page checked[k].
    std::vector<std::vector<std::string>> ids(checked.size());
    int page = -1;
    for (const std::string& line : splitText(listing, '\n')) {
        if (line.rfind("galleys ", 0) == 0)
            page++;
        else if (line.rfind("galley ", 0) == 0 && page >= 0 && page < static_cast<int>(checked.size()))
            ids[page].push_back(splitText(line, ' ')[1]);
    }
    ASSERT_EQ(page + 1, static_cast<int>(checked.size())) << listing;

    // Their chains' lines: the same build gives the same ids.
    script = kWordsAsDrawn;
    for (size_t k = 0; k < checked.size(); k++) {
        script += "page " + std::to_string(checked[k]) + "\neditable\n";
        for (const std::string& id : ids[k])
            script += "tlines " + id + "\n";
    }
    writeFile(path, script);
    std::string rows;
    ASSERT_EQ(tool({"edit", file.path, path}, &rows, &errors), 0) << errors;
    page = -1;
    std::vector<Words> ours(checked.size());
    std::set<std::string> seen; // galley and first index: a chain is listed once per galley of it
    for (const std::string& line : splitText(rows, '\n')) {
        if (line.rfind("galleys ", 0) == 0) {
            page++;
            seen.clear();
            continue;
        }
        std::vector<std::string> cols = splitText(line, '\t');
        if (cols.size() < 4 || page < 0 || page >= static_cast<int>(checked.size()))
            continue;
        const std::vector<std::string>& here = ids[page];
        if (std::find(here.begin(), here.end(), cols[0]) == here.end())
            continue; // a line of a galley of another page
        if (!seen.insert(cols[0] + ":" + cols[1]).second)
            continue;
        std::string rest = cols[3];
        for (size_t k = 4; k < cols.size(); k++)
            rest += "\t" + cols[k];
        addWords(ours[page], unescape(rest));
    }
    for (size_t k = 0; k < checked.size(); k++) {
        size_t p = checked[k];
        Words theirs;
        addWords(theirs, pages[p]);
        EXPECT_TRUE(ours[k] == theirs) << "page " << p << ": tlines/text" << difference(ours[k], theirs)
                                       << "; text/tlines" << difference(theirs, ours[k]);
    }
}

QUARN_CORPUS_FILES(CorpusGalleys, [](const CorpusFile& f) { return !f.unsupported(); });

} // namespace
