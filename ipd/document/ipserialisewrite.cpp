// The object writer: save jobs and their output, the 80-column text layer,
// values, strings and streams as PDF syntax, one object of the
// cross-reference, the start of the file (header, Info bookkeeping, the
// Encrypt dictionary) and single values as text for other layers.
#include "ipserialise.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdecrypt.h"
#include "ipdoc.h"
#include "ipdocprivate.h"
#include "ipencrypt.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipobjprint.h"
#include "ippagerecord.h"
#include "ipserialisepriv.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "ipstylestore.h"
#include "ipxref.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kStreamRead = 64 * 1024;

// The folder part of a path with its trailing separator; "" when none.
std::string folderOf(const char* path)
{
    std::string p = path ? path : "";
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// The output of a job: the new file beside the target, or memory.
bool openOutput(SerialisationInfo* job, const char* path)
{
    // The new file goes beside the real target, whose path may be longer than
    // the one given (a link to it).
    size_t room = std::max<size_t>(std::strlen(path), PATH_MAX) + 32;
    job->path = olkStrdup(path);
    job->tempPath = static_cast<char*>(olkcalloc(room, "Serialisation info"));
    if (!job->path || !job->tempPath)
        return false;
    // A folder cannot be replaced by the file: said as such, not as the
    // system's refusal to write it.
    if (olkIsDirectory(path)) {
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "'%s', reason: %s", path, "the target is a folder");
        return false;
    }
    FILE* file = olkFopenReplace(path, job->tempPath, room);
    if (!file) {
        // Missing folders are created once, then the file is tried again.
        std::string folder = folderOf(path);
        if (!folder.empty() && !olkIsDirectory(folder.c_str()))
            olkMakeDirs(folder.c_str());
        errno = 0;
        file = olkFopenReplace(path, job->tempPath, room);
    }
    if (!file) {
        int err = errno ? errno : EACCES;
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "'%s', reason: %s", path, std::strerror(err));
        return false;
    }
    // Large buffers: the output is written in a few big writes.
    std::setvbuf(file, nullptr, _IOFBF, 256 * 1024);
    olkSinkInit(&job->out, file, nullptr);
    return true;
}

// A dictionary's Type name, or NULL.
const char* typeOf(IPDict* dict)
{
    IPObj* type = dict ? ipDictGetQuietStr(dict, "Type", IPOBJ_NAME) : nullptr;
    return type && type->v.name ? type->v.name->text : nullptr;
}

void putPiece(IPPrinter* printer, const char* text, size_t n)
{
    szpriv::piece(static_cast<SerialisationInfo*>(printer->data), text, n);
}

int printValue(IPPrinter* printer, const IPObj* value, int depth, int top, int* rc);

// The value printer with the job's text layer and its own forms of strings,
// references, dictionaries and streams.
IPPrinter printerOf(SerialisationInfo* job)
{
    return IPPrinter {nullptr, putPiece, printValue, 0, job};
}

// Writes a literal string: the pending line first, then the escaped bytes
// raw, so that no line break lands inside the string.
void writeLiteral(SerialisationInfo* job, const uint8_t* bytes, size_t n)
{
    szEndLine(job, 0);
    std::string out(4 * n + 2, '\0');
    out.resize(ipFormatLiteralString(bytes, n, out.data()));
    szpriv::rawWrite(job, out.data(), out.size());
}

int writeString(SerialisationInfo* job, const IPString* s)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(ipStringGetData(s));
    int n = ipStringGetLength(s);
    if (n < 0)
        n = 0;
    // Redaction first, on the text itself; encryption then works on the result.
    char* redacted = nullptr;
    if (job->redactionCount > 0 && ipGetFontWriting()) {
        int redactedLength = 0;
        redacted = szpriv::redactBytes(job, reinterpret_cast<const char*>(bytes), n, &redactedLength);
        if (redacted) {
            bytes = reinterpret_cast<const uint8_t*>(redacted);
            n = redactedLength;
        }
    }
    uint8_t* encrypted = nullptr;
    IPSecurity& settings = job->doc->saveSecurity;
    if (job->encryptOn && job->objectOpen && n > 0
        && (settings.V < 4 || settings.cryptFilters[IP_CF_STRF].method != IP_CRYPT_NONE)) {
        IPString* plain = ipStringCreate(nullptr, reinterpret_cast<const char*>(bytes), n);
        int length = 0;
        encrypted = plain ? encryptString(job->doc, plain, job->objectNumber, job->objectGeneration, &length)
                          : nullptr;
        std::free(plain);
        if (!encrypted) {
            std::free(redacted);
            return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "encryptString");
        }
        bytes = encrypted;
        n = length;
    }
    if (ipStringIsHex(s)) {
        // Through the text layer, so long ones break across lines.
        IPPrinter printer = printerOf(job);
        ipPrintString(&printer, bytes, static_cast<size_t>(n), 1);
    } else {
        writeLiteral(job, bytes, static_cast<size_t>(n));
    }
    std::free(encrypted);
    std::free(redacted);
    return 0;
}

