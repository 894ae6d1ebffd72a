// quarntool epub <pdf> <out.epub> --style <style.cfg> [--threads] [--password P]
//
// Converts a document into an EPUB 2 book in the least way: a working folder
// is filled with OPS/<name>.html (each page's output through the style, or
// each article thread's with --threads, wrapped as XHTML: a page whose output
// is no well-formed XML fragment is written as escaped text), the pictures
// the picture writers produce under OPS/images, OPS/css/<name>.css when the
// style names a style sheet (linked from the content), and OPS/<name>.ncx (the
// style's bookmark markups over the document's outline, or over the threads
// with --threads; without any entry, one entry per page). The package is
// then made, written beside the output and renamed over it when complete.
// <name> is the document's file name cleaned as [CLEAN_FILENAME] writes it.
//
// Errors: "quarntool: error <code>: <message>" (exit 1); bad usage, or an
// output naming the input, exits 2.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/files/olknozzle.h"
#include "global/files/prefs.h"
#include "global/files/range.h"
#include "global/maps/olkoutputmap.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "global/text/olkxml.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipsettings.h"
#include "runway2/epub.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/olkpic.h"
#include "runway2/output.h"
#include "runway2/pagetable.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "runway2/threads.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct EpubOptions {
    const char* pdf = nullptr;
    const char* out = nullptr;
    const char* style = nullptr;
    const char* password = nullptr;
    bool threads = false;
};

struct EpubJob {
    Prefs* stylePrefs = nullptr;
    IPDoc* ipDoc = nullptr;
    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
    OLKStyle* style = nullptr;
    OutputMap* map = nullptr;
    std::string folder; // the working folder, while it is there
    std::string partial; // the package being written
    int pictures = 0; // picture files written
    // Pages whose pictures were written stay analysed until the package has
    // listed them: a new analysis would number the pictures anew.
    std::vector<OLKPage*> keptPages;

    ~EpubJob()
    {
        if (!folder.empty())
            olkEpubRemoveWorkingFolder(folder.c_str());
        if (!partial.empty())
            unlink(partial.c_str());
        if (engine)
            runwayPopAllNozzles(engine);
        for (OLKPage* page : keptPages)
            olkPageFree(page);
        olkDocRelease(doc);
        if (engine)
            runwaySetCurrentStyle(engine, nullptr);
        olkStyleFree(style);
        olkOutputMapFree(map);
        runwayFree(engine);
        ipDocFree(ipDoc);
        olkPrefsFree(stylePrefs);
    }
};

// CLEAN_FILENAME [path]: the stem of the document's file name (or of the
// argument) with letters, digits, space and ()+-.= kept, '[' and ']' as
// parentheses, other units below 256 as '_' (units above kept).
int epubCleanName(IChar** position, IChar* limit, const char* path)
{
    std::vector<char> stem(std::strlen(path) + 1);
    olkPathStem(stem.data(), path);
    IChar* text = utf8toistrAlloc(stem.data());
    if (!text)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int rc = 0;
    for (const IChar* u = text; *u; u++) {
        IChar c = *u;
        if (c == '[')
            c = '(';
        else if (c == ']')
            c = ')';
        else if (c < 256 && !(c < 128 && std::isalnum(c)) && !std::strchr(" ()+-.=", static_cast<char>(c)))
            c = '_';
        if (*position >= limit) {
            rc = OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "CLEAN_FILENAME");
            break;
        }
        *(*position)++ = c;
    }
    std::free(text);
    return rc;
}

int epubCleanNameMatch(const IChar* name, void*)
{
    return name && istrcmpc(name, "CLEAN_FILENAME") == 0;
}

int epubCleanNameGenerate(IChar** position, IChar* limit, void* data)
{
    auto* engine = static_cast<Runway*>(data);
    const char* path = engine->currentDoc ? olkDocGetPath(engine->currentDoc) : nullptr;
    if (!path)
        return OLK_SET_ERROR_RAW(OLK_E_NOT_IN_SCOPE, "CLEAN_FILENAME macro out of scope, no active document");
    return epubCleanName(position, limit, path);
}

int epubCleanNameExpand(IChar** position, IChar* limit, int argc, IChar** argv, void*)
{
    if (argc > 1)
        return OLK_SET_ERROR_RAW(OLK_E_SYNTAX, "CLEAN_FILENAME requires 0 or 1 args");
    char path[512];
    istrtoc(path, sizeof path, argv[0]);
    return epubCleanName(position, limit, path);
}

