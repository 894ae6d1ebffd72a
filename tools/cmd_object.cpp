// quarntool object <pdf> <num> [--password P]: prints indirect object <num>
// (with the generation the cross-reference gives it) in PDF syntax on one line;
// a stream prints its dictionary and then "stream-length: N", the length of its
// decoded data. Private values the library keeps in memory (its unique ids and
// marks) are left out.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipserialise.h"
#include "ipstring.h"
#include "ipxref.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxDepth = 512;

void printValue(std::string& out, const IPObj& v, int depth);

void printString(std::string& out, const IPString* s)
{
    const auto* b = reinterpret_cast<const unsigned char*>(s->data());
    char text[8];
    if (s->hex) {
        out += '<';
        for (int i = 0; i < s->length; i++) {
            std::snprintf(text, sizeof text, "%02x", b[i]);
            out += text;
        }
        out += '>';
        return;
    }
    out += '(';
    for (int i = 0; i < s->length; i++) {
        unsigned char c = b[i];
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            std::snprintf(text, sizeof text, "\\%03o", c);
            out += text;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += ')';
}

void printRef(std::string& out, uint32_t ref)
{
    out += std::to_string(ipRefNumber(ref)) + " " + std::to_string(ipRefGeneration(ref)) + " R";
}

void printDict(std::string& out, const IPDict* d, int depth)
{
    out += "<<";
    for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e)) {
        if (e->value.type == IPOBJ_OPERATOR || std::strcmp(e->key->text, "OLUID") == 0)
            continue;
        char name[3 * IP_NAME_MAX + 2];
        out += ' ';
        out += szFormatName(e->key->text, name, sizeof name);
        out += ' ';
        printValue(out, e->value, depth + 1);
    }
    out += " >>";
}

void printValue(std::string& out, const IPObj& v, int depth)
{
    if (depth > kMaxDepth) {
        out += "null";
        return;
    }
    char text[3 * IP_NAME_MAX + 2];
    switch (v.type) {
    case IPOBJ_DICT:
        if (!v.v.dict)
            out += "null";
        else if (depth > 0 && v.v.dict->ownRef)
            printRef(out, v.v.dict->ownRef);
        else
            printDict(out, v.v.dict, depth);
        break;
    case IPOBJ_NAME: out += szFormatName(ipNameGetStr(v.v.name), text, sizeof text); break;
    case IPOBJ_STRING:
        if (v.v.string)
            printString(out, v.v.string);
        break;
    case IPOBJ_BOOL: out += v.v.i ? "true" : "false"; break;
    case IPOBJ_INT: out += std::to_string(v.v.i); break;
    case IPOBJ_REAL:
        ipFormatReal(text, sizeof text, v.v.r);
        out += text;
        break;
    case IPOBJ_ARRAY:
    case IPOBJ_PROC: {
        if (depth > 0 && v.v.array && v.v.array->ownRef) {
            printRef(out, v.v.array->ownRef);
            break;
        }
        out += '[';
        int n = ipArrayGetCount(v.v.array);
        for (int i = 0; i < n; i++) {
            if (i)
                out += ' ';
            printValue(out, v.v.array->items[i], depth + 1);
        }
        out += ']';
        break;
    }
    case IPOBJ_REF: printRef(out, v.v.ref); break;
    case IPOBJ_STREAM:
        if (depth > 0 && ipStreamGetObjRef(v.v.stream))
            printRef(out, ipStreamGetObjRef(v.v.stream));
        else
            printDict(out, ipStreamGetDict(v.v.stream), depth);
        break;
    default: out += "null"; break;
    }
}

// Runs the stream's decode chain to its end: the decoded length, or -1 with the error.
int64_t decodedLength(IPStream* stream, FILE* copyTo)
{
    olkClearError();
    if (ipStreamRewind(stream))
        return -1;
    std::vector<char> buffer(65536);
    int64_t total = 0;
    for (int n; (n = ipStreamRead(stream, buffer.data(), static_cast<int>(buffer.size()))) > 0;) {
        if (copyTo && std::fwrite(buffer.data(), 1, static_cast<size_t>(n), copyTo) != static_cast<size_t>(n)) {
            OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write the decoded data");
            ipStreamCloseFiles(stream);
            return -1;
        }
        total += n;
    }
    ipStreamCloseFiles(stream);
    return olkGetError() ? -1 : total;
}

} // namespace

// The object of a number with the generation its cross-reference entry gives.
IPObj* toolResolveNumber(IPDoc* doc, long number)
{
    if (number < 1 || number > IP_REF_MAX_NUMBER) {
        OLK_SET_ERROR(OLK_E_RANGE, "Object number %ld out of range", number);
        return nullptr;
    }
    uint32_t ref = ipRefMake(static_cast<int>(number), 0);
    int i = ipXRefFind(doc->xref, ref);
    if (i >= 0)
        ref = ipRefMake(static_cast<int>(number), doc->xref->entries[i].generation);
    IPObj* value = ipDocResolveRef(doc, ref);
    if (!value && !olkGetError())
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Object does not exist [%d %d]", ipRefNumber(ref), ipRefGeneration(ref));
    return value;
}

long long toolDecodeStream(IPStream* stream, int toStdout)
{
    return decodedLength(stream, toStdout ? stdout : nullptr);
}

int toolParseNumber(const char* text, long* out)
{
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (!*text || *end)
        return 0;
    *out = n;
    return 1;
}

int cmdObject(int argc, char** argv)
{
    static const ToolCommand self = {"object", "<pdf> <num> [--password P]", cmdObject};
    const char* args[2] = {nullptr, nullptr};
    const char* password = nullptr;
    long number = 0;
    if (!toolParsePdfArgs(argc, argv, 2, args, &password) || !toolParseNumber(args[1], &number))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [number](IPDoc* doc) {
        IPObj* value = toolResolveNumber(doc, number);
        if (!value)
            return toolLibraryError();
        std::string text;
        printValue(text, *value, 0);
        std::printf("%s\n", text.c_str());
        if (value->type == IPOBJ_STREAM) {
            int64_t length = decodedLength(value->v.stream, nullptr);
            if (length < 0)
                return toolLibraryError();
            std::printf("stream-length: %lld\n", static_cast<long long>(length));
        }
        return 0;
    });
}