// The entries in key order, private (operator-typed) values left out. A stream
// dictionary gets the Length of the data being written (lengthOverride >= 0),
// whether it had one or not.
int writeDictEntries(SerialisationInfo* job, IPDict* dict, int depth, int64_t lengthOverride)
{
    // Strings of fonts are never redacted.
    const char* type = typeOf(dict);
    bool fontDict = type && (std::strcmp(type, "Font") == 0 || std::strcmp(type, "FontDescriptor") == 0);
    int previousSwitch = fontDict ? ipSwapFontWriting(0) : 0;
    IPPrinter printer = printerOf(job);
    szpriv::piece(job, "<<", 2);
    bool lengthDone = lengthOverride < 0;
    int rc = 0;
    for (IPDictEntry* e = ipDictFirstEntry(dict); e && !rc; e = ipDictNextEntry(e)) {
        const char* key = e->key ? e->key->text : "";
        if (!lengthDone) {
            int order = std::strcmp(key, "Length");
            if (order >= 0) {
                szpriv::piece(job, "/Length ", 8);
                szpriv::pieceInt(job, lengthOverride);
                lengthDone = true;
                if (order == 0)
                    continue;
            }
        }
        if (e->value.type == IPOBJ_OPERATOR)
            continue;
        ipPrintName(&printer, key);
        szpriv::piece(job, " ", 1);
        rc = ipPrintValue(&printer, &e->value, depth + 1, 0);
    }
    if (!rc && !lengthDone) {
        szpriv::piece(job, "/Length ", 8);
        szpriv::pieceInt(job, lengthOverride);
    }
    szpriv::piece(job, ">>", 2);
    if (fontDict)
        ipSwapFontWriting(previousSwitch);
    return rc;
}

// The job's own forms: dictionaries (an indirect one as its reference only
// when that object is written; Length of stream data; font strings never
// redacted), strings (redacted, encrypted), references (null for an object
// that is not written) and streams (their data at the top). Nesting deeper
// than a value can be written fails the object.
int printValue(IPPrinter* printer, const IPObj* v, int depth, int top, int* rc)
{
    auto* job = static_cast<SerialisationInfo*>(printer->data);
    if (depth > IP_MAX_NESTING) {
        *rc = OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Object %d %d nested too deeply", job->objectNumber, job->objectGeneration);
        return 1;
    }
    switch (v->type) {
    case IPOBJ_DICT:
        if (!v->v.dict)
            return 0;
        if (!top && v->v.dict->ownRef && v->v.dict->owner == job->doc && szpriv::refWritable(job->doc, v->v.dict->ownRef))
            szWriteRef(job, v->v.dict->ownRef);
        else
            *rc = writeDictEntries(job, v->v.dict, depth, -1);
        return 1;
    case IPOBJ_STRING:
        if (!v->v.string)
            return 0;
        *rc = writeString(job, v->v.string);
        return 1;
    case IPOBJ_REF: szWriteRef(job, v->v.ref); return 1;
    case IPOBJ_STREAM:
        if (top) {
            *rc = szStream(job, v->v.stream);
            return 1;
        }
        if (uint32_t ref = ipStreamGetObjRef(v->v.stream)) {
            szWriteRef(job, ref);
            return 1;
        }
        return 0;
    default: return 0;
    }
}

