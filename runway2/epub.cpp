// EPUB packaging. The conversion fills a working folder (content, NCX, CSS
// and images under "OPS"); this module adds "mimetype", the container file
// and the OPF package file, packs the folder into the book's ZIP archive and
// deletes the folder.
//
// Safety rules, as the folder is both read and deleted:
// - the working folder always lies directly inside this process's private
//   temporary folder, so no template can make it "", "/" or a folder of the
//   user's, and only that folder is ever deleted;
// - macro results used in a path are cut to one file-name component;
// - the walks never follow symbolic links: links are neither packed nor
//   followed when deleting, and files are written without following one;
// - the OPF's texts are XML-escaped here whatever the style's output map
//   does, and each book gets an identifier of its own.
#include "runway2/epub.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/files/findindir.h"
#include "global/files/olkprogress.h"
#include "global/files/range.h"
#include "global/files/zipwriter.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/olkpic.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "runway2/threads.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kEpubFolderBytes = 511;
constexpr size_t kEpubComponentBytes = 200;
constexpr int kEpubMaxDepth = 64;
constexpr size_t kEpubNcxLimit = 64u << 20;

// --- Text helpers -----------------------------------------------------------

std::string epubUtf8(const IChar* text, int length)
{
    if (!text)
        return std::string();
    std::u16string units(text, length > 0 ? static_cast<size_t>(length) : istrlen(text));
    // Units after a U+0000 would be lost by the conversion: drop the zeros.
    std::u16string clean;
    for (char16_t u : units)
        if (u)
            clean.push_back(u);
    char* bytes = istrtoUTF8Alloc(clean.c_str());
    std::string out = bytes ? bytes : "";
    std::free(bytes);
    return out;
}

// A template's macros expanded for the document with the style current,
// without the style's output map: the callers escape for where the text goes.
int epubExpand(OLKDoc* doc, OLKStyle* style, const IChar* text, std::string& out)
{
    out.clear();
    if (!text || !*text)
        return 0;
    Runway* engine = doc->engine;
    runwaySetCurrentDoc(engine, doc);
    doc->currentPage = -1;
    runwaySetCurrentStyle(engine, style);
    runwaySetOutputMode(engine, 0);
    olkClearError();
    int length = 0;
    IChar* expanded = olkOutputText(doc, nullptr, text, &length);
    if (!expanded)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    out = epubUtf8(expanded, length);
    std::free(expanded);
    return 0;
}

// Cuts UTF-8 text to at most n bytes without splitting a character.
void epubCutUtf8(std::string& s, size_t n)
{
    if (s.size() <= n)
        return;
    size_t at = n;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
        at--;
    s.resize(at);
}

// One file-name component: separators and control characters become '_',
// and a name that would mean the folder itself or its parent is replaced.
std::string epubComponent(const std::string& text)
{
    std::string out;
    for (char c : text)
        out.push_back(c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 ? '_' : c);
    epubCutUtf8(out, kEpubComponentBytes);
    if (out.empty() || out == "." || out == "..")
        out = "_";
    return out;
}

// The text after the last separator of a path.
std::string epubLastComponent(const std::string& path)
{
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Splits a template at the separators that lie outside macro brackets.
std::vector<std::u16string> epubSplitTemplate(const IChar* text)
{
    std::vector<std::u16string> pieces(1);
    int depth = 0;
    for (const IChar* t = text; t && *t; t++) {
        if (*t == '[')
            depth++;
        else if (*t == ']' && depth > 0)
            depth--;
        if (depth == 0 && (*t == '/' || *t == '\\')) {
            pieces.emplace_back();
            continue;
        }
        pieces.back().push_back(*t);
    }
    return pieces;
}

// A path template expanded piece by piece and joined with '/': a piece
// holding a macro call becomes one component whatever the macro wrote.
int epubExpandPath(OLKDoc* doc, OLKStyle* style, const IChar* text, std::string& out)
{
    out.clear();
    std::vector<std::u16string> pieces = epubSplitTemplate(text);
    for (size_t i = 0; i < pieces.size(); i++) {
        std::string piece;
        if (int rc = epubExpand(doc, style, pieces[i].c_str(), piece))
            return rc;
        if (pieces[i].find(u'[') != std::u16string::npos)
            piece = epubComponent(piece);
        if (i)
            out += '/';
        out += piece;
    }
    return 0;
}

// Text for XML content and attribute values; characters XML 1.0 cannot
// hold are left out.
std::string epubXml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (u >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                out.push_back(c);
        }
    }
    return out;
}


