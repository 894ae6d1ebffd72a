// Page structure on LibreOffice pages whose paragraphs and stories are known
// (structure_fixtures.py):
// - paragraph fixtures: `quarntool layout --paras` with the default features
//   finds the source's paragraph starts (F1 of at least 0.95 a fixture) and
//   gives every source word as often as the source has it;
// - the article: with Article Sorting and Captions two stories, the first
//   with its headline, byline and three columns chained in order, the pull
//   quote a break-out, the caption kept below its picture;
// - the Hebrew page: with Hebrew the words of `layout --text` follow the
//   source's logical order (sequence agreement of at least 0.95).
// The fixtures are made once for the suite (one LibreOffice start) and the
// tool runs once over all of them.
#include "test_filter_support.h"

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

// The order here is shared with the batch: run i belongs to name i, and the article and Hebrew
// runs follow the last name. The accessors take those two positions from the array's size, so a
// new name moves them along.
const char* const kParagraphFixtures[]
    = {"indents", "blocks", "lists", "runin", "footnotes", "dialogue", "hyphens", "columns2", "columns3"};
const char* const kArticleFeatures = "+Article Sorting,+Captions";
const char* const kHebrewFeatures = "+Hebrew";

// A text's words as the checks compare them: superscripts and subscripts
// (note citations) left out, a word ending in a hyphen joined to the next,
// hyphens and soft hyphens dropped.
std::vector<std::string> comparableWords(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); i++) {
        if ((text[i] == '^' || text[i] == '_') && i + 1 < text.size() && text[i + 1] == '{') {
            // Without a closing brace the marker is kept as plain text, so an unfinished script
            // can't swallow the rest of the page.
            size_t close = text.find('}', i);
            if (close != std::string::npos) {
                // The loop's own increment then steps past the brace: "word^{12} next" becomes
                // "word next".
                i = close;
                continue;
            }
        }
        plain += text[i];
    }
    std::vector<std::string> words;
    std::istringstream in(plain);
    std::string word, carry;
    auto strip = [](std::string w) {
        std::string out;
        for (size_t i = 0; i < w.size(); i++) {
            if (w[i] == '-')
                continue;
            // The two bytes C2 AD are a soft hyphen in UTF-8. The casts matter where char is
            // signed, since a negative value would never equal 0xC2. Other characters that begin
            // with C2 are kept.
            if (static_cast<unsigned char>(w[i]) == 0xC2 && i + 1 < w.size()
                && static_cast<unsigned char>(w[i + 1]) == 0xAD) {
                i++;
                continue;
            }
            out += w[i];
        }
        return out;
    };
    while (in >> word) {
        // The carried part still has its hyphen, which strip removes once the word is whole:
        // "exam- ple" is carried as "exam-", read as "exam-ple" and stored as "example". Source
        // and tool output both pass through here, so "well-known" becomes "wellknown" on both
        // sides and still compares equal.
        word = carry + word;
        carry.clear();
        // A hyphen standing alone is not carried to the next word; strip leaves nothing of it and
        // it is dropped.
        if (word.size() > 1 && word.back() == '-') {
            carry = word;
            continue;
        }
        if (std::string w = strip(word); !w.empty())
            words.push_back(w);
    }
    // A text whose last word ends in a hyphen has nothing to join it to, so the carry is stored
    // here. Nothing is carried from one call to the next.
    if (std::string w = strip(carry); !w.empty())
        words.push_back(w);
    return words;
}

// For each word of a, the index of the word of b it is matched with in a
// longest common subsequence, or -1.
std::vector<int> alignWords(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    size_t n = a.size(), m = b.size();
    // Cell [i][j] is the length of the longest common subsequence of a from i on and b from j on.
    // The extra row and column stay 0, so looking one step ahead is always within the table. Its
    // size is the product of both word counts.
    std::vector<std::vector<int>> table(n + 1, std::vector<int>(m + 1, 0));
    // Filled from the end, because each cell needs the ones after it; the walk below can then go
    // forward from the first words.
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            table[i][j] = a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
    std::vector<int> match(n, -1);
    for (size_t i = 0, j = 0; i < n && j < m;) {
        if (a[i] == b[j]) {
            match[i] = static_cast<int>(j);
            i++;
            j++;
        } else if (table[i + 1][j] >= table[i][j + 1]) {
            // On a tie the word of a is skipped. For a = {x, y} and b = {y, x} both ways are worth
            // 1, so x stays -1 and y is matched with index 0. The matched indexes strictly rise,
            // so a word of b is used at most once.
            i++;
        } else {
            j++;
        }
    }
    return match;
}

// Lines of the text up to its first form feed, the form feed line excluded.
std::vector<std::string> pageLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (const std::string& line : quarntest::splitText(text, '\n')) {
        if (line == "\f")
            break;
        lines.push_back(line);
    }
    return lines;
}

