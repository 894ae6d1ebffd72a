// The installed font list and its cache file, over a controlled font folder:
// which files and faces are taken, what the cache holds, and that a damaged
// or hostile cache is never believed.
#include "ipd_support.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/text/utils.h"
#include "ipfontlist.h"
#include "ipsettings.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folders end in a slash, so a file name can be appended directly.
const char* const kDejaVuFolder = "/usr/share/fonts/truetype/dejavu/";
const char* const kLiberation = "/usr/share/fonts/truetype/liberation2/";
const char* const kUrw = "/usr/share/fonts/opentype/urw-base35/";

// Holds copies of an entry's strings, so a result can still be compared after build() has freed
// the list it came from.
struct Face {
    std::string file, name, family, style;
    int index, flags;
};

// A missing family or sub-family becomes an empty string, so the two cases look alike here. Of
// entries with equal names the last one stays, and the order of the list is lost.
std::map<std::string, Face> facesByName(const IPFontListEntry* list, int count)
{
    std::map<std::string, Face> out;
    for (int i = 0; i < count; i++)
        out[list[i].name] = {list[i].filePath, list[i].name, list[i].family ? list[i].family : "",
            list[i].subFamily ? list[i].subFamily : "", list[i].collectionIndex, list[i].flags};
    return out;
}

// An empty line in the middle is kept as an empty string, which the test of an entry without
// family needs; a newline at the very end adds no element.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class FontListTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        // The packages are checked before anything is copied, since fs::copy_file throws when its
        // source is missing.
        QUARN_NEED_ORACLE(
            olkFileExists((std::string(kDejaVuFolder) + "DejaVuSans.ttf").c_str()), "fonts-dejavu-core");
        QUARN_NEED_ORACLE(olkFileExists((std::string(kLiberation) + "LiberationSans-Bold.ttf").c_str()),
            "fonts-liberation2");
        QUARN_NEED_ORACLE(
            olkFileExists((std::string(kUrw) + "NimbusSans-Regular.otf").c_str()), "fonts-urw-base35");
        QUARN_NEED_ORACLE(quarntest::havePythonModule("fontTools"), "python3-fonttools");
        fonts = folder.file("fonts");
        cacheDir = folder.file("cache");
        fs::create_directories(fonts + "/sub");
        fs::create_directories(cacheDir);
        std::string out;
        // The script makes the files that are neither copied nor written below but are expected by
        // the tests: pair.ttc, symbol.ttf and nameless.ttf.
        ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("font_list_fixtures.py"), fonts}, &out, "/dev/null", true), 0)
            << out;
        copy(std::string(kDejaVuFolder) + "DejaVuSerif.ttf", "DejaVuSerif.ttf");
        // The upper-case extension here and the mixed-case one on the next line, both in a
        // subfolder, check that the walk goes down and ignores letter case.
        copy(std::string(kLiberation) + "LiberationSans-Bold.ttf", "sub/LIBBOLD.TTF");
        copy(std::string(kUrw) + "NimbusSans-Regular.otf", "sub/NimbusSans-Regular.Otf");
        // Names that are no font files, and files that are no fonts.
        copy(std::string(kDejaVuFolder) + "DejaVuSans-Bold.ttf", "old.ttf.bak");
        folder.write("fonts/readme.txt", "not a font");
        std::string sans = quarntest::readFile(std::string(kDejaVuFolder) + "DejaVuSans.ttf");
        // The first 200 bytes begin like a font and then break off, so the file passes by its name
        // and must be turned down by its content.
        folder.write("fonts/cut.ttf", sans.substr(0, 200));
        folder.write("fonts/.hidden.ttf", sans);
        // A collection header that claims 2^32 - 1 members.
        folder.write(
            "fonts/huge.ttc", std::string("ttcf\0\1\0\0\xff\xff\xff\xff", 12) + std::string(64, '\0'));
        // A link loop.
        fs::create_directory_symlink("..", fonts + "/sub/loop");
        // Each test gets an empty cache folder of its own, so its first build cannot find a cache
        // and the user's own cache is left alone.
        ASSERT_EQ(ipSetFontCacheDir(cacheDir.c_str()), 0);
        ASSERT_EQ(ipSetBuiltInFontsDir(quarntest::sourceResources("fonts").c_str()), 0);
        olkClearError();
    }
    void TearDown() override
    {
        // Frees only the last list; build() frees the one before it. This comes before the base
        // class ends its part.
        ipFontListFree(list, count);
        IpdTest::TearDown();
    }

    void copy(const std::string& from, const std::string& to)
    {
        fs::copy_file(from, fonts + "/" + to, fs::copy_options::overwrite_existing);
    }
    std::string cachePath() const { return cacheDir + "/fontcache"; }

    // A fresh build (or cache read) over the controlled folder.
    int build(int* source = nullptr, int* written = nullptr)
    {
        // The old list goes first, and both members are cleared, so it cannot be freed a second
        // time. Pointers into the old entries are dead after this call; a test that compares two
        // builds copies what it needs beforehand.
        ipFontListFree(list, count);
        list = nullptr;
        count = 0;
        // The second folder does not exist, so every build also shows that a missing folder does
        // not spoil the result of the others.
        const char* folders[] = {fonts.c_str(), "/nonexistent/quarn-fonts"};
        list = ipCreateInstalledFontListEx(folders, 2, nullptr, &count, nullptr, source, written);
        return count;
    }

    quarntest::TempDir folder;
    std::string fonts, cacheDir;
    IPFontListEntry* list = nullptr;
    int count = 0;
};