// A manifest id: an XML name of letters, digits, '-', '.' and '_'.
std::string epubId(const std::string& text)
{
    std::string out;
    for (char c : text)
        out.push_back(
            std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ? c : '_');
    if (out.empty() || !std::isalpha(static_cast<unsigned char>(out[0])))
        out.insert(0, "i");
    return out;
}

std::string epubUuid()
{
    uint32_t r[4] = {olkRandom32(), olkRandom32(), olkRandom32(), olkRandom32()};
    r[1] = (r[1] & 0xFFFF0FFFu) | 0x00004000u; // version 4
    r[2] = (r[2] & 0x3FFFFFFFu) | 0x80000000u; // RFC 4122 variant
    char text[48];
    std::snprintf(text, sizeof text, "urn:uuid:%08x-%04x-%04x-%04x-%04x%08x", r[0], r[1] >> 16, r[1] & 0xFFFF,
        r[2] >> 16, r[2] & 0xFFFF, r[3]);
    return text;
}

// The media type of a picture format name or extension.
const char* epubImageMediaType(const std::string& name)
{
    const char* ext = name.c_str();
    if (const char* dot = std::strrchr(ext, '.'))
        ext = dot + 1;
    if (!strcasecmp(ext, "jpg") || !strcasecmp(ext, "jpeg"))
        return "image/jpeg";
    if (!strcasecmp(ext, "png"))
        return "image/png";
    if (!strcasecmp(ext, "tif") || !strcasecmp(ext, "tiff"))
        return "image/tiff";
    if (!strcasecmp(ext, "bmp"))
        return "image/bmp";
    if (!strcasecmp(ext, "gif"))
        return "image/gif";
    return nullptr;
}

// --- Files and folders ------------------------------------------------------

// A new file (or one replaced) written whole, never through a symbolic link.
int epubWriteFile(const std::string& path, const std::string& bytes)
{
    struct stat was {
    };
    if (lstat(path.c_str(), &was) == 0 && S_ISLNK(was.st_mode))
        unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return OLK_SET_ERROR(
            OLK_E_CREATE_FAILED, "Failed to create '%s'. %s", path.c_str(), std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = errno;
            close(fd);
            return OLK_SET_ERROR(
                OLK_E_CREATE_FAILED, "Failed to create '%s'. %s", path.c_str(), std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0)
        return OLK_SET_ERROR(
            OLK_E_CREATE_FAILED, "Failed to create '%s'. %s", path.c_str(), std::strerror(errno));
    return 0;
}

// A folder that is there or made now, and is a real folder: a link or a
// file in its place (the folder is ours) is removed first.
int epubEnsureFolder(const std::string& path)
{
    struct stat was {
    };
    if (lstat(path.c_str(), &was) == 0 && !S_ISDIR(was.st_mode))
        unlink(path.c_str());
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return OLK_SET_ERROR(
            OLK_E_CREATE_FAILED, "Failed to create '%s'. %s", path.c_str(), std::strerror(errno));
    struct stat st {
    };
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return OLK_SET_ERROR(
            OLK_E_CREATE_FAILED, "Failed to create '%s'. %s", path.c_str(), std::strerror(ENOTDIR));
    return 0;
}

// This process's private temporary folder (mode 0700), where olkTempFileName
// makes its files.
int epubPrivateFolder(std::string& folder)
{
    char probe[4096];
    if (int rc = olkTempFileName(probe, sizeof probe))
        return rc;
    unlink(probe);
    const char* slash = std::strrchr(probe, '/');
    if (!slash || slash == probe)
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Temporary file %s\n", probe);
    folder.assign(probe, static_cast<size_t>(slash - probe));
    return 0;
}

// The working folder a template names: its last component, inside the
// private temporary folder.
int epubResolveFolder(OLKDoc* doc, OLKStyle* style, const IChar* folderTemplate, std::string& path)
{
    std::string expanded;
    if (int rc = epubExpand(doc, style, folderTemplate, expanded))
        return rc;
    while (expanded.size() > 1 && (expanded.back() == '/' || expanded.back() == '\\'))
        expanded.pop_back();
    std::string folder;
    if (int rc = epubPrivateFolder(folder))
        return rc;
    path = folder + "/" + epubComponent(epubLastComponent(expanded));
    if (path.size() > kEpubFolderBytes)
        return OLK_SET_ERROR(OLK_E_NAME_TOO_LONG, "Path too long: '%s'", path.c_str());
    return 0;
}

struct EpubFileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
};

