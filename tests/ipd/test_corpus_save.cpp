// Real files saved and checked against the oracles, one test case per corpus
// file that qpdf opens (AES-256 files, which the program refuses, left out):
// - the plain save: qpdf's check of the result passes, its page count is the
//   input's, the library reads it back without a repair; for inputs qpdf finds
//   clean, pdftotext's text and page 1 rendered by pdftoppm (at 50 dpi) are
//   those of the input;
// - saved with AES-128 (user "u", owner "o", printing refused): qpdf reports
//   that encryption and those permissions, and its check passes with "u";
// - encrypted inputs saved without encryption: qpdf's check passes and every
//   stream's raw bytes equal those pikepdf reads from the input once it has
//   removed the encryption.
// A damaged input whose stream data cannot be decoded keeps that data as it
// is: such a result passes qpdf's check when the check warns about nothing
// that it does not also warn about in qpdf's own rewrite of the input.
// Skipped without the corpus.
#include "test_save_support.h"

#include <cctype>
#include <set>

namespace {

using namespace savetest;
using quarntest::CorpusFile;

// Replaces every "<word> <digits>" (and "<word> <digits> <digits>" when
// twoNumbers) by replacement.
std::string replaceNumbered(std::string line, const std::string& word, bool twoNumbers,
    const std::string& replacement)
{
    auto digitsAt = [&line](size_t at) {
        size_t end = at;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])))
            end++;
        return end;
    };
    for (size_t at = line.find(word + " "); at != std::string::npos; at = line.find(word + " ", at + 1)) {
        size_t end = digitsAt(at + word.size() + 1);
        if (end == at + word.size() + 1)
            continue;
        if (twoNumbers) {
            if (end >= line.size() || line[end] != ' ' || digitsAt(end + 1) == end + 1)
                continue;
            end = digitsAt(end + 1);
        }
        line.replace(at, end - at, replacement);
    }
    return line;
}

// qpdf --check's warnings of a file, with its name, objects and offsets taken
// out: level, file, object and offsets differ between two writers of the
// same damage.
std::set<std::string> checkWarnings(const std::string& path, const std::string& password, int* rc)
{
    std::string text;
    *rc = run({"/usr/bin/qpdf", "--password=" + password, "--check", path}, &text, "/dev/null", true);
    auto trim = [](std::string& line) {
        line.erase(0, line.find_first_not_of(" \t\r"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
    };
    auto dropPrefix = [](std::string& line, const char* prefix) {
        if (line.compare(0, std::strlen(prefix), prefix) == 0)
            line.erase(0, std::strlen(prefix));
    };
    std::set<std::string> found;
    for (std::string line : quarntest::splitText(text, '\n')) {
        std::string lower = line;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (line.compare(0, 6, "qpdf: ") == 0
            || (line.find("WARNING") == std::string::npos && lower.find("error") == std::string::npos))
            continue;
        for (size_t at; (at = line.find(path)) != std::string::npos;)
            line.replace(at, path.size(), "FILE");
        trim(line);
        dropPrefix(line, "WARNING: ");
        dropPrefix(line, "ERROR: ");
        // "FILE (object 3 0, offset 120): message" and "... -> FILE: message".
        if (line.compare(0, 4, "FILE") == 0) {
            size_t colon = line.find(':');
            if (colon != std::string::npos && colon + 1 < line.size() && line[colon + 1] == ' ')
                line.erase(0, colon + 2);
        }
        if (size_t arrow = line.find("-> "); arrow != std::string::npos) {
            size_t colon = line.find(':', arrow);
            if (colon != std::string::npos && colon + 1 < line.size() && line[colon + 1] == ' ')
                line.erase(0, colon + 2);
        }
        line = replaceNumbered(line, "page object", true, "object N");
        line = replaceNumbered(line, "object", true, "object N");
        line = replaceNumbered(line, "offset", false, "offset N");
        trim(line);
        found.insert(line);
    }
    return found;
}

std::string joined(const std::set<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text.substr(0, 600);
}

std::string pdftotext(const std::string& path, const std::string& password)
{
    std::vector<std::string> argv {"/usr/bin/pdftotext", "-q"};
    if (!password.empty())
        argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {path, "-"});
    std::string out;
    run(argv, &out);
    return out;
}

// Page 1 at 50 dpi as a PPM file's bytes ("" when poppler cannot render it).
std::string page1(const std::string& path, const std::string& password, const std::string& prefix)
{
    std::vector<std::string> argv {"/usr/bin/pdftoppm", "-q", "-r", "50", "-f", "1", "-l", "1", "-singlefile"};
    if (!password.empty())
        argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {path, prefix});
    run(argv);
    return readFile(prefix + ".ppm");
}

class CorpusSave : public SaveTest, public ::testing::WithParamInterface<quarntest::CorpusParam>
{
protected:
    // The input opened with its user password, after the oracles and qpdf's
    // page count of it (in pages); NULL (and the test ends) when the file is
    // one the program refuses or qpdf cannot open.
    IPDoc* input(int* pages)
    {
        const CorpusFile& file = GetParam();
        *pages = -1;
        if (file.name.empty() || file.unsupported())
            return nullptr;
        *pages = filtertest::qpdfPageCount(file.path, file.user);
        if (*pages < 0)
            return nullptr;
        IPDoc* d = openPath(file.path, file.user.c_str());
        EXPECT_NE(d, nullptr) << olkGetErrorMessage();
        return d;
    }

