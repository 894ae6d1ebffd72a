// The PDF library's per-thread record and the interpreter's keyword table.
// Each layer adds its keywords at start-up (ipregister.h); the table holds
// function pointers only, so this bottom layer names no handler above it.
#include "ipd.h"

#include "global/core/diag.h"
#include "global/core/olkthreads.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipparsecontext.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The calling thread's record and how often the thread has started the library.
thread_local IPGlobal* t_global = nullptr;
thread_local int t_level = 0;
// A worker's loan: whether it borrows, and what it had before.
thread_local bool t_borrowing = false;
// These two keep the worker's own record and level during a loan, and ipdReturnRecord puts them
// back. There is room for one pair only, so loans cannot nest on a thread.
thread_local IPGlobal* t_savedGlobal = nullptr;
thread_local int t_savedLevel = 0;

int compareBytes(const char* a, const char* b)
{
    return std::strcmp(a, b); // strcmp compares as unsigned char
}

// The 32-bit FNV-1a hash. Bytes are read as unsigned so that names above ASCII hash alike whether
// char is signed or not, and the multiplication is meant to wrap.
uint32_t textHash(const char* text)
{
    uint32_t h = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
        h = (h ^ *p) * 16777619u;
    return h;
}

// Every keyword by the hash of its name (open addressing).
void buildKeywordIndex(IPGlobal* g)
{
    // A zero slot means empty and ends a probe. Masking works as a modulus only while the index
    // size is a power of two, and probing ends only while at least one slot stays free.
    std::memset(g->keywordIndex, 0, sizeof g->keywordIndex);
    const uint32_t mask = IP_KEYWORD_INDEX_SIZE - 1;
    for (int i = 0; i < g->keywordCount; i++)
        for (uint32_t slot = textHash(g->keywords[i].name) & mask;; slot = (slot + 1) & mask)
            if (!g->keywordIndex[slot]) {
                // Stores the position plus one, so that keyword 0 is not taken for an empty slot.
                // Of two keywords with the same name, the one earlier in the table is met first.
                g->keywordIndex[slot] = static_cast<uint16_t>(i + 1);
                break;
            }
    g->keywordIndexReady = 1;
}

} // namespace

// A null record forces the level to 0, whatever was passed, so ipGetGlobal never hands out a
// missing record with a positive level.
void ipLibrarySetRecord(IPGlobal* record, int level)
{
    t_global = record;
    t_level = record ? level : 0;
}

// Capacity is checked for the whole batch before anything is added, so a table that does not fit
// leaves the existing keywords as they were. Returns 0 on success.
int ipKeywordRegisterTable(const IPKeyword* table, int count)
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !table || count < 0)
        return OLK_SET_ERROR(OLK_E_NOT_READY, "PDF library not initialised on this thread");
    if (g->keywordCount + count > IP_KEYWORD_MAX)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Keyword table full");
    // Lookups bisect: the table stays sorted after every addition. Each
    // thread's start registers every layer, so the added part alone is sorted
    // and merged into the rest (a layer's table is usually in order already).
    IPKeyword* all = g->keywords;
    // Marks where the added part begins. The end is read from keywordCount and not worked out as
    // before + count, because ipKeywordRegister skips entries without a name.
    int before = g->keywordCount;
    // Each addition also clears keywordIndexReady. The index stores positions, and the sort and
    // merge below move entries, so it must be rebuilt before the next lookup.
    for (int i = 0; i < count; i++)
        ipKeywordRegister(table[i].name, table[i].handler, table[i].kinds);
    auto less = [](const IPKeyword& a, const IPKeyword& b) { return compareBytes(a.name, b.name) < 0; };
    if (!std::is_sorted(all + before, all + g->keywordCount, less))
        std::sort(all + before, all + g->keywordCount, less);
    // Merging is needed only if the first new name sorts below the last old one: old names ending
    // in "Tj" followed by new ones starting at "W" are in order already. The count test ensures
    // that all[before] exists.
    if (before > 0 && g->keywordCount > before && less(all[before], all[before - 1]))
        std::inplace_merge(all, all + before, all + g->keywordCount, less);
    return 0;
}

