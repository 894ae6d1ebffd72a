// Built-in fonts on disc. fonts.dir catalogues the Type 1 programs of the
// built-in fonts folder (a count, then per line a file name and an X font
// description: foundry, family, weight, slant, set width). A font without a
// usable program of its own is matched against the families by name; the
// chosen file runs through the interpreter once per document, and its
// program is shared by every font the entry serves.
#include "ipdiscfont.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/text/utils.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipparsecontext.h"
#include "iprawfont.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A fonts.dir line with its line end fits in this many characters.
constexpr size_t kLineMax = 98;
// More entries than any catalogue of shipped fonts needs.
constexpr long kMaxEntries = 10000;

void freeEntry(IPBuiltInFont* e)
{
    std::free(e->family);
    std::free(e->fileName);
    std::free(e->weight);
    std::free(e->setWidth);
    delete e->digest;
    e->digest = nullptr;
}

std::vector<std::string> splitOn(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// A digest line's fields: file, size, mtime, FontName, glyph count,
// encoding ("standard" or code=name pairs), glyph names. NULL for a line that
// does not read as one, or whose glyph count disagrees with its names.
IPBuiltInFontDigest* parseDigestLine(std::vector<std::string>& fields)
{
    if (fields.size() != 7 || fields[3].empty())
        return nullptr;
    auto* d = new (std::nothrow) IPBuiltInFontDigest;
    if (!d)
        return nullptr;
    d->fontName = fields[3];
    // The names stay in one block, each ended by a NUL where its space was.
    d->nameText = std::move(fields[6]);
    if (!d->nameText.empty()) {
        d->glyphNames.reserve(std::count(d->nameText.begin(), d->nameText.end(), ' ') + 1);
        d->glyphNames.push_back(d->nameText.c_str());
        for (char& c : d->nameText)
            if (c == ' ') {
                c = 0;
                d->glyphNames.push_back(&c + 1);
            }
    }
    char* end = nullptr;
    long count = std::strtol(fields[4].c_str(), &end, 10);
    bool ok = end && !*end && count == static_cast<long>(d->glyphNames.size());
    if (ok && fields[5] != "standard") {
        d->encoding.assign(256, std::string());
        for (const std::string& pair : splitOn(fields[5], ' ')) {
            size_t eq = pair.find('=');
            std::string number = pair.substr(0, eq);
            long code = std::strtol(number.c_str(), &end, 10);
            if (eq == std::string::npos || number.empty() || *end || code < 0 || code > 255
                || eq + 1 >= pair.size()) {
                ok = false;
                break;
            }
            d->encoding[static_cast<size_t>(code)] = pair.substr(eq + 1);
        }
    }
    if (!ok) {
        delete d;
        return nullptr;
    }
    // The build writes the names sorted; a digest written otherwise is sorted here.
    auto before = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
    if (!std::is_sorted(d->glyphNames.begin(), d->glyphNames.end(), before))
        std::sort(d->glyphNames.begin(), d->glyphNames.end(), before);
    return d;
}

constexpr const char* kDigestHeader = "# quarn built-in font digest 1";

// The digest an entry takes from its line's fields: NULL unless the line is
// the entry's, its file still has the size and mtime the line records, and
// the line reads.
IPBuiltInFontDigest* digestFor(const IPBuiltInFont& e, std::vector<std::string>& fields, const char* folder)
{
    if (fields.size() != 7 || !e.fileName || fields[0] != e.fileName)
        return nullptr;
    struct stat st;
    std::string program = std::string(folder) + "/" + e.fileName;
    if (stat(program.c_str(), &st) != 0 || std::to_string(static_cast<int64_t>(st.st_size)) != fields[1]
        || std::to_string(static_cast<int64_t>(st.st_mtime)) != fields[2])
        return nullptr;
    return parseDigestLine(fields);
}

std::string asciiLowerCopy(const char* s)
{
    std::string out = s ? s : "";
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The next field of an X font description from p: the characters up to '-'.
// False when the line ends first.
bool field(const char*& p, std::string* out)
{
    const char* end = std::strchr(p, '-');
    if (!end)
        return false;
    if (out)
        out->assign(p, end);
    p = end + 1;
    return true;
}

// Parses one entry line (without its line end); false for a line that is no entry.
bool parseLine(const char* line, IPBuiltInFont* e)
{
    const char* dash = std::strchr(line, '-');
    if (!dash)
        return false;
    std::string file(line, dash);
    // Blanks between the file name and its description belong to neither.
    while (!file.empty() && (file.back() == ' ' || file.back() == '\t'))
        file.pop_back();
    if (file.empty() || file.find('/') != std::string::npos || file.find("..") != std::string::npos)
        return false;
    const char* p = dash + 1;
    std::string family, weight, slant, setWidth;
    if (!field(p, nullptr) || !field(p, &family) || !field(p, &weight) || !field(p, &slant)
        || !field(p, &setWidth))
        return false;
    std::string compact;
    for (char c : asciiLowerCopy(family.c_str()))
        if (c != ' ')
            compact += c;
    if (compact.empty() || slant.size() != 1)
        return false;
    e->family = olkStrdup(compact.c_str());
    e->fileName = olkStrdup(file.c_str());
    e->weight = olkStrdup(asciiLowerCopy(weight.c_str()).c_str());
    e->upright = slant[0] == 'i' || slant[0] == 'o' ? 0 : 1;
    e->setWidth = olkStrdup(asciiLowerCopy(setWidth.c_str()).c_str());
    e->raw = nullptr;
    if (!e->family || !e->fileName || !e->weight || !e->setWidth) {
        freeEntry(e);
        return false;
    }
    return true;
}

bool contains(const std::string& text, const char* part)
{
    return std::strstr(text.c_str(), part) != nullptr;
}

size_t sharedPrefix(const char* a, const char* b)
{
    size_t n = 0;
    while (a[n] && a[n] == b[n])
        n++;
    return n;
}

std::vector<int> candidates(const IPBuiltInFontList* list, const std::string& name, int typeFlags)
{
    bool courierOk = contains(name, "courier") || (typeFlags & IP_FONT_STANDARD_METRICS);
    std::vector<int> out;
    for (int i = 0; i < list->count; i++) {
        const IPBuiltInFont& e = list->entries[i];
        bool courier = std::strstr(e.family, "courier") != nullptr;
        if (courier && !courierOk)
            continue;
        bool symbolFamily = std::strstr(e.family, "symbol") || std::strstr(e.family, "dingbats");
        if (symbolFamily && (typeFlags & IP_FONT_MATCH_TEXT) && name.compare(0, std::strlen(e.family), e.family) != 0)
            continue;
        if (contains(name, e.family) || sharedPrefix(e.family, name.c_str()) > 4)
            out.push_back(i);
    }
    return out;
}

// Weight narrowing, then the italic, oblique or upright choice.
int narrow(const IPBuiltInFontList* list, std::vector<int> found, const std::string& name)
{
    if (found.size() == 1)
        return found[0];
    std::vector<int> weighted;
    for (int i : found)
        if (*list->entries[i].weight && contains(name, list->entries[i].weight))
            weighted.push_back(i);
    if (weighted.size() == 1)
        return weighted[0];
    if (weighted.size() > 1)
        found = weighted;
    int wantUpright = contains(name, "italic") || contains(name, "oblique") ? 0 : 1;
    for (int i : found)
        if (list->entries[i].upright == wantUpright)
            return i;
    return found[0];
}

// The key the program a built-in file defined is kept under in the font
// context's directory: the file name (a path may be longer than a name).
std::string builtInKey(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return std::string("BuiltIn:") + (slash ? slash + 1 : path);
}

// A shipped font file's bytes; at most 16 MiB (no Type 1 font is larger).
bool readWholeFile(const char* path, std::vector<uint8_t>* out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    out->clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (out->size() + n > (16u << 20)) {
            std::fclose(f);
            return false;
        }
        out->insert(out->end(), buffer, buffer + n);
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok && !out->empty();
}

// A text file whole, read at once into a buffer of its size, left
// uninitialised before the read (the digest: at most 16 MiB).
bool readWholeText(const char* path, std::unique_ptr<char[]>* out, size_t* size)
{
    *size = 0;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || st.st_size <= 0 || st.st_size > (16 << 20)) {
        std::fclose(f);
        return false;
    }
    out->reset(new (std::nothrow) char[static_cast<size_t>(st.st_size)]);
    if (*out)
        *size = std::fread(out->get(), 1, static_cast<size_t>(st.st_size), f);
    bool ok = *out && !std::ferror(f);
    std::fclose(f);
    return ok;
}

IPBuiltInFontList* docList(IPDoc* doc)
{
    return doc ? static_cast<IPBuiltInFontList*>(doc->builtInFonts) : nullptr;
}

// Runs a shipped file and makes its program's record from what it defined.
IPRawFont* runEntryFile(IPDoc* doc, const std::string& path)
{
    if (ipLoadBuiltInFontFile(doc, path.c_str()))
        return nullptr;
    IPRawFont* raw = ipType1CreateRawFont(doc, builtInKey(path.c_str()).c_str());
    if (!raw)
        return nullptr;
    // The file's bytes make the FreeType face (there is no program stream).
    if (!readWholeFile(path.c_str(), &raw->programData)) {
        OLK_SET_ERROR_RAW(OLK_E_READ_FAILED, "%s", path.c_str());
        return nullptr;
    }
    raw->programLength = static_cast<uint32_t>(raw->programData.size());
    return raw;
}

// The program of entry i, made on first use; the font keeps the file's path
// with the keep-file mark, so the shipped file is never deleted. While the
// build's digest still fits the file, the program is left to run until
// something needs more than the digest says (ipRawFontEnsure).
IPRawFont* loadEntry(IPDoc* doc, IPFont* font, IPBuiltInFont* entry, const char* folder, const char* name)
{
    std::string path = std::string(folder) + "/" + entry->fileName;
    if (!entry->raw) {
        IPRawFont* raw = nullptr;
        if (const IPBuiltInFontDigest* digest = ipBuiltInFontGetDigest(entry, folder)) {
            raw = ipRawFontCreate(doc, IP_PROGRAM_TYPE1);
            if (!raw)
                return nullptr;
            raw->pendingFile = path;
            raw->digest = digest;
            raw->glyphNameStyle = static_cast<uint8_t>(ipRawFontNameStyleOfNames(digest->glyphNames));
        } else {
            raw = runEntryFile(doc, path);
            if (!raw)
                return nullptr;
        }
        raw->isBuiltIn = 1;
        ipBuiltInFontSetStdName(font, raw, nullptr, entry, name);
        entry->raw = raw;
    }
    if (font) {
        char* copy = olkStrdup(path.c_str());
        if (copy) {
            std::free(font->fileName);
            font->fileName = copy;
            font->keepFile = 1;
        }
    }
    return entry->raw;
}

// The matchers' flags for a font: its type flags, and whether its
// descriptor calls it nonsymbolic (bit 6 set, bit 3 clear).
int matchFlags(const IPFont* font)
{
    if (!font)
        return 0;
    bool text = (font->descriptorFlags & 32) && !(font->descriptorFlags & 4);
    return font->typeFlags | (text ? IP_FONT_MATCH_TEXT : 0);
}

std::string baseFontOf(IPFont* font)
{
    IPObj* value = font && font->dict ? ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME) : nullptr;
    IPName* atom = value ? ipObjGetName(value) : nullptr;
    return atom ? ipNameGetStr(atom) : "";
}

} // namespace