EpubFileId epubFileId(const std::string& path)
{
    EpubFileId id;
    struct stat st {
    };
    if (stat(path.c_str(), &st) == 0) {
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.known = true;
    }
    return id;
}

bool epubSameFile(const EpubFileId& id, const struct stat& st)
{
    return id.known && id.dev == st.st_dev && id.ino == st.st_ino;
}

// Deletes a folder's entries and the folder, never following a link; the
// file keep (the package, when it lies inside) stays with the folders that
// hold it. 0 or 32.
int epubRemoveTree(const std::string& path, const EpubFileId& keep, int depth, bool* kept)
{
    if (depth > kEpubMaxDepth)
        return OLK_SET_ERROR(OLK_E_SYSTEM, "Cannot delete '%s': %s", path.c_str(), std::strerror(ELOOP));
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return OLK_SET_ERROR(OLK_E_SYSTEM, "Cannot delete '%s': %s", path.c_str(), std::strerror(errno));
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
            names.emplace_back(entry->d_name);
    closedir(dir);
    int rc = 0;
    bool keptHere = false;
    for (const std::string& name : names) {
        std::string child = path + "/" + name;
        struct stat st {
        };
        if (lstat(child.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (int code = epubRemoveTree(child, keep, depth + 1, &keptHere))
                rc = rc ? rc : code;
        } else if (epubSameFile(keep, st)) {
            keptHere = true;
        } else if (unlink(child.c_str()) != 0 && !rc) {
            rc = OLK_SET_ERROR(OLK_E_SYSTEM, "Cannot delete '%s': %s", child.c_str(), std::strerror(errno));
        }
    }
    if (keptHere) {
        *kept = true;
        return rc;
    }
    if (rmdir(path.c_str()) != 0 && !rc)
        rc = OLK_SET_ERROR(OLK_E_SYSTEM, "Cannot delete '%s': %s", path.c_str(), std::strerror(errno));
    return rc;
}

// Whether a path is a folder directly inside the private temporary folder.
bool epubIsWorkingFolder(const std::string& path)
{
    std::string folder;
    if (epubPrivateFolder(folder))
        return false;
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size() + 1, folder + "/") != 0)
        return false;
    std::string name = path.substr(folder.size() + 1);
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    struct stat st {
    };
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// --- Package file -------------------------------------------------------------