TEST_F(FontListTest, FacesOfTheFontFolderAreListed)
{
    int source = 0, written = 0;
    build(&source, &written);
    EXPECT_EQ(source, IP_FONT_LIST_FROM_FOLDERS);
    EXPECT_EQ(written, 1);
    std::map<std::string, Face> faces = facesByName(list, count);
    // Taken: single fonts with any letter case of the extension, both members
    // of the collection, the symbol font. Not taken: the backup, the text,
    // the cut file, the hidden file, the file without names, the huge header.
    struct Want {
        // The file is relative to the font folder, and index is the member within a collection, 0
        // for a single font. Flags 1 marks the symbol font, whose name differs from its family.
        const char* name;
        const char* file;
        int index, flags;
        const char* family;
    } want[] = {
        {"DejaVu Sans", "pair.ttc", 0, 0, "DejaVu Sans"},
        {"DejaVu Sans Bold", "pair.ttc", 1, 0, "DejaVu Sans"},
        {"DejaVu Serif", "DejaVuSerif.ttf", 0, 0, "DejaVu Serif"},
        {"Liberation Sans Bold", "sub/LIBBOLD.TTF", 0, 0, "Liberation Sans"},
        {"NimbusSans-Regular", "sub/NimbusSans-Regular.Otf", 0, 0, "Nimbus Sans"},
        {"Quarn Test Symbol", "symbol.ttf", 0, 1, "DejaVu Sans"},
    };
    // The size is compared first, so a face that should have been left out fails the test as
    // surely as a missing one.
    ASSERT_EQ(faces.size(), std::size(want));
    for (const Want& w : want) {
        auto it = faces.find(w.name);
        ASSERT_NE(it, faces.end()) << w.name;
        EXPECT_EQ(it->second.file, fonts + "/" + w.file) << w.name;
        EXPECT_EQ(it->second.index, w.index) << w.name;
        EXPECT_EQ(it->second.flags, w.flags) << w.name;
        EXPECT_EQ(it->second.family, w.family) << w.name;
    }
    EXPECT_EQ(ipFontFileIsCFF((fonts + "/sub/NimbusSans-Regular.Otf").c_str(), 0), 1);
    EXPECT_EQ(ipFontFileIsCFF((fonts + "/pair.ttc").c_str(), 1), 0);
    EXPECT_EQ(ipFontFileGetCollectionCount((fonts + "/pair.ttc").c_str()), 2);
    // The header's claim of 2^32 - 1 members gives 0, not a count that a caller would loop over.
    EXPECT_EQ(ipFontFileGetCollectionCount((fonts + "/huge.ttc").c_str()), 0);
    // Sorted by name key; equal keys never in an order left to the sort.
    for (int i = 1; i < count; i++)
        EXPECT_LE(olkStricmp(list[i - 1].nameKey, list[i].nameKey), 0) << list[i].name;
}