void ipBuiltInFontListClear(IPBuiltInFontList* list)
{
    if (!list)
        return;
    for (int i = 0; i < list->count; i++)
        freeEntry(&list->entries[i]);
    std::free(list->entries);
    list->entries = nullptr;
    list->count = 0;
}

int ipReadBuiltInFonts(FILE* file, IPBuiltInFontList* list)
{
    if (!file || !list)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Invalid argument");
    ipBuiltInFontListClear(list);
    char line[kLineMax + 2];
    long count = 0;
    if (std::fgets(line, sizeof line, file))
        count = std::strtol(line, nullptr, 10);
    if (count <= 0)
        return OLK_SET_ERROR_RAW(OLK_E_UNEXPECTED_FORMAT, "Font directory scanning not implemented");
    if (count > kMaxEntries)
        count = kMaxEntries;
    std::vector<IPBuiltInFont> entries;
    int lineNumber = 1;
    while (static_cast<long>(entries.size()) < count && std::fgets(line, sizeof line, file)) {
        lineNumber++;
        size_t n = std::strlen(line);
        bool complete = n && line[n - 1] == '\n';
        if (n > kLineMax) {
            // Too long: the rest of the line goes with it.
            if (!complete) {
                int c;
                while ((c = std::fgetc(file)) != EOF && c != '\n') {
                }
            }
            OLK_LOG("fonts.dir line %d is longer than %d characters", lineNumber, static_cast<int>(kLineMax));
            continue;
        }
        // Line ends and control characters end the line.
        for (size_t i = 0; i < n; i++)
            if (static_cast<unsigned char>(line[i]) < 0x20 && line[i] != '\t') {
                line[i] = 0;
                break;
            }
        IPBuiltInFont e{};
        if (!parseLine(line, &e)) {
            if (*line)
                OLK_LOG("fonts.dir line %d is no font entry", lineNumber);
            continue;
        }
        entries.push_back(e);
    }
    if (entries.empty())
        return 0;
    list->entries = static_cast<IPBuiltInFont*>(std::calloc(entries.size(), sizeof(IPBuiltInFont)));
    if (!list->entries) {
        for (IPBuiltInFont& e : entries)
            freeEntry(&e);
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Out of memory");
    }
    std::memcpy(list->entries, entries.data(), entries.size() * sizeof(IPBuiltInFont));
    list->count = static_cast<int32_t>(entries.size());
    return 0;
}

