// quarntool tokens <file>: the scanner's tokens of a file, one per line as
// "<type> <text>". Types: integer, real, name, string, hexstring, arraybegin,
// arrayend, dictbegin, dictend, procbegin, procend, keyword (a word of the
// keyword table), word (any other word). Strings print in PDF literal form
// with escapes, names with #xx for bytes that cannot stand in a name; the other
// tokens print as scanned. A scanner error prints the tokens before it, then
// the message, and exits 1.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfilefeed.h"
#include "ipmemfeed.h"
#include "ipnametree.h"
#include "ipparsecontext.h"
#include "ipscan.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Reads a whole file into memory, scans it through a memory feed and prints a line for each token.
// An empty document is created only to supply the parse context the scanner needs. Each token is
// left in the context's scratch buffer, and describeToken turns it into a line before the next
// scan. An empty line stands for failure throughout, which works because every described token
// begins with its type word.
const char* kUsage = "<file>  (prints \"<type> <text>\" per token; types: integer real name string hexstring "
                     "arraybegin arrayend dictbegin dictend procbegin procend keyword word)";

// Works byte by byte, so the output is plain ASCII on one line. Bytes without a short escape
// become three octal digits: byte 7 gives \007. The fixed width keeps a digit that follows from
// being read as part of the escape.
std::string literalString(const char* bytes, int n)
{
    std::string out = "(";
    for (int i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '(': out += "\\("; break;
        case ')': out += "\\)"; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 32 || c > 126) {
                char octal[8];
                std::snprintf(octal, sizeof octal, "\\%03o", c);
                out += octal;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + ")";
}

// Takes the name without its slash and puts one in front. A space becomes #20 and a slash inside
// the name #2F.
std::string tokenNameText(const char* bytes, int n)
{
    std::string out = "/";
    for (int i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The c <= 32 test must come before strchr, which would match a zero byte against the
        // terminator of its list.
        if (c <= 32 || c > 126 || std::strchr("#%()/<>[]{}", c)) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "#%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Brackets are compared as text first, so ipScanClassify sees only the remaining tokens. An empty
// result means the token could not be converted.
std::string describeToken(IPParseContext* ctx, const char* token, int length)
{
    std::string text(token, static_cast<size_t>(length));
    if (text == "[")
        return "arraybegin [";
    if (text == "]")
        return "arrayend ]";
    if (text == "<<")
        return "dictbegin <<";
    if (text == ">>")
        return "dictend >>";
    if (text == "{")
        return "procbegin {";
    if (text == "}")
        return "procend }";
    switch (ipScanClassify(token, length)) {
    case IP_TOKEN_NAME: {
        IPObj value;
        // The converted value is not printed; the call is made for its status, so a name that
        // fails conversion ends the listing as an error.
        if (ipScanTokenToObj(ctx, token, length, &value) != 0)
            return std::string();
        return "name " + tokenNameText(token + 1, length - 1);
    }
    // Leaves out the first and last byte, the parentheses, which literalString adds again. A hex
    // string keeps its own delimiters.
    case IP_TOKEN_STRING: return "string " + literalString(token + 1, length - 2);
    case IP_TOKEN_HEXSTRING: return "hexstring " + text;
    case IP_TOKEN_REAL: return "real " + text;
    case IP_TOKEN_INTEGER: return "integer " + text;
    default: break;
    }
    // ipKeywordFind is given no length, so it relies on the token being terminated in the buffer.
    return (ipKeywordFind(token) ? "keyword " : "word ") + text;
}

// Returns the exit code. The library must already be initialised, and the document is freed here
// on each path that created one, before the caller shuts the library down.
int run(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "'%s'", path);
        return toolLibraryError();
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    IPDoc* doc = ipDocCreateEmpty();
    IPFeed* feed = doc ? ipMemFeedCreateBytes(bytes.data(), bytes.size()) : nullptr;
    if (!feed) {
        ipDocFree(doc);
        return toolLibraryError();
    }
    IPParseContext* ctx = ipDocGetParseContext(doc);
    int rc = 0;
    for (;;) {
        int length = ipScanToken(ctx, feed);
        // -1 is the end of the input. Any other length that is not positive counts as a scanner
        // error and leads to the empty line below.
        if (length == -1)
            break;
        std::string line = length > 0 ? describeToken(ctx, ctx->scratch, length) : std::string();
        if (line.empty()) {
            // Pushes out the tokens already printed, so they come before the error message when
            // both streams go to the same place.
            std::fflush(stdout);
            rc = toolLibraryError();
            break;
        }
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    // The feed is closed while bytes and the document still exist; ctx comes from the document and
    // is not used after this.
    ipFeedClose(feed);
    ipDocFree(doc);
    return rc;
}

} // namespace

int cmdTokens(int argc, char** argv)
{
    static const ToolCommand self = {"tokens", kUsage, cmdTokens};
    // argv[0] is the command's name, so exactly one file is accepted.
    if (argc != 2)
        return toolUsage(self);
    if (ipdInit() != 0)
        return toolLibraryError();
    // The result is held so that ipdTerm runs after success and failure alike; a failed ipdInit
    // returns without it.
    int rc = run(argv[1]);
    ipdTerm();
    return rc;
}
