// quarntool edit-pages <in.pdf> <out.pdf> [--password P] <op>...
// Opens a PDF, runs the operations in order and saves the result. Page
// numbers are 1-based as `quarntool range` reads them, "#" the last page:
//   delete <range>
//   insert <src.pdf> <a>-<b> before|after <n>
//   blank before|after <n> <w> <h>        (-1 -1: page n's size)
//   move <a>-<b> before|after <n>
//   rotate <range> <degrees>              (sets /Rotate)
//   extract <a>-<b> <file.pdf>            (leaves the document as it is)
//   set-info title|subject|author|keywords <text>
// The password opens the input and every source. No output may be the same
// file as an input (2). Every file is written beside its target and renamed
// over it only when the whole command succeeded; a failure (1, with the
// library's message) leaves no output and existing files as they were. The
// output keeps the private editing data, as quarntool edit's does, so text
// boxes and fields of the pages stay editable and refreshable.
//
// Also the shared checks and save of the commands that write files.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/files/range.h"
#include "global/text/istr.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipdocpages.h"
#include "ippage.h"
#include "ipserialise.h"
#include "ipsettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int toolSameFile(const char* a, const char* b)
{
    if (!a || !b)
        return 0;
    struct stat x, y;
    if (stat(a, &x) == 0 && stat(b, &y) == 0)
        return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
    // A path that does not exist yet is another file, unless it is spelt the same.
    return std::strcmp(a, b) == 0;
}

int toolOutputClashes(const char* output, const std::vector<const char*>& inputs)
{
    for (const char* input : inputs)
        if (toolSameFile(output, input)) {
            std::fprintf(stderr, "quarntool: the output %s is the input %s\n", output, input);
            return 1;
        }
    return 0;
}

int toolSaveEdited(const char* output, IPDoc* doc, bool final)
{
    // As the editor saves by default: the private editing data (galleys,
    // fields, paragraph styles and the date that vouches for them) go with
    // the file, so that a later run finds its text boxes and fields again;
    // a final save leaves them out.
    int finalBefore = ipGetSaveAsFinal(), infoBefore = ipGetAddQuarnInfo();
    ipSetSaveAsFinal(final ? 1 : 0);
    ipSetAddQuarnInfo(final ? 0 : 1);
    int rc = ipDocSerialise(output, doc, 0, 0, 0, 0, nullptr, 0);
    ipSetSaveAsFinal(finalBefore);
    ipSetAddQuarnInfo(infoBefore);
    return rc;
}

namespace {

const ToolCommand kEditPagesCommand = {"edit-pages",
    "<in.pdf> <out.pdf> [--password P] <op>...\n"
    "  ops: delete <range> | insert <src.pdf> <a>-<b> before|after <n> | blank before|after <n> <w> <h> |\n"
    "       move <a>-<b> before|after <n> | rotate <range> <degrees> | extract <a>-<b> <file.pdf> |\n"
    "       set-info title|subject|author|keywords <text>",
    cmdEditPages};

struct Op {
    std::string name;
    std::vector<std::string> args;
};

// The operands each operation takes.
int arity(const std::string& name)
{
    if (name == "delete")
        return 1;
    if (name == "insert" || name == "blank")
        return 4;
    if (name == "move" || name == "rotate" || name == "extract" || name == "set-info")
        return name == "move" ? 3 : 2;
    return -1;
}

bool parseInt(const std::string& text, long* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end)
        return false;
    *out = v;
    return true;
}

bool parseFloat(const std::string& text, float* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    if (*end)
        return false;
    *out = v;
    return true;
}

// A page number ("#" the last) as a 0-based index; false for bad text.
bool pageNumber(const std::string& text, int pageCount, int* index)
{
    if (text == "#") {
        *index = pageCount - 1;
        return true;
    }
    long n = 0;
    if (!parseInt(text, &n) || n < 1 || n > OLK_RANGE_LAST_PAGE)
        return false;
    *index = static_cast<int>(n - 1);
    return true;
}

// "<a>-<b>" (or one page): 0-based first and last, kLast for "#"; false for
// bad text. A first page after the last is left to the library (19).
constexpr int kLast = -2;

bool spanEnd(const std::string& text, int* index)
{
    if (text == "#") {
        *index = kLast;
        return true;
    }
    long n = 0;
    if (!parseInt(text, &n) || n < 1 || n > OLK_RANGE_LAST_PAGE)
        return false;
    *index = static_cast<int>(n - 1);
    return true;
}

