// The token scanner: turns the bytes of a feed into tokens in the parse
// context's scratch buffer, and a token into a value. It serves PDF file
// syntax, content streams, Type 1 font programs, CMaps and calculator
// functions, so its grammar is a little wider than PDF's.
#pragma once
#include "ipfobject.h"

struct IPFeed;

// PDF white space: NUL, TAB, LF, FF, CR and SPACE. The token scanner, the
// cross-reference reader and the content reader all separate with this set.
inline bool ipIsWhiteSpace(int c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}

// The longest token (it ends when it reaches this length).
#define IP_TOKEN_MAX 0x3fffb

// The next token of the feed, zero-terminated in ctx->scratch (also
// ctx->currentToken). Returns its length; -1 at the end of the data; -2 on a
// scanner error (12 "Unterminated hex string <...>"), recorded in the thread's
// slot. A literal string keeps its parentheses, a hexadecimal string its angle
// brackets with the white space removed.
int ipScanToken(IPParseContext* ctx, IPFeed* feed);

// The value of a token: a name, a string, a hexadecimal string, a real, an
// integer, else a keyword the context's kind may run, else (font programs and
// CMaps only) a value of the dictionary stack, else an unknown-token value.
// 0, or 12 "Name too long '%s'" / 4 with no value.
int ipScanTokenToObj(IPParseContext* ctx, const char* token, int length, IPObj* out);

// The next value of the stream being read (its top feed). 1 with the value in
// out; 0 when no value is made: at the end of the data (ctx->scanError 0) or on
// a scanner error (ctx->scanError holds the recorded code).
int ipScanObject(IPParseContext* ctx, IPStream* stream, IPObj* out);

// Token classes of the scanner's grammar (used by the tokens tool and tests).
enum IPTokenClass {
    IP_TOKEN_NAME,
    IP_TOKEN_STRING,
    IP_TOKEN_HEXSTRING,
    IP_TOKEN_REAL,
    IP_TOKEN_INTEGER,
    IP_TOKEN_WORD, // a keyword or a name to look up
};
int ipScanClassify(const char* token, int length);