struct ParagraphScore {
    // The harmonic mean of precision and recall of the paragraph starts, from 0 to 1.
    double f1 = 0;
    std::string wordErrors; // source words given too often or too seldom
};

// Paragraph starts (the source index of a paragraph's first matched word)
// against the source's, and the source words' counts.
ParagraphScore scoreParagraphs(const std::vector<std::string>& source, const std::string& paras)
{
    std::vector<std::string> sourceWords;
    std::set<int> truth;
    for (const std::string& p : source) {
        std::vector<std::string> w = comparableWords(p);
        if (w.empty())
            continue;
        // A start is the index of the paragraph's first word among all source words: paragraphs of
        // 5 and 3 words give 0 and 5. Paragraphs without comparable words are skipped above, as
        // one at the end would add a start past the last word.
        truth.insert(static_cast<int>(sourceWords.size()));
        sourceWords.insert(sourceWords.end(), w.begin(), w.end());
    }
    std::vector<std::string> ourWords;
    std::vector<size_t> paraStarts;
    // Each line of the listing is taken as one paragraph, and its start is noted as an index into
    // ourWords in the same way.
    for (const std::string& line : pageLines(paras)) {
        std::vector<std::string> w = comparableWords(line);
        if (w.empty())
            continue;
        paraStarts.push_back(ourWords.size());
        ourWords.insert(ourWords.end(), w.begin(), w.end());
    }
    std::vector<int> match = alignWords(ourWords, sourceWords);
    std::set<int> found;
    for (size_t p = 0; p < paraStarts.size(); p++) {
        size_t end = p + 1 < paraStarts.size() ? paraStarts[p + 1] : ourWords.size();
        // The first matched word stands for the paragraph's start, so unmatched words before it
        // are passed over. If that match is not a source paragraph's first word, the start counts
        // as wrong. A paragraph without a match adds no start.
        for (size_t i = paraStarts[p]; i < end; i++)
            if (match[i] >= 0) {
                found.insert(match[i]);
                break;
            }
    }
    size_t hits = 0;
    for (int start : found)
        hits += truth.count(start);
    ParagraphScore score;
    // For example, source starts {0, 5} and found starts {0, 3, 5} give 2 hits, precision 2/3,
    // recall 1 and F1 0.8. If nothing is found, precision is 0 and so is F1, even for an empty
    // source.
    double precision = found.empty() ? 0 : static_cast<double>(hits) / found.size();
    double recall = truth.empty() ? 1 : static_cast<double>(hits) / truth.size();
    score.f1 = precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
    std::map<std::string, int> counts;
    for (const std::string& w : sourceWords)
        counts[w]++;
    std::map<std::string, int> ours;
    // Words the source lacks are not counted, so this check alone does not report them; they can
    // only show up in the alignment.
    for (const std::string& w : ourWords)
        if (counts.count(w))
            ours[w]++;
    for (const auto& [word, count] : counts)
        if (ours[word] != count)
            score.wordErrors += " " + word + " (" + std::to_string(ours[word]) + " of " + std::to_string(count) + ")";
    return score;
}

// A galley of the full form: its index, entity and text.
struct LayoutGalley {
    int index = -1;
    std::string entity;
    std::string text;
};

struct LayoutStory {
    // The braced initialiser in the article test fills these members by position, so their order
    // must not change without it.
    std::vector<std::string> headlines, chain, breakouts, pictures;
    std::string byline;
};

std::vector<std::string> splitList(const std::string& list)
{
    // A lone "-" is the listing's empty list; "2,3" gives "2" and "3". Indexes stay strings so
    // that they compare directly with what galleyOf returns.
    return list == "-" ? std::vector<std::string>() : quarntest::splitText(list, ',');
}