IPGlobal* ipGetGlobal()
{
#ifndef NDEBUG
    // The owner of a lent record calling the library races the worker that
    // draws with it: stop at the call rather than at its consequences.
    if (t_level > 0 && t_global && !t_borrowing && __atomic_load_n(&t_global->lentOut, __ATOMIC_ACQUIRE)) {
        std::fputs("PDF library called by its owner while its record is lent to a worker\n", stderr);
        std::abort();
    }
#endif
    // A level of 0 hides the record even if the pointer is set. The functions here that use the
    // record start from this call and treat null as not initialised.
    return t_level > 0 ? t_global : nullptr;
}

// Runs on the borrowing thread, not the owner's: it swaps that thread's record for the lent one
// until ipdReturnRecord.
int ipdLendRecord(IPGlobal* record)
{
    if (!record || t_borrowing)
        return OLK_SET_ERROR(OLK_E_NOT_READY, "No record to lend");
    int expected = 0;
    // The exchange from 0 to 1 lets a single borrower win when several try at once. It comes
    // before the thread's state is changed, so a refusal leaves that state as it was.
    if (!__atomic_compare_exchange_n(&record->lentOut, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return OLK_SET_ERROR(OLK_E_NOT_READY, "Record already lent");
    t_savedGlobal = t_global;
    t_savedLevel = t_level;
    t_borrowing = true;
    t_global = record;
    // A worker that never started the library has level 0, which would make ipGetGlobal return
    // null; 1 makes the borrowed record visible.
    t_level = 1;
    return 0;
}

void ipdReturnRecord()
{
    if (!t_borrowing)
        return;
    // The record must be picked up before t_global is overwritten, as no other variable remembers
    // which one was borrowed.
    IPGlobal* record = t_global;
    t_global = t_savedGlobal;
    t_level = t_savedLevel;
    t_savedGlobal = nullptr;
    t_savedLevel = 0;
    t_borrowing = false;
    // Comes last: once the flag is 0 another thread may take the record. The release order makes
    // this worker's writes visible to whoever acquires the flag next.
    __atomic_store_n(&record->lentOut, 0, __ATOMIC_RELEASE);
}

int ipdBorrowingRecord()
{
    return t_borrowing ? 1 : 0;
}

int ipdGetLevel()
{
    return t_level;
}

// Appends without sorting, while the bisection in ipKeywordFind relies on order;
// ipKeywordRegisterTable restores it. The name pointer is stored as given, so the text must
// outlive the table. With no record, no name or no room the call does nothing.
void ipKeywordRegister(const char* name, IPOperator handler, uint32_t kinds)
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !name || g->keywordCount >= IP_KEYWORD_MAX)
        return;
    g->keywords[g->keywordCount].name = name;
    g->keywords[g->keywordCount].handler = handler;
    g->keywords[g->keywordCount].kinds = kinds;
    g->keywordCount++;
    g->keywordIndexReady = 0;
}

// Has the signature of a qsort or bsearch comparator and uses the same byte order as the sort in
// ipKeywordRegisterTable.
int ipKeywordCompare(const void* a, const void* b)
{
    return compareBytes(static_cast<const IPKeyword*>(a)->name, static_cast<const IPKeyword*>(b)->name);
}

