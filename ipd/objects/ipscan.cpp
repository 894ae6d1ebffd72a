// The token scanner: bytes of a feed to tokens, tokens to values.
#include "ipscan.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/core/olkchainbuff.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipparsecontext.h"
#include "ipstring.h"

#include <cfloat>
#include <cstdint>
#include <charconv>
#include <cstring>

namespace {

// Bytes that end a name.
bool isNameDelimiter(int c)
{
    return ipIsWhiteSpace(c) || c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '['
        || c == ']' || c == '{' || c == '}';
}

// Bytes that end an ordinary token.
bool isTokenDelimiter(int c)
{
    return c == '%' || c == '(' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{'
        || c == '}';
}

// The token text being gathered in the scratch buffer.
struct Token {
    char* text;
    int length = 0;
    bool full() const { return length >= IP_TOKEN_MAX; }
    void add(int c) { text[length++] = static_cast<char>(c); }
};

// A literal string after its "(": the bytes up to the balancing ")", escapes
// decoded; the token keeps its parentheses. False when the data end (or the
// buffer fills) first.
bool scanString(IPFeed* feed, Token& t)
{
    t.add('(');
    int balance = 1;
    while (!t.full()) {
        int c = ipFeedGetc(feed);
        if (c < 0)
            return false;
        if (c == '(') {
            balance++;
        } else if (c == ')') {
            if (--balance == 0) {
                t.add(')');
                return true;
            }
        } else if (c == '\\') {
            c = ipFeedGetc(feed);
            if (c < 0)
                return false;
            switch (c) {
            case '\r': {
                int next = ipFeedGetc(feed);
                if (next >= 0 && next != '\n')
                    ipFeedUnget(feed, next);
                continue;
            }
            case '\n': continue;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            default:
                if (c >= '0' && c <= '7') {
                    int value = c - '0';
                    for (int digits = 1; digits < 3; digits++) {
                        int next = ipFeedGetc(feed);
                        if (next < '0' || next > '7') {
                            if (next >= 0)
                                ipFeedUnget(feed, next);
                            break;
                        }
                        value = value * 8 + (next - '0');
                    }
                    c = value & 0xff;
                }
                break; // any other byte stands for itself
            }
            t.add(c);
            continue;
        }
        t.add(c);
    }
    return false;
}

// A name after its "/": bytes up to a delimiter, #xx decoded.
void scanName(IPFeed* feed, Token& t)
{
    t.add('/');
    while (!t.full()) {
        int c = ipFeedGetc(feed);
        if (c < 0)
            return;
        if (isNameDelimiter(c)) {
            ipFeedUnget(feed, c);
            return;
        }
        if (c == 0 || c < 32)
            continue; // control bytes are dropped as everywhere outside strings
        if (c == '#') {
            // Two hexadecimal digits give one byte; otherwise the # stays as it
            // is (names written before the escape existed) and the bytes after
            // it are read normally.
            int hi = ipFeedGetc(feed);
            int high = olkHexDigitValue(hi);
            if (high < 0) {
                t.add('#');
                if (hi >= 0)
                    ipFeedUnget(feed, hi);
                continue;
            }
            int lo = ipFeedGetc(feed);
            int low = olkHexDigitValue(lo);
            if (low < 0) {
                t.add('#');
                if (!t.full())
                    t.add(hi);
                if (lo >= 0)
                    ipFeedUnget(feed, lo);
                continue;
            }
            t.add(high * 16 + low);
            continue;
        }
        t.add(c);
    }
}

} // namespace

int ipScanToken(IPParseContext* ctx, IPFeed* feed)
{
    if (!ctx || !ctx->scratch)
        return -1;
    Token t {ctx->scratch};
    ctx->currentToken = ctx->scratch;
    ctx->scratch[0] = 0;
    ctx->currentTokenLength = 0;
    bool bad = false;
    for (;;) {
        if (t.full())
            break;
        int c = ipFeedGetc(feed);
        if (c < 0)
            break;
        if (c == 0 && ctx->cmapMode) {
            if (t.length == 0) {
                // In a CMap a zero byte before any token ends the data.
                return -1;
            }
            break;
        }
        if (c < 32 && !ipIsWhiteSpace(c))
            continue;
        if (ipIsWhiteSpace(c)) {
            if (t.length == 0)
                continue;
            ipFeedUnget(feed, c);
            break;
        }
        if (c == 0x80) {
            // The segment header of a binary Type 1 font file.
            for (int i = 0; i < 5; i++)
                ipFeedGetc(feed);
            continue;
        }
        if (t.length == 0) {
            if (c == '%') {
                do
                    c = ipFeedGetc(feed);
                while (c >= 0 && c != '\r' && c != '\n');
                continue;
            }
            if (c == '(') {
                if (!scanString(feed, t)) {
                    const char* bad = ipGStr("(bad string)");
                    size_t n = std::strlen(bad);
                    if (n > IP_TOKEN_MAX)
                        n = IP_TOKEN_MAX;
                    std::memcpy(ctx->scratch, bad, n);
                    t.length = static_cast<int>(n);
                }
                break;
            }
            if (c == '/') {
                scanName(feed, t);
                break;
            }
            if (c == '<') {
                int next;
                do
                    next = ipFeedGetc(feed);
                while (ipIsWhiteSpace(next));
                if (next == '<' || next == '>') {
                    t.add('<');
                    t.add(next);
                    break;
                }
                t.add('<');
                while (next != '>') {
                    if (next < 0 || t.full()) {
                        bad = true;
                        break;
                    }
                    if (!ipIsWhiteSpace(next))
                        t.add(next);
                    next = ipFeedGetc(feed);
                }
                if (bad)
                    break;
                t.add('>');
                break;
            }
            if (c == '>') {
                t.add('>');
                int next = ipFeedGetc(feed);
                if (next == '>') {
                    t.add('>');
                    break;
                }
                if (next >= 0)
                    ipFeedUnget(feed, next);
                continue;
            }
            if (c == '[' || c == ']') {
                t.add(c);
                break;
            }
            if (c == '{' || c == '}') {
                t.add(c);
                if (c == '}') {
                    if (ctx->procDepth > 0)
                        ctx->procDepth--;
                } else if (ctx->procDepth > 0) {
                    ctx->procDepth++;
                }
                break;
            }
        } else {
            char previous = ctx->scratch[t.length - 1];
            if (isTokenDelimiter(c) || (c == '-' && (olkIsAsciiDigit(previous) || previous == '.'))) {
                ipFeedUnget(feed, c);
                break;
            }
        }
        t.add(c);
    }
    ctx->scratch[t.length] = 0;
    ctx->currentTokenLength = t.length;
    if (bad) {
        OLK_SET_ERROR(OLK_E_SYNTAX, "Unterminated hex string <...>");
        return -2;
    }
    return t.length > 0 ? t.length : -1;
}

int ipScanClassify(const char* token, int length)
{
    if (length <= 0)
        return IP_TOKEN_WORD;
    if (token[0] == '/')
        return IP_TOKEN_NAME;
    if (length >= 2 && token[0] == '(' && token[length - 1] == ')')
        return IP_TOKEN_STRING;
    if (length >= 2 && token[0] == '<' && token[length - 1] == '>' && !(length == 2 && token[1] == '<')
        && std::strcmp(token, ">>") != 0 && std::strcmp(token, "<<") != 0)
        return IP_TOKEN_HEXSTRING;
    int i = 0;
    if (token[i] == '+' || token[i] == '-')
        i++;
    // Real: digits and exactly one point, or digits and points then E and an integer.
    int digits = 0;
    int points = 0;
    int j = i;
    while (j < length && (olkIsAsciiDigit(token[j]) || token[j] == '.')) {
        if (token[j] == '.')
            points++;
        else
            digits++;
        j++;
    }
    if (j == length && points == 1)
        return IP_TOKEN_REAL;
    if (j < length && token[j] == 'E') {
        int k = j + 1;
        if (k < length && (token[k] == '+' || token[k] == '-'))
            k++;
        while (k < length && olkIsAsciiDigit(token[k]))
            k++;
        if (k == length)
            return IP_TOKEN_REAL;
    }
    if (j == length && points == 0)
        return IP_TOKEN_INTEGER; // a sign alone is the integer 0
    (void)digits;
    return IP_TOKEN_WORD;
}

namespace {

float parseRealToken(const char* token, int length)
{
    const char* p = token;
    const char* end = token + length;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        p++;
    }
    float value = 0.0f;
    auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Out of the float range: the largest float for a huge value (an
        // infinity would poison every later computation), 0 for a tiny one.
        const char* e = static_cast<const char*>(std::memchr(p, 'E', static_cast<size_t>(end - p)));
        bool tiny = e && e + 1 < end && e[1] == '-';
        value = tiny ? 0.0f : FLT_MAX;
    } else if (result.ec != std::errc()) {
        value = 0.0f; // no digits to convert (E5, a point alone)
    }
    return negative ? -value : value;
}

// An integer outside the 32-bit range reads as the nearest one it can hold:
// a wrapped value would turn a huge count or size into an unrelated one.
int parseInteger(const char* token, int length)
{
    int i = 0;
    bool negative = false;
    if (i < length && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        i++;
    }
    const int64_t limit = negative ? -int64_t(INT32_MIN) : int64_t(INT32_MAX);
    int64_t value = 0;
    for (; i < length && value <= limit; i++)
        value = value * 10 + (token[i] - '0');
    if (value > limit)
        value = limit;
    return static_cast<int>(negative ? -value : value);
}

} // namespace