// The NCX's dtb:uid set to the book's identifier (the NCX is written before
// the identifier exists; readers and checkers compare the two).
void epubSetNcxIdentifier(const std::string& path, const std::string& identifier)
{
    struct stat st {
    };
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)
        || static_cast<size_t>(st.st_size) > kEpubNcxLimit)
        return;
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rbe")) {
        char block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0)
            text.append(block, n);
        std::fclose(file);
    }
    size_t key = text.find("\"dtb:uid\"");
    if (key == std::string::npos)
        return;
    size_t start = text.rfind('<', key);
    size_t end = text.find('>', key);
    if (start == std::string::npos || end == std::string::npos)
        return;
    size_t content = text.find("content=\"", start);
    if (content == std::string::npos || content > end)
        return;
    content += 9;
    size_t close = text.find('"', content);
    if (close == std::string::npos || close > end)
        return;
    text.replace(content, close - content, epubXml(identifier));
    epubWriteFile(path, text);
}

struct EpubImageItem {
    std::string id;
    std::string file;
};

// The file-name part of the image name template and that part without its
// extension (a trailing "[PIC_EXT]", else the text after the last '.').
void epubImageTemplates(const IChar* imageTemplate, std::u16string& file, std::u16string& base)
{
    std::vector<std::u16string> pieces = epubSplitTemplate(imageTemplate);
    file = pieces.back();
    base = file;
    const std::u16string ext = u"[PIC_EXT]";
    if (base.size() >= ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0) {
        base.resize(base.size() - ext.size());
    } else {
        size_t dot = base.rfind(u'.');
        size_t bracket = base.rfind(u']');
        if (dot != std::u16string::npos && dot > 0 && (bracket == std::u16string::npos || dot > bracket))
            base.resize(dot);
    }
}

int epubPicText(PictureInfo* picture, OLKStyle* style, const std::u16string& text, std::string& out)
{
    olkClearError();
    int length = 0;
    IChar* expanded = olkPicExpandText(picture, style, text.c_str(), &length);
    if (!expanded)
        return olkErrorOr(OLK_E_NOT_AVAILABLE);
    out = epubComponent(epubUtf8(expanded, length));
    std::free(expanded);
    return 0;
}

// One manifest item per picture whose file the conversion wrote into
// OPS/images; a name met twice is listed once.
int epubAddImages(PictureInfo** pictures, int count, OLKStyle* style, const IChar* imageTemplate,
    const std::string& imagesFolder, std::vector<EpubImageItem>& items, std::set<std::string>& seen)
{
    std::u16string fileTemplate, baseTemplate;
    epubImageTemplates(imageTemplate, fileTemplate, baseTemplate);
    for (int i = 0; i < count; i++) {
        if (!pictures[i])
            continue;
        EpubImageItem item;
        std::string base;
        if (int rc = epubPicText(pictures[i], style, fileTemplate, item.file))
            return rc;
        if (int rc = epubPicText(pictures[i], style, baseTemplate, base))
            return rc;
        item.id = epubId(base);
        struct stat st {
        };
        if (lstat((imagesFolder + "/" + item.file).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (!seen.insert(item.file).second || !seen.insert("#" + item.id).second)
            continue;
        items.push_back(item);
    }
    return 0;
}

// --- Packing ----------------------------------------------------------------

struct EpubPacker {
    ZipHandle* zip = nullptr;
    EpubFileId package;
    OLKProgress* progress = nullptr;
    float step = 0;
    int rc = 0;
};

// Adds the regular files under folder as members prefix/<relative path>,
// depth first in listing order; links and other special files are left out.
void epubPackFolder(EpubPacker& p, const std::string& folder, const std::string& prefix, int depth)
{
    if (depth > kEpubMaxDepth)
        return;
    char name[1024];
    int isFolder = 0;
    FindInDir* listing = findInDirFirst((folder + "/*").c_str(), name, sizeof name, 1, &isFolder);
    for (bool more = listing != nullptr; more && !p.rc;
         more = findInDirNext(listing, name, sizeof name, &isFolder) != 0) {
        std::string path = folder + "/" + name;
        std::string member = prefix + "/" + name;
        struct stat st {
        };
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            epubPackFolder(p, path, member, depth + 1);
            continue;
        }
        if (!S_ISREG(st.st_mode) || epubSameFile(p.package, st))
            continue;
        olkProgressMessage(p.progress, 1, ipGStr("Adding %s"), name);
        if (zipAdd(p.zip, member.c_str(), path.c_str(), ZIP_DEFLATE) != 0) {
            p.rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "error in saving %s to zipfile\n", member.c_str());
            break;
        }
        if (olkProgressStep(p.progress, p.step))
            p.rc = olkErrorOr(OLK_E_CANCEL);
    }
    findInDirClose(listing);
}