// Tries the exact word through the hash index, then a keyword with a number stuck to it. The
// result points into the table, so a later registration may move another keyword into that place;
// do not keep it across one.
const IPKeyword* ipKeywordFind(const char* token)
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !token)
        return nullptr;
    const IPKeyword* table = g->keywords;
    int count = g->keywordCount;
    // A keyword as written is found by its hash; the bisection below is left
    // for words that run into a number.
    if (!g->keywordIndexReady)
        buildKeywordIndex(g);
    const uint32_t mask = IP_KEYWORD_INDEX_SIZE - 1;
    // Follows the same probe sequence as buildKeywordIndex. The names still have to be compared,
    // since different words can share a slot.
    for (uint32_t slot = textHash(token) & mask; g->keywordIndex[slot]; slot = (slot + 1) & mask) {
        const IPKeyword& k = table[g->keywordIndex[slot] - 1];
        if (compareBytes(token, k.name) == 0)
            return &k;
    }
    // Only a word holding a digit can be a keyword run into a number.
    const char* digit = token;
    while (*digit && !olkIsAsciiDigit(*digit))
        digit++;
    if (!*digit)
        return nullptr;
    int lo = 0;
    int hi = count - 1;
    if (hi < 0)
        return nullptr;
    // Without a match this ends with hi on the last name below the token, or -1. For "Tf12" in
    // {"T*", "Tf", "Tj"}: mid 1 is lower, so lo becomes 1 and then 2; mid 2 is higher, so hi
    // becomes 1, which is "Tf". The tests against mid keep the range shrinking when it is down to
    // one or two entries.
    while (hi >= lo) {
        int mid = (lo + hi) / 2;
        int cmp = compareBytes(token, table[mid].name);
        if (cmp == 0)
            return &table[mid];
        if (cmp < 0) {
            if (hi == mid)
                hi = mid - 1;
            else
                hi = mid;
        } else {
            if (lo == mid)
                lo = mid + 1;
            else
                lo = mid;
        }
    }
    // A keyword written directly before a number ("Tf12") still runs.
    if (hi >= 0 && hi < count) {
        const char* name = table[hi].name;
        size_t n = std::strlen(name);
        // The digit must follow the name directly: "Tf12" gives "Tf", but "Tfx1" gives nothing.
        if (std::strncmp(token, name, n) == 0 && olkIsAsciiDigit(token[n]))
            return &table[hi];
    }
    return nullptr;
}

IPOperator ipKeywordLookup(const char* token)
{
    const IPKeyword* k = ipKeywordFind(token);
    return k ? k->handler : nullptr;
}

// A keyword that exists but is not allowed in this kind of content gives null, just like an
// unknown one. The range is tested before the kind is turned into a bit.
IPOperator ipKeywordLookupKind(const char* token, int kind)
{
    const IPKeyword* k = ipKeywordFind(token);
    if (!k || kind < 0 || kind >= IP_PARSE_KIND_COUNT || !(k->kinds & IP_KIND_BIT(kind)))
        return nullptr;
    return k->handler;
}

// The table is ordered by name, so finding a handler takes a scan of the whole table.
int ipKeywordIsHandler(IPOperator handler)
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !handler)
        return 0;
    for (int i = 0; i < g->keywordCount; i++)
        if (g->keywords[i].handler == handler)
            return 1;
    return 0;
}

// Hands out the live array, not a copy. The count is set to 0 when there is no record, so a
// caller's loop is harmless. Changing names or order through the pointer would leave the keyword
// index out of date.
IPKeyword* ipGetKeywordTable(int* count)
{
    IPGlobal* g = ipGetGlobal();
    if (count)
        *count = g ? g->keywordCount : 0;
    return g ? g->keywords : nullptr;
}

IPTLocal* ipGetTLocal()
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !g->lock)
        return nullptr;
    auto* local = static_cast<IPTLocal*>(olkLockGetThreadData(g->lock));
    if (local)
        return local;
    // The thread's block is created on first use, so the setters below work without a separate
    // set-up step.
    return static_cast<IPTLocal*>(olkLockAllocThreadData(g->lock, sizeof(IPTLocal), "ipGetTLocal()"));
}

void ipSetProgress(OLKProgress* progress)
{
    if (IPTLocal* local = ipGetTLocal())
        local->progress = progress;
}

void ipSetProgressEx(OLKProgress* progress, float reserved)
{
    if (IPTLocal* local = ipGetTLocal()) {
        local->progress = progress;
        local->reserved = reserved;
    }
}

OLKProgress* ipGetProgress()
{
    // Does not go through ipGetTLocal, because merely asking for the progress should not allocate
    // a block for the thread.
    IPGlobal* g = ipGetGlobal();
    if (!g || !g->lock)
        return nullptr;
    auto* local = static_cast<IPTLocal*>(olkLockGetThreadData(g->lock));
    return local ? local->progress : nullptr;
}

// ---------------------------------------------------------------------------
// Wide formatting

namespace {

// Output of ipFormatWide: at most IP_FORMAT_WIDE_MAX - 1 units and a terminator.
struct WideOut {
    // Must have room for IP_FORMAT_WIDE_MAX units; no size is passed along.
    IChar* out;
    int used = 0;
    bool cut = false;