bool pageSpan(const std::string& text, int* first, int* last)
{
    size_t dash = text.find('-');
    if (dash == std::string::npos)
        return spanEnd(text, first) && spanEnd(text, last);
    return spanEnd(text.substr(0, dash), first) && spanEnd(text.substr(dash + 1), last);
}

void resolveSpan(int count, int* first, int* last)
{
    if (*first == kLast)
        *first = count - 1;
    if (*last == kLast)
        *last = count - 1;
}

bool beforeAfter(const std::string& text, int* before)
{
    if (text == "before" || text == "after") {
        *before = text == "before";
        return true;
    }
    return false;
}

// The pages of a range text in a document, descending; 2 for bad text, 19
// (the library's error) for a page outside the document.
int rangePages(IPDoc* doc, const std::string& text, std::vector<int>* pages)
{
    OLKRange range;
    if (olkRangeParse(&range, text.c_str()) != 0) {
        olkClearError();
        return 2;
    }
    std::set<int> chosen;
    int count = doc->pageCount;
    for (int p = 0; p < range.count; p++) {
        int first = range.parts[p].first == OLK_RANGE_LAST_PAGE ? count - 1 : range.parts[p].first;
        int last = range.parts[p].last == OLK_RANGE_LAST_PAGE ? count - 1 : range.parts[p].last;
        if (first < 0 || last >= count || first > last)
            return OLK_SET_ERROR(OLK_E_RANGE, "Pages %d to %d are not in a document of %d pages", first + 1,
                last + 1, count);
        for (int i = first; i <= last; i++)
            chosen.insert(i);
    }
    pages->assign(chosen.rbegin(), chosen.rend());
    return 0;
}

// A new file beside the target that becomes the target at the end.
struct PendingFile {
    std::string temp;
    std::string target;
};

std::string besideTarget(const std::string& target)
{
    std::string pattern = target + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0)
        return "";
    close(fd);
    return name.data();
}

// Runs one operation; 0, 2 for bad operands, or the library's code.
int runOp(IPDoc* doc, const Op& op, std::vector<PendingFile>& pending)
{
    const std::vector<std::string>& a = op.args;
    int before = 0;
    if (op.name == "delete") {
        std::vector<int> pages;
        if (int rc = rangePages(doc, a[0], &pages))
            return rc;
        // Runs of neighbouring pages go together, from the end.
        for (size_t i = 0; i < pages.size();) {
            size_t j = i;
            while (j + 1 < pages.size() && pages[j + 1] == pages[j] - 1)
                j++;
            int first = pages[j];
            if (int rc = ipDocDeletePages(doc, first, static_cast<int>(j - i + 1)))
                return rc;
            i = j + 1;
        }
        return 0;
    }
    if (op.name == "insert") {
        int position = 0, first = 0, last = 0;
        if (!pageSpan(a[1], &first, &last) || !beforeAfter(a[2], &before) || !pageNumber(a[3], doc->pageCount, &position))
            return 2;
        if (first == kLast || last == kLast) {
            // "#" is the source's last page.
            IPDoc* source = ipDocCreate(a[0].c_str());
            if (!source)
                return olkErrorOr(OLK_E_OPEN_FAILED);
            int count = source->pageCount;
            ipDocFree(source);
            if (count <= 0)
                return OLK_SET_ERROR(OLK_E_RANGE, "%s has no pages", a[0].c_str());
            resolveSpan(count, &first, &last);
        }
        if (first > last)
            return OLK_SET_ERROR(OLK_E_RANGE, "Pages %d to %d: the first page comes after the last", first + 1, last + 1);
        int inserted = 0;
        return ipDocInsertPages(doc, a[0].c_str(), position, before, &inserted, first, last, 0);
    }
    if (op.name == "blank") {
        int position = 0;
        float width = 0, height = 0;
        if (!beforeAfter(a[0], &before) || !pageNumber(a[1], doc->pageCount, &position)
            || !parseFloat(a[2], &width) || !parseFloat(a[3], &height))
            return 2;
        if ((width == -1) != (height == -1) || (width != -1 && (width <= 0 || height <= 0)))
            return 2;
        // The reference page's size comes from the loaded page.
        IPPage* reference = doc->pageCount > 0 && position < doc->pageCount ? ipDocLoadPage(doc, position) : nullptr;
        olkClearError();
        int rc = ipDocInsertBlankPage(doc, position, before, reference ? reference->pageIndex : 0, width, height);
        ipPageRelease(reference);
        return rc;
    }
    if (op.name == "move") {
        int first = 0, last = 0, target = 0;
        if (!pageSpan(a[0], &first, &last) || !beforeAfter(a[1], &before) || !pageNumber(a[2], doc->pageCount, &target))
            return 2;
        resolveSpan(doc->pageCount, &first, &last);
        if (first > last)
            return OLK_SET_ERROR(OLK_E_RANGE, "Bad pagenumber");
        return ipDocMovePages(doc, first, last - first + 1, target, before);
    }
    if (op.name == "rotate") {
        long degrees = 0;
        std::vector<int> pages;
        if (!parseInt(a[1], &degrees) || degrees % 90 != 0)
            return 2;
        if (int rc = rangePages(doc, a[0], &pages))
            return rc;
        for (int index : pages) {
            IPPage* page = ipDocLoadPage(doc, index);
            if (!page)
                return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
            int rc = ipPageSetRotate(page, static_cast<int>(degrees));
            ipPageRelease(page);
            if (rc)
                return rc;
        }
        return 0;
    }
    if (op.name == "extract") {
        int first = 0, last = 0;
        if (!pageSpan(a[0], &first, &last))
            return 2;
        resolveSpan(doc->pageCount, &first, &last);
        if (first > last)
            return OLK_SET_ERROR(OLK_E_RANGE, "Bad pagenumber");
        std::string temp = besideTarget(a[1]);
        if (temp.empty())
            return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create a file beside %s", a[1].c_str());
        pending.push_back({temp, a[1]});
        return ipDocExtractPages(doc, temp.c_str(), first, last - first + 1, 0, 0, 0, nullptr);
    }
    if (op.name == "set-info") {
        const char* keys[] = {"title", "subject", "author", "keywords"};
        int which = -1;
        for (int i = 0; i < 4; i++)
            if (a[0] == keys[i])
                which = i;
        if (which < 0)
            return 2;
        IChar* text = utf8toistrAlloc(a[1].c_str());
        if (!text)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        const IChar* fields[4] = {};
        fields[which] = text;
        int rc = ipDocSetInfo(doc, fields[0], fields[1], fields[2], fields[3]);
        std::free(text);
        return rc;
    }
    return 2;
}

} // namespace