int epubPack(const std::string& folder, const std::string& packagePath, OLKProgress* progress, float step)
{
    EpubPacker p;
    p.progress = progress;
    p.step = step;
    p.zip = zipCreate(packagePath.c_str());
    if (!p.zip)
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Could not open %s", packagePath.c_str());
    p.package = epubFileId(packagePath);
    // The first member, stored, as the container format requires.
    if (zipAdd(p.zip, "mimetype", (folder + "/mimetype").c_str(), ZIP_STORE) != 0)
        p.rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "error in saving %s to zipfile\n", "mimetype");
    if (!p.rc)
        epubPackFolder(p, folder + "/OPS", "OPS", 0);
    if (!p.rc)
        epubPackFolder(p, folder + "/META-INF", "META-INF", 0);
    if (zipClose(p.zip) != 0 && !p.rc)
        p.rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "error in saving %s to zipfile\n", packagePath.c_str());
    return p.rc;
}

// --- The package ------------------------------------------------------------

const char* const kEpubContainer
    = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
      "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
      "\t<rootfiles>\n"
      "\t\t<rootfile full-path=\"OPS/%s.opf\" media-type=\"application/oebps-package+xml\"/>\n"
      "\t</rootfiles>\n"
      "</container>\n";

std::string epubFormat(const char* format, const std::string& value)
{
    std::string out;
    const char* at = std::strstr(format, "%s");
    out.append(format, at);
    out += value;
    out += at + 2;
    return out;
}

struct EpubNames {
    std::string name; // the expanded clean file name
    std::string title;
    std::string author;
};

std::string epubPackageHead(const EpubNames& n, const std::string& identifier, bool css)
{
    std::string href = epubXml(olkEpubHref(n.name));
    std::string s
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
          "<package version=\"2.0\" unique-identifier=\"PrimaryID\" xmlns=\"http://www.idpf.org/2007/opf\">\n"
          "\t<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
          "xmlns:opf=\"http://www.idpf.org/2007/opf\""
          " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
          "xmlns:dcterms=\"http://purl.org/dc/terms/\">\n";
    s += "\t\t<dc:title>" + epubXml(n.title) + "</dc:title>\n";
    s += "\t\t<dc:identifier id=\"PrimaryID\" opf:scheme=\"URN\">" + identifier + "</dc:identifier>\n";
    s += "\t\t<dc:language xsi:type=\"dcterms:RFC4646\">en</dc:language>\n";
    s += "\t\t<dc:creator opf:role=\"aut\" opf:file-as=\"" + epubXml(n.author) + "\">" + epubXml(n.author)
        + "</dc:creator>\n";
    s += "\t</metadata>\n\t<manifest>\n";
    s += "\t\t<item id=\"ncx\" href=\"" + href + ".ncx\" media-type=\"application/x-dtbncx+xml\"/>\n";
    s += "\t\t<item id=\"content\" href=\"" + href + ".html\" media-type=\"application/xhtml+xml\"/>\n";
    if (css)
        s += "\t\t<item id=\"css\" href=\"css/" + href + ".css\" media-type=\"text/css\"/>\n";
    return s;
}

bool epubStyleHasCss(const OLKStyle* style)
{
    return style && style->css && style->css->path && *style->css->path
        && strcasecmp(style->css->path, "NONE") != 0;
}