int epubAddCleanNameMacro(Runway* engine)
{
    SrepTarget* target
        = srepCreateTarget(epubCleanNameMatch, epubCleanNameGenerate, epubCleanNameExpand, engine);
    if (!target)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    target->ownsData = 0;
    target->mapOutput = 0;
    int rc = srepAddTarget(engine->srep, target);
    if (rc)
        std::free(target);
    return rc;
}

std::string epubUtf8Of(const IChar* text, int length)
{
    std::u16string units;
    for (int i = 0; text && i < length; i++)
        if (text[i])
            units.push_back(text[i]);
    char* bytes = istrtoUTF8Alloc(units.c_str());
    std::string out = bytes ? bytes : "";
    std::free(bytes);
    return out;
}

// Characters XML cannot hold (controls other than tab and line ends) left out.
std::string epubXmlChars(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
            out.push_back(c);
    return out;
}

std::string epubEscape(const std::string& text)
{
    std::string out;
    for (char c : epubXmlChars(text)) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out.push_back(c);
    }
    return out;
}

bool epubWellFormed(const std::string& fragment)
{
    std::string bytes = "<div>" + fragment + "</div>";
    ezxml_t root = ezxml_parse_str(&bytes[0], bytes.size());
    if (!root)
        return false;
    bool ok = !*ezxml_error_text(root) && root->name;
    ezxml_free(root);
    olkClearError();
    return ok;
}

// Output text as XHTML: as it is when it is well-formed, else escaped.
std::string epubXhtml(const std::string& text)
{
    std::string clean = epubXmlChars(text);
    if (epubWellFormed(clean))
        return clean;
    return "<pre>" + epubEscape(clean) + "</pre>";
}

std::string epubPageId(int index)
{
    char id[32];
    std::snprintf(id, sizeof id, "page-%02d", index + 1);
    return id;
}

// The file-name template of the pictures: page and picture numbers and the
// extension of the picture style's format.
std::string epubImageName(const EpubJob& job)
{
    std::string format = olkPicStyleFormatName(job.style->picStyle);
    std::string ext = format == "jpeg" ? ".jpg"
        : format == "tiff"             ? ".tif"
        : format.empty()               ? ""
                                       : "." + format;
    return "image[PAGENUM]-[IMAGE_NUM]" + ext;
}

// Writes the pictures into OPS/images and returns their <img> elements.
std::string epubWritePictures(EpubJob& job, PictureInfo** pictures, int count, const std::string& images)
{
    std::string out;
    for (int i = 0; i < count; i++) {
        int length = 0;
        olkClearError();
        IChar* name = olkPicExpandTextC(pictures[i], job.style, epubImageName(job).c_str(), &length);
        if (!name)
            continue;
        std::string file = epubUtf8Of(name, length > 0 ? length : static_cast<int>(istrlen(name)));
        std::free(name);
        for (char& c : file)
            if (c == '/' || c == '\\')
                c = '_';
        if (file.empty() || file[0] == '.')
            continue;
        if (olkPicWrite(pictures[i], job.style, (images + "/" + file).c_str()) != 0) {
            olkClearError();
            continue;
        }
        job.pictures++;
        out += "<div><img src=\"images/" + epubEscape(olkEpubHref(file)) + "\" alt=\"\"/></div>\n";
    }
    return out;
}

// One page's output and pictures. 0 or the code.
int epubPage(EpubJob& job, int index, const std::string& images, std::string& body)
{
    OLKPage* page = olkDocGetPage(job.doc, index);
    if (!page)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    olkClearError();
    int length = 0;
    // Pictures are written here, into the book's folder: the output itself
    // (which writes them beside the working directory when the style has a
    // picture style) runs without one.
    PicStyle* picStyle = job.style->picStyle;
    job.style->picStyle = nullptr;
    // The page's table boxes go out as tables, through the style's markups.
    int rc = olkPageAnalyseTables(page);
    IChar* text = rc ? nullptr : olkPageOutputText(page, job.style, &length);
    job.style->picStyle = picStyle;
    if (!rc && !text)
        rc = olkErrorOr(OLK_E_NOT_AVAILABLE);
    if (!rc) {
        body += "<div id=\"" + epubPageId(index) + "\">\n"
            + epubXhtml(epubUtf8Of(text, length > 0 ? length : static_cast<int>(istrlen(text)))) + "\n";
        int count = 0;
        PictureInfo** pictures = olkPageGetImages(page, 0, &count, job.style->picStyle);
        if (pictures) {
            job.doc->currentPage = index;
            body += epubWritePictures(job, pictures, count, images);
            if (olkDocGetPage(job.doc, index))
                job.keptPages.push_back(page);
        }
        std::free(pictures);
        olkClearError();
        body += "</div>\n";
    }
    std::free(text);
    olkPageFree(page);
    return rc;
}