int ipReadFontsDir(IPBuiltInFontList* list, const char* folder)
{
    if (!list || !folder || !*folder)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Invalid argument");
    std::string path = std::string(folder) + "/fonts.dir";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return OLK_SET_ERROR_RAW(OLK_E_OPEN_FAILED, "%s", path.c_str());
    int rc = ipReadBuiltInFonts(file, list);
    std::fclose(file);
    return rc;
}

int ipReadBuiltInFontDigest(IPBuiltInFontList* list, const char* folder)
{
    if (!list || !folder || !*folder || list->count <= 0)
        return 0;
    // Read again, the file alone decides; except for an entry whose program
    // record is made, which may answer from the digest it was made with.
    int given = 0;
    for (int i = 0; i < list->count; i++) {
        IPBuiltInFont& e = list->entries[i];
        if (!e.raw) {
            delete e.digest;
            e.digest = nullptr;
            e.digestRead = 0;
        }
        given += ipBuiltInFontGetDigest(&e, folder) ? 1 : 0;
    }
    return given;
}

const IPBuiltInFontDigest* ipBuiltInFontGetDigest(IPBuiltInFont* entry, const char* folder)
{
    if (!entry || !entry->fileName || !folder || !*folder)
        return nullptr;
    if (entry->digestRead)
        return entry->digest;
    entry->digestRead = 1;
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    if (!readWholeText((std::string(folder) + "/fonts.digest").c_str(), &bytes, &size))
        return nullptr;
    std::string_view text(bytes.get(), size);
    size_t header = text.find('\n');
    if (header == std::string::npos || text.compare(0, header, kDigestHeader) != 0)
        return nullptr;
    // Only the entry's own line is split and read.
    std::string key = std::string("\n") + entry->fileName + "\t";
    size_t at = text.find(key, header);
    if (at == std::string::npos)
        return nullptr;
    at++;
    size_t end = text.find('\n', at);
    std::string line(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::vector<std::string> fields = splitOn(line, '\t');
    entry->digest = digestFor(*entry, fields, folder);
    return entry->digest;
}

int ipBuiltInFontMatch(const IPBuiltInFontList* list, const char* lowerName, int typeFlags)
{
    if (!list || !lowerName || list->count <= 0)
        return -1;
    std::string name = asciiLowerCopy(lowerName);
    std::vector<int> found = candidates(list, name, typeFlags);
    return found.empty() ? -1 : narrow(list, found, name);
}

int ipBuiltInFontMatchFallback(const IPBuiltInFontList* list, const char* lowerName, int typeFlags)
{
    if (!list || list->count <= 0)
        return -1;
    int chosen = ipBuiltInFontMatch(list, lowerName, typeFlags);
    if (chosen >= 0)
        return chosen;
    std::string name = asciiLowerCopy(lowerName);
    const char* word;
    if (contains(name, "roman") || (typeFlags & IP_FONT_TYPE1))
        word = typeFlags & IP_FONT_STANDARD_METRICS ? "courier" : "times";
    else
        word = contains(name, "ding") && !(typeFlags & IP_FONT_MATCH_TEXT) ? "zapfdingbats" : "helvetica";
    const char* weight
        = contains(name, "bold") || contains(name, "black") || contains(name, "demi") ? "bold" : "medium";
    int upright = contains(name, "italic") || contains(name, "oblique") ? 0 : 1;
    for (int i = 0; i < list->count; i++) {
        const IPBuiltInFont& e = list->entries[i];
        if (std::strstr(e.family, word) && std::strstr(e.weight, weight) && e.upright == upright)
            return i;
    }
    return 0;
}

int ipLoadBuiltInFontFile(IPDoc* doc, const char* path)
{
    if (!doc || !path)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Invalid argument");
    // The program starts at its first '%' (a segment header before it goes).
    FILE* probe = std::fopen(path, "rb");
    if (!probe)
        return OLK_SET_ERROR_RAW(OLK_E_OPEN_FAILED, "%s", path);
    int64_t start = 0;
    int c;
    while ((c = std::fgetc(probe)) != EOF && c != '%')
        start++;
    std::fclose(probe);
    if (c == EOF)
        return OLK_SET_ERROR(OLK_E_PARSE, "The font program %s defines no font", path);

    OLKErrorState saved;
    olkErrorSave(&saved);
    IPDict* directory = nullptr;
    IPParseContext* ctx = ipDocFontContext(doc, &directory);
    if (!ctx)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPFeed* feed = ipFileFeedCreate(path, start, -1);
    if (!feed)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    IPStream* stream = ipStreamCreate(doc, nullptr);
    IPDict* dict = ipDictCreate(doc);
    if (!stream || !dict) {
        ipFeedClose(feed);
        if (stream)
            ipStreamFree(stream);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // eexec decrypts up to Length2 bytes: the whole file.
    IPObj value;
    ipDictPut(dict, ipNameIntern("Length2"), ipObjSetInt(2000000, &value));
    ipStreamSetDict(stream, dict);
    ipStreamSetFeed(stream, feed);

    IPDict* defined = nullptr;
    int rc = ipType1DefineFont(doc, stream, &defined);
    ipStreamCloseFeed(stream);
    ipStreamFree(stream);
    if (!defined)
        return rc ? rc : OLK_SET_ERROR(OLK_E_PARSE, "The font program %s defines no font", path);
    // A program that defined its font despite a late error still serves.
    olkErrorRestore(&saved);
    return ipDictPut(directory, ipNameIntern(builtInKey(path).c_str()), ipObjSetDict(defined, &value));
}

void ipRawFontEnsure(IPRawFont* raw)
{
    if (!raw || raw->pendingFile.empty())
        return;
    IPDoc* doc = raw->doc;
    const std::string path = raw->pendingFile;
    OLKErrorState saved;
    olkErrorSave(&saved);
    IPDict* directory = nullptr;
    IPObj* defined = nullptr;
    std::vector<uint8_t> bytes;
    bool ok = doc && ipLoadBuiltInFontFile(doc, path.c_str()) == 0 && ipDocFontContext(doc, &directory)
        && (defined = ipDictGetQuietStr(directory, builtInKey(path.c_str()).c_str(), IPOBJ_DICT)) != nullptr
        && defined->v.dict && readWholeFile(path.c_str(), &bytes)
        && ipType1SetRawFontDict(raw, defined->v.dict) == 0;
    if (ok) {
        raw->programData = std::move(bytes);
        raw->programLength = static_cast<uint32_t>(raw->programData.size());
    } else {
        // The file no longer runs as its digest said: the record stays
        // without glyphs, and answers as such from now on.
        OLK_LOG("The built-in font program %s did not load: %s", path.c_str(), olkGetErrorMessage());
        raw->digest = nullptr;
    }
    // Complete (or failed) before it stops being pending: a reader sees the
    // digest's answers or the program's, never a record half filled.
    raw->pendingFile.clear();
    olkErrorRestore(&saved);
}

const char* ipBuiltInFontStdName(const IPBuiltInFont* entry)
{
    if (!entry || !entry->family)
        return "";
    if (std::strcmp(entry->family, "symbol") == 0)
        return "Symbol";
    if (std::strcmp(entry->family, "zapfdingbats") == 0)
        return "ZapfDingbats";
    bool bold = entry->weight && (std::strcmp(entry->weight, "bold") == 0 || std::strcmp(entry->weight, "demibold") == 0);
    bool slanted = entry->upright == 0;
    if (entry->fileName && std::strstr(entry->fileName, "courier")) {
        static const char* const names[] = {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"};
        return names[(bold ? 1 : 0) + (slanted ? 2 : 0)];
    }
    if (std::strstr(entry->family, "helvetica")) {
        static const char* const names[] = {
            "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"};
        return names[(bold ? 1 : 0) + (slanted ? 2 : 0)];
    }
    static const char* const names[] = {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"};
    return names[(bold ? 1 : 0) + (slanted ? 2 : 0)];
}

void ipBuiltInFontSetStdName(IPFont* font, IPRawFont* raw, IPDict* descriptor, const IPBuiltInFont* entry,
    const char* name)
{
    (void)font;
    (void)descriptor;
    (void)name;
    if (!raw)
        return;
    std::strncpy(raw->stdName, ipBuiltInFontStdName(entry), sizeof raw->stdName - 1);
}

IPBuiltInFontList* ipDocGetBuiltInFonts(IPDoc* doc, const char* folder)
{
    if (!doc || !folder || !*folder)
        return nullptr;
    if (IPBuiltInFontList* list = docList(doc))
        return list;
    auto* list = static_cast<IPBuiltInFontList*>(std::calloc(1, sizeof(IPBuiltInFontList)));
    if (!list) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Out of memory");
        return nullptr;
    }
    if (ipReadFontsDir(list, folder)) {
        ipBuiltInFontListClear(list);
        std::free(list);
        return nullptr;
    }
    doc->builtInFonts = list;
    return list;
}

void ipFreeBuiltInFonts(IPDoc* doc)
{
    IPBuiltInFontList* list = docList(doc);
    if (!list)
        return;
    ipBuiltInFontListClear(list);
    std::free(list);
    doc->builtInFonts = nullptr;
}

IPRawFont* loadBestGuessFont(IPDoc* doc, IPFont* font, const char* name, const char* builtInDir)
{
    if (!doc || !builtInDir || !*builtInDir)
        return nullptr;
    OLKErrorState saved;
    olkErrorSave(&saved);
    IPBuiltInFontList* list = ipDocGetBuiltInFonts(doc, builtInDir);
    if (!list) {
        olkErrorRestore(&saved);
        return nullptr;
    }
    std::string wanted = name && *name ? name : baseFontOf(font);
    if (wanted.empty())
        return nullptr;
    int i = ipBuiltInFontMatch(list, asciiLowerCopy(wanted.c_str()).c_str(), matchFlags(font));
    if (i < 0)
        return nullptr;
    return loadEntry(doc, font, &list->entries[i], builtInDir, wanted.c_str());
}

IPRawFont* loadFallbackFont(IPDoc* doc, IPFont* font, IPDict* descriptor, const char* builtInDir)
{
    (void)descriptor;
    if (!doc || !builtInDir || !*builtInDir)
        return nullptr;
    OLKErrorState saved;
    olkErrorSave(&saved);
    IPBuiltInFontList* list = ipDocGetBuiltInFonts(doc, builtInDir);
    if (!list) {
        olkErrorRestore(&saved);
        return nullptr;
    }
    std::string wanted = baseFontOf(font);
    int i = ipBuiltInFontMatchFallback(list, asciiLowerCopy(wanted.c_str()).c_str(), matchFlags(font));
    if (i < 0)
        return nullptr;
    return loadEntry(doc, font, &list->entries[i], builtInDir, wanted.c_str());
}