// The texts of the book: its clean file name, title and author. The title
// of a document without one is its file name (a book needs a title).
int epubNames(OLKDoc* doc, OLKStyle* style, EpubNames& n)
{
    std::string name;
    if (int rc = epubExpand(doc, style, u"[CLEAN_FILENAME]", name))
        return rc;
    n.name = epubComponent(name);
    if (int rc = epubExpand(doc, style, u"[TITLE]", n.title))
        return rc;
    if (int rc = epubExpand(doc, style, u"[AUTHOR]", n.author))
        return rc;
    if (n.title.find_first_not_of(" \t\r\n") == std::string::npos)
        n.title = n.name;
    return 0;
}

} // namespace

// A file name as a relative URI: bytes other than unreserved ones and a few
// safe marks percent-encoded.
std::string olkEpubHref(const std::string& name)
{
    static const char* const safe = "-._~()!*+,;=@";
    std::string out;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || (u && std::strchr(safe, c))) {
            out.push_back(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", u);
            out += hex;
        }
    }
    return out;
}

int olkEpubMakeWorkingFolder(
    OLKDoc* doc, OLKStyle* style, const IChar* folderTemplate, char* path, size_t size)
{
    if (!doc || !doc->engine || !path || size == 0)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkEpubMakeWorkingFolder");
    path[0] = 0;
    std::string base;
    if (int rc = epubResolveFolder(doc, style, folderTemplate ? folderTemplate : u"epub", base))
        return rc;
    for (int attempt = 0; attempt < 16; attempt++) {
        char letters[9];
        olkRandomLetters(letters, sizeof letters);
        std::string candidate = base + "-" + letters;
        if (candidate.size() > kEpubFolderBytes || candidate.size() >= size)
            return OLK_SET_ERROR(OLK_E_NAME_TOO_LONG, "Path too long: '%s'", candidate.c_str());
        if (mkdir(candidate.c_str(), 0700) == 0) {
            std::memcpy(path, candidate.c_str(), candidate.size() + 1);
            return 0;
        }
        if (errno != EEXIST)
            break;
    }
    return OLK_SET_ERROR(
        OLK_E_CREATE_FAILED, "Failed to create '%s'. %s", base.c_str(), std::strerror(errno));
}

int olkEpubBookName(OLKDoc* doc, OLKStyle* style, char* buffer, size_t size)
{
    if (!doc || !doc->engine || !buffer || size == 0)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkEpubBookName");
    buffer[0] = 0;
    std::string name;
    if (int rc = epubExpand(doc, style, u"[CLEAN_FILENAME]", name))
        return rc;
    name = epubComponent(name);
    if (name.size() >= size)
        return OLK_SET_ERROR(OLK_E_NAME_TOO_LONG, "Path too long: '%s'", name.c_str());
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return 0;
}

int olkEpubWriteCss(OLKDoc* doc, OLKStyle* style, const char* workingFolder, std::string* href)
{
    if (href)
        href->clear();
    if (!doc || !doc->engine || !workingFolder || !*workingFolder)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkEpubWriteCss");
    if (!epubStyleHasCss(style))
        return 0;
    // The name the manifest gives the item (epubPackageHead).
    std::string name;
    if (int rc = epubExpand(doc, style, u"[CLEAN_FILENAME]", name))
        return rc;
    name = epubComponent(name);
    const std::string ops = std::string(workingFolder) + "/OPS";
    if (int rc = epubEnsureFolder(ops))
        return rc;
    if (int rc = CSSStyleWriteAs(doc, style, ops.c_str(), ("css/" + name + ".css").c_str()))
        return rc;
    if (href)
        *href = "css/" + olkEpubHref(name) + ".css";
    return 0;
}

int olkEpubRemoveWorkingFolder(const char* path)
{
    if (!path || !epubIsWorkingFolder(path))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Not an EPUB working folder: '%s'", path ? path : "");
    bool kept = false;
    return epubRemoveTree(path, EpubFileId(), 0, &kept);
}

