// quarntool edit's word selection, deletion and undo on page 1 of each corpus
// file (with the manifest's user password): on the first chain of the page,
// the first word of at least three ASCII letters is what select-word selects
// and selection-text shows; deleting it and undoing the deletion give the
// chain's lines back (text equal, boxes within 0.01). Files without such a
// word are skipped.
#include "test_filter_support.h"

#include <cctype>
#include <cmath>

using namespace filtertest;

namespace {

// One row of `tlines`: the galley, the chain index of its first character,
// its box and its characters (an escape such as \p is one character).
struct CteRow {
    std::string galley;
    long k = 0;
    double box[4] = {0, 0, 0, 0};
    std::vector<std::string> chars;
};

std::vector<CteRow> cteRows(const std::string& out)
{
    std::vector<CteRow> rows;
    for (const std::string& line : splitText(out, '\n')) {
        std::vector<std::string> cols = splitText(line, '\t');
        if (cols.size() < 4)
            continue;
        CteRow r;
        r.galley = cols[0];
        r.k = std::atol(cols[1].c_str());
        if (std::sscanf(cols[2].c_str(), "%lf %lf %lf %lf", &r.box[0], &r.box[1], &r.box[2], &r.box[3]) != 4)
            continue;
        std::string text = cols[3];
        for (size_t k = 4; k < cols.size(); k++)
            text += "\t" + cols[k];
        for (size_t i = 0; i < text.size();) {
            unsigned char b = static_cast<unsigned char>(text[i]);
            size_t n = b == '\\' && i + 1 < text.size() ? 2
                : b >= 0xF0                             ? 4
                : b >= 0xE0                             ? 3
                : b >= 0xC0                             ? 2
                                                        : 1;
            r.chars.push_back(text.substr(i, n));
            i += n;
        }
        rows.push_back(r);
    }
    return rows;
}

class CorpusTextEdit : public ::testing::TestWithParam<quarntest::CorpusParam>
{
protected:
    int edit(const std::string& script, std::string* out, std::string* errors)
    {
        const CorpusFile& file = GetParam().get();
        std::string path = dir.file("script.txt");
        writeFile(path, script);
        return runQuarntoolOn(file, {"edit", file.path, path}, out, errors);
    }
    TempDir dir;
};

TEST_P(CorpusTextEdit, SelectedWordDeletesAndComesBack)
{
    const CorpusFile& file = GetParam().get();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM(quarntoolPath());
    std::string out, errors;
    if (edit("page 0\neditable\ngalleys\n", &out, &errors) != 0)
        GTEST_SKIP() << "page 1 is not editable: " << errors;
    std::string galley;
    for (const std::string& line : splitText(out, '\n'))
        if (line.rfind("galley ", 0) == 0) {
            galley = splitText(line, ' ')[1];
            break;
        }
    if (galley.empty())
        GTEST_SKIP() << "page 1 has no galley";
    ASSERT_EQ(
        edit("page 0\neditable\ntlines " + galley + "\nselect-chain " + galley + "\n", &out, &errors), 0)
        << errors;
    std::vector<CteRow> before = cteRows(out);
    // The chain's character count: its selection's length less the joins.
    long total = -1, length = 0;
    size_t at = out.find("text-selection ");
    if (at != std::string::npos && !before.empty()) {
        std::vector<std::string> words = splitText(out.substr(at, out.find('\n', at) - at), ' ');
        if (words.size() == 3)
            total = std::atol(words[2].c_str()) - static_cast<long>(before.size() - 1);
    }

    // The first word of three or more ASCII letters on a line whose
    // characters are one letter each (its count is where the next line, or
    // the chain, ends).
    long k = -1;
    std::string word;
    for (size_t i = 0; i < before.size() && k < 0; i++) {
        const CteRow& r = before[i];
        long end = i + 1 < before.size() ? before[i + 1].k : total;
        if (end - r.k != static_cast<long>(r.chars.size()))
            continue;
        size_t n = r.chars.size();
        for (size_t s = 0; s < n && k < 0;) {
            auto letter = [&](size_t at) {
                return at < n && r.chars[at].size() == 1
                    && std::isalpha(static_cast<unsigned char>(r.chars[at][0]));
            };
            size_t e = s;
            while (letter(e))
                e++;
            // A word that goes on in a non-ASCII letter or an apostrophe is
            // not a whole ASCII word.
            bool bounded = (s == 0 || r.chars[s - 1].size() == 1) && (e == n || r.chars[e].size() == 1)
                && (e == n
                    || (r.chars[e] != "'" && r.chars[e] != "\\-"
                        && !std::isdigit(static_cast<unsigned char>(r.chars[e][0]))))
                && (s == 0
                    || (r.chars[s - 1] != "'"
                        && !std::isdigit(static_cast<unsigned char>(r.chars[s - 1][0]))));
            if (e - s >= 3 && bounded) {
                k = r.k + static_cast<long>(s);
                length = static_cast<long>(e - s);
                for (size_t c = s; c < e; c++)
                    word += r.chars[c];
            }
            s = e > s ? e : s + 1;
        }
    }
    if (k < 0)
        GTEST_SKIP() << "no word of three ASCII letters in the first chain";

    std::string pos = galley + ":" + std::to_string(k);
    ASSERT_EQ(edit("page 0\neditable\nselect-word " + pos + "\nselection-text\ndelete-chars " + pos + " "
                      + std::to_string(length) + "\nundo\ntlines " + galley + "\n",
                  &out, &errors),
        0)
        << errors;
    EXPECT_NE(out.find("text-selection " + pos + " " + std::to_string(length) + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("text \"" + word + "\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("deleted " + std::to_string(length) + "\n"), std::string::npos) << out;
    std::vector<CteRow> after = cteRows(out);
    ASSERT_EQ(after.size(), before.size()) << "word " << word << " at " << pos;
    for (size_t i = 0; i < before.size(); i++) {
        EXPECT_EQ(after[i].chars, before[i].chars) << "line " << i;
        for (int e = 0; e < 4; e++)
            EXPECT_NEAR(after[i].box[e], before[i].box[e], 0.01) << "line " << i << " edge " << e;
    }
}

QUARN_CORPUS_FILES(CorpusTextEdit, [](const CorpusFile& f) { return !f.unsupported(); });

} // namespace