// The enumerator of the test: the files and faces of the fixture folder, as
// the system's font list would give them.
std::string gEnumeratedFolder;

// Answers two kinds of question. Mode 1 fills the buffer with file paths, one after another; the
// other mode fills it with one fixed-size record for each face. It has no parameter for a folder,
// so gEnumeratedFolder must be set before the first call.
int fixtureEnumerator(OLKBuffer* buffer, int* count, int mode)
{
    const std::string& d = gEnumeratedFolder;
    *count = 0;
    if (mode == 1) {
        for (const char* f : {"/pair.ttc", "/DejaVuSerif.ttf", "/symbol.ttf", "/sub/LIBBOLD.TTF"}) {
            std::string path = d + f;
            // The extra byte is the closing zero, which is what separates one path from the next
            // in the buffer.
            olkBufferAppend(buffer, path.c_str(), path.size() + 1);
            ++*count;
        }
        return 0;
    }
    struct {
        const char* file;
        const char* face;
        int index;
    } records[] = {
        {"/pair.ttc", "DejaVu Sans", 0},
        {"/pair.ttc", "DejaVu Sans Bold", 1}, // the collection is read once
        {"/DejaVuSerif.ttf", "@DejaVu Serif", 0}, // a vertical-writing face
        {"/symbol.ttf", "", 0},
        {"/sub/NimbusSans-Regular.Otf", "NimbusSans-Regular", 0}, // not among the files
    };
    for (const auto& r : records) {
        IPSystemFontRecord record;
        // The whole struct is appended as raw bytes, so the unused ends of its strings must be
        // zero as well.
        std::memset(&record, 0, sizeof record);
        std::snprintf(record.filePath, sizeof record.filePath, "%s%s", d.c_str(), r.file);
        std::snprintf(record.faceName, sizeof record.faceName, "%s", r.face);
        record.collectionIndex = r.index;
        olkBufferAppend(buffer, &record, sizeof record);
        ++*count;
    }
    return 0;
}

TEST_F(FontListTest, TheEnumeratorsFacesAreListed)
{
    gEnumeratedFolder = fonts;
    int n = 0, source = 0, written = 0;
    list = ipCreateInstalledFontListEx(nullptr, 0, nullptr, &n, fixtureEnumerator, &source, &written);
    count = n;
    EXPECT_EQ(source, IP_FONT_LIST_FROM_ENUMERATOR);
    EXPECT_EQ(written, 1);
    std::vector<std::string> names;
    for (int i = 0; i < count; i++)
        names.push_back(list[i].name);
    // DejaVu Serif is missing because its only record is the vertical face marked with @,
    // Liberation because it has a file but no record, and NimbusSans because it has a record but
    // no file. The symbol font's record has an empty face name, so its name is read from the file.
    EXPECT_EQ(names, (std::vector<std::string> {"DejaVu Sans", "DejaVu Sans Bold", "Quarn Test Symbol"}));
    // The next call reads the cache: the enumerator's files are its key.
    build(&source);
    EXPECT_EQ(source, IP_FONT_LIST_FROM_FOLDERS); // other files: built again
    // build() has set count to the length of its own list, so the pair still fits together here; n
    // still holds the length of the earlier one.
    ipFontListFree(list, count);
    list = ipCreateInstalledFontListEx(nullptr, 0, nullptr, &n, fixtureEnumerator, &source, &written);
    count = n;
    // There is one cache file, and the folder build in between has filled it with its own list, so
    // the enumerator's list is made anew.
    EXPECT_EQ(source, IP_FONT_LIST_FROM_ENUMERATOR);
}