// Runs the fixture script and the tool once and shares the results through static members. When
// set-up stops early, generated stays false or runs stays null, and SetUp then skips or fails each
// test before its body can use them.
class LayoutStructureTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new quarntest::TempDir;
        office = quarntest::haveProgram("soffice");
        if (!office || !quarntest::haveProgram(filtertest::quarntoolPath()))
            return;
        generated = quarntest::run({"/usr/bin/python3", quarntest::testScript("structure_fixtures.py"), folder->path()},
                        &generatorOutput, "/dev/null", true)
            == 0;
        if (!generated)
            return;
        std::vector<std::vector<std::string>> commands;
        for (const char* name : kParagraphFixtures)
            commands.push_back({"layout", folder->file(std::string(name) + ".pdf"), "0", "--paras"});
        // These two must come right after the paragraph commands, in this order, because
        // articleRun and hebrewRun find their results by position.
        commands.push_back({"layout", folder->file("article.pdf"), "0", "--features", kArticleFeatures});
        commands.push_back({"layout", folder->file("hebrew.pdf"), "0", "--text", "--features", kHebrewFeatures});
        runs = new std::vector<quarntest::ToolBatchRun>;
        quarntest::toolBatch({filtertest::quarntoolPath()}, commands, runs, &batchErrors);
        // Keeps every accessor's index in range if the batch returned fewer results than there
        // were commands.
        runs->resize(commands.size());
    }
    static void TearDownTestSuite()
    {
        delete runs;
        runs = nullptr;
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        // Asked before generated, which is also false when LibreOffice is absent and the script
        // was never run.
        if (!quarntest::oracleAvailable(office, "soffice (libreoffice-writer-nogui)"))
            GTEST_SKIP() << "the structure fixtures need LibreOffice";
        ASSERT_TRUE(generated) << "structure_fixtures.py: " << generatorOutput;
        ASSERT_NE(runs, nullptr);
    }
    const quarntest::ToolBatchRun& paragraphRun(size_t i) const { return (*runs)[i]; }
    const quarntest::ToolBatchRun& articleRun() const { return (*runs)[std::size(kParagraphFixtures)]; }
    const quarntest::ToolBatchRun& hebrewRun() const { return (*runs)[std::size(kParagraphFixtures) + 1]; }
    static std::vector<std::string> sourceLines(const std::string& name)
    {
        std::vector<std::string> lines = quarntest::splitText(quarntest::readFile(folder->file(name + ".txt")), '\n');
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }

    static quarntest::TempDir* folder;
    static std::vector<quarntest::ToolBatchRun>* runs;
    static bool office;
    static bool generated;
    static std::string generatorOutput;
    static std::string batchErrors;
};
quarntest::TempDir* LayoutStructureTest::folder = nullptr;
std::vector<quarntest::ToolBatchRun>* LayoutStructureTest::runs = nullptr;
bool LayoutStructureTest::office = false;
bool LayoutStructureTest::generated = false;
std::string LayoutStructureTest::generatorOutput;
std::string LayoutStructureTest::batchErrors;

TEST_F(LayoutStructureTest, ParagraphsOfEachFixtureAreFound)
{
    for (size_t i = 0; i < std::size(kParagraphFixtures); i++) {
        const char* name = kParagraphFixtures[i];
        const quarntest::ToolBatchRun& run = paragraphRun(i);
        ASSERT_EQ(run.rc, 0) << name << ": " << run.errors << batchErrors;
        ParagraphScore score = scoreParagraphs(sourceLines(name), run.out);
        EXPECT_GE(score.f1, 0.95) << name << ": paragraphs\n" << run.out;
        EXPECT_EQ(score.wordErrors, "") << name << ": words given too often or too seldom\n" << run.out;
    }
}

