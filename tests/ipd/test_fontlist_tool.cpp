// quarntool font-list and font-find against this machine's fontconfig
// (fc-list, fc-match) and fontTools: the same faces with the same names,
// the same choice of face for a name and style, and the characters a face
// maps. Each check skips cleanly where its program is missing.
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the tool's font-list and font-find commands and compares their text output with what
// fontconfig and fontTools say about the same installed fonts. A listing line has seven
// tab-separated fields (family, style, file, index, format, symbol flag, full name), and the
// checks cut lines apart by position, so a change in field order breaks them together. The runs of
// one test share a temporary cache folder: a font-list run leaves a cache there that the next one
// reads, which makes the order of runs part of what is tested. Searches in bulk are collected
// first and then sent as one batch.
std::string tool()
{
    return quarntest::buildTool("quarntool");
}

// Empty items in the middle are kept, but one after the final separator is not: "a\t\tb" gives
// three items, "a\t" gives one, and empty text gives none. Callers rely on this: output ending in
// a newline yields no blank last line, and a face with an empty last field comes out one field
// short.
std::vector<std::string> split(const std::string& text, char by)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, by))
        out.push_back(item);
    return out;
}

// Compares the last four characters without regard to case, so "X.TTF" passes and "x.pfb" or
// "x.ttf.gz" does not.
bool fontFile(const std::string& path)
{
    std::string lower = path;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes in a path.
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* ext : {".ttf", ".otf", ".ttc", ".otc"})
        if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ext) == 0)
            return true;
    return false;
}

// googletest builds a new fixture object for each test, so the cache folder is shared by the runs
// within a test but not between tests.
class FontListToolTest : public ::testing::Test
{
protected:
    // The checks sit here and not in the tests because a skip during SetUp keeps the test body
    // from running.
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(tool());
        QUARN_NEED_PROGRAM("fc-list");
        QUARN_NEED_PROGRAM("fc-match");
    }
    // The tool with its own cache folder; standard output, the error output's last line.
    int run(std::vector<std::string> args, std::string* out, std::string* last = nullptr)
    {
        // The variable is set through env, so it reaches the tool alone and this process's own
        // environment stays as it was.
        std::vector<std::string> argv {"/usr/bin/env", "XDG_CACHE_HOME=" + cache.path(), tool()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string errors;
        int rc = quarntest::runSeparately(argv, out, &errors);
        // The tool's status line, with its source= and written= words, is read as the last line of
        // the error output, so messages before it do no harm.
        if (last) {
            std::vector<std::string> ls = split(errors, '\n');
            *last = ls.empty() ? "" : ls.back();
        }
        return rc;
    }
    // Commands run as run() runs them, all in one process of the tool; one
    // result per command, or a failure.
    std::vector<quarntest::ToolBatchRun> runAll(const std::vector<std::vector<std::string>>& commands)
    {
        std::vector<quarntest::ToolBatchRun> runs;
        std::string errors;
        int rc = quarntest::toolBatch(
            {"/usr/bin/env", "XDG_CACHE_HOME=" + cache.path(), tool()}, commands, &runs, &errors);
        // These are EXPECT and not ASSERT because a fatal googletest assertion can't be used in a
        // function that returns a value.
        EXPECT_EQ(rc, 0) << errors;
        EXPECT_EQ(runs.size(), commands.size()) << errors;
        // After a failed batch the result is padded or cut to the number of commands, so callers
        // can index it in step with their own lists.
        runs.resize(commands.size());
        return runs;
    }
    // Must match the place the tool derives from the XDG_CACHE_HOME that run() sets, since a test
    // overwrites this file to damage the cache.
    std::string cacheFile() const { return cache.path() + "/quarn/fontcache"; }

    quarntest::TempDir cache;
};