int cmdEditPages(int argc, char** argv)
{
    const char* input = nullptr;
    const char* output = nullptr;
    const char* password = nullptr;
    std::vector<Op> ops;
    for (int i = 1; i < argc;) {
        std::string word = argv[i];
        if (word == "--password") {
            if (i + 1 >= argc)
                return toolUsage(kEditPagesCommand);
            password = argv[i + 1];
            i += 2;
        } else if (!input) {
            input = argv[i++];
        } else if (!output) {
            output = argv[i++];
        } else {
            int n = arity(word);
            if (n < 0 || i + n > argc - 1)
                return toolUsage(kEditPagesCommand);
            Op op;
            op.name = word;
            for (int k = 1; k <= n; k++)
                op.args.push_back(argv[i + k]);
            ops.push_back(op);
            i += n + 1;
        }
    }
    if (!input || !output || ops.empty())
        return toolUsage(kEditPagesCommand);
    // Nothing written may be an input.
    std::vector<const char*> inputs {input};
    std::vector<const char*> outputs {output};
    for (const Op& op : ops) {
        if (op.name == "insert")
            inputs.push_back(op.args[0].c_str());
        if (op.name == "extract")
            outputs.push_back(op.args[1].c_str());
    }
    for (const char* out : outputs)
        if (toolOutputClashes(out, inputs))
            return 2;
    std::vector<PendingFile> pending;
    int rc = toolWithPdf(input, password, [&](IPDoc* doc) {
        for (const Op& op : ops) {
            int result = runOp(doc, op, pending);
            if (result == 2 && !olkGetError())
                return 2;
            if (result)
                return toolLibraryError();
        }
        if (toolSaveEdited(output, doc))
            return toolLibraryError();
        return 0;
    });
    // The extracted files take their places only when everything succeeded.
    for (const PendingFile& file : pending) {
        if (rc == 0 && std::rename(file.temp.c_str(), file.target.c_str()) != 0) {
            std::fprintf(stderr, "quarntool: cannot write %s\n", file.target.c_str());
            rc = 1;
        }
        if (rc != 0)
            std::remove(file.temp.c_str());
    }
    if (rc == 2)
        return toolUsage(kEditPagesCommand);
    return rc;
}