// One article thread's output (captured from the engine's output) and pictures.
int epubThread(EpubJob& job, int thread, const std::string& images, std::string& body)
{
    olkClearError();
    int length = 0;
    PicStyle* picStyle = job.style->picStyle;
    job.style->picStyle = nullptr;
    IChar* text = olkOutputCapture(
        job.engine, "epub thread", [&]() { return olkThreadOutput(job.doc, job.style, thread); }, &length);
    job.style->picStyle = picStyle;
    int rc = text ? 0 : olkErrorOr(OLK_E_NOT_AVAILABLE);
    size_t count = text ? static_cast<size_t>(length) : 0;
    if (!rc) {
        body += "<div id=\"thread-" + std::to_string(thread + 1) + "\">\n"
            + epubXhtml(epubUtf8Of(text, static_cast<int>(count))) + "\n";
        int pictureCount = 0;
        PictureInfo** pictures = olkThreadGetImages(job.doc, thread, &pictureCount);
        if (pictures)
            body += epubWritePictures(job, pictures, pictureCount, images);
        std::free(pictures);
        runwayResetDisplayList(job.engine);
        olkClearError();
        body += "</div>\n";
    }
    std::free(text);
    return rc;
}

int epubWriteText(const std::string& path, const std::string& text)
{
    FILE* file = olkFopen(path.c_str(), "wb");
    if (!file)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (olkFclose(file) != 0 || !ok)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write '%s'", path.c_str());
    return 0;
}

std::string epubReadText(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0)
            text.append(block, n);
        std::fclose(file);
    }
    return text;
}

// The NCX the style wrote, made navigable: links to anchors the content lacks
// pointed at the content itself, and every navPoint given an id and a play
// order (one per target, in order of first mention: entries sharing a target
// share it). Empty when it is not well-formed or holds no navPoint.
std::string epubFinishNcx(const std::string& ncx, const std::set<std::string>& ids, const std::string& href)
{
    if (ncx.find("<navPoint") == std::string::npos)
        return std::string();
    std::string linked;
    for (size_t at = 0; at < ncx.size();) {
        size_t src = ncx.find("src=\"", at);
        if (src == std::string::npos) {
            linked += ncx.substr(at);
            break;
        }
        size_t close = ncx.find('"', src + 5);
        if (close == std::string::npos)
            return std::string();
        std::string target = ncx.substr(src + 5, close - src - 5);
        size_t hash = target.find('#');
        target = hash != std::string::npos && ids.count(target.substr(hash + 1)) ? href + target.substr(hash)
                                                                                 : href;
        linked += ncx.substr(at, src - at) + "src=\"" + target + "\"";
        at = close + 1;
    }
    std::string out;
    std::map<std::string, int> orders;
    int number = 0;
    for (size_t at = 0; at < linked.size();) {
        size_t tag = linked.find("<navPoint", at);
        if (tag == std::string::npos) {
            out += linked.substr(at);
            break;
        }
        size_t src = linked.find("src=\"", tag);
        std::string target
            = src == std::string::npos ? "" : linked.substr(src + 5, linked.find('"', src + 5) - src - 5);
        int order = orders.emplace(target, static_cast<int>(orders.size()) + 1).first->second;
        number++;
        out += linked.substr(at, tag - at) + "<navPoint id=\"navPoint-" + std::to_string(number)
            + "\" playOrder=\"" + std::to_string(order) + "\"";
        at = tag + 9;
    }
    std::string xmlBody = out;
    size_t decl = xmlBody.find("?>");
    if (xmlBody.compare(0, 5, "<?xml") == 0 && decl != std::string::npos)
        xmlBody = xmlBody.substr(decl + 2);
    std::vector<char> bytes(xmlBody.begin(), xmlBody.end());
    ezxml_t root = ezxml_parse_str(bytes.data(), bytes.size());
    bool ok = root && !*ezxml_error_text(root) && root->name && std::strcmp(root->name, "ncx") == 0;
    ezxml_free(root);
    olkClearError();
    return ok ? out : std::string();
}