// fc-list's TrueType and CFF faces of the font extensions, one line each as
// font-list prints them but without the flags: family, style, file, index,
// format, full name.
std::set<std::string> fcFaces()
{
    std::string out;
    quarntest::run({"fc-list", "--format",
                       "%{family[0]}\\t%{style[0]}\\t%{file}\\t%{index}\\t%{fontformat}\\t%{fullname[0]}\\n"},
        &out);
    std::set<std::string> faces;
    for (const std::string& line : split(out, '\n')) {
        std::vector<std::string> f = split(line, '\t');
        // The size test comes first because the others index the fields. fontconfig puts the
        // number of a variable font's named instance in the upper 16 bits of the index, so 65536
        // (0x10000) is instance 1 of face 0; such entries are dropped, and plain faces of a
        // collection, such as index 3, stay.
        if (f.size() < 6 || !fontFile(f[2]) || (f[4] != "TrueType" && f[4] != "CFF")
            || std::stol(f[3]) >= 65536)
            continue;
        faces.insert(line);
    }
    return faces;
}

// Leaves out field 5, the flag, which fc-list does not print, and joins the rest in the order of
// fcFaces(), so the two sets compare directly. As sets, they ignore the order of lines and
// repeated lines.
std::set<std::string> withoutFlags(const std::string& listing)
{
    std::set<std::string> out;
    for (const std::string& line : split(listing, '\n')) {
        std::vector<std::string> f = split(line, '\t');
        if (f.size() == 7)
            out.insert(f[0] + "\t" + f[1] + "\t" + f[2] + "\t" + f[3] + "\t" + f[4] + "\t" + f[6]);
    }
    return out;
}

TEST_F(FontListToolTest, ListsFontconfigsFacesFromFilesAndFromTheCache)
{
    std::set<std::string> want = fcFaces();
    // Without this, a machine with no fonts would pass by comparing two empty sets.
    ASSERT_FALSE(want.empty());
    for (const char* mode : {"", "--folders"}) {
        SCOPED_TRACE(mode[0] ? mode : "enumerator");
        // --rebuild has to stay at position 1, because the erase below removes it by position. It
        // also makes the second mode list afresh instead of reading the cache that the first mode
        // left.
        std::vector<std::string> args {"font-list", "--rebuild"};
        if (mode[0])
            args.push_back(mode);
        std::string first, second, status;
        ASSERT_EQ(run(args, &first, &status), 0);
        EXPECT_NE(status.find("written=yes"), std::string::npos) << status;
        EXPECT_NE(status.find(mode[0] ? "source=folders" : "source=enumerator"), std::string::npos) << status;
        EXPECT_EQ(withoutFlags(first), want);
        args.erase(args.begin() + 1);
        ASSERT_EQ(run(args, &second, &status), 0);
        EXPECT_NE(status.find("source=cache"), std::string::npos) << status;
        // The raw text is compared here, so the cache has to preserve the flags and the order of
        // lines too, which the set comparison above can't see.
        EXPECT_EQ(second, first);
    }
}

TEST_F(FontListToolTest, SymbolFlagsAgreeWithFontTools)
{
    QUARN_NEED_ORACLE(quarntest::havePythonModule("fontTools"), "python3-fonttools");
    std::string listing;
    ASSERT_EQ(run({"font-list"}, &listing), 0);
    // A face counts as a symbol font when one of its first 100 cmap subtables has platform 3 and
    // encoding 0. The script prints a line back unchanged if its flag agrees and marks it MISMATCH
    // otherwise, so a failure shows the faces concerned.
    const char* script = R"(
import sys
from fontTools.ttLib import TTFont
for line in sys.stdin.read().splitlines():
    f = line.split("\t")
    font = TTFont(f[2], fontNumber=int(f[3]), lazy=True)
    symbol = any(t.platformID == 3 and t.platEncID == 0 for t in font["cmap"].tables[:100])
    print(line if str(int(symbol)) == f[5] else "MISMATCH " + line)
)";
    std::string input = cache.write("listing", listing), out;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", "-c", script}, &out, input), 0);
    EXPECT_EQ(out.find("MISMATCH"), std::string::npos) << out;
}

TEST_F(FontListToolTest, EachFaceIsFoundByItsFullName)
{
    std::string listing;
    ASSERT_EQ(run({"font-list"}, &listing), 0);
    std::vector<std::string> lines = split(listing, '\n');
    std::vector<std::vector<std::string>> finds;
    for (const std::string& line : lines) {
        std::vector<std::string> f = split(line, '\t');
        ASSERT_EQ(f.size(), 7u) << line;
        finds.push_back({"font-find", f[6]});
    }
    std::vector<quarntest::ToolBatchRun> found = runAll(finds);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& name = finds[i][1];
        ASSERT_EQ(found[i].rc, 0) << name;
        // The closing newline makes the match reach the end of the line, so a face whose full name
        // merely begins with this one is not accepted.
        EXPECT_NE(found[i].out.find("face: " + lines[i] + "\n"), std::string::npos) << name << "\n"
                                                                                    << found[i].out;
    }
}