int olkEpubCreatePackage(OLKDoc* doc, OLKStyle* style, PicStyle* picStyle, const IChar* packagePath,
    const IChar* imageNameTemplate, const IChar* workingFolder, int threadMode, const OLKRange* pages,
    int threadCount, const int* threads, OLKProgress* progress, float share)
{
    if (!doc || !doc->engine || !packagePath || !workingFolder)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkEpubCreatePackage");
    std::string package, folder;
    if (int rc = epubExpandPath(doc, style, packagePath, package))
        return rc;
    if (package.empty())
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Could not open %s", package.c_str());
    if (int rc = epubResolveFolder(doc, style, workingFolder, folder))
        return rc;
    if (int rc = epubEnsureFolder(folder))
        return rc;
    EpubNames names;
    if (int rc = epubNames(doc, style, names))
        return rc;

    // The fixed files.
    if (int rc = epubWriteFile(folder + "/mimetype", "application/epub+zip"))
        return rc;
    if (int rc = epubEnsureFolder(folder + "/META-INF"))
        return rc;
    if (int rc
        = epubWriteFile(folder + "/META-INF/container.xml", epubFormat(kEpubContainer, epubXml(names.name))))
        return rc;
    const std::string ops = folder + "/OPS";
    if (int rc = epubEnsureFolder(ops))
        return rc;
    const std::string identifier = epubUuid();
    std::string opf = epubPackageHead(names, identifier, epubStyleHasCss(style));

    // One manifest item per picture, half of the share spread over the
    // threads or pages that hold them.
    std::vector<EpubImageItem> images;
    std::set<std::string> seen;
    const float imageShare = imageNameTemplate ? share / 2 : 0;
    if (imageNameTemplate) {
        const std::string imagesFolder = ops + "/images";
        if (threadMode) {
            float step = threadCount > 0 ? imageShare / static_cast<float>(threadCount) : 0;
            for (int t = 0; t < threadCount && threads; t++) {
                if (olkProgressMessage(progress, 1, ipGStr("Recording Thread %d Epub Images"), t + 1))
                    return olkErrorOr(OLK_E_CANCEL);
                olkClearError();
                int count = 0;
                PictureInfo** pictures = olkThreadGetImages(doc, threads[t], &count);
                int rc = count < 0 ? olkErrorOr(OLK_E_OUT_OF_MEMORY) : 0;
                if (!rc && pictures)
                    rc = epubAddImages(pictures, count, style, imageNameTemplate, imagesFolder, images, seen);
                std::free(pictures);
                runwayResetDisplayList(doc->engine);
                if (rc)
                    return rc;
                if (olkProgressStep(progress, step))
                    return olkErrorOr(OLK_E_CANCEL);
            }
        } else if (pages) {
            int pageCount = olkDocGetNumPages(doc);
            int total = 0;
            for (int part = 0; part < pages->count && part < OLK_RANGE_MAX_PARTS + 1; part++) {
                int first = std::min(std::max(0, pages->parts[part].first), pageCount - 1);
                int last = std::min(pageCount - 1, pages->parts[part].last);
                total += last >= first ? last - first + 1 : 0;
            }
            float step = total > 0 ? imageShare / static_cast<float>(total) : 0;
            for (int part = 0; part < pages->count && part < OLK_RANGE_MAX_PARTS + 1; part++) {
                int first = std::min(std::max(0, pages->parts[part].first), pageCount - 1);
                int last = std::min(pageCount - 1, pages->parts[part].last);
                for (int index = first; index <= last; index++) {
                    if (olkProgressMessage(progress, 1, ipGStr("Recording Page %d Epub Images"), index + 1))
                        return olkErrorOr(OLK_E_CANCEL);
                    OLKPage* page = olkDocGetPage(doc, index);
                    if (!page)
                        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
                    olkClearError();
                    int count = 0;
                    PictureInfo** pictures = olkPageGetImages(page, 0, &count, picStyle);
                    int rc = count < 0 ? olkErrorOr(OLK_E_OUT_OF_MEMORY) : 0;
                    if (!rc && pictures) {
                        doc->currentPage = index;
                        rc = epubAddImages(
                            pictures, count, style, imageNameTemplate, imagesFolder, images, seen);
                    }
                    std::free(pictures);
                    olkPageFree(page);
                    if (rc)
                        return rc;
                    if (olkProgressStep(progress, step))
                        return olkErrorOr(OLK_E_CANCEL);
                }
            }
        }
    }
    std::string formatName = picStyle ? olkPicStyleFormatName(picStyle) : "";
    for (const EpubImageItem& item : images) {
        const char* type = epubImageMediaType(item.file);
        if (!type)
            type = epubImageMediaType(formatName);
        if (!type)
            type = "application/octet-stream";
        opf += "\t\t<item id=\"" + epubXml(item.id) + "\" href=\"images/" + epubXml(olkEpubHref(item.file))
            + "\" media-type=\"" + type + "\" />\n";
    }
    opf += "\t</manifest>\n\t<spine toc=\"ncx\">\n\t\t<itemref idref=\"content\"/>\n\t</spine>\n</package>\n";
    if (int rc = epubWriteFile(ops + "/" + names.name + ".opf", opf))
        return rc;
    epubSetNcxIdentifier(ops + "/" + names.name + ".ncx", identifier);

    if (olkProgressMessage(progress, 1, "%s", ipGStr("Making Epub Package")))
        return olkErrorOr(OLK_E_CANCEL);
    float packStep = (share - imageShare) / static_cast<float>(images.size() + 7);
    int rc = epubPack(folder, package, progress, packStep);
    if (rc)
        return rc;
    bool kept = false;
    return epubRemoveTree(folder, epubFileId(package), 0, &kept);
}