    void unit(IChar c)
    {
        if (used < IP_FORMAT_WIDE_MAX - 1)
            out[used++] = c;
        else
            cut = true;
    }
    void units(const IChar* s, size_t n)
    {
        for (size_t i = 0; i < n; i++)
            unit(s[i]);
    }
    void utf8(const char* text)
    {
        IChar converted[IP_FORMAT_WIDE_MAX];
        utf8toistr(converted, IP_FORMAT_WIDE_MAX, text);
        units(converted, istrlen(converted));
    }
    // Text padded to a width (left-justified with '-').
    void padded(const IChar* s, size_t n, int width, bool left)
    {
        // The sign is tested before the cast, since a negative width would become a huge size_t.
        // Width 5 with 3 units gives 2 spaces.
        size_t pad = width > 0 && static_cast<size_t>(width) > n ? static_cast<size_t>(width) - n : 0;
        for (size_t i = 0; !left && i < pad; i++)
            unit(u' ');
        units(s, n);
        for (size_t i = 0; left && i < pad; i++)
            unit(u' ');
    }
};

bool isFlag(IChar c)
{
    return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0' || c == u'\'';
}

// A number printed by the C library's formatter from a narrow directive.
template <typename T> bool formatNumber(WideOut& w, const std::string& spec, T value)
{
    char text[512];
    // The type of value must match the length letters in spec. The callers ensure this by choosing
    // the va_arg type from those same letters.
    int n = std::snprintf(text, sizeof text, spec.c_str(), value);
    if (n < 0)
        return false;
    w.utf8(text);
    return true;
}

} // namespace