TEST_F(FontListToolTest, NamesChooseTheFacesFcMatchChooses)
{
    const char* styled[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Liberation Sans",
        "Liberation Serif", "Liberation Mono", "Nimbus Sans", "Nimbus Roman", "Nimbus Mono PS", "C059",
        "P052", "Arial", "Helvetica", "Times", "Times New Roman", "Courier", "Courier New"};
    struct Style {
        std::vector<std::string> flags;
        const char* pattern;
    } styles[] = {{{}, ""}, {{"--bold"}, ":weight=bold"}, {{"--italic"}, ":slant=italic"},
        {{"--bold", "--italic"}, ":weight=bold:slant=italic"}};
    // fontconfig's choice of each name and style, and the tool's, asked all at once.
    std::vector<std::string> patterns, wants;
    std::vector<std::vector<std::string>> finds;
    // Adds to the three lists together or to none of them, so one index serves pattern, expected
    // face and command. For "Arial" with the last style, fc-match gets
    // "Arial:weight=bold:slant=italic" and the tool gets font-find Arial --bold --italic.
    auto ask = [&](const std::string& name, const Style& s) {
        std::string want;
        quarntest::run({"fc-match", "--format", "%{file}\t%{index}", name + s.pattern}, &want);
        if (!fontFile(split(want, '\t')[0]))
            return; // fontconfig chose a face the list does not hold
        std::vector<std::string> args {"font-find", name};
        args.insert(args.end(), s.flags.begin(), s.flags.end());
        patterns.push_back(name + s.pattern);
        wants.push_back(want);
        finds.push_back(args);
    };
    for (const char* name : styled)
        for (const Style& s : styles)
            ask(name, s);
    // These two are asked in the plain style alone.
    for (const char* name : {"Symbol", "ZapfDingbats"})
        ask(name, styles[0]);
    std::vector<quarntest::ToolBatchRun> found = runAll(finds);
    for (size_t i = 0; i < finds.size(); ++i) {
        ASSERT_EQ(found[i].rc, 0) << patterns[i];
        std::string got;
        for (const std::string& line : split(found[i].out, '\n'))
            if (line.rfind("face: ", 0) == 0) {
                std::vector<std::string> f = split(line.substr(6), '\t');
                // Rebuilds the "file, tab, index" form that fc-match was told to print. A face
                // line with another number of fields is kept whole, so the failure message shows
                // it.
                got = f.size() == 7 ? f[2] + "\t" + f[3] : line;
            }
        EXPECT_EQ(got, wants[i]) << patterns[i] << "\n" << found[i].out;
    }
}