int olkEpubWriteThreadToc(const char* path, OLKDoc* doc, OLKStyle* style, int threadCount, const int* threads)
{
    if (!path || !doc || !doc->engine || !style)
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Failed to open %s", path ? path : "");
    std::string text;
    auto markup = [&](int kind, bool start) -> int {
        const Markup& record = style->linkMarkups[kind];
        const IChar* chosen = start ? record.start : record.end;
        if (!chosen || !*chosen)
            return 0;
        // Each markup is expanded as output is, through the style's map.
        int length = 0;
        olkClearError();
        IChar* expanded = olkDocOutputText(doc, style, chosen, &length);
        if (!expanded)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        text += epubUtf8(expanded, length);
        std::free(expanded);
        return 0;
    };
    int rc = markup(LINK_BOOKMARK_LIST, true);
    if (!rc)
        rc = markup(LINK_BOOKMARK_TREE, true);
    int keptThread = doc->currentThread;
    for (int t = 0; !rc && t < threadCount && threads; t++) {
        olkDocSetCurrentThread(doc, threads[t]);
        olkStyleSetOutputFlag(style, 1);
        rc = markup(LINK_BOOKMARK_ENTRY, true);
        if (!rc)
            rc = markup(LINK_BOOKMARK_SOURCE, true);
        if (!rc) {
            // The title is text, not a template: never read as macros.
            char title[400] = {0};
            if (olkThreadGetTitle(doc, threads[t], title) < 0)
                title[0] = 0;
            olkClearError();
            char* utf8 = cstrIsValidUTF8(title) ? nullptr : ctoUTF8Alloc(title);
            text += epubXml(utf8 ? utf8 : title);
            std::free(utf8);
            rc = markup(LINK_BOOKMARK_SOURCE, false);
        }
        if (!rc)
            rc = markup(LINK_BOOKMARK_ENTRY, false);
    }
    olkStyleSetOutputFlag(style, 0);
    olkDocSetCurrentThread(doc, keptThread);
    if (!rc)
        rc = markup(LINK_BOOKMARK_TREE, false);
    if (!rc)
        rc = markup(LINK_BOOKMARK_LIST, false);
    if (rc)
        return rc;
    if (epubWriteFile(path, text)) {
        olkClearError();
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Failed to open %s", path);
    }
    return 0;
}
