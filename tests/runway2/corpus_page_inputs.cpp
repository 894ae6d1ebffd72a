// The per-file acceptance checks of what page analysis reads (corpus_page_inputs.h).
#include "corpus_page_inputs.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipimage.h"
#include "ipsettings.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/pictures.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "tests/common/corpus.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>

// Opens a PDF once in the library and runs one oracle script on it, so that several checks can
// share the results in a PageInputs record. readPageInputs has to come first: it opens the
// document while the script starts, answers the script's request for the library's words, and
// parses what the script prints. The checks then read the record without changing it and return
// "", a "skip:" text or a difference. The picture check alone opens a second document, the copy in
// the record's folder. The floor tables lower the required agreement for single files, each with
// its reason.
const std::map<std::string, PageInputsFloor> kPageContentFloors = {
    {"verapdf_TWG_test_suite_A008-pdfa1-pass-a.pdf",
        {0.0, "vertical text: pdftotext -raw writes each character as a line of its own"}},
    {"qpdf_fax-decode-parms.pdf",
        {0.95,
            "pdftotext reads \"gray-tiff.im\" on page 2 where the content shows (image gray-tiff.img) "
            "whole, well inside the page"}},
};

namespace {

// Files whose word boxes pdftotext places differently: file, floor, reason.
const std::map<std::string, PageInputsFloor> kBoxesFloors = {
    {"verapdf_TWG_test_suite_A008-pdfa1-pass-a.pdf",
        {0.0,
            "vertical writing: pdftotext puts each glyph's box right of its origin, half an em off; the "
            "glyphs are centred on it (mutool draw -F stext places them as the word list does)"}},
};

const int kStatsMinWords = 200;
const double kStatsBodyTolerance = 0.2;
// The most common size must set at least a tenth of the characters.
const long kStatsDominantShare = 10;

// Picks the length of the UTF-8 sequence from the size of the code point: U+20AC falls in the
// third range and becomes E2 82 AC. Surrogates are not checked for here, so the caller has to join
// or replace them first.
void appendUtf8(std::string& out, uint32_t u)
{
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// A word's text as one field: word breaks, tabs and line ends as spaces.
std::string wordField(const IChar* text)
{
    std::string out;
    for (size_t i = 0; text && text[i]; i++) {
        uint32_t u = text[i];
        // Looking at the next unit stays inside the text, since at worst it is the closing zero.
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra step of i
        // passes over its second half.
        if (u >= 0xD800 && u <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        } else if ((u >= 0xD800 && u <= 0xDFFF) || u == WORD_BREAK || u < 32) {
            // Pairs were taken above, so a surrogate that gets here stands alone. Control
            // characters have to go as well, because a tab or line end would break the
            // tab-separated lines that ourWords writes.
            u = ' ';
        }
        appendUtf8(out, u);
    }
    return out;
}

// Every page's statistics, once; false when gathering failed.
bool ensureAnalysed(PageInputs* f)
{
    // An earlier success or failure is final, so the costly gathering runs at most once per record
    // however many callers ask. Without a document the answer stays false and no analysis error is
    // set.
    if (f->analysed || !f->analysisError.empty() || !f->doc)
        return f->analysed;
    int pages = olkDocGetNumPages(f->doc);
    // A document without pages skips the call and counts as analysed.
    if (pages > 0 && olkDocAnalysePages(f->doc, 0, pages - 1, nullptr, 0))
        f->analysisError = olkGetErrorMessage();
    else
        f->analysed = true;
    return f->analysed;
}

// Every page's full word list as the oracle reads it (after the statistics,
// default features): one word a line.
std::string ourWords(PageInputs* f)
{
    // On failure the reason goes into the record and the script gets an empty answer. The word and
    // box checks look at that reason before they use the script's figures.
    if (!f->doc) {
        f->ourWordsError = "the library cannot open the file: " + f->openError;
        return "";
    }
    if (!ensureAnalysed(f)) {
        f->ourWordsError = "statistics: " + f->analysisError;
        return "";
    }
    std::string text;
    int pages = olkDocGetNumPages(f->doc);
    for (int index = 0; index < pages; index++) {
        OLKPage* page = olkDocGetPage(f->doc, index);
        if (!page) {
            f->ourWordsError = "page " + std::to_string(index) + ": " + olkGetErrorMessage();
            return "";
        }
        // A nonzero result means failure; the page is freed on this path too, since each page
        // belongs to the loop that fetched it.
        if (buildWordList(page, 0)) {
            f->ourWordsError = "page " + std::to_string(index) + ": word list: " + olkGetErrorMessage();
            olkPageFree(page);
            return "";
        }
        int rotation = olkPageGetRotation(page);
        for (uint32_t i = 0; i < page->wordCount; i++) {
            const WordRecord& w = page->words[i];
            // Text that runs up or down analysis space (turned with the page).
            bool vertical = std::fabs(w.quad.lr.y - w.quad.ll.y) > std::fabs(w.quad.lr.x - w.quad.ll.x);
            // One line holds nine tab-separated fields: 0-based page, rotation, left, bottom,
            // right, top, font size, the vertical flag and the text. The text comes last and is
            // added outside the buffer, so its length does not matter to the fixed size.
            char numbers[200];
            std::snprintf(numbers, sizeof numbers, "%d\t%d\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%d\t", index,
                rotation, w.bounds.left, w.bounds.bottom, w.bounds.right, w.bounds.top, w.fontSize,
                vertical ? 1 : 0);
            text += numbers + wordField(w.text) + "\n";
        }
        olkPageFree(page);
    }
    return text;
}

// Sends in a loop because a socket may take only part of the data at a time. MSG_NOSIGNAL turns a
// reader that has gone away into an error return; otherwise SIGPIPE would end the whole test
// process.
bool sendWhole(int fd, const std::string& data)
{
    size_t at = 0;
    while (at < data.size()) {
        ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// Runs the oracle script (Debian's python3 and its arguments) with its
// output into *out, calling meanwhile() once it has started; when it prints
// the line "need-words", answers on its standard input with answer() and
// reads on. Its exit status, -1 when it could not run or a signal ended it.
int converse(const std::vector<std::string>& argv, const std::function<void()>& meanwhile,
    const std::function<std::string()>& answer, std::string* out)
{
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    // Sockets and not pipes, because sendWhole uses send(), which works on sockets only. The
    // close-on-exec flag keeps these ends out of other child processes; the copies made with dup2
    // for the script do not inherit it.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return -1;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, output) != 0) {
        close(input[0]);
        close(input[1]);
        return -1;
    }
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The Python server is tried first, and a negative result falls back to starting the command
    // directly below.
    int server = quarntest::detail::pythonServerStart(argv, input[1], output[1], devnull);
    pid_t pid = -1;
    if (server < 0) {
        // The pointers borrow the strings of argv, which outlive the call, and the list must end
        // with a null. posix_spawn does not search PATH, so the first argument has to be a path to
        // the program.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[1], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_adddup2(&actions, devnull, 2);
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // The parent has to give up its copies of the script's ends. If it kept output[1] open, the
    // read loop would never see the end of the output.
    close(input[1]);
    close(output[1]);
    if (devnull >= 0)
        close(devnull);
    out->clear();
    // Called before the first read, so what it prepares is ready when answer() is needed. It runs
    // even when no script could be started, so the document is opened in that case too.
    meanwhile();
    if (server >= 0 || pid > 0) {
        bool asked = false;
        char buffer[65536];
        for (;;) {
            ssize_t n = read(output[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            size_t from = out->size() > 0 ? out->size() - 1 : 0;
            out->append(buffer, static_cast<size_t>(n));
            if (!asked
                && (out->compare(0, 11, "need-words\n") == 0
                    || out->find("\nneed-words\n", from) != std::string::npos)) {
                // Set before answering because the marker stays in the collected output and must
                // not be acted on a second time.
                asked = true;
                sendWhole(input[0], answer());
                // Closing the socket tells the script that the words are complete; the -1 keeps
                // the code after the loop from closing the same descriptor again.
                close(input[0]);
                input[0] = -1;
            }
        }
    }
    // When the script never asked, its input is closed before waiting for it, so a script still
    // reading would get an end of file and not hang.
    if (input[0] >= 0)
        close(input[0]);
    close(output[0]);
    if (server >= 0)
        return quarntest::detail::pythonServerFinish(server);
    return pid > 0 ? quarntest::detail::waitFor(pid) : -1;
}

// The value of key=<value> in a line of the oracle.
std::string oracleField(const std::string& line, const std::string& key)
{
    // A missing key gives "", which atoi and atol turn into 0, so the tests on counts fail for a
    // line without that field.
    for (const std::string& part : quarntest::splitText(line, ' '))
        if (part.compare(0, key.size() + 1, key + "=") == 0)
            return part.substr(key.size() + 1);
    return "";
}

void readOracle(PageInputs* f, const std::string& output)
{
    // Each prefix ends in a space or is compared in full, so "layout " does not catch "layout-page
    // " and the order of the branches does not matter. Lines with no known prefix are ignored. The
    // page lines are cut after the hyphen, so "convert-page 3" is kept as "page 3".
    for (const std::string& line : quarntest::splitText(output, '\n')) {
        if (line.compare(0, 2, "S ") == 0)
            f->structNames.push_back(line.substr(2));
        else if (line.compare(0, 15, "entities open=1") == 0)
            f->structOpen = true;
        else if (line == "fonts held=1")
            f->fontsHeld = true;
        else if (line.compare(0, 6, "words ") == 0)
            f->wordsLine = line.substr(6);
        else if (line.compare(0, 7, "layout ") == 0)
            f->layoutLine = line.substr(7);
        else if (line.compare(0, 8, "convert ") == 0)
            f->convertLine = line.substr(8);
        else if (line.compare(0, 13, "convert-page ") == 0 || line.compare(0, 13, "convert-skip ") == 0)
            f->convertPages += "  " + line.substr(8) + "\n";
        else if (line.compare(0, 17, "layout-structure ") == 0)
            f->structureLine = line.substr(17);
        else if (line.compare(0, 12, "layout-page ") == 0 || line.compare(0, 12, "layout-skip ") == 0)
            f->layoutPages += "  " + line.substr(7) + "\n";
        else if (line.compare(0, 10, "grid-long ") == 0)
            f->gridLong += "  " + line.substr(10) + "\n";
        else if (line.compare(0, 5, "grid ") == 0)
            f->gridLine = line.substr(5);
        else if (line.compare(0, 16, "page-table-page ") == 0)
            f->pageTablePages += "  " + line.substr(16) + "\n";
        else if (line.compare(0, 11, "page-table ") == 0)
            f->pageTableLine = line.substr(11);
        else if (line.compare(0, 4, "box ") == 0)
            f->boxFailures += line.substr(4) + "\n";
        else if (line.compare(0, 6, "stats ") == 0)
            f->statsLine = line.substr(6);
        else if (line.compare(0, 2, "I ") == 0)
            f->imagesListing += line.substr(2) + "\n";
        else if (line.compare(0, 8, "lenient ") == 0)
            f->lenient.push_back(line.compare(line.size() - 2, 2, " 1") == 0);
        else if (line.compare(0, 9, "pictures ") == 0) {
            // Both numbers must be read before the copy counts as made: "pictures copy=1 list=0"
            // means that the copy exists and that pdfimages listed it with status 0.
            int copied = 0;
            if (std::sscanf(line.c_str(), "pictures copy=%d list=%d", &copied, &f->imagesStatus) == 2)
                f->copied = copied != 0;
        }
    }
    // All seven values have to be read and a stats line must have come, or the output counts as an
    // oracle error, with its first 2000 characters quoted. A line such as "held=1 p=120 q=118
    // agreement=0.98 boxes=117/118 oracle=120" passes.
    int held = 0, oracle = 0;
    if (std::sscanf(f->wordsLine.c_str(), "held=%d p=%d q=%d agreement=%lf boxes=%d/%d oracle=%d", &held,
            &f->p, &f->q, &f->agreement, &f->boxesOk, &f->boxes, &oracle)
            != 7
        || f->statsLine.empty())
        f->oracleError = "unexpected oracle output: " + output.substr(0, 2000);
    f->held = held != 0;
}

const char* const kFontsNotHeld = "skip: not held (pdffonts lists an embedded font without ToUnicode whose "
                                  "encoding is Builtin or whose type is CID or Type 3)";

// Whether the statistics check compares this file (the oracle's side of it).
bool statsCompared(const PageInputs& f)
{
    // The share is tested in whole numbers: 150 of 1000 characters gives 1500 and passes, 90 gives
    // 900 and does not. readPageInputs also uses this to decide whether gathering the statistics
    // is worth its time.
    long chars = std::atol(oracleField(f.statsLine, "chars").c_str());
    long total = std::atol(oracleField(f.statsLine, "total").c_str());
    return oracleField(f.statsLine, "open") == "1" && oracleField(f.statsLine, "held") == "1"
        && std::atoi(oracleField(f.statsLine, "words").c_str()) >= kStatsMinWords
        && chars * kStatsDominantShare >= total;
}

std::string floorReason(
    const std::map<std::string, PageInputsFloor>& floors, const std::string& name, double* floor)
{
    // For a name not in the table *floor is left alone, so the caller's default stands. For a
    // listed one it is replaced, and the returned text explains the lower bar in the failure
    // message.
    auto known = floors.find(name);
    if (known == floors.end())
        return "";
    *floor = known->second.floor;
    return std::string(" (floor ") + std::to_string(*floor) + ": " + known->second.reason + ")";
}

// Why the word checks do not compare the file, "" when they do.
std::string wordsSkip(const PageInputs& f)
{
    if (!f.skip.empty())
        return "skip: " + f.skip;
    // An oracle error gives "" on purpose: it is no reason to skip, and the callers test for it
    // next and return it as a failure. It must come before the tests below, whose fields may not
    // have been filled.
    if (!f.oracleError.empty())
        return "";
    if (!f.fontsHeld)
        return kFontsNotHeld;
    if (!f.held)
        return "skip: not held (" + f.wordsLine + ")";
    if (!f.openError.empty())
        return "skip: the library cannot open the file: " + f.openError;
    return "";
}

struct PageImages {
    int images = 0;
    int stencils = 0;
};

// pdfimages -list rows by 0-based page.
std::map<int, PageImages> listedImages(const std::string& text)
{
    std::map<int, PageImages> out;
    for (const std::string& line : quarntest::splitText(text, '\n')) {
        std::istringstream in(line);
        int page = 0, number = 0;
        std::string type;
        // The heading and ruler rows of the listing do not start with a number and drop out here.
        // Pages are counted from 1 in the listing and from 0 in the map, so a row "3 0 image" adds
        // to entry 2. Types other than image and stencil are not counted.
        if (!(in >> page >> number >> type) || page < 1)
            continue;
        if (type == "image")
            out[page - 1].images++;
        else if (type == "stencil")
            out[page - 1].stencils++;
    }
    return out;
}

// The pictures page analysis makes on a page, or -1 counts with the error.
PageImages madePictures(OLKDoc* doc, int index, std::string* error)
{
    PageImages made;
    OLKPage* page = olkDocGetPage(doc, index);
    if (!page || preparePageInputs(page)) {
        *error = olkGetErrorMessage();
        olkPageFree(page);
        // A count of -1 never equals a listed count and is refused even where fewer pictures are
        // allowed, so a page that fails always shows up as a difference.
        return {-1, -1};
    }
    for (const PictureInfo* p = page->pictures; p; p = p->nextPicture) {
        // Areas to be rendered are left out, as the counts are compared with the image rows that
        // pdfimages lists.
        if (p->itemFlags & PICTURE_RENDER_AREA)
            continue;
        // A picture without image data counts as an image; only one whose data is marked as a mask
        // is a stencil.
        if (p->info && p->info->data && p->info->data->imageMask)
            made.stencils++;
        else
            made.images++;
    }
    olkPageFree(page);
    return made;
}

// The name is cut to 89 bytes first and cleaned afterwards, byte by byte: "H1/a b" becomes
// "H1-a-b". The entity check compares the library's markup with this result, so a change to either
// rule has to be made in both.
std::string entityMarkupName(const std::string& name)
{
    std::string out = name.substr(0, 89);
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) && u < 128) && u != '_' && u != '-')
            c = '-';
    }
    return out;
}

// Frees the converter's buffer after copying it; null text and a failed conversion both give "",
// which then shows as empty markup in the difference.
std::string entityUtf8(const IChar* text)
{
    char* s = text ? istrtoUTF8Alloc(text) : nullptr;
    std::string out = s ? s : "";
    std::free(s);
    return out;
}

} // namespace

// The record owns both objects, and the document goes first because it was created on the engine.
PageInputs::~PageInputs()
{
    olkDocFree(doc);
    runwayFree(engine);
}

// Fills the record in a fixed order: tools, script and library together, parsed output, then
// statistics. An early return leaves either a skip or an oracle error behind, and the checks test
// these two before they rely on the other fields.
void readPageInputs(PageInputs* f, const std::string& path, const char* password, bool tagged)
{
    f->path = path;
    f->tagged = tagged;
    size_t slash = path.rfind('/');
    // The bare file name is the key into the floor tables, so those apply wherever the corpus is
    // stored.
    f->name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!quarntest::haveOracle("/usr/bin/python3") || !quarntest::haveOracle("pdftotext")
        || !quarntest::haveOracle("pdffonts") || !quarntest::haveOracle("mutool")
        || !quarntest::haveOracle("/usr/bin/pdfimages")) {
        f->skip = "python3, pdftotext, pdffonts, pdfimages or mutool is missing";
        return;
    }
    // Arguments are found by position, so a missing password is passed as an empty string to keep
    // the later ones in place.
    std::vector<std::string> argv {"/usr/bin/python3",
        std::string(QUARN_IPD_TESTS) + "/../runway2/page_inputs_oracle.py", path, password ? password : "",
        tagged ? "1" : "0", f->folder.path(), quarntest::buildTool("quarntool")};
    std::string output;
    // The library opens the file while the peers start.
    auto openDoc = [f, &path, password] {
        // The engine is stored in the record at once, so the destructor frees it even if opening
        // the document fails. The default names are read before that opening, while the table
        // holds no entity of the document.
        f->engine = runwayCreate(nullptr);
        if (!f->engine) {
            f->openError = std::string("no engine: ") + olkGetErrorMessage();
        } else {
            // The defaults' names, whose markup the document does not set.
            for (int id = 0; id < runwayGetEntityCount(f->engine); id++)
                f->defaultEntities.push_back(runwayGetEntityName(f->engine, id));
            // Has to come before olkDocCreate, which takes no password of its own.
            ipSetUserPassword(password, password ? static_cast<int>(std::strlen(password)) : 0);
            olkClearError();
            f->doc = olkDocCreate(f->engine, path.c_str(), 0);
            if (!f->doc)
                f->openError = olkGetErrorMessage();
        }
    };
    // The word callback needs the document that openDoc creates; converse calls openDoc before it
    // reads any output, so a request for words cannot come too early.
    int rc = converse(
        argv, openDoc, [f] { return ourWords(f); }, &output);
    // The script says when pikepdf is missing: no run of Python only to ask.
    if (rc == 4 && !quarntest::oracleAvailable(false, "pikepdf")) {
        f->skip = "pikepdf is missing";
        return;
    }
    if (rc != 0) {
        f->oracleError = "page_inputs_oracle.py failed (" + std::to_string(rc) + ")";
        return;
    }
    readOracle(f, output);
    // The statistics only where a check reads them.
    if (!f->structNames.empty() || statsCompared(*f))
        ensureAnalysed(f);
}