// The characters of a face: every character up to U+FFFF that fontconfig
// counts, and nothing outside the cmap's (3,1) segments.
TEST_F(FontListToolTest, CharsAreTheFacesMappedCharacters)
{
    QUARN_NEED_ORACLE(quarntest::havePythonModule("fontTools"), "python3-fonttools");
    for (const char* name : {"DejaVu Sans", "Liberation Serif", "Nimbus Sans", "DejaVu Sans Mono Bold"}) {
        std::string out;
        ASSERT_EQ(run({"font-find", name, "--chars"}, &out), 0);
        std::string file, index, chars;
        for (const std::string& line : split(out, '\n')) {
            if (line.rfind("face: ", 0) == 0) {
                std::vector<std::string> f = split(line.substr(6), '\t');
                if (f.size() == 7) {
                    file = f[2];
                    index = f[3];
                }
            } else if (line.rfind("chars: ", 0) == 0) {
                chars = line.substr(7);
            }
        }
        if (file.empty())
            continue;
        std::set<long> listed;
        // The text is a decimal count, then a space and comma-separated hexadecimal ranges, both
        // ends included and written even for a single character: "3 41-42,5A-5A" lists 41, 42 and
        // 5A. A face with no characters may have the count alone, hence the size test below.
        std::vector<std::string> parts = split(chars, ' ');
        ASSERT_FALSE(parts.empty()) << name;
        if (parts.size() > 1)
            for (const std::string& run : split(parts[1], ',')) {
                std::vector<std::string> ends = split(run, '-');
                for (long c = std::stol(ends[0], nullptr, 16); c <= std::stol(ends[1], nullptr, 16); c++)
                    listed.insert(c);
            }
        // The set drops duplicates, so overlapping ranges would leave it smaller than the stated
        // count and fail here.
        EXPECT_EQ(static_cast<long>(listed.size()), std::stol(parts[0])) << name;
        std::string charset;
        quarntest::run({"fc-list", "--format", "%{charset}", file}, &charset);
        for (const std::string& range : split(charset, ' ')) {
            if (range.empty())
                continue;
            std::vector<std::string> ends = split(range, '-');
            // A lone character has no dash, so front and back are then the same item. The loop
            // stops at FFFF, and a range such as 1F600-1F64F adds no checks.
            long first = std::stol(ends[0], nullptr, 16), last = std::stol(ends.back(), nullptr, 16);
            for (long c = first; c <= std::min(last, 0xFFFFL); c++)
                EXPECT_TRUE(listed.count(c)) << name << std::hex << " U+" << c;
        }
        // Reads the segments from the raw table, because fontTools' decoded map no longer shows
        // them. In a format 4 subtable the end codes start at byte 14, and the start codes follow
        // after two bytes of padding: with 2 segments the ends take bytes 14 to 17 and the starts
        // begin at 16 + 2 * 2 = 20.
        const char* script = R"(
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]))
table = font["cmap"].getcmap(3, 1)
raw = table.data if hasattr(table, "data") and table.data else None
import struct
data = font.reader["cmap"]
version, count = struct.unpack(">HH", data[:4])
for i in range(count):
    p, e, off = struct.unpack(">HHL", data[4 + 8 * i: 12 + 8 * i])
    if (p, e) == (3, 1) and struct.unpack(">H", data[off:off + 2])[0] == 4:
        seg = struct.unpack(">H", data[off + 6: off + 8])[0] // 2
        ends = struct.unpack(">%dH" % seg, data[off + 14: off + 14 + 2 * seg])
        starts = struct.unpack(">%dH" % seg, data[off + 16 + 2 * seg: off + 16 + 4 * seg])
        for s, e in zip(starts, ends):
            print("%d %d" % (s, e))
        break
)";
        std::string segments;
        ASSERT_EQ(quarntest::run({"/usr/bin/python3", "-c", script, file, index}, &segments), 0);
        std::vector<std::pair<long, long>> ranges;
        for (const std::string& line : split(segments, '\n')) {
            std::vector<std::string> se = split(line, ' ');
            if (se.size() == 2)
                ranges.emplace_back(std::stol(se[0]), std::stol(se[1]));
        }
        ASSERT_FALSE(ranges.empty()) << name;
        for (long c : listed) {
            // Being within a segment is enough; whether the character has a glyph there is not
            // tested.
            bool inside = std::any_of(
                ranges.begin(), ranges.end(), [c](const auto& r) { return c >= r.first && c <= r.second; });
            EXPECT_TRUE(inside) << name << std::hex << " U+" << c;
        }
    }
}

TEST_F(FontListToolTest, ADamagedCacheGivesTheFreshList)
{
    std::string fresh, out, status;
    ASSERT_EQ(run({"font-list", "--rebuild"}, &fresh), 0);
    // One damage is not numeric at all, the other is numeric with a huge third value, so the
    // reader has to reject both bad syntax and an implausible number.
    for (const std::string& damage : {std::string("garbage\n"), std::string("1\n2\n1000000000\n")}) {
        ASSERT_TRUE(quarntest::writeFile(cacheFile(), damage));
        ASSERT_EQ(run({"font-list"}, &out, &status), 0);
        EXPECT_EQ(out, fresh);
        EXPECT_NE(status.find("written=yes"), std::string::npos) << status;
        // The second run shows that the cache written after the damage can be read back, and not
        // just that the fresh listing was right.
        ASSERT_EQ(run({"font-list"}, &out, &status), 0);
        EXPECT_NE(status.find("source=cache"), std::string::npos) << status;
        EXPECT_EQ(out, fresh);
    }
}

} // namespace
