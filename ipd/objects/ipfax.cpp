// CCITTFaxDecode: Group 3 rows coded one-dimensionally (K = 0) or mixed with
// two-dimensional rows chosen by each row's tag bit (K > 0), and Group 4 rows
// coded two-dimensionally against the row above (K < 0). Rows come out packed,
// most significant bit first, padded to whole bytes; a 0 pixel is black unless
// BlackIs1 is set, as PDF has it.
//
// Each row is decoded into the positions where its colour changes; the row
// above is kept the same way as the reference of two-dimensional coding. Both
// arrays hold at most Columns + 10 positions: a row that would need more is
// corrupt, and corrupt data end the image after the row they damage.
#include "ipfilterpriv.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipfdict.h"
#include "ipfobject.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxColumns = 1 << 20;
constexpr int kSlack = 10; // positions beyond Columns that the arrays hold

// ---------------------------------------------------------------------------
// Code tables: run length and code text, of the terminating codes (0-63), the
// make-up codes (64-1728) and the extended make-up codes shared by both
// colours (1792-2560).

struct RunCode {
    int run;
    const char* bits;
};

const RunCode kWhiteCodes[] = {
    {0, "00110101"}, {1, "000111"}, {2, "0111"}, {3, "1000"}, {4, "1011"}, {5, "1100"}, {6, "1110"},
    {7, "1111"}, {8, "10011"}, {9, "10100"}, {10, "00111"}, {11, "01000"}, {12, "001000"}, {13, "000011"},
    {14, "110100"}, {15, "110101"}, {16, "101010"}, {17, "101011"}, {18, "0100111"}, {19, "0001100"},
    {20, "0001000"}, {21, "0010111"}, {22, "0000011"}, {23, "0000100"}, {24, "0101000"}, {25, "0101011"},
    {26, "0010011"}, {27, "0100100"}, {28, "0011000"}, {29, "00000010"}, {30, "00000011"}, {31, "00011010"},
    {32, "00011011"}, {33, "00010010"}, {34, "00010011"}, {35, "00010100"}, {36, "00010101"},
    {37, "00010110"}, {38, "00010111"}, {39, "00101000"}, {40, "00101001"}, {41, "00101010"},
    {42, "00101011"}, {43, "00101100"}, {44, "00101101"}, {45, "00000100"}, {46, "00000101"},
    {47, "00001010"}, {48, "00001011"}, {49, "01010010"}, {50, "01010011"}, {51, "01010100"},
    {52, "01010101"}, {53, "00100100"}, {54, "00100101"}, {55, "01011000"}, {56, "01011001"},
    {57, "01011010"}, {58, "01011011"}, {59, "01001010"}, {60, "01001011"}, {61, "00110010"},
    {62, "00110011"}, {63, "00110100"}, {64, "11011"}, {128, "10010"}, {192, "010111"}, {256, "0110111"},
    {320, "00110110"}, {384, "00110111"}, {448, "01100100"}, {512, "01100101"}, {576, "01101000"},
    {640, "01100111"}, {704, "011001100"}, {768, "011001101"}, {832, "011010010"}, {896, "011010011"},
    {960, "011010100"}, {1024, "011010101"}, {1088, "011010110"}, {1152, "011010111"},
    {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"}, {1408, "011011011"},
    {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"}, {1664, "011000"}, {1728, "010011011"},
};

const RunCode kBlackCodes[] = {
    {0, "0000110111"}, {1, "010"}, {2, "11"}, {3, "10"}, {4, "011"}, {5, "0011"}, {6, "0010"},
    {7, "00011"}, {8, "000101"}, {9, "000100"}, {10, "0000100"}, {11, "0000101"}, {12, "0000111"},
    {13, "00000100"}, {14, "00000111"}, {15, "000011000"}, {16, "0000010111"}, {17, "0000011000"},
    {18, "0000001000"}, {19, "00001100111"}, {20, "00001101000"}, {21, "00001101100"},
    {22, "00000110111"}, {23, "00000101000"}, {24, "00000010111"}, {25, "00000011000"},
    {26, "000011001010"}, {27, "000011001011"}, {28, "000011001100"}, {29, "000011001101"},
    {30, "000001101000"}, {31, "000001101001"}, {32, "000001101010"}, {33, "000001101011"},
    {34, "000011010010"}, {35, "000011010011"}, {36, "000011010100"}, {37, "000011010101"},
    {38, "000011010110"}, {39, "000011010111"}, {40, "000001101100"}, {41, "000001101101"},
    {42, "000011011010"}, {43, "000011011011"}, {44, "000001010100"}, {45, "000001010101"},
    {46, "000001010110"}, {47, "000001010111"}, {48, "000001100100"}, {49, "000001100101"},
    {50, "000001010010"}, {51, "000001010011"}, {52, "000000100100"}, {53, "000000110111"},
    {54, "000000111000"}, {55, "000000100111"}, {56, "000000101000"}, {57, "000001011000"},
    {58, "000001011001"}, {59, "000000101011"}, {60, "000000101100"}, {61, "000001011010"},
    {62, "000001100110"}, {63, "000001100111"}, {64, "0000001111"}, {128, "000011001000"},
    {192, "000011001001"}, {256, "000001011011"}, {320, "000000110011"}, {384, "000000110100"},
    {448, "000000110101"}, {512, "0000001101100"}, {576, "0000001101101"}, {640, "0000001001010"},
    {704, "0000001001011"}, {768, "0000001001100"}, {832, "0000001001101"}, {896, "0000001110010"},
    {960, "0000001110011"}, {1024, "0000001110100"}, {1088, "0000001110101"}, {1152, "0000001110110"},
    {1216, "0000001110111"}, {1280, "0000001010010"}, {1344, "0000001010011"}, {1408, "0000001010100"},
    {1472, "0000001010101"}, {1536, "0000001011010"}, {1600, "0000001011011"}, {1664, "0000001100100"},
    {1728, "0000001100101"},
};

const RunCode kExtendedCodes[] = {
    {1792, "00000001000"}, {1856, "00000001100"}, {1920, "00000001101"}, {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// Two-dimensional modes.
enum Mode { kPass, kHorizontal, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3, kExtension, kModeCount };

const RunCode kModeCodes[] = {
    {kPass, "0001"}, {kHorizontal, "001"}, {kV0, "1"}, {kVR1, "011"}, {kVR2, "000011"}, {kVR3, "0000011"},
    {kVL1, "010"}, {kVL2, "000010"}, {kVL3, "0000010"}, {kExtension, "0000001111"},
};

// Lookup by the next 13 bits: the value and the code length, 0 for no code.
constexpr int kLookBits = 13;
struct Entry {
    int16_t value;
    uint8_t length;
};

struct Tables {
    Entry white[1 << kLookBits];
    Entry black[1 << kLookBits];
    Entry mode[1 << kLookBits];
    Tables()
    {
        std::memset(this, 0, sizeof *this);
        fill(white, kWhiteCodes, sizeof kWhiteCodes / sizeof *kWhiteCodes);
        fill(white, kExtendedCodes, sizeof kExtendedCodes / sizeof *kExtendedCodes);
        fill(black, kBlackCodes, sizeof kBlackCodes / sizeof *kBlackCodes);
        fill(black, kExtendedCodes, sizeof kExtendedCodes / sizeof *kExtendedCodes);
        fill(mode, kModeCodes, sizeof kModeCodes / sizeof *kModeCodes);
    }
    static void fill(Entry* table, const RunCode* codes, size_t n)
    {
        for (size_t i = 0; i < n; i++) {
            int length = static_cast<int>(std::strlen(codes[i].bits));
            int code = 0;
            for (int b = 0; b < length; b++)
                code = code << 1 | (codes[i].bits[b] - '0');
            int first = code << (kLookBits - length);
            for (int k = 0; k < 1 << (kLookBits - length); k++)
                table[first + k] = {static_cast<int16_t>(codes[i].run), static_cast<uint8_t>(length)};
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// ---------------------------------------------------------------------------
// The feed

struct FaxFeed {
    IPFilterFeed base;
    // Parameters.
    int k; // < 0 Group 4, 0 one-dimensional Group 3, > 0 mixed Group 3
    int columns;
    int rows; // rows to deliver, 0 for as many as the data hold
    uint8_t blackIs1;
    uint8_t endOfLine;
    uint8_t byteAlign;
    // Input bits, most significant first in the accumulator's low `bitCount` bits.
    uint64_t bits;
    int bitCount;
    uint8_t sourceEnded;
    // Rows.
    int* ref; // changing positions of the row above, closed by Columns repeated
    int* cur;
    int refCount;
    int curCount;
    int rowsDone;
    uint8_t* row; // the packed row being delivered
    int rowBytes;
    int rowPos; // bytes of row delivered; rowBytes when it is used up
    uint8_t finished; // no further row
};

FaxFeed* asFax(IPFeed* feed)
{
    return reinterpret_cast<FaxFeed*>(feed);
}

// Takes bytes from the source until at least n bits are held or the source ends.
bool need(FaxFeed* f, int n)
{
    while (f->bitCount < n) {
        if (f->sourceEnded)
            return false;
        int c = ipFeedGetc(f->base.head.source);
        if (c < 0) {
            f->sourceEnded = 1;
            return false;
        }
        f->bits = f->bits << 8 | static_cast<unsigned>(c);
        f->bitCount += 8;
        f->base.delivered++;
    }
    return true;
}

// The next n bits (n <= 24), zero-filled beyond the end of the data.
unsigned peek(FaxFeed* f, int n)
{
    need(f, n);
    if (f->bitCount >= n)
        return static_cast<unsigned>(f->bits >> (f->bitCount - n)) & ((1u << n) - 1);
    return static_cast<unsigned>(f->bits << (n - f->bitCount)) & ((1u << n) - 1);
}

// The first `held` bits held (held <= kLookBits), zero-filled to kLookBits.
unsigned peekHeld(const FaxFeed* f, int held)
{
    if (held <= 0)
        return 0;
    unsigned top = static_cast<unsigned>(f->bits >> (f->bitCount - held)) & ((1u << held) - 1);
    return top << (kLookBits - held);
}

void skip(FaxFeed* f, int n)
{
    f->bitCount = n < f->bitCount ? f->bitCount - n : 0;
    f->bits &= f->bitCount ? (uint64_t {1} << f->bitCount) - 1 : 0;
}

void alignToByte(FaxFeed* f)
{
    skip(f, f->bitCount % 8);
}

// Matches one code of a table, reading no further than the code itself: the
// bits held are tried first and one more byte is taken only when they hold no
// whole code. -1 when the data end or hold no code here.
int readCode(FaxFeed* f, const Entry* table)
{
    for (;;) {
        int held = f->bitCount < kLookBits ? f->bitCount : kLookBits;
        unsigned look = peekHeld(f, held);
        const Entry& e = table[look];
        if (e.length && e.length <= held) {
            skip(f, e.length);
            return e.value;
        }
        if (held >= kLookBits)
            return -1;
        if (!need(f, f->bitCount + 1))
            return -1;
    }
}

// A run of one colour: make-up codes followed by a terminating code. -1 when
// the data end or are corrupt.
int readRun(FaxFeed* f, bool black)
{
    const Entry* table = black ? tables().black : tables().white;
    int64_t total = 0;
    for (;;) {
        int run = readCode(f, table);
        if (run < 0)
            return -1;
        total += run;
        if (total > f->columns)
            total = f->columns; // runs past the row are clipped; keep reading their codes
        if (run < 64)
            return static_cast<int>(total);
    }
}

bool push(FaxFeed* f, int position)
{
    // Room stays for closeRow's final change and its three repeats.
    if (f->curCount >= f->columns + kSlack - 4)
        return false;
    if (position > f->columns)
        position = f->columns;
    f->cur[f->curCount++] = position;
    return true;
}

// Decodes a one-dimensional row into cur. False when the data end or are
// corrupt; cur then holds what was decoded.
bool decode1D(FaxFeed* f)
{
    int a0 = 0;
    bool black = false;
    while (a0 < f->columns) {
        int run = readRun(f, black);
        if (run < 0)
            return false;
        a0 += run;
        if (!push(f, a0))
            return false;
        black = !black;
    }
    return true;
}

// Decodes a two-dimensional row against ref into cur.
bool decode2D(FaxFeed* f)
{
    int a0 = -1;
    bool black = false;
    int i = 0; // search start in ref
    const int* ref = f->ref;
    while (a0 < f->columns) {
        // b1: the first change of the row above right of a0 to the colour
        // opposite a0's; b2 the change after it. Changes at even indexes turn
        // to black.
        while (i > 0 && ref[i - 1] > a0)
            i--;
        while (ref[i] <= a0 && i < f->refCount)
            i++;
        if ((i & 1) != (black ? 1 : 0))
            i++;
        int b1 = ref[i];
        int b2 = ref[i + 1];
        int mode = readCode(f, tables().mode);
        switch (mode) {
        case kPass:
            a0 = b2;
            break;
        case kHorizontal: {
            if (a0 < 0)
                a0 = 0;
            int r1 = readRun(f, black);
            int r2 = r1 < 0 ? -1 : readRun(f, !black);
            if (r2 < 0)
                return false;
            if (!push(f, a0 + r1) || !push(f, a0 + r1 + r2))
                return false;
            a0 = f->cur[f->curCount - 1];
            break;
        }
        case kV0:
        case kVR1:
        case kVR2:
        case kVR3:
        case kVL1:
        case kVL2:
        case kVL3: {
            static const int offsets[kModeCount] = {0, 0, 0, 1, 2, 3, -1, -2, -3, 0};
            int a1 = b1 + offsets[mode];
            if (a1 < (a0 < 0 ? 0 : a0) || a1 > f->columns)
                return false;
            if (!push(f, a1))
                return false;
            a0 = a1;
            black = !black;
            break;
        }
        default:
            // The uncompressed extension and anything else: not decoded.
            return false;
        }
    }
    return true;
}

// Paints cur into the packed row: segments between changes alternate white and black.
void paintRow(FaxFeed* f)
{
    uint8_t* row = f->row;
    std::memset(row, 0, static_cast<size_t>(f->rowBytes));
    int from = 0;
    bool black = false;
    for (int i = 0; i < f->curCount; i++) {
        int to = f->cur[i];
        if (to > f->columns)
            to = f->columns;
        if (black && to > from) {
            int x = from;
            while (x < to && (x & 7))
                row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)), x++;
            while (x + 8 <= to)
                row[x >> 3] = 0xFF, x += 8;
            while (x < to)
                row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)), x++;
        }
        if (to > from)
            from = to;
        black = !black;
    }
    if (!f->blackIs1)
        for (int i = 0; i < f->rowBytes; i++)
            row[i] = static_cast<uint8_t>(~row[i]);
}

// Ends the row: the changes close with Columns repeated, for use as the next reference.
void closeRow(FaxFeed* f)
{
    if (f->curCount == 0 || f->cur[f->curCount - 1] < f->columns)
        f->cur[f->curCount++] = f->columns;
    f->cur[f->curCount] = f->columns;
    f->cur[f->curCount + 1] = f->columns;
    f->cur[f->curCount + 2] = f->columns;
}

// Decodes the next row into the row buffer. False at the end of the data.
bool nextFaxRow(FaxFeed* f)
{
    if (f->finished || (f->rows > 0 && f->rowsDone >= f->rows))
        return false;
    bool twoD = f->k < 0;
    // End-of-line codes (after fill bits) before the row; two in a row end
    // the data (the return to control of Group 3, the end of block of Group
    // 4). With EncodedByteAlign a row without an end of line starts at the
    // next byte.
    int eols = 0;
    int fill = 0;
    bool aligned = false;
    for (;;) {
        unsigned look = peek(f, 12);
        if (look == 1 && f->bitCount >= 12) {
            skip(f, 12);
            aligned = true;
            fill = 0;
            if (++eols >= 2)
                break;
            if (f->k > 0) {
                twoD = peek(f, 1) == 0;
                skip(f, 1);
            }
            continue;
        }
        if (look == 0) {
            if (!need(f, 12) || ++fill > 64) {
                f->finished = 1;
                return false;
            }
            skip(f, 1);
            continue;
        }
        if (f->byteAlign && !aligned && f->bitCount % 8) {
            alignToByte(f);
            aligned = true;
            continue;
        }
        break;
    }
    if (eols >= 2 || !need(f, 1)) {
        f->finished = 1;
        return false;
    }
    if (f->k > 0 && eols == 0) {
        // Without an end of line the tag bit still leads the row.
        twoD = peek(f, 1) == 0;
        skip(f, 1);
    }
    f->curCount = 0;
    bool ok = twoD ? decode2D(f) : decode1D(f);
    if (!ok) {
        f->finished = 1;
        if (f->curCount == 0)
            return false;
    }
    closeRow(f);
    paintRow(f);
    int* swap = f->ref;
    f->ref = f->cur;
    f->refCount = f->curCount;
    f->cur = swap;
    f->rowsDone++;
    if (ipFilterCountOutput(&f->base, f->rowBytes) < 0) {
        f->finished = 1;
        return false;
    }
    f->rowPos = 0;
    return true;
}

int faxRead(IPFeed* feed, void* buffer, int n)
{
    FaxFeed* f = asFax(feed);
    auto* out = static_cast<uint8_t*>(buffer);
    int got = 0;
    while (got < n) {
        if (f->rowPos >= f->rowBytes) {
            if (!nextFaxRow(f)) {
                feed->atEnd = 1;
                break;
            }
        }
        int take = f->rowBytes - f->rowPos < n - got ? f->rowBytes - f->rowPos : n - got;
        std::memcpy(out + got, f->row + f->rowPos, static_cast<size_t>(take));
        f->rowPos += take;
        got += take;
    }
    return got == 0 && n > 0 ? -1 : got;
}

int faxGetc(IPFeed* feed)
{
    uint8_t b;
    return faxRead(feed, &b, 1) == 1 ? b : -1;
}

int faxEof(IPFeed* feed)
{
    return feed->atEnd;
}

int faxReset(IPFeed* feed)
{
    FaxFeed* f = asFax(feed);
    ipFilterResetCounts(&f->base);
    f->bits = 0;
    f->bitCount = 0;
    f->sourceEnded = 0;
    f->rowsDone = 0;
    f->rowPos = f->rowBytes;
    f->finished = 0;
    // The row above the first is white.
    f->refCount = 0;
    for (int i = 0; i < 4; i++)
        f->ref[i] = f->columns;
    return 0;
}

void faxClose(IPFeed* feed)
{
    FaxFeed* f = asFax(feed);
    std::free(f->ref);
    std::free(f->cur);
    std::free(f->row);
    std::free(f);
}

IPFeed* faxCreate(IPFeed* source, int64_t lengthLimit, const IPFaxParms* p);

IPFeed* faxClone(IPFeed* feed)
{
    FaxFeed* f = asFax(feed);
    IPFeed* source = ipFeedClone(feed->source);
    if (!source)
        return nullptr;
    IPFaxParms p {f->k, f->columns, f->rows, f->blackIs1, f->endOfLine, f->byteAlign};
    IPFeed* copy = faxCreate(source, feed->lengthLimit, &p);
    if (!copy)
        ipFeedClose(source);
    return copy;
}

IPFeed* faxCreate(IPFeed* source, int64_t lengthLimit, const IPFaxParms* p)
{
    if (p->columns < 1)
        return OLK_SET_ERROR(OLK_E_RANGE, "CCITTFaxDecode: Columns %d out of range", p->columns), nullptr;
    if (p->columns > kMaxColumns)
        return OLK_SET_ERROR(OLK_E_LIMIT, "CCITTFaxDecode: Columns %d beyond the limit of %d", p->columns,
                   kMaxColumns),
               nullptr;
    const char* tag = "Fax feed";
    IPFilterFeed* base
        = ipFilterFeedAlloc(sizeof(FaxFeed), tag, p->k < 0 ? IPFEED_FAX4 : IPFEED_FAX, source, lengthLimit);
    if (!base)
        return nullptr;
    FaxFeed* f = reinterpret_cast<FaxFeed*>(base);
    f->k = p->k;
    f->columns = p->columns;
    f->rows = p->rows > 0 ? p->rows : 0;
    f->blackIs1 = p->blackIs1 ? 1 : 0;
    f->endOfLine = p->endOfLine ? 1 : 0;
    f->byteAlign = p->encodedByteAlign ? 1 : 0;
    f->rowBytes = (p->columns + 7) / 8;
    size_t slots = static_cast<size_t>(p->columns) + kSlack;
    f->ref = static_cast<int*>(olkcalloc(slots * sizeof(int), "ref fax changes"));
    f->cur = f->ref ? static_cast<int*>(olkcalloc(slots * sizeof(int), "fax changes")) : nullptr;
    f->row = f->cur ? static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(f->rowBytes), tag)) : nullptr;
    if (!f->row) {
        faxClose(&base->head);
        return nullptr;
    }
    IPFeed* head = &base->head;
    head->opClose = faxClose;
    head->opClone = faxClone;
    head->opEof = faxEof;
    head->opGetc = faxGetc;
    head->opRead = faxRead;
    head->opReset = faxReset;
    faxReset(head);
    return head;
}

} // namespace