// Reads the raw data of a stream (as the file holds them, without the source's
// encryption) into the job's data buffer; the byte count, or -1 with the error.
int64_t readRawData(SerialisationInfo* job, IPStream* stream)
{
    // A stream whose chain was never built is copied through a feed of its own
    // (no chain is built, and none is kept for every stream the save writes).
    int own = 0;
    IPFeed* base = ipStreamRawFeed(stream, &own);
    auto done = [&]() {
        if (own)
            ipFeedClose(base);
        else
            ipFeedRelease(base);
    };
    if (!base) {
        if (stream->length == 0)
            return 0;
        OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Stream %d %d has no data", job->objectNumber, job->objectGeneration);
        return -1;
    }
    if (int rc = ipFeedRewind(base, nullptr)) {
        (void)rc;
        done();
        return -1;
    }
    int64_t used = 0;
    for (;;) {
        if (static_cast<size_t>(used) + kStreamRead > job->dataCapacity) {
            size_t room = job->dataCapacity ? job->dataCapacity * 2 : 4 * kStreamRead;
            while (room < static_cast<size_t>(used) + kStreamRead)
                room *= 2;
            auto* more = static_cast<uint8_t*>(std::realloc(job->data, room));
            if (!more) {
                done();
                OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "szStream");
                return -1;
            }
            job->data = more;
            job->dataCapacity = room;
        }
        int got = ipFeedRead(base, job->data + used, static_cast<int>(kStreamRead));
        if (got <= 0)
            break;
        used += got;
    }
    done();
    return used;
}

// Whether the decoded data of the stream hold a redaction text (stream data
// are copied as they are, so such text would survive the save).
bool streamHoldsRedaction(SerialisationInfo* job, IPStream* stream)
{
    IPStream copy {};
    copy.owner = stream->owner;
    bool found = false;
    if (ipStreamClone(stream, &copy) == 0 && ipStreamRewind(&copy) == 0) {
        std::string decoded;
        char buffer[16384];
        for (int n; (n = ipStreamRead(&copy, buffer, sizeof buffer)) > 0;) {
            decoded.append(buffer, static_cast<size_t>(n));
            if (decoded.size() > (size_t(64) << 20))
                break;
        }
        found = szpriv::dataHoldRedaction(
            job, reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size());
    }
    ipStreamCloseFeed(&copy);
    olkClearError();
    return found;
}

// Progress of the writer is reported by the serialiser; this is the value of
// an Info text key.
int putText(IPDict* dict, const char* key, const char* utf8)
{
    IChar* text = utf8toistrAlloc(utf8);
    if (!text)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "addQuarnCreator");
    IPString* s = ipStringCreatePDFText(dict->owner ? dict->owner->arena : dict->arena, text,
        static_cast<int>(istrlen(text)));
    std::free(text);
    if (!s)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "addQuarnCreator");
    IPObj value;
    ipObjSetString(s, &value);
    return ipDictPut(dict, ipNameIntern(key), &value);
}