std::string corpusHeldSkip(const PageInputs& f)
{
    return wordsSkip(f);
}

std::string corpusWordsCheck(const PageInputs& f)
{
    // Printed before any decision, so the log holds the measured figures of skipped and passing
    // files too, with "-" when the script gave none.
    std::printf("words %s %s\n", f.name.c_str(), f.wordsLine.empty() ? "-" : f.wordsLine.c_str());
    std::string skip = wordsSkip(f);
    if (!skip.empty())
        return skip;
    if (!f.oracleError.empty())
        return f.oracleError;
    // Tested before the agreement, because after such an error the script compared against an
    // empty word list and its figure says nothing about the words.
    if (!f.ourWordsError.empty())
        return f.ourWordsError;
    // The usual bar, replaced by the table's value for a listed file; a floor of 0.0 lets any
    // agreement pass.
    double floor = 0.97;
    std::string reason = floorReason(kPageContentFloors, f.name, &floor);
    // The small allowance keeps an agreement that equals the floor in decimal from failing through
    // floating-point rounding.
    if (f.agreement + 1e-9 >= floor)
        return "";
    return "word agreement " + std::to_string(f.agreement) + " below " + std::to_string(floor) + reason + ": "
        + f.wordsLine;
}

std::string corpusWordBoxesCheck(const PageInputs& f)
{
    std::printf("boxes %s %d/%d\n", f.name.c_str(), f.boxesOk, f.boxes);
    std::string skip = wordsSkip(f);
    if (!skip.empty())
        return skip;
    if (!f.oracleError.empty())
        return f.oracleError;
    if (!f.ourWordsError.empty())
        return f.ourWordsError;
    double floor = 0.98;
    std::string reason = floorReason(kBoxesFloors, f.name, &floor);
    // With no boxes compared there is nothing to fail. Otherwise the count is held against the
    // share: of 200 boxes at 0.98 at least 196 must agree, so 195 is reported together with the
    // single failures.
    if (f.boxes == 0 || f.boxesOk >= floor * f.boxes)
        return "";
    return "word boxes " + std::to_string(f.boxesOk) + "/" + std::to_string(f.boxes) + " agree, below "
        + std::to_string(floor) + reason + ":\n" + f.boxFailures;
}