// An NCX of the tool's own: one entry per page or thread of the content.
std::string epubDefaultNcx(const std::string& title,
    const std::vector<std::pair<std::string, std::string>>& entries, const std::string& href)
{
    std::string out
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
          "<head>\n<meta name=\"dtb:uid\" content=\"\"/>\n<meta name=\"dtb:depth\" content=\"1\"/>\n"
          "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n<meta name=\"dtb:maxPageNumber\" "
          "content=\"0\"/>\n"
          "</head>\n<docTitle><text>"
        + epubEscape(title) + "</text></docTitle>\n<navMap>\n";
    int number = 0;
    for (const auto& [label, id] : entries) {
        number++;
        out += "<navPoint id=\"navPoint-" + std::to_string(number) + "\" playOrder=\""
            + std::to_string(number) + "\"><navLabel><text>" + epubEscape(label)
            + "</text></navLabel><content src=\"" + href + "#" + id + "\"/></navPoint>\n";
    }
    return out + "</navMap>\n</ncx>\n";
}

int epubRun(const EpubOptions& options)
{
    EpubJob job;
    job.stylePrefs = toolLoadPrefs(options.style);
    if (!job.stylePrefs)
        return toolAnalysisError(olkErrorOr(OLK_E_OPEN_FAILED));
    if (options.password)
        ipSetUserPassword(options.password, static_cast<int>(std::strlen(options.password)));
    job.ipDoc = ipDocCreate(options.pdf);
    if (!job.ipDoc)
        return toolAnalysisError(olkErrorOr(OLK_E_OPEN_FAILED));
    if (job.ipDoc->pageCount == 0)
        return toolAnalysisError(OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Document has no pages"));
    job.engine = runwayCreate(nullptr);
    if (!job.engine)
        return toolAnalysisError(olkErrorOr(OLK_E_OUT_OF_MEMORY));
    if (int rc = epubAddCleanNameMacro(job.engine))
        return toolAnalysisError(rc);
    job.doc = olkDocCreateFromIPDoc(job.engine, job.ipDoc, 0);
    if (!job.doc)
        return toolAnalysisError(olkErrorOr(OLK_E_OUT_OF_MEMORY));
    olkDocSetPath(job.doc, options.pdf);
    if (int rc = toolMakeStyle(job.engine, job.stylePrefs, &job.style, &job.map))
        return toolAnalysisError(rc);
    if (!job.style->picStyle) {
        // The default picture style, named so that file names and media types agree.
        job.style->picStyle = olkPicStyleCreate();
        if (!job.style->picStyle)
            return toolAnalysisError(olkErrorOr(OLK_E_OUT_OF_MEMORY));
        job.style->ownsPicStyle = 1;
    }
    istrSetEncoding("UTF8");

    char folder[1024];
    if (int rc = olkEpubMakeWorkingFolder(job.doc, job.style, u"[CLEAN_FILENAME]", folder, sizeof folder))
        return toolAnalysisError(rc);
    job.folder = folder;
    char nameBuffer[512];
    if (int rc = olkEpubBookName(job.doc, job.style, nameBuffer, sizeof nameBuffer))
        return toolAnalysisError(rc);
    const std::string name = nameBuffer;
    const std::string ops = job.folder + "/OPS";
    const std::string images = ops + "/images";
    if (olkMakeDirs((images + "/").c_str()))
        return toolAnalysisError(olkErrorOr(OLK_E_CREATE_FAILED));

    // The content, and the entries of a table of contents of the tool's own.
    std::string body;
    std::vector<std::pair<std::string, std::string>> entries;
    std::set<std::string> ids;
    std::vector<int> threads;
    if (options.threads) {
        int count = olkDocGetThreadCount(job.doc);
        for (int t = 0; t < count; t++) {
            if (int rc = epubThread(job, t, images, body))
                return toolAnalysisError(rc);
            threads.push_back(t);
            entries.emplace_back("Article " + std::to_string(t + 1), "thread-" + std::to_string(t + 1));
        }
    } else {
        int pages = olkDocGetNumPages(job.doc);
        for (int index = 0; index < pages; index++) {
            if (int rc = epubPage(job, index, images, body))
                return toolAnalysisError(rc);
            entries.emplace_back("Page " + std::to_string(index + 1), epubPageId(index));
        }
    }
    for (const auto& entry : entries)
        ids.insert(entry.second);
    if (entries.empty()) {
        body += "<div id=\"start\"></div>\n";
        entries.emplace_back("Start", "start");
    }
    int length = 0;
    IChar* titleText = olkDocOutputText(job.doc, nullptr, u"[TITLE]", &length);
    std::string title = titleText ? epubUtf8Of(titleText, length) : "";
    std::free(titleText);
    olkClearError();
    if (title.empty())
        title = name;
    // The style sheet the package lists, when the style names one.
    std::string cssHref;
    if (int rc = olkEpubWriteCss(job.doc, job.style, job.folder.c_str(), &cssHref))
        return toolAnalysisError(rc);
    const std::string cssLink = cssHref.empty()
        ? ""
        : "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + epubEscape(cssHref) + "\"/>\n";
    std::string xhtml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                        "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
                        "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n<title>"
        + epubEscape(title) + "</title>\n" + cssLink + "</head>\n<body>\n" + body + "</body>\n</html>\n";
    if (int rc = epubWriteText(ops + "/" + name + ".html", xhtml))
        return toolAnalysisError(rc);

    // The table of contents through the style, else the tool's own.
    const std::string ncxPath = ops + "/" + name + ".ncx";
    const std::string href = olkEpubHref(name) + ".html";
    std::string ncx;
    if (options.threads) {
        if (olkEpubWriteThreadToc(
                ncxPath.c_str(), job.doc, job.style, static_cast<int>(threads.size()), threads.data())
            == 0)
            ncx = epubReadText(ncxPath);
    } else {
        length = 0;
        IChar* marks = olkDocOutputBookmarks(job.doc, job.style, &length, 0);
        if (marks)
            ncx = epubUtf8Of(marks, length > 0 ? length : static_cast<int>(istrlen(marks)));
        std::free(marks);
    }
    olkClearError();
    ncx = epubFinishNcx(ncx, ids, href);
    if (ncx.empty())
        ncx = epubDefaultNcx(title, entries, href);
    if (int rc = epubWriteText(ncxPath, ncx))
        return toolAnalysisError(rc);

    // The package, beside the output until it is whole.
    job.partial = std::string(options.out) + ".partXXXXXX";
    int fd = mkstemp(&job.partial[0]);
    if (fd < 0) {
        job.partial.clear();
        return toolAnalysisError(OLK_SET_ERROR(
            OLK_E_CREATE_FAILED, "Failed to create '%s'. %s", options.out, std::strerror(errno)));
    }
    close(fd);
    auto literal = [](const std::string& path) {
        std::u16string text;
        IChar* wide = utf8toistrAlloc(path.c_str());
        for (const IChar* u = wide; u && *u; u++) {
            text.push_back(*u);
            if (*u == '[')
                text.push_back(u'[');
        }
        std::free(wide);
        return text;
    };
    std::u16string packageText = literal(job.partial);
    std::u16string folderText = literal(job.folder);
    OLKRange range {};
    olkRangeAddPart(&range, 0, OLK_RANGE_LAST_PAGE);
    // The manifest lists pictures only when some were written.
    IChar* imageName = utf8toistrAlloc(("OPS\\images\\" + epubImageName(job)).c_str());
    const IChar* imageTemplate = job.pictures ? imageName : nullptr;
    olkClearError();
    int rc = olkEpubCreatePackage(job.doc, job.style, job.style->picStyle, packageText.c_str(), imageTemplate,
        folderText.c_str(), options.threads ? 1 : 0, &range, static_cast<int>(threads.size()), threads.data(),
        nullptr, 1.0f);
    std::free(imageName);
    if (rc)
        return toolAnalysisError(rc);
    if (access(job.folder.c_str(), F_OK) != 0)
        job.folder.clear();
    if (std::rename(job.partial.c_str(), options.out) != 0)
        return toolAnalysisError(OLK_SET_ERROR(
            OLK_E_WRITE_FAILED, "Cannot rename to '%s': %s", options.out, std::strerror(errno)));
    job.partial.clear();
    return 0;
}

} // namespace

int cmdEpub(int argc, char** argv)
{
    static const ToolCommand self
        = {"epub", "<pdf> <out.epub> --style <style.cfg> [--threads] [--password P]", cmdEpub};
    EpubOptions options;
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        const char** value = nullptr;
        if (std::strcmp(word, "--style") == 0)
            value = &options.style;
        else if (std::strcmp(word, "--password") == 0)
            value = &options.password;
        if (value) {
            if (i + 1 >= argc || *value || !*argv[i + 1])
                return toolUsage(self);
            *value = argv[++i];
        } else if (std::strcmp(word, "--threads") == 0 && !options.threads) {
            options.threads = true;
        } else if (std::strncmp(word, "--", 2) == 0) {
            return toolUsage(self);
        } else if (!options.pdf) {
            options.pdf = word;
        } else if (!options.out) {
            options.out = word;
        } else {
            return toolUsage(self);
        }
    }
    if (!options.pdf || !options.out || !options.style || !*options.out)
        return toolUsage(self);
    if (toolOutputClashes(options.out, {options.pdf}))
        return 2;
    if (ipdInit())
        return toolAnalysisError(olkErrorOr(OLK_E_NOT_READY));
    int status = epubRun(options);
    ipdTerm();
    return status;
}