bool containsNoCase(const char* bytes, size_t n, const char* find)
{
    size_t k = std::strlen(find);
    if (k == 0)
        return true;
    for (size_t i = 0; i + k <= n; i++)
        if (olkStrnicmp(bytes + i, find, k) == 0)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Output and the text layer

namespace szpriv {

void rawWrite(SerialisationInfo* job, const void* data, size_t n)
{
    if (job)
        olkSinkWrite(&job->out, data, n);
}

// Writes the pending line and a line feed (the line holds fewer than
// SZ_LINE_MAX characters, so the feed fits behind it).
void flushLine(SerialisationInfo* job)
{
    job->line[job->lineLength] = '\n';
    rawWrite(job, job->line, static_cast<size_t>(job->lineLength) + 1);
    job->lineLength = 0;
}

void piece(SerialisationInfo* job, const char* text, size_t n)
{
    if (job->lineLength + n >= SZ_LINE_MAX)
        flushLine(job);
    if (n >= SZ_LINE_MAX) {
        rawWrite(job, text, n);
        return;
    }
    // The piece fits the line; each line feed in it ends the line so far.
    while (n > 0) {
        const auto* feed = static_cast<const char*>(std::memchr(text, '\n', n));
        size_t k = feed ? static_cast<size_t>(feed - text) : n;
        std::memcpy(job->line + job->lineLength, text, k);
        job->lineLength += static_cast<int>(k);
        if (!feed)
            break;
        flushLine(job);
        text += k + 1;
        n -= k + 1;
    }
}

void piece(SerialisationInfo* job, const char* text)
{
    piece(job, text, std::strlen(text));
}

void pieceInt(SerialisationInfo* job, int64_t value)
{
    IPPrinter printer = printerOf(job);
    ipPrintInt(&printer, value);
}

bool refWritable(IPDoc* doc, uint32_t ref)
{
    IPXRef* xref = doc ? doc->xref : nullptr;
    int i = ipXRefFind(xref, ref);
    if (i < 1)
        return false;
    const IPXRefEntry& e = xref->entries[i];
    if (!e.inUse || e.mark || e.failed || !(e.offset || e.kind) || e.generation != ipRefGeneration(ref))
        return false;
    // A private value is never written, so nothing may refer to it.
    int loaded = ipObjArrayIndexOf(doc, ref);
    if (loaded >= 0) {
        const IPObj* o = doc->objects->entries[loaded].object;
        if (o && o->type == IPOBJ_OPERATOR)
            return false;
    }
    return true;
}

void noteFailure(SerialisationInfo* job, int code)
{
    if (job->failure.code)
        return;
    // The writer's error as its callee recorded it (place included).
    olkErrorOr(code ? code : OLK_E_NO_SUCH_OBJECT);
    olkErrorSave(&job->failure);
}

int writeValue(SerialisationInfo* job, const IPObj* v, int depth, bool top)
{
    IPPrinter printer = printerOf(job);
    return ipPrintValue(&printer, v, depth, top ? 1 : 0);
}

} // namespace szpriv

int szPrintf(SerialisationInfo* job, const char* format, ...)
{
    if (!job || !format)
        return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(job->scratch, SZ_SCRATCH_SIZE, format, args);
    va_end(args);
    if (n < 0)
        return 0;
    if (n >= SZ_SCRATCH_SIZE)
        n = SZ_SCRATCH_SIZE - 1;
    szpriv::piece(job, job->scratch, static_cast<size_t>(n));
    return n;
}

void szPutc(SerialisationInfo* job, int c)
{
    char byte = static_cast<char>(c);
    szpriv::rawWrite(job, &byte, 1);
}

void szPuts(SerialisationInfo* job, const char* text)
{
    if (text)
        szpriv::rawWrite(job, text, std::strlen(text));
}

void szWrite(SerialisationInfo* job, const void* bytes, size_t n)
{
    if (bytes)
        szpriv::rawWrite(job, bytes, n);
}

void szEndLine(SerialisationInfo* job, int lineFeed)
{
    if (!job)
        return;
    if (job->lineLength > 0) {
        szpriv::rawWrite(job, job->line, static_cast<size_t>(job->lineLength));
        job->lineLength = 0;
    }
    if (lineFeed)
        szpriv::rawWrite(job, "\n", 1);
}

// ---------------------------------------------------------------------------
// Jobs

SerialisationInfo* szCreate(const char* path, IPDoc* doc)
{
    if (!doc) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No document to write");
        return nullptr;
    }
    auto* job = static_cast<SerialisationInfo*>(olkcalloc(sizeof(SerialisationInfo), "Serialisation info"));
    if (!job)
        return nullptr;
    job->doc = doc;
    job->objectCount = ipXRefGetCount(doc);
    job->arena = olkChainCreate(16 * 1024);
    job->scratch = static_cast<char*>(olkmalloc(SZ_SCRATCH_SIZE, "szCreate Scratch Memory"));
    job->offsets = olkBufferCreate();
    if (!job->arena || !job->scratch || !job->offsets) {
        if (!olkGetError())
            OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Serialisation info");
        szFree(job);
        return nullptr;
    }
    olkBufferReserve(job->offsets, 136 * sizeof(SerialisationOffset));
    olkBufferReset(job->offsets);
    if (path) {
        if (!openOutput(job, path)) {
            if (!olkGetError())
                OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Serialisation info");
            szFree(job);
            return nullptr;
        }
    } else {
        job->memory = olkBufferCreate();
        if (!job->memory) {
            szFree(job);
            return nullptr;
        }
        olkSinkInit(&job->out, nullptr, job->memory);
    }
    job->redactions = ipSelectUndoGetRedactions(doc->selection, &job->redactionCount);
    return job;
}