// Works only on what readPageInputs gathered. The conditions of statsCompared are tested one by
// one here, so that each skip can name its own reason.
std::string corpusFontStatsCheck(const PageInputs& f, std::string* values)
{
    if (!f.skip.empty())
        return "skip: " + f.skip;
    if (!f.oracleError.empty())
        return f.oracleError;
    if (!f.fontsHeld)
        return kFontsNotHeld;
    const std::string& line = f.statsLine;
    if (oracleField(line, "open") != "1")
        return "skip: pikepdf cannot read the file";
    if (oracleField(line, "held") != "1")
        return "skip: not held (" + line + ")";
    if (std::atoi(oracleField(line, "words").c_str()) < kStatsMinWords)
        return "skip: fewer than 200 words (" + line + ")";
    // Where sizes spread smoothly (scanned or scaled text) no size sets a
    // body: the most common one then holds a small share of the characters.
    if (!statsCompared(f))
        return "skip: no dominant size (" + line + ")";
    // Unlike in the word checks this is a failure, not a skip: the oracle has read the file and
    // found it fit to compare, so the library should open it too.
    if (!f.openError.empty())
        return "the document layer cannot open the file: " + f.openError;
    // readPageInputs gathers the statistics whenever statsCompared holds, and that was tested
    // above, so a false value here means that gathering failed.
    if (!f.analysed)
        return "gathering failed: " + f.analysisError;
    double body = olkDocGetBodySize(f.doc);
    char text[200];
    std::snprintf(
        text, sizeof text, "body=%.2f words=%d; oracle %s", body, f.doc->stats->wordCount, line.c_str());
    if (values)
        *values = text;
    double expected = std::atof(oracleField(line, "size").c_str());
    if (std::fabs(body - expected) > kStatsBodyTolerance)
        return std::string("body size differs: ") + text;
    return "";
}