TEST_F(LayoutStructureTest, ArticleBecomesTwoStories)
{
    const quarntest::ToolBatchRun& run = articleRun();
    ASSERT_EQ(run.rc, 0) << run.errors << batchErrors;
    // The parts of the article by the words they begin with.
    std::map<std::string, std::string> parts;
    // A line "headline Some words" is stored as "Some words" under "headline".
    for (const std::string& line : sourceLines("article")) {
        size_t space = line.find(' ');
        parts[line.substr(0, space)] = line.substr(space + 1);
    }
    std::vector<LayoutGalley> galleys;
    std::vector<LayoutStory> stories;
    std::vector<std::string> captions;
    std::regex galleyForm("galley ([0-9]+) .* entity=(\\S+) next=.*");
    std::regex lineForm("line .* \"(.*)\"");
    std::regex storyForm("story [0-9]+ headlines=(\\S+) byline=(\\S+) chain=(\\S+) breakouts=(\\S+) "
                         "pictures=(\\S+) others=(\\S+)");
    for (const std::string& line : quarntest::splitText(run.out, '\n')) {
        std::smatch m;
        if (std::regex_match(line, m, galleyForm)) {
            galleys.push_back({std::stoi(m[1].str()), m[2].str(), ""});
        } else if (std::regex_match(line, m, lineForm) && !galleys.empty()) {
            // The space keeps the lines' words apart and lets comparableWords join a word
            // hyphenated at a line's end.
            galleys.back().text += m[1].str() + " ";
        } else if (std::regex_match(line, m, storyForm)) {
            // The listing puts the byline second but the struct has it last, hence group 2 after
            // group 5.
            stories.push_back({splitList(m[1].str()), splitList(m[3].str()), splitList(m[4].str()),
                splitList(m[5].str()), m[2].str()});
        } else if (line.rfind("caption ", 0) == 0) {
            captions.push_back(line);
        }
    }
    // The galley whose text starts with the part's first words.
    auto galleyOf = [&](const std::string& part) {
        std::vector<std::string> want = comparableWords(parts[part]);
        // Four words are enough to tell the parts apart here; a shorter part is compared with all
        // it has.
        want.resize(std::min<size_t>(want.size(), 4));
        for (const LayoutGalley& g : galleys) {
            std::vector<std::string> have = comparableWords(g.text);
            if (have.size() >= want.size() && std::equal(want.begin(), want.end(), have.begin()))
                return std::to_string(g.index);
        }
        ADD_FAILURE() << "no galley starts with the " << part << " \"" << parts[part] << "\"\n" << run.out;
        // No galley index equals "?", so checks that use it cannot match a real galley by
        // accident.
        return std::string("?");
    };
    const std::string headline = galleyOf("headline"), byline = galleyOf("byline"), quote = galleyOf("quote"),
                      caption = galleyOf("caption"), headline2 = galleyOf("headline2"), body2 = galleyOf("body2");
    const std::string columns[] = {galleyOf("column1"), galleyOf("column2"), galleyOf("column3")};

    ASSERT_EQ(stories.size(), 2u) << run.out;
    const LayoutStory* first = nullptr;
    const LayoutStory* second = nullptr;
    // Stories are picked by their headline's galley, so the order in which they are listed does
    // not matter.
    for (const LayoutStory& s : stories) {
        if (std::count(s.headlines.begin(), s.headlines.end(), headline))
            first = &s;
        if (std::count(s.headlines.begin(), s.headlines.end(), headline2))
            second = &s;
    }
    ASSERT_NE(first, nullptr) << "the headline " << headline << " heads no story\n" << run.out;
    EXPECT_EQ(first->byline, byline) << run.out;
    // The columns in order along the chain.
    size_t at = 0;
    for (const std::string& column : columns) {
        // The search begins just after the column found before, so a column out of order is not
        // found, while other galleys may stand between. With columns 2, 5, 6 and chain 2,9,5,6, at
        // goes 1, 3, 4.
        auto found = std::find(first->chain.begin() + static_cast<long>(at), first->chain.end(), column);
        EXPECT_NE(found, first->chain.end()) << "column galley " << column << " in order\n" << run.out;
        if (found != first->chain.end())
            at = static_cast<size_t>(found - first->chain.begin()) + 1;
    }
    EXPECT_EQ(std::count(first->breakouts.begin(), first->breakouts.end(), quote), 1) << run.out;
    EXPECT_EQ(std::count(first->chain.begin(), first->chain.end(), quote), 0) << run.out;
    auto entityOf = [&](const std::string& index) {
        for (const LayoutGalley& g : galleys)
            if (std::to_string(g.index) == index)
                return g.entity;
        return std::string("?");
    };
    EXPECT_EQ(entityOf(quote), "BreakOut") << run.out;
    EXPECT_EQ(entityOf(caption), "Caption") << run.out;
    ASSERT_NE(second, nullptr) << "the headline " << headline2 << " heads no story\n" << run.out;
    EXPECT_EQ(std::count(second->chain.begin(), second->chain.end(), body2), 1) << run.out;

    // One caption, the line under the picture.
    ASSERT_EQ(captions.size(), 1u) << run.out;
    std::smatch m;
    // The whole line must match, so the caption's galley, its direction and the form of its score
    // are checked together.
    EXPECT_TRUE(std::regex_match(
        captions[0], m, std::regex("caption [0-9]+ " + caption + " dir=below score=[0-9]+(\\.[0-9]+)?")))
        << captions[0];
    EXPECT_NE(run.out.find("\nconfidence="), std::string::npos) << run.out;
}

TEST_F(LayoutStructureTest, HebrewWordsComeInLogicalOrder)
{
    const quarntest::ToolBatchRun& run = hebrewRun();
    ASSERT_EQ(run.rc, 0) << run.errors << batchErrors;
    std::vector<std::string> source;
    for (const std::string& line : sourceLines("hebrew")) {
        std::vector<std::string> w = comparableWords(line);
        source.insert(source.end(), w.begin(), w.end());
    }
    std::vector<std::string> ours;
    for (const std::string& line : pageLines(run.out)) {
        std::vector<std::string> w = comparableWords(line);
        ours.insert(ours.end(), w.begin(), w.end());
    }
    std::vector<int> match = alignWords(ours, source);
    size_t matched = std::count_if(match.begin(), match.end(), [](int j) { return j >= 0; });
    // Dividing by the longer text lets both missing and extra words lower the result: 95 matches
    // for 98 words against 100 give 0.95. The 1 avoids dividing by zero, so two empty texts give 0
    // and fail.
    double agreement = static_cast<double>(matched) / std::max<size_t>({ours.size(), source.size(), 1});
    EXPECT_GE(agreement, 0.95) << run.out;
}

} // namespace