int szClose(SerialisationInfo* job, int commit)
{
    if (!job)
        return 0;
    szEndLine(job, 0);
    if (!job->out.file)
        return job->out.error ? OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write the document: %s", std::strerror(job->out.error))
                              : 0;
    int failedWrite = job->out.error;
    int rc = olkFcloseReplace(job->out.file, job->tempPath, commit && !failedWrite);
    job->out.file = nullptr;
    if (failedWrite && commit)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write file '%s': %s", job->path, std::strerror(failedWrite));
    return rc;
}

void szFree(SerialisationInfo* job)
{
    if (!job)
        return;
    if (job->out.file) {
        // Never committed: the new file goes, the target stays as it was.
        szEndLine(job, 0);
        olkFcloseReplace(job->out.file, job->tempPath, 0);
        job->out.file = nullptr;
    }
    olkBufferFree(job->memory);
    olkBufferFree(job->offsets);
    olkChainFree(job->arena);
    std::free(job->scratch);
    szFreeRedactions(job->redactions, job->redactionCount);
    std::free(job->path);
    std::free(job->tempPath);
    std::free(job->data);
    std::free(job);
}

int szSetRedactions(SerialisationInfo* job, const IPRedaction* redactions, int count)
{
    if (!job)
        return 0;
    szFreeRedactions(job->redactions, job->redactionCount);
    job->redactions = nullptr;
    job->redactionCount = 0;
    if (!redactions || count <= 0)
        return 0;
    auto* copy = static_cast<IPRedaction*>(olkcallocArray(static_cast<size_t>(count), sizeof(IPRedaction), "szSetRedactions"));
    if (!copy)
        return olkGetError();
    for (int i = 0; i < count; i++) {
        copy[i] = redactions[i];
        copy[i].text = redactions[i].text ? istrdup(redactions[i].text) : nullptr;
        if (redactions[i].text && !copy[i].text) {
            szFreeRedactions(copy, i);
            return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "szSetRedactions");
        }
    }
    job->redactions = copy;
    job->redactionCount = count;
    return 0;
}

char* szObjToText(IPDoc* doc, const IPObj* value, int* length)
{
    if (length)
        *length = 0;
    SerialisationInfo* job = szCreate(nullptr, doc);
    if (!job)
        return nullptr;
    int rc = szpriv::writeValue(job, value, 0, false);
    szEndLine(job, 0);
    char* text = nullptr;
    if (!rc && !job->out.error) {
        size_t n = 0;
        text = olkBufferDupStr(job->memory, &n);
        if (text && length)
            *length = static_cast<int>(n);
    } else if (!rc) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "szObjToText");
    }
    szFree(job);
    return text;
}

// ---------------------------------------------------------------------------
// Values

int szWriteValue(SerialisationInfo* job, const IPObj* value)
{
    return szpriv::writeValue(job, value, 0, false);
}

int szWriteDict(SerialisationInfo* job, IPDict* dict)
{
    if (!dict) {
        szpriv::piece(job, "null", 4);
        return 0;
    }
    return writeDictEntries(job, dict, 0, -1);
}

void szWriteRef(SerialisationInfo* job, uint32_t ref)
{
    if (!szpriv::refWritable(job->doc, ref)) {
        szpriv::piece(job, "null", 4);
        return;
    }
    IPPrinter printer = printerOf(job);
    ipPrintRef(&printer, ref);
}