std::string corpusPicturesCheck(const PageInputs& f)
{
    if (!f.skip.empty())
        return "skip: " + f.skip;
    if (!f.oracleError.empty())
        return f.oracleError;
    if (!f.copied)
        return "skip: pikepdf cannot copy the file";
    if (f.imagesStatus != 0)
        return "skip: pdfimages cannot read the copy (no pages left)";
    std::map<int, PageImages> expected = listedImages(f.imagesListing);

    // The copy is a document of its own: the counts are the copy's.
    ipSetUserPassword(nullptr, 0);
    olkClearError();
    IPDoc* ipDoc = ipDocCreate(f.folder.file("a.pdf").c_str());
    if (!ipDoc)
        return std::string("skip: the library cannot open the copy: ") + olkGetErrorMessage();
    Runway* engine = runwayCreate(nullptr);
    // The layout document is built on the IPDoc opened above. Without an engine it stays null, the
    // page count becomes 0, and the message in diff is the whole result.
    OLKDoc* doc = engine ? olkDocCreateFromIPDoc(engine, ipDoc, 0) : nullptr;
    std::string diff;
    if (!doc)
        diff = std::string("no layout document: ") + olkGetErrorMessage() + "\n";
    int pages = doc ? olkDocGetNumPages(doc) : 0;
    for (int index = 0; index < pages; index++) {
        std::string error;
        PageImages made = madePictures(doc, index, &error);
        // A page absent from the listing is expected to have no pictures, so one made there counts
        // as a difference.
        PageImages want = expected.count(index) ? expected[index] : PageImages {};
        // Beyond 10000 listed entries the page is expected to have none at all: 6000 images and
        // 5000 stencils make the expected counts 0 and 0.
        if (want.images + want.stencils > 10000)
            want = {};
        // The flags are in page order; a page past the end of the list must match exactly.
        bool fewerAllowed = index < static_cast<int>(f.lenient.size()) && f.lenient[index];
        // With 5 listed and fewer allowed, 3 passes, while 6 and the error value -1 do not. Images
        // and stencils are judged separately, so a surplus of one cannot make up for a lack of the
        // other.
        auto agrees = [&](int got, int listed) {
            return got == listed || (fewerAllowed && got >= 0 && got < listed);
        };
        if (!agrees(made.images, want.images) || !agrees(made.stencils, want.stencils))
            diff += "page " + std::to_string(index) + ": pictures " + std::to_string(made.images) + "+"
                + std::to_string(made.stencils) + " stencils, pdfimages " + std::to_string(want.images) + "+"
                + std::to_string(want.stencils) + (fewerAllowed ? " (fewer allowed)" : "")
                + (error.empty() ? "" : ": " + error) + "\n";
    }
    // This document was built on an IPDoc made here, so it is released and the IPDoc is freed
    // separately, after the objects that use it.
    olkDocRelease(doc);
    runwayFree(engine);
    ipDocFree(ipDoc);
    return diff;
}