// Returns the number of units written, or -1 for a bad directive or output that did not fit. In
// both of those cases the buffer still holds the terminated text produced so far.
int ipFormatWide(IChar* buffer, const IChar* format, va_list args)
{
    if (!buffer)
        return -1;
    buffer[0] = 0;
    if (!format)
        return -1;
    WideOut w {buffer};
    va_list ap;
    // Works on a copy so that the caller's argument list is not advanced.
    va_copy(ap, args);
    bool ok = true;
    for (const IChar* f = format; *f && ok;) {
        if (*f != u'%') {
            w.unit(*f++);
            continue;
        }
        f++;
        if (*f == u'%') {
            w.unit(*f++);
            continue;
        }
        // Rebuilds the directive in narrow characters for snprintf. Text conversions do not use it
        // and honour only the '-' flag, through left.
        std::string spec = "%";
        bool left = false;
        while (isFlag(*f)) {
            left = left || *f == u'-';
            spec += static_cast<char>(*f++);
        }
        int width = -1, precision = -1;
        if (*f == u'*') {
            width = va_arg(ap, int);
            if (width < 0) {
                left = true;
                width = -width;
            }
            f++;
        } else {
            // Stopping at 10000 keeps the number from overflowing. In "%123456d" the width stops
            // at 12345, the 6 is then taken for the conversion, and the call fails.
            for (width = 0; *f >= u'0' && *f <= u'9' && width < 10000; f++)
                width = width * 10 + (*f - u'0');
        }
        if (*f == u'.') {
            f++;
            if (*f == u'*') {
                // A negative precision given by '*' stays negative and counts as none, as in C. A
                // lone '.' means 0 instead.
                precision = va_arg(ap, int);
                f++;
            } else {
                for (precision = 0; *f >= u'0' && *f <= u'9' && precision < 10000; f++)
                    precision = precision * 10 + (*f - u'0');
            }
        }
        // A negative '*' width sets left without a '-' in the format, so the flag is added here,
        // ahead of the width digits.
        if (left && spec.find('-') == std::string::npos)
            spec += '-';
        // Width and precision go in as digits, even when they came from '*', because formatNumber
        // passes snprintf a single value.
        if (width > 0)
            spec += std::to_string(width);
        if (precision >= 0)
            spec += "." + std::to_string(precision);
        std::string length;
        // "w" (a wide string, as %ls) changes nothing: strings are wide already.
        while (*f == u'h' || *f == u'l' || *f == u'L' || *f == u'z' || *f == u'j' || *f == u't' || *f == u'w') {
            if (*f != u'w')
                length += static_cast<char>(*f);
            f++;
        }
        // A format that ends inside a directive, such as "%5", gives 0 here without stepping past
        // the terminator, and fails in the default case.
        IChar conversion = *f ? *f++ : 0;
        switch (conversion) {
        case u's':
        case u'S': {
            // A wide format's strings are wide: %s takes an istr; %hs and %S
            // take UTF-8 text.
            bool narrow = conversion == u'S' || length == "h";
            IChar* converted = nullptr;
            const IChar* s = nullptr;
            if (narrow) {
                const char* text = va_arg(ap, const char*);
                converted = utf8toistrAlloc(text ? text : "(null)");
                s = converted;
            } else {
                s = va_arg(ap, const IChar*);
            }
            static const IChar kNull[] = u"(null)";
            if (!s)
                s = kNull;
            // The whole string is measured before the precision shortens it, so it must be
            // terminated even when a precision is given.
            size_t n = istrlen(s);
            if (precision >= 0 && static_cast<size_t>(precision) < n)
                n = static_cast<size_t>(precision);
            w.padded(s, n, width, left);
            // Only the UTF-8 path allocates; for a wide argument this is a free of null, which
            // does nothing.
            std::free(converted);
            break;
        }
        case u'c':
        case u'C': {
            IChar c = static_cast<IChar>(va_arg(ap, int));
            w.padded(&c, 1, width, left);
            break;
        }
        case u'd':
        case u'i':
            spec += length + static_cast<char>(conversion);
            // Reading an argument as the wrong type is undefined and would upset those after it,
            // so a length not listed here ends the formatting. Types shorter than int arrive
            // promoted, hence int for "h" and "hh".
            if (length == "ll")
                ok = formatNumber(w, spec, va_arg(ap, long long));
            else if (length == "l")
                ok = formatNumber(w, spec, va_arg(ap, long));
            else if (length == "z" || length == "t")
                ok = formatNumber(w, spec, va_arg(ap, ptrdiff_t));
            else if (length == "j")
                ok = formatNumber(w, spec, va_arg(ap, intmax_t));
            else if (length.empty() || length == "h" || length == "hh")
                ok = formatNumber(w, spec, va_arg(ap, int));
            else
                ok = false;
            break;
        case u'u':
        case u'o':
        case u'x':
        case u'X':
            spec += length + static_cast<char>(conversion);
            if (length == "ll")
                ok = formatNumber(w, spec, va_arg(ap, unsigned long long));
            else if (length == "l")
                ok = formatNumber(w, spec, va_arg(ap, unsigned long));
            else if (length == "z" || length == "t")
                ok = formatNumber(w, spec, va_arg(ap, size_t));
            else if (length == "j")
                ok = formatNumber(w, spec, va_arg(ap, uintmax_t));
            else if (length.empty() || length == "h" || length == "hh")
                ok = formatNumber(w, spec, va_arg(ap, unsigned int));
            else
                ok = false;
            break;
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            spec += length + static_cast<char>(conversion);
            // A float arrives promoted to double, so only "L" needs another type.
            if (length == "L")
                ok = formatNumber(w, spec, va_arg(ap, long double));
            else if (length.empty() || length == "l")
                ok = formatNumber(w, spec, va_arg(ap, double));
            else
                ok = false;
            break;
        case u'p':
            ok = length.empty() && formatNumber(w, spec + "p", va_arg(ap, void*));
            break;
        default:
            // %n and anything unknown: no text of a format may write to memory.
            ok = false;
            break;
        }
    }
    va_end(ap);
    // unit() stops one short of the maximum, which leaves room for this terminator.
    buffer[w.used] = 0;
    return ok && !w.cut ? w.used : -1;
}

int ipFormatWideF(IChar* buffer, const IChar* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = ipFormatWide(buffer, format, args);
    va_end(args);
    return n;
}

// Gives a keyword a handler without effect, so that it still looks up as known, while an unknown
// word yields null.
int ipOpNoop(IPParseContext* ctx)
{
    (void)ctx;
    return 0;
}