int szStream(SerialisationInfo* job, IPStream* stream)
{
    if (!stream || !stream->dict)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Stream %d %d has no dictionary", job->objectNumber, job->objectGeneration);
    // A chain built only to copy the data is given back afterwards, so the
    // save does not keep a chain for every stream it writes.
    bool hadChain = ipStreamHasChain(stream);
    int64_t length = readRawData(job, stream);
    if (length < 0)
        return OLK_ERROR_OR(
            OLK_E_READ_FAILED, "Cannot read stream %d %d", job->objectNumber, job->objectGeneration);
    if (job->redactionCount > 0 && ipGetFontWriting() && streamHoldsRedaction(job, stream))
        job->unredactedStreams++;
    uint8_t* data = job->data;
    uint8_t* encrypted = nullptr;
    if (job->encryptOn && job->objectOpen && length > 0) {
        int method = ipEncryptStreamMethod(job->doc, stream->dict);
        if (method != IP_CRYPT_NONE) {
            data = ipEncryptStreamData(
                job->doc, method, job->data, &length, job->objectNumber, job->objectGeneration);
            if (!data)
                return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "szStream");
            if (data != job->data)
                encrypted = data;
        }
    }
    int rc = writeDictEntries(job, stream->dict, 0, length);
    if (!rc) {
        szpriv::piece(job, "\nstream\n", 8);
        szEndLine(job, 0);
        szpriv::rawWrite(job, data, static_cast<size_t>(length));
        szpriv::piece(job, "\nendstream\n", 11);
    }
    std::free(encrypted);
    if (hadChain)
        ipStreamCloseFiles(stream);
    else
        ipStreamDropChain(stream);
    return rc;
}

// ---------------------------------------------------------------------------
// Objects

int szWriteObject(SerialisationInfo* job, uint32_t ref)
{
    if (!job || !ref)
        return 0;
    IPDoc* doc = job->doc;
    IPXRef* xref = doc->xref;
    int index = ipXRefFind(xref, ref);
    if (index < 1) {
        job->skippedCount++;
        return 0;
    }
    const IPXRefEntry entry = xref->entries[index];
    if (!entry.inUse || entry.mark || entry.generation != ipRefGeneration(ref) || ipObjArrayIsMarked(doc, ref)) {
        job->skippedCount++;
        return 0;
    }
    IPObj* value = ipDocResolveRef(doc, ref);
    if (!value) {
        // An object that cannot be read is left out (references to it read as null).
        olkClearError();
        return 0;
    }
    // Private values are never written; the cross-reference and object
    // streams of the source are replaced by what this save writes.
    if (value->type == IPOBJ_OPERATOR)
        return 0;
    if (value->type == IPOBJ_STREAM && value->v.stream) {
        const char* type = typeOf(value->v.stream->dict);
        if (type && (std::strcmp(type, "XRef") == 0 || std::strcmp(type, "ObjStm") == 0))
            return 0;
    }
    int number = ipRefNumber(ref);
    int generation = ipRefGeneration(ref);
    szEndLine(job, job->lineLength > 0);
    SerialisationOffset at {number, generation, job->out.count};
    if (olkBufferAppend(job->offsets, &at, sizeof at))
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "Serialisation info");
    job->writtenCount++;
    if (generation > 255)
        job->largeGeneration = 1;
    char header[40];
    char* end = std::to_chars(header, header + 12, number).ptr;
    *end++ = ' ';
    end = std::to_chars(end, end + 12, generation).ptr;
    std::memcpy(end, " obj\n", 5);
    szpriv::piece(job, header, static_cast<size_t>(end + 5 - header));
    job->objectNumber = number;
    job->objectGeneration = generation;
    job->objectOpen = 1;
    int rc = szpriv::writeValue(job, value, 0, true);
    job->objectOpen = 0;
    szpriv::piece(job, "\nendobj\n", 8);
    ipObjArraySetMark(doc, ref, 1);
    if (rc)
        szpriv::noteFailure(job, rc);
    return rc;
}

// ---------------------------------------------------------------------------
// The start of the file

int szSetModDate(SerialisationInfo* job)
{
    IPDict* info = szGetInfoDict(job->doc);
    if (!info)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "No Info dictionary");
    return ipDictSetModDate(info);
}