    // qpdf's check of a saved file passes: no warnings, or none that qpdf's
    // check of qpdf's own rewrite of the input does not give as well.
    void expectCheckPasses(const std::string& saved, const std::string& password)
    {
        int rc = -1;
        std::set<std::string> found = checkWarnings(saved, password, &rc);
        if (rc == 0)
            return;
        ASSERT_TRUE(rc == 2 || rc == 3) << "qpdf --check exit " << rc << ": " << joined(found);
        const CorpusFile& file = GetParam();
        std::string rewrite = dir.file("qpdf-rewrite.pdf");
        run({"/usr/bin/qpdf", "--password=" + file.user, file.path, rewrite});
        int theirRc = -1;
        std::set<std::string> theirs = checkWarnings(rewrite, file.user, &theirRc);
        std::set<std::string> extra;
        for (const std::string& line : found)
            if (!theirs.count(line))
                extra.insert(line);
        EXPECT_TRUE(extra.empty()) << "qpdf --check exit " << rc << ": " << joined(extra);
    }
};

TEST_P(CorpusSave, SavedFilePassesQpdfAndShowsTheSameTextAndPage)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    for (const char* oracle : {"/usr/bin/qpdf", "/usr/bin/pdftotext", "/usr/bin/pdftoppm"})
        QUARN_NEED_PROGRAM(oracle);
    int pages = 0;
    IPDoc* d = input(&pages);
    if (!d)
        return;
    std::string out = dir.file("out.pdf");
    ASSERT_EQ(save(d, out), 0) << lastMessage;
    expectCheckPasses(out, file.user);
    EXPECT_EQ(filtertest::qpdfPageCount(out, file.user), pages);
    IPDoc* back = openPath(out, file.user.c_str());
    ASSERT_NE(back, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(back->xref->repairTried, 0);
    EXPECT_EQ(ipDocGetPageCount(back), pages);
    if (file.checkRc != 0)
        return; // damage poppler reads its own way
    EXPECT_TRUE(pdftotext(file.path, file.user) == pdftotext(out, file.user)) << "pdftotext's text differs";
    // Both empty where poppler renders neither.
    std::string before = page1(file.path, file.user, dir.file("before"));
    std::string after = page1(out, file.user, dir.file("after"));
    EXPECT_TRUE(before == after) << "page 1 differs at 50 dpi";
}

TEST_P(CorpusSave, SavedWithAes128ForQpdfWithItsPermissions)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    int pages = 0;
    IPDoc* d = input(&pages);
    if (!d)
        return;
    ipDocSetEncryptMethod(d, 4);
    ipDocSetAES(d, 1);
    ipDocSetEncryptMetadata(d, 1);
    ipDocSetUserPassword(d, "u", 1, 1);
    ipDocSetOwnerPassword(d, "o", 1, 1);
    d->saveSecurity.P = static_cast<int32_t>(0xFFFFFFFCu);
    ipDocSetPrint(d, 0, 0);
    std::string out = dir.file("aes.pdf");
    ASSERT_EQ(save(d, out), 0) << lastMessage;
    std::string shown;
    run({"/usr/bin/qpdf", "--show-encryption", "--password=o", out}, &shown);
    for (const char* line : {"R = 4", "stream encryption method: AESv2", "print low resolution: not allowed",
             "modify other: allowed"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << " in " << shown;
    expectCheckPasses(out, "u");
    EXPECT_EQ(filtertest::qpdfPageCount(out, "u"), pages);
}

QUARN_CORPUS_FILES(CorpusSave);

// Each stream's raw bytes after the encryption is removed, as
// "number generation sha256" lines (cross-reference and object streams left
// out: they are the writer's own).
const char* kStreamDigests = R"PY(
import sys, hashlib, pikepdf
with pikepdf.open(sys.argv[1], password=sys.argv[2]) as pdf:
    for obj in pdf.objects:
        if not isinstance(obj, pikepdf.Stream) or obj.objgen[0] <= 0:
            continue
        if obj.get("/Type") in ("/XRef", "/ObjStm"):
            continue
        try:
            data = bytes(obj.read_raw_bytes())
        except Exception:
            continue
        print(obj.objgen[0], obj.objgen[1], hashlib.sha256(data).hexdigest())
)PY";

std::map<std::string, std::string> streamDigests(const std::string& path, const std::string& password)
{
    std::string out;
    EXPECT_EQ(quarntest::python(kStreamDigests, {path, password}, &out), 0) << "pikepdf cannot read " << path;
    std::map<std::string, std::string> digests;
    for (const std::string& line : quarntest::splitText(out, '\n')) {
        size_t space = line.rfind(' ');
        if (space != std::string::npos)
            digests[line.substr(0, space)] = line.substr(space + 1);
    }
    return digests;
}

class CorpusSaveDecrypted : public CorpusSave
{
};

TEST_P(CorpusSaveDecrypted, StreamsKeepTheirBytes)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "pikepdf");
    int pages = 0;
    IPDoc* d = input(&pages);
    if (!d)
        return;
    ipDocSetEncryptMethod(d, 0);
    std::string out = dir.file("plain.pdf");
    ASSERT_EQ(save(d, out), 0) << lastMessage;
    expectCheckPasses(out, "");
    // Objects nothing refers to (hint streams of linearized files among them)
    // are not written: what is written is compared.
    std::map<std::string, std::string> theirs = streamDigests(file.path, file.user);
    std::map<std::string, std::string> ours = streamDigests(out, "");
    int compared = 0;
    for (const auto& [object, digest] : theirs) {
        auto it = ours.find(object);
        if (it == ours.end())
            continue;
        EXPECT_EQ(it->second, digest) << "raw bytes of stream " << object;
        compared++;
    }
    RecordProperty("streams", compared);
}

QUARN_CORPUS_FILES(CorpusSaveDecrypted, [](const CorpusFile& f) { return f.tagged("encrypted"); });

} // namespace