TEST_F(FontListTest, EmptyOrMissingFoldersGiveNoListAndNoCache)
{
    quarntest::TempDir empty;
    const char* folders[] = {empty.path().c_str(), "/nonexistent/quarn-fonts"};
    // The starting values of -1 show that the call itself sets the count and the written flag to
    // 0, even when it returns no list.
    int n = -1, source = -1, written = -1;
    EXPECT_EQ(ipCreateInstalledFontListEx(folders, 2, nullptr, &n, nullptr, &source, &written), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(written, 0);
    EXPECT_FALSE(olkFileExists(cachePath().c_str()));
}

TEST_F(FontListTest, TheCacheGivesTheSameListAndFollowsTheFiles)
{
    build();
    // The faces and their order are copied now, because the next build frees this list; the order
    // needs a vector of its own, since the map sorts by name.
    std::map<std::string, Face> fresh = facesByName(list, count);
    std::vector<std::string> order;
    for (int i = 0; i < count; i++)
        order.push_back(list[i].name);
    int source = 0, written = 0;
    build(&source, &written);
    // The files have not changed, so the second build takes the cache and has no reason to write
    // it again.
    EXPECT_EQ(source, IP_FONT_LIST_FROM_CACHE);
    EXPECT_EQ(written, 0);
    std::map<std::string, Face> cached = facesByName(list, count);
    ASSERT_EQ(cached.size(), fresh.size());
    for (int i = 0; i < count; i++)
        EXPECT_EQ(order[static_cast<size_t>(i)], list[i].name);
    // A name missing from the cached faces gives an empty Face, which then fails the comparisons
    // below.
    for (const auto& [name, f] : fresh) {
        EXPECT_EQ(cached[name].file, f.file) << name;
        EXPECT_EQ(cached[name].index, f.index) << name;
        EXPECT_EQ(cached[name].flags, f.flags) << name;
        EXPECT_EQ(cached[name].family, f.family) << name;
        EXPECT_EQ(cached[name].style, f.style) << name;
    }
    // A font added: the list is built again and takes it.
    copy(std::string(kDejaVuFolder) + "DejaVuSansMono.ttf", "sub/DejaVuSansMono.ttf");
    // The cache is tied to the set of paths by its hash and file count, so one new path is enough
    // to make it stale.
    build(&source, &written);
    EXPECT_EQ(source, IP_FONT_LIST_FROM_FOLDERS);
    EXPECT_EQ(facesByName(list, count).count("DejaVu Sans Mono"), 1u);
}

// Each damaged cache is refused: the list is built from the files, and the
// cache written then is read back on the next call.
TEST_F(FontListTest, DamagedCachesAreRebuilt)
{
    build();
    const std::string good = quarntest::readFile(cachePath());
    // The cache is lines of text: the hash, the number of font files and the number of entries,
    // then six lines for each entry: path, name, family, sub-family, collection index and flags.
    // The line numbers in the cases below follow this layout.
    std::vector<std::string> goodLines = lines(good);
    // Three head lines and one whole entry make nine.
    ASSERT_GE(goodLines.size(), 9u);
    // The collection index line of the entry of a single-font file.
    size_t serifIndex = 0;
    for (size_t i = 3; i < goodLines.size(); i += 6)
        if (goodLines[i] == fonts + "/DejaVuSerif.ttf")
            serifIndex = i + 4;
    ASSERT_NE(serifIndex, 0u);
    auto join = [](const std::vector<std::string>& ls) {
        std::string s;
        for (const std::string& l : ls)
            s += l + "\n";
        return s;
    };
    // Each case changes one line of a copy, so the rest of the cache stays valid and only that
    // line can cause the refusal.
    auto with = [&](size_t line, const std::string& text) {
        std::vector<std::string> ls = goodLines;
        ls[line] = text;
        return join(ls);
    };
    // With the six faces of the folder the cache has 39 lines, so the count above the lines is (39
    // - 3) / 6 + 1 = 7. Cutting 7 bytes takes the last entry's flags and index lines and the end
    // of its sub-family line. DejaVuSerif.ttf is no collection, so index 3 cannot belong to it.
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"garbage", "\x01\x02garbage\xff\n"},
        {"empty", ""},
        {"count of 10^9", with(2, "1000000000")},
        {"count above the lines", with(2, std::to_string((goodLines.size() - 3) / 6 + 1))},
        {"path outside the folders", with(3, "/etc/passwd")},
        {"a 1 MB line", with(4, std::string(1 << 20, 'A'))},
        {"cut mid-entry", good.substr(0, good.size() - 7)},
        {"hash of other files", with(0, "12345")},
        {"file count", with(1, "999")},
        {"index of a single font", with(serifIndex, "3")},
        {"flags 2", with(serifIndex + 1, "2")},
        {"index not a number", with(serifIndex, "0x1")},
        {"control character in a name", with(4, "Bad\x07Name")},
        {"invalid UTF-8 in a family", with(5, "\xc3\x28")},
    };
    for (const Case& c : cases) {
        // Adds the name of the case to each failure message within this turn of the loop.
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(quarntest::writeFile(cachePath(), c.content));
        int source = 0, written = 0;
        build(&source, &written);
        EXPECT_EQ(source, IP_FONT_LIST_FROM_FOLDERS);
        EXPECT_EQ(written, 1);
        EXPECT_EQ(count, static_cast<int>((goodLines.size() - 3) / 6));
        // Reading from the cache now proves that the first build replaced the damaged file with
        // one that is accepted.
        build(&source, &written);
        EXPECT_EQ(source, IP_FONT_LIST_FROM_CACHE);
    }
    // A cache given as a symbolic link is not read; the rebuilt cache replaces the link.
    std::string elsewhere = folder.write("elsewhere", good);
    // The link needs a free path, since fs::create_symlink throws when something is already there.
    // Its target holds the good content, so only the link itself can be the reason for the
    // refusal.
    fs::remove(cachePath());
    fs::create_symlink(elsewhere, cachePath());
    int source = 0;
    build(&source);
    EXPECT_EQ(source, IP_FONT_LIST_FROM_FOLDERS);
    EXPECT_FALSE(fs::is_symlink(cachePath()));
    // The target is unchanged, so the new cache was not written through the link.
    EXPECT_EQ(quarntest::readFile(elsewhere), good);
}