void ipFaxParmsRead(IPDict* dict, IPFaxParms* out)
{
    *out = IPFaxParms {0, 1728, 0, 0, 0, 0};
    if (!dict)
        return;
    auto number = [&](const char* key, int* value) {
        IPObj* v = ipDictGetQuietStr(dict, key, -1);
        if (v && (v->type == IPOBJ_INT || v->type == IPOBJ_REAL))
            *value = ipObjGetInt(v);
    };
    auto flag = [&](const char* key, uint8_t* value) {
        IPObj* v = ipDictGetQuietStr(dict, key, -1);
        if (v && v->type == IPOBJ_BOOL)
            *value = v->v.i ? 1 : 0;
    };
    number("K", &out->k);
    number("Columns", &out->columns);
    number("Rows", &out->rows);
    flag("BlackIs1", &out->blackIs1);
    flag("EndOfLine", &out->endOfLine);
    flag("EncodedByteAlign", &out->encodedByteAlign);
    olkClearError();
}

IPFeed* ipFaxFeedCreateParms(IPFeed* source, int64_t lengthLimit, const IPFaxParms* parms)
{
    return faxCreate(source, lengthLimit, parms);
}

IPFeed* ipFaxFeedCreate(IPFeed* source, int columns, int endOfLine, int blackIs1, int encodedByteAlign)
{
    IPFaxParms p {0, columns, 0, static_cast<uint8_t>(blackIs1 != 0), static_cast<uint8_t>(endOfLine != 0),
        static_cast<uint8_t>(encodedByteAlign != 0)};
    return faxCreate(source, -1, &p);
}

IPFeed* ipFax4FeedCreate(IPFeed* source, int columns, int endOfLine, int blackIs1, int encodedByteAlign)
{
    IPFaxParms p {-1, columns, 0, static_cast<uint8_t>(blackIs1 != 0), static_cast<uint8_t>(endOfLine != 0),
        static_cast<uint8_t>(encodedByteAlign != 0)};
    return faxCreate(source, -1, &p);
}