std::string corpusEntitiesCheck(const PageInputs& f)
{
    if (!f.skip.empty())
        return "skip: " + f.skip;
    if (!f.tagged)
        return "skip: not tagged `tagged`";
    if (!f.oracleError.empty())
        return f.oracleError;
    if (!f.structOpen)
        return "skip: pikepdf cannot open the file";
    if (!f.openError.empty())
        return "skip: the library cannot open the file: " + f.openError;
    // Must come before the test of analysed: without names readPageInputs may not have gathered
    // anything, and that is no failure.
    if (f.structNames.empty())
        return "";
    std::string diff;
    // Noted without returning, so the names are still checked and the missing entities are listed
    // after the cause.
    if (!f.analysed)
        diff += "analysis failed: " + f.analysisError + "\n";
    for (const std::string& name : f.structNames) {
        if (name.empty())
            continue;
        int id = runwayFindEntity(f.engine, name.c_str());
        if (id < 0) {
            diff += "no entity for /" + name + "\n";
            continue;
        }
        // A default entity has only to exist; its markup was there before the document and is not
        // derived from the name.
        if (std::find(f.defaultEntities.begin(), f.defaultEntities.end(), name) != f.defaultEntities.end())
            continue;
        const IChar* start = nullptr;
        const IChar* end = nullptr;
        runwayGetEntityMarkup(f.engine, id, &start, &end);
        std::string want = entityMarkupName(name);
        // The comparison includes the line ends, so name "Foo Bar" needs "<Foo-Bar>" and
        // "</Foo-Bar>", each followed by a newline.
        if (entityUtf8(start) != "<" + want + ">\n" || entityUtf8(end) != "</" + want + ">\n")
            diff += "/" + name + " has markup '" + entityUtf8(start) + "' '" + entityUtf8(end) + "'\n";
    }
    return diff;
}