TEST_F(FontListTest, ACacheThatCannotBeWrittenStillGivesTheList)
{
    fs::create_directory(cachePath()); // a folder where the file should be
    // written starts at 1, so the 0 expected below must come from the call.
    int source = 0, written = 1;
    EXPECT_EQ(build(&source, &written), 6);
    EXPECT_EQ(source, IP_FONT_LIST_FROM_FOLDERS);
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(fs::is_directory(cachePath()));
}

TEST_F(FontListTest, AnEntryWithoutFamilyIsWrittenAsAnEmptyLine)
{
    build();
    ASSERT_GT(count, 0);
    // An entry's family is allocated with malloc and owned by the entry, so it is freed before the
    // pointer is cleared.
    std::free(list[0].family);
    list[0].family = nullptr;
    std::vector<const char*> paths;
    std::vector<std::string> kept;
    for (int i = 0; i < count; i++)
        kept.push_back(list[i].filePath);
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    // The hash covers every font file found, entries or not.
    OLKBuffer* buffer = olkBufferCreate();
    const char* folders[] = {fonts.c_str()};
    int n = ipFontListScanFolders(folders, 1, buffer);
    const char* p = static_cast<const char*>(olkBufferGetData(buffer));
    // Paths lie one after another, each ending in a zero, so the next begins one byte past the end
    // of this one. The pointers collected here point into the buffer, which therefore lives until
    // the cache has been read back.
    for (int i = 0; i < n; i++, p += std::strlen(p) + 1)
        paths.push_back(p);
    // Writing and loading use the same paths and count; otherwise the hash and file count would
    // not match and the load would refuse the cache.
    ASSERT_EQ(ipFontListWriteToCache(cachePath().c_str(), list, count, paths.data(), n), 0);
    std::vector<std::string> ls = lines(quarntest::readFile(cachePath()));
    EXPECT_EQ(ls[5], "");
    EXPECT_EQ(ls[3], list[0].filePath);
    int read = 0;
    IPFontListEntry* back = ipFontListLoadFromCache(nullptr, cachePath().c_str(), paths.data(), n, &read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(read, count);
    EXPECT_EQ(back[0].family, nullptr);
    EXPECT_STREQ(back[0].name, list[0].name);
    ipFontListFree(back, read);
    olkBufferFree(buffer);
}

TEST_F(FontListTest, TheFolderWalkStopsAtLoopsAndListsInByteOrder)
{
    OLKBuffer* buffer = olkBufferCreate();
    // The same folder is given twice, yet each file is expected once.
    const char* folders[] = {fonts.c_str(), fonts.c_str()};
    int n = ipFontListScanFolders(folders, 2, buffer);
    std::vector<std::string> got;
    const char* p = static_cast<const char*>(olkBufferGetData(buffer));
    for (int i = 0; i < n; i++, p += std::strlen(p) + 1)
        got.push_back(p);
    olkBufferFree(buffer);
    std::vector<std::string> want;
    // The walk goes by name alone, so the cut file, the huge header and the font without names are
    // listed here although they give no faces. The hidden file, the backup and the text file are
    // not.
    for (const char* f : {"DejaVuSerif.ttf", "cut.ttf", "huge.ttc", "nameless.ttf", "pair.ttc",
             "sub/LIBBOLD.TTF", "sub/NimbusSans-Regular.Otf", "symbol.ttf"})
        want.push_back(fonts + "/" + f);
    // std::string compares bytes, so upper case sorts before lower case and DejaVuSerif.ttf comes
    // before cut.ttf.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST(FontFolders, DefaultsMakeAPrivateCacheFolder)
{
    // There is no fixture here, so the test starts the library itself and ends it in reverse
    // order.
    ASSERT_NE(olkGlobalInit(), nullptr);
    ASSERT_EQ(ipdInit(), 0);
    quarntest::TempDir home;
    const char* old = std::getenv("XDG_CACHE_HOME");
    // The value is copied because setenv can make the pointer from getenv invalid; after that, old
    // only tells whether the variable was set at all.
    std::string saved = old ? old : "";
    // Neither deeper nor cache exists yet, so the call has to make every folder on the way.
    setenv("XDG_CACHE_HOME", (home.path() + "/deeper/cache").c_str(), 1);
    EXPECT_EQ(ipSetDefaultResourceFolders(), 0);
    if (old)
        setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
    std::string folder = home.path() + "/deeper/cache/quarn";
    EXPECT_EQ(std::string(ipGetFontCacheDir()), folder);
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask removes the file type bits. 0700 leaves the folder to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    char path[1024];
    EXPECT_EQ(std::string(ipGetFontCachePath(path, sizeof path)), folder + "/fontcache");
    std::string fonts = ipGetBuiltInFontsDir();
    EXPECT_EQ(fonts.substr(fonts.size() - 6), "/fonts");
    ipdTerm();
    olkGlobalTerm();
}

TEST(FontFolders, UnknownNamesResolveToNoFont)
{
    ASSERT_NE(olkGlobalInit(), nullptr);
    ASSERT_EQ(ipdInit(), 0);
    char family[200], file[600];
    // 15 is the result when no font fits, and family is set to an empty string rather than left
    // unset.
    EXPECT_EQ(ipResolveFontName("Quarn No Such Font", family, sizeof family, file, sizeof file), 15);
    EXPECT_STREQ(family, "");
    std::string cjk;
    quarntest::run({"fc-list", ":lang=zh"}, &cjk);
    // Empty output can also mean that fc-list is not there, so both are checked. Where a Chinese
    // font is installed SimSun may resolve to it, and nothing is expected.
    if (cjk.empty() && quarntest::haveProgram("fc-list")) {
        EXPECT_EQ(ipResolveFontName("SimSun", family, sizeof family, nullptr, 0), 15);
    }
    ipdTerm();
    olkGlobalTerm();
}

// The cache's hash: the path bytes, then 'u' and 0 as little-endian units,
// read as units; checked against the same sum made in Python.
TEST(FontCacheHash, MatchesTheReference)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    // No paths at all leaves only the closing unit, 0x75. From 12345 the step gives (98760 | 6172)
    // ^ 0x75 = 104873.
    const std::vector<std::vector<std::string>> inputs = {
        {},
        {"/a"},
        {"/abc"},
        {"/usr/share/fonts/a.ttf", "/usr/share/fonts/b.otf"},
        {"/fonts/\xc3\xa9t\xc3\xa9.ttf", "/x"},
    };
    // The sum is kept to 32 bits by masks. The right shift works on the signed value, so the sign
    // bit is carried down, and the result is printed as signed to match the C++ integer.
    const char* script = R"(
import sys
data = b"".join(a.encode("utf-8", "surrogateescape") for a in sys.argv[1:]) + b"u\0\0\0\0\0"
h = 12345
for i in range(0, len(data) - 1, 2):
    u = data[i] | (data[i + 1] << 8)
    if u == 0:
        break
    s = h - (1 << 32) if h & 0x80000000 else h
    h = (u ^ (((h << 3) & 0xFFFFFFFF) | ((s >> 1) & 0xFFFFFFFF))) & 0xFFFFFFFF
print(h - (1 << 32) if h & 0x80000000 else h)
)";
    for (const auto& paths : inputs) {
        std::vector<std::string> argv {"/usr/bin/python3", "-c", script};
        std::vector<const char*> array;
        for (const std::string& p : paths) {
            argv.push_back(p);
            array.push_back(p.c_str());
        }
        std::string out;
        ASSERT_EQ(quarntest::run(argv, &out), 0);
        EXPECT_EQ(createFontCacheHash(array.data(), static_cast<int>(array.size())), std::stol(out))
            << paths.size() << " paths";
    }
}