int addQuarnCreator(SerialisationInfo* job)
{
    IPDict* info = szGetInfoDict(job->doc);
    if (!info)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "No Info dictionary");
    const char* version = ipGetAppVersion();
    const char* name = ipGetAppName();
    const char* platform = ipGetAppPlatform();
    // Without the application's texts there is nothing to record.
    if (version && *version)
        if (int rc = putText(info, "OLKAppVersion", version))
            return rc;
    if (platform && *platform)
        if (int rc = putText(info, "OLKAppPlatform", platform))
            return rc;
    if (!name || !*name)
        return 0;
    if (int rc = putText(info, "OLKAppName", name))
        return rc;
    std::string tag = std::string("(") + name + ")";
    IPObj* creator = ipDictGetQuietStr(info, "Creator", IPOBJ_STRING);
    OLKChain* arena = info->owner ? info->owner->arena : info->arena;
    IPString* made = nullptr;
    if (!creator || !creator->v.string) {
        made = ipStringCreate(arena, tag.data(), static_cast<int>(tag.size()));
    } else {
        const char* bytes = ipStringGetData(creator->v.string);
        int n = ipStringGetLength(creator->v.string);
        size_t size = static_cast<size_t>(n < 0 ? 0 : n);
        if (containsNoCase(bytes, size, "Quarn"))
            return 0;
        auto b0 = static_cast<uint8_t>(size > 0 ? bytes[0] : 0);
        auto b1 = static_cast<uint8_t>(size > 1 ? bytes[1] : 0);
        if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) {
            // UTF-16 text: compared and extended as text, stored big-endian
            // with its byte-order mark as PDF text strings are.
            bool little = b0 == 0xFF;
            std::u16string text;
            for (size_t i = 2; i + 1 < size; i += 2) {
                auto hi = static_cast<uint8_t>(bytes[little ? i + 1 : i]);
                auto lo = static_cast<uint8_t>(bytes[little ? i : i + 1]);
                text += static_cast<char16_t>(hi << 8 | lo);
            }
            IChar* wide = utf8toistrAlloc(tag.c_str());
            if (!wide)
                return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "addQuarnCreator");
            std::u16string add(wide);
            std::free(wide);
            if (text.find(add) != std::u16string::npos)
                return 0;
            text += add;
            if (text.size() > 1022)
                text.resize(1022);
            std::string out("\xFE\xFF", 2);
            for (char16_t u : text) {
                out += static_cast<char>(u >> 8);
                out += static_cast<char>(u & 0xFF);
            }
            made = ipStringCreate(arena, out.data(), static_cast<int>(out.size()));
        } else {
            std::string text(bytes, size);
            if (text.find(tag) != std::string::npos)
                return 0;
            text += tag;
            if (text.size() > 1023)
                text.resize(1023);
            made = ipStringCreate(arena, text.data(), static_cast<int>(text.size()));
        }
    }
    if (!made)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "addQuarnCreator");
    IPObj value;
    ipObjSetString(made, &value);
    return ipDictPut(info, ipNameIntern("Creator"), &value);
}

SerialisationInfo* szStart(const char* path, IPDoc* doc)
{
    SerialisationInfo* job = szCreate(path, doc);
    if (!job)
        return nullptr;
    float version = ipDocGetVersion(doc);
    if (version <= 1.4f + 1e-4f) {
        szPrintf(job, "%s\n", ipGetWritePDF14() ? "%PDF-1.4" : "%PDF-1.5");
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%%PDF-%.1f\n", static_cast<double>(version));
        szpriv::piece(job, text);
    }
    int rc = szSetModDate(job);
    if (!rc)
        rc = addQuarnCreator(job);
    if (!rc && ipDocIsModified(doc))
        rc = ipDocAddChangeInfo(doc);
    if (!rc && !ipGetSaveAsFinal()) {
        rc = ipDocSaveNamedStyles(doc);
        if (!rc)
            rc = ipDocStampStructureDate(doc);
    }
    if (rc) {
        szFree(job);
        return nullptr;
    }
    // The Encrypt dictionary first, never encrypted; an unencrypted save
    // leaves the source's Encrypt dictionary out.
    IPSecurity& settings = doc->saveSecurity;
    uint32_t encrypt = ipXRefGetEncrypt(doc);
    if (encrypt) {
        if (settings.encryptOn && settings.V) {
            job->encryptOn = 0;
            szWriteObject(job, encrypt);
            olkClearError();
            job->failure = OLKErrorState {};
        } else if (ipObjArrayIndexOf(doc, encrypt) >= 0) {
            ipObjArraySetMark(doc, encrypt, 1);
        }
    }
    job->encryptOn = settings.encryptOn && settings.V ? 1 : 0;
    job->objectCount = ipXRefGetCount(doc);
    return job;
}