int ipScanTokenToObj(IPParseContext* ctx, const char* token, int length, IPObj* out)
{
    if (!ctx || !token || !out)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No token");
    OLKChain* arena = ctx->currentArena;
    switch (ipScanClassify(token, length)) {
    case IP_TOKEN_NAME: {
        if (length - 1 > IP_NAME_MAX)
            return OLK_SET_ERROR(OLK_E_SYNTAX, "Name too long '%.300s'", token);
        IPName* atom = ipNameIntern(token + 1);
        if (!atom)
            return olkGetError();
        out->type = IPOBJ_NAME;
        out->v.ptr = nullptr;
        out->v.name = atom;
        return 0;
    }
    case IP_TOKEN_STRING: {
        IPString* s = ipStringCreate(arena, token + 1, length - 2);
        if (!s)
            return olkGetError();
        ipObjSetString(s, out);
        return 0;
    }
    case IP_TOKEN_HEXSTRING: {
        IPString* s = ipStringCreateHex(arena, token + 1, length - 2);
        if (!s)
            return olkGetError();
        ipObjSetString(s, out);
        return 0;
    }
    case IP_TOKEN_REAL: ipObjSetReal(parseRealToken(token, length), out); return 0;
    case IP_TOKEN_INTEGER: ipObjSetInt(parseInteger(token, length), out); return 0;
    default: break;
    }
    int kind = ctx->kind;
    if (IPOperator handler = ipKeywordLookupKind(token, kind)) {
        ipObjSetOperator(handler, out);
        return 0;
    }
    // Only font programs and CMaps define names; in file objects and content a
    // name found in a dictionary could run a procedure a font program defined.
    if (IP_KIND_BIT(kind) & IP_KINDS_POSTSCRIPT) {
        if (IPName* atom = length <= IP_NAME_MAX ? ipNameLookup(token) : nullptr) {
            if (IPObj* found = ipParseContextLookup(ctx, atom)) {
                bool runnable = found->type != IPOBJ_OPERATOR || ipKeywordIsHandler(found->v.op);
                if (runnable) {
                    *out = *found;
                    if (out->type == IPOBJ_PROC && out->v.array)
                        out->v.array->runIndex = 0;
                    return 0;
                }
            }
        }
    }
    // Found nowhere. Met directly it is ignored; inside a procedure it keeps a
    // copy of its text, to be reported if the procedure runs.
    out->type = IPOBJ_UNKNOWN;
    out->v.ptr = nullptr;
    if (ctx->procDepth > 0 && arena) {
        out->v.token = olkChainStrdup(arena, token);
        if (!out->v.token)
            return olkGetError();
    } else {
        out->v.token = const_cast<char*>(ctx->currentToken);
    }
    return 0;
}

int ipScanObject(IPParseContext* ctx, IPStream* stream, IPObj* out)
{
    if (!ctx)
        return 0;
    ctx->scanError = 0;
    IPFeed* feed = ipStreamGetFeed(stream);
    int length = ipScanToken(ctx, feed);
    if (length < 0) {
        if (length == -2)
            ctx->scanError = olkGetError();
        return 0;
    }
    if (int rc = ipScanTokenToObj(ctx, ctx->scratch, length, out)) {
        ctx->scanError = rc;
        return 0;
    }
    return 1;
}