TEST(FontListEntries, CopyOwnsItsStringsAndNamesAreCleaned)
{
    IPFontListEntry* a = ipFontListCreate(3);
    ASSERT_NE(a, nullptr);
    std::string longName(200, 'x');
    // Bytes 126 and 127 hold the two halves of one character. A cut after 127 bytes would keep
    // only the first half, so the name must end at 126.
    longName.replace(126, 2, "\xc3\xa9"); // a character across the 127-byte cut
    EXPECT_EQ(ipFontListAddEntry(a, longName.c_str(), "/f/a.ttf", nullptr, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(std::strlen(a[0].name), 126u);
    // The strings from strdup pass to the entry, which is why the test does not free them. The tab
    // and the control character each become a space.
    EXPECT_EQ(ipFontListAddEntry(a, "Tab\tName\x01", "/f/b.ttf", strdup("Fam"), strdup("Sub"), 1, 0, 1), 0);
    EXPECT_STREQ(a[1].name, "Tab Name ");
    EXPECT_EQ(ipFontListAddEntry(a, "B", "/f/b.ttf", nullptr, nullptr, 2, 0, 0), 0);
    IPFontListEntry* b = ipFontListCreate(3);
    ASSERT_EQ(ipFontListCopy(b, a, 3), 0);
    // These compare pointers, not text: the copy must have strings of its own, or freeing both
    // lists would free the same memory twice.
    EXPECT_NE(b[1].filePath, a[1].filePath);
    EXPECT_NE(b[1].family, a[1].family);
    EXPECT_STREQ(b[1].family, "Fam");
    ipFontListFree(a, 3);
    EXPECT_STREQ(b[1].subFamily, "Sub"); // still there once the source is gone
    ipFontListFree(b, 3);
}

TEST(FontListEntries, NthNameCountsRunsOfEqualNames)
{
    // The entries are zeroed and own no memory, since name is an array inside the entry, so this
    // list is not given to ipFontListFree.
    IPFontListEntry list[4] = {};
    const char* names[] = {"A", "A", "B", "C"};
    for (int i = 0; i < 4; i++)
        std::snprintf(list[i].name, sizeof list[i].name, "%s", names[i]);
    EXPECT_EQ(ipFontListGetNthName(list, 4, 0), &list[0]);
    // The two entries named A count as one, so number 1 is B in slot 2. There are three different
    // names, so number 3 is past the end and gives null.
    EXPECT_EQ(ipFontListGetNthName(list, 4, 1), &list[2]);
    EXPECT_EQ(ipFontListGetNthName(list, 4, 2), &list[3]);
    EXPECT_EQ(ipFontListGetNthName(list, 4, 3), nullptr);
}

} // namespace
