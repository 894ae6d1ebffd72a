// Character classes, case and word breaks.
#include "global/text/ichar.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"
#include "global/text/olkicuapi.h"
#include "global/text/utils.h"

#include <climits>
#include <cstring>

namespace {

// Units that start a list item. Searched linearly in this order; U+FE0E (the
// text presentation selector) follows some symbols and counts as a bullet too.
const IChar kBullets[] = {
    0x002D, 0x00AD, 0x2010, 0x2011, 0x2027, 0x2043, 0xFE63, 0xFF0D, 0x2022, 0x2219,
    0x30FB, 0x25E6, 0x25CF, 0x25CB, 0x25CE, 0x25C9, 0x29BF, 0x204C, 0x204D, 0x2043,
    0x25A0, 0x25A1, 0x2610, 0x2611, 0xFE0E, 0x2612, 0x25AA, 0xFE0E, 0x25AB, 0xFE0E,
    0x25FB, 0xFE0E, 0x25FC, 0xFE0E, 0x25D8, 0x25C6, 0x25C7, 0x2756, 0x25B6, 0xFE0E,
    0x25B7, 0x2023, 0x25B8, 0x25B9, 0x25BA, 0x25BB, 0x25C0, 0xFE0E, 0x25C1, 0x25BC,
    0x25BD, 0x25BE, 0x25BF, 0x25B4, 0x25B5, 0x25B2, 0x25B3, 0x261E, 0x261B, 0x27A2,
    0x27A3, 0x27A4, 0x2722, 0x2723, 0x2724, 0x2725, 0x2726, 0x2727, 0x2605, 0x2606,
    0x2B50, 0xFE0E, 0x272F, 0x2721, 0x2729, 0x272A, 0x272B, 0x272C, 0x272D, 0x272E,
    0x2736, 0x2737, 0x2735, 0x2738, 0x2739, 0x273A, 0x274A, 0x273B, 0x273D, 0x273C,
    0x2749, 0x2731, 0x2732, 0x273E, 0x2743, 0x274B, 0x2733, 0xFE0E, 0x2734, 0xFE0E,
    0x2747, 0xFE0E, 0x2748, 0x203B, 0x2745, 0x2746, 0x2744, 0xFE0E, 0x273F, 0x2740,
    0x2741, 0x2742, 0x2713, 0x2714, 0xFE0E, 0x2715, 0x2716, 0xFE0E, 0x2717, 0x2718,
    0x274D, 0x274F, 0x2750, 0x2751, 0x2752, 0x2730, 0x2764, 0xFE0E, 0x2765, 0x2619,
    0x2767, 0x2766, 0x2761,
};
// The count includes repeats: 0x2043 stands twice and 0xFE0E many times. The search stops at the
// first hit, so repeats change no result.
static_assert(sizeof(kBullets) / sizeof(kBullets[0]) == 133, "bullet list has 133 units");

// Lower-case roman numerals 1 to 50, in order: the first one that a text begins
// with (and that no letter follows) gives its index.
const char* const kRomanNumerals[] = {
    "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x",
    "xi", "xii", "xiii", "xiv", "xv", "xvi", "xvii", "xviii", "xix", "xx",
    "xxi", "xxii", "xxiii", "xxiv", "xxv", "xxvi", "xxvii", "xxviii", "xxix", "xxx",
    "xxxi", "xxxii", "xxxiii", "xxxiv", "xxxv", "xxxvi", "xxxvii", "xxxviii", "xxxix", "xl",
    "xli", "xlii", "xliii", "xliv", "xlv", "xlvi", "xlvii", "xlviii", "xlix", "l",
};
// The loop in romanNumeralIndex has 50 written into it, so a change in the number of rows must be
// made there too. An index is the numeral's value less one: "iv" is found at 3.
static_assert(sizeof(kRomanNumerals) / sizeof(kRomanNumerals[0]) == 50, "50 roman numerals");

// Words that title case leaves in lower case unless they open the text.
const char* const kSmallWords[] = {
    "the", "of", "and", "for", "in", "position", "or", "tenured",
};

// One unit and the text that replaces it. The expansion is read byte by byte, each byte becoming
// one unit, so it cannot hold a character above 0xFF.
struct Ligature {
    IChar unit;
    const char* expansion; // Latin-1 bytes
};

// Searched in order; the first row of a unit wins.
const Ligature kLigatures[] = {
    {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"},
    {0xFB05, "ft"}, {0xFB06, "st"},
    {0x0132, "IJ"}, {0x0133, "ij"}, {0x01C4, "DZ"}, {0x01C7, "LJ"}, {0x01C8, "Lj"},
    {0x01C9, "lj"}, {0x01CA, "NJ"}, {0x01CA, "NJ"}, {0x01CB, "Nj"}, {0x01CC, "nj"},
    {0x01F1, "DZ"}, {0x01F2, "Dz"}, {0x01F3, "dz"},
    {0x2024, "."}, {0x2025, ".."}, {0x2026, "..."}, {0x203C, "!!"}, {0x203D, "?!"},
    {0x203E, "-"},
    {0x2070, "0"}, {0x2071, "1"}, {0x2072, "2"}, {0x2073, "3"}, {0x2074, "4"},
    {0x2075, "5"}, {0x2076, "6"}, {0x2077, "7"}, {0x2078, "8"}, {0x2079, "9"},
    {0x2080, "0"}, {0x2081, "1"}, {0x2082, "2"}, {0x2083, "3"}, {0x2084, "4"},
    {0x2085, "5"}, {0x2086, "6"}, {0x2087, "7"}, {0x2088, "8"}, {0x2089, "9"},
    {0x2100, "a/c"}, {0x2101, "a/s"}, {0x2102, "C"}, {0x2103, "\xB0" "C"}, {0x2105, "c/o"},
    {0x2106, "c/u"}, {0x2109, "\xB0" "F"}, {0x2114, "lb"}, {0x2115, "'N'"}, {0x2116, "No"},
    {0x2117, "(p)"}, {0x2120, "SM"}, {0x2121, "TEL"},
    {0x2153, "1/3"}, {0x2154, "2/3"}, {0x2155, "1/5"}, {0x2156, "2/5"}, {0x2157, "3/5"},
    {0x2158, "4/5"}, {0x2159, "1/6"}, {0x215A, "5/6"}, {0x215B, "1/8"}, {0x215C, "3/8"},
    {0x215D, "5/8"}, {0x215E, "7/8"}, {0x215F, "1/"},
    {0x2160, "I"}, {0x2161, "II"}, {0x2162, "III"}, {0x2163, "IV"}, {0x2164, "V"},
    {0x2165, "VI"}, {0x2166, "VII"}, {0x2167, "VIII"}, {0x2168, "IX"}, {0x2169, "X"},
    {0x216A, "XI"}, {0x216B, "XII"},
    {0x2171, "ii"}, {0x2172, "iii"}, {0x2173, "iv"}, {0x2174, "v"}, {0x2175, "vi"},
    {0x2176, "vii"}, {0x2177, "viii"}, {0x2178, "ix"}, {0x2179, "x"}, {0x217A, "xi"},
    {0x217B, "xii"},
    {0x2212, "-"}, {0x02BB, "'"}, {0x02BC, "'"}, {0x02BD, "`"}, {0x02C4, "^"},
};
// A row with an expansion of more than four bytes also needs a larger kMaxLigatureLength, because
// expandLigatures sizes its output from it.
static_assert(sizeof(kLigatures) / sizeof(kLigatures[0]) == 100, "ligature table has 100 rows");

// The longest expansion in the table, in bytes (and so in units).
const size_t kMaxLigatureLength = 4;

// Names are matched with their case, which keeps pairs such as "prime" and "Prime" apart. No row
// may have the value 0, since htmlEntityValue returns 0 for an unknown name.
struct HtmlEntity {
    const char* name;
    IChar value;
};

// The named character references of HTML 4.01 except quot, amp, lt and gt,
// which callers keep as they are.
const HtmlEntity kHtmlEntities[] = {
    // Latin-1 accents
    {"acute", 180}, {"cedil", 184}, {"circ", 710}, {"macr", 175}, {"middot", 183},
    {"tilde", 732}, {"uml", 168},
    // accented and other letters
    {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194}, {"Atilde", 195}, {"Auml", 196},
    {"Aring", 197}, {"AElig", 198}, {"Ccedil", 199}, {"Egrave", 200}, {"Eacute", 201},
    {"Ecirc", 202}, {"Euml", 203}, {"Igrave", 204}, {"Iacute", 205}, {"Icirc", 206},
    {"Iuml", 207}, {"ETH", 208}, {"Ntilde", 209}, {"Ograve", 210}, {"Oacute", 211},
    {"Ocirc", 212}, {"Otilde", 213}, {"Ouml", 214}, {"Oslash", 216}, {"Ugrave", 217},
    {"Uacute", 218}, {"Ucirc", 219}, {"Uuml", 220}, {"Yacute", 221}, {"THORN", 222},
    {"szlig", 223}, {"agrave", 224}, {"aacute", 225}, {"acirc", 226}, {"atilde", 227},
    {"auml", 228}, {"aring", 229}, {"aelig", 230}, {"ccedil", 231}, {"egrave", 232},
    {"eacute", 233}, {"ecirc", 234}, {"euml", 235}, {"igrave", 236}, {"iacute", 237},
    {"icirc", 238}, {"iuml", 239}, {"eth", 240}, {"ntilde", 241}, {"ograve", 242},
    {"oacute", 243}, {"ocirc", 244}, {"otilde", 245}, {"ouml", 246}, {"oslash", 248},
    {"ugrave", 249}, {"uacute", 250}, {"ucirc", 251}, {"uuml", 252}, {"yacute", 253},
    {"thorn", 254}, {"yuml", 255}, {"OElig", 338}, {"oelig", 339}, {"Scaron", 352},
    {"scaron", 353}, {"Yuml", 376},
    // currency
    {"cent", 162}, {"pound", 163}, {"curren", 164}, {"yen", 165}, {"euro", 8364},
    // punctuation and other signs
    {"iexcl", 161}, {"brvbar", 166}, {"sect", 167}, {"copy", 169}, {"ordf", 170},
    {"laquo", 171}, {"not", 172}, {"shy", 173}, {"reg", 174}, {"deg", 176},
    {"sup2", 178}, {"sup3", 179}, {"micro", 181}, {"para", 182}, {"sup1", 185},
    {"ordm", 186}, {"raquo", 187}, {"frac14", 188}, {"frac12", 189}, {"frac34", 190},
    {"iquest", 191}, {"ndash", 8211}, {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217},
    {"sbquo", 8218}, {"ldquo", 8220}, {"rdquo", 8221}, {"bdquo", 8222}, {"dagger", 8224},
    {"Dagger", 8225}, {"bull", 8226}, {"hellip", 8230}, {"permil", 8240}, {"prime", 8242},
    {"Prime", 8243}, {"lsaquo", 8249}, {"rsaquo", 8250}, {"oline", 8254}, {"frasl", 8260},
    {"weierp", 8472}, {"image", 8465}, {"real", 8476}, {"trade", 8482}, {"alefsym", 8501},
    // spaces and formatting marks
    {"nbsp", 160}, {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201}, {"zwnj", 8204},
    {"zwj", 8205}, {"lrm", 8206}, {"rlm", 8207},
    // mathematical symbols
    {"plusmn", 177}, {"times", 215}, {"divide", 247}, {"fnof", 402}, {"forall", 8704},
    {"part", 8706}, {"exist", 8707}, {"empty", 8709}, {"nabla", 8711}, {"isin", 8712},
    {"notin", 8713}, {"ni", 8715}, {"prod", 8719}, {"sum", 8721}, {"minus", 8722},
    {"lowast", 8727}, {"radic", 8730}, {"prop", 8733}, {"infin", 8734}, {"ang", 8736},
    {"and", 8743}, {"or", 8744}, {"cap", 8745}, {"cup", 8746}, {"int", 8747},
    {"there4", 8756}, {"sim", 8764}, {"cong", 8773}, {"asymp", 8776}, {"ne", 8800},
    {"equiv", 8801}, {"le", 8804}, {"ge", 8805}, {"sub", 8834}, {"sup", 8835},
    {"nsub", 8836}, {"sube", 8838}, {"supe", 8839}, {"oplus", 8853}, {"otimes", 8855},
    {"perp", 8869}, {"sdot", 8901}, {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970},
    {"rfloor", 8971}, {"lang", 9001}, {"rang", 9002}, {"loz", 9674},
    // Greek letters
    {"Alpha", 913}, {"Beta", 914}, {"Gamma", 915}, {"Delta", 916}, {"Epsilon", 917},
    {"Zeta", 918}, {"Eta", 919}, {"Theta", 920}, {"Iota", 921}, {"Kappa", 922},
    {"Lambda", 923}, {"Mu", 924}, {"Nu", 925}, {"Xi", 926}, {"Omicron", 927},
    {"Pi", 928}, {"Rho", 929}, {"Sigma", 931}, {"Tau", 932}, {"Upsilon", 933},
    {"Phi", 934}, {"Chi", 935}, {"Psi", 936}, {"Omega", 937},
    {"alpha", 945}, {"beta", 946}, {"gamma", 947}, {"delta", 948}, {"epsilon", 949},
    {"zeta", 950}, {"eta", 951}, {"theta", 952}, {"iota", 953}, {"kappa", 954},
    {"lambda", 955}, {"mu", 956}, {"nu", 957}, {"xi", 958}, {"omicron", 959},
    {"pi", 960}, {"rho", 961}, {"sigmaf", 962}, {"sigma", 963}, {"tau", 964},
    {"upsilon", 965}, {"phi", 966}, {"chi", 967}, {"psi", 968}, {"omega", 969},
    {"thetasym", 977}, {"upsih", 978}, {"piv", 982},
    // arrows
    {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595}, {"harr", 8596},
    {"crarr", 8629}, {"lArr", 8656}, {"uArr", 8657}, {"rArr", 8658}, {"dArr", 8659},
    {"hArr", 8660},
    // card suits
    {"spades", 9824}, {"clubs", 9827}, {"hearts", 9829}, {"diams", 9830},
};
// The longest name is "thetasym" with eight characters. A longer one needs a larger kMaxEntityName
// as well, or decodeHtmlEntities gives up before it reaches the ';'.
static_assert(sizeof(kHtmlEntities) / sizeof(kHtmlEntities[0]) == 248,
              "HTML 4.01 has 252 named references; quot, amp, lt and gt are left out");

// A name longer than every name of the table cannot match.
const size_t kMaxEntityName = 8;

// Each thread's own: the buffer of icharName's result, and the output position
// of the last word start of the title-case conversion. Threads that work at
// once must not overwrite each other's.
thread_local char t_charName[100];
// Points into the output buffer of whichever istrChangeCase call last started a word on this
// thread, and that buffer may be gone by the next call. It may be followed only after the current
// call has started a word itself.
thread_local IChar* t_titleWordStart;

// Units that end a word of istrSetCase's title case.
bool endsTitleWord(IChar u)
{
    // Apostrophes, hyphens and slashes do not end a word here, so "WELL-KNOWN" becomes
    // "Well-known".
    return icharIsSpace(u) || u == '!' || u == '&' || u == ',' || u == '.' || u == ':' ||
           u == ';' || u == '?';
}

// Units that end a word of istrChangeCase's title case.
bool endsChangeCaseWord(IChar u)
{
    // Unlike endsTitleWord, this takes '/' as an end, so both sides of a slash get a capital.
    return icharIsSpace(u) || u == '.' || u == '!' || u == '?' || u == ':' || u == ';' ||
           u == ',' || u == '&' || u == '/';
}

// Whether the units [s, s + n) spell the ASCII word ignoring case.
bool equalsWordNoCase(const IChar* s, size_t n, const char* word)
{
    // With equal lengths required first, the loop stays inside both texts and a mere prefix does
    // not match: "form" is not "for".
    if (strlen(word) != n)
        return false;
    for (size_t i = 0; i < n; i++)
    {
        if (icharToLower(s[i]) != icharToLower(static_cast<unsigned char>(word[i])))
            return false;
    }
    return true;
}

// istrRomanNumeralIndex over n units (the text need not be terminated there).
int romanNumeralIndex(const IChar* s, size_t n)
{
    // The table is tried from "i" upward, and a numeral counts only when no letter follows it. For
    // "iv." the row "i" matches one unit but is dropped because 'v' follows; "ii" and "iii" fail
    // on their second letter, and "iv" is accepted at index 3 since '.' is no letter.
    for (int i = 0; i < 50; i++)
    {
        const char* numeral = kRomanNumerals[i];
        size_t len = strlen(numeral);
        // Keeps the comparison below within the n units, which need not end in a terminator.
        if (len > n)
            continue;
        size_t k = 0;
        while (k < len && icharToLower(s[k]) == static_cast<unsigned char>(numeral[k]))
            k++;
        if (k < len)
            continue;
        if (k < n && icharIsAlpha(s[k]))
            continue;
        return i;
    }
    // 0 is also the index of "i", so a caller cannot tell "i" from a text without a numeral by the
    // result alone.
    return 0;
}

} // namespace

int icharIsAlpha(IChar u)
{
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    // The test sees one 16-bit unit at a time. Half of a surrogate pair is not alphabetic, so
    // letters beyond the basic plane do not count as letters here.
    return u_isUAlphabetic(u) ? 1 : 0;
}

int icharIsDigit(IChar u)
{
    if (u < 0x80)
        return u >= '0' && u <= '9';
    // Decimal digits of other scripts count too, such as U+0663, so a caller must not take u - '0'
    // as the digit's value without checking the range.
    return u_charType(u) == U_DECIMAL_DIGIT_NUMBER ? 1 : 0;
}

int icharIsAlnum(IChar u)
{
    return icharIsAlpha(u) || icharIsDigit(u);
}

int icharIsUpper(IChar u)
{
    // A letter without case maps to itself both ways, so it is upper and lower case at once by
    // this test and by icharIsLower.
    return icharIsAlpha(u) && icharToUpper(u) == u;
}

int icharIsLower(IChar u)
{
    return icharIsAlpha(u) && icharToLower(u) == u;
}

int icharIsSpace(IChar u)
{
    if (u == 9 || u == 10 || u == 13 || u == 32)
        return 1;
    if (u < 0x80)
        return u == 11 || u == 12; // the rest of ICU's white space below 0x80
    // Only 0x80 to 0xA0 get this far, so the control codes 0x80 to 0x9F count as space along with
    // the no-break space.
    if (u <= 160)
        return 1;
    // Goes beyond Unicode white space: the range takes in the zero-width space, non-joiner and
    // joiner (U+200B to U+200D).
    if (u >= 0x2000 && u <= 0x200D)
        return 1;
    if (u == 0xFFFE)
        return 1;
    return u_isUWhiteSpace(u) ? 1 : 0;
}

int icharIsHyphen(IChar u)
{
    // Takes in the soft hyphen (173) and the dashes up to U+2015, but not the minus sign U+2212.
    return u == '-' || u == 173 || (u >= 0x2010 && u <= 0x2015);
}

int icharIsApostrophe(IChar u)
{
    // Besides the ASCII apostrophe this accepts the acute accent (180), the right single quote and
    // the prime. The left single quote U+2018 is not one of them.
    return u == 39 || u == 180 || u == 0x2019 || u == 0x2032;
}

int icharIsPunct(IChar u)
{
    // Whatever is no space, letter or digit lands here: symbols, most control codes below 0x20,
    // surrogate halves and also the terminator 0. A loop that runs while this holds must test for
    // the end of the text itself.
    return !icharIsSpace(u) && !icharIsAlpha(u) && !icharIsDigit(u);
}

int icharIsLatin(IChar u)
{
    // A test of ranges, not of letters: digits, ASCII punctuation and the space pass as well.
    return (u >= 32 && u <= 591) || (u >= 0x1E02 && u <= 0x1EF3);
}

int icharIsBullet(IChar u)
{
    for (IChar b : kBullets)
    {
        if (b == u)
            return 1;
    }
    return 0;
}

IChar icharToLower(IChar u)
{
    if (u < 0x80)
        return (u >= 'A' && u <= 'Z') ? static_cast<IChar>(u + 32) : u;
    UChar32 c = u_tolower(u);
    // The cast would cut a mapping above 0xFFFF to a wrong unit, so such a unit is left as it is.
    // One unit in therefore gives exactly one unit out, which the in-place and same-length
    // conversions below rely on.
    return c <= 0xFFFF ? static_cast<IChar>(c) : u;
}

IChar icharToUpper(IChar u)
{
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') ? static_cast<IChar>(u - 32) : u;
    UChar32 c = u_toupper(u);
    return c <= 0xFFFF ? static_cast<IChar>(c) : u;
}

void istrToLower(IChar* s)
{
    if (!s)
        return;
    for (; *s; s++)
        *s = icharToLower(*s);
}

// Mode 1 gives upper case, 2 lower case and 3 title case. Each unit read yields one unit written,
// so the destination needs the source's length plus a terminator, and it may be the source itself.
int istrSetCase(IChar* destination, const IChar* source, int mode)
{
    // The result cannot be 0 here, since mode 3 is excluded: mode 0 gives -3 and mode 4 gives 1.
    // The destination is not written.
    if (mode < 1 || mode > 3)
        return mode - 3;
    if (!destination)
        return 0;
    static const IChar empty[1] = {0};
    if (!source)
        source = empty;
    IChar* d = destination;
    const IChar* s = source;
    if (mode == 1 || mode == 2)
    {
        for (; *s; s++)
            *d++ = mode == 1 ? icharToUpper(*s) : icharToLower(*s);
        *d = 0;
        return 0;
    }
    // Each round copies what stands before the next letter, raises that letter and lowers the rest
    // up to a word end. Digits are passed over in the search for the letter, so "3RD" becomes
    // "3Rd".
    for (;;)
    {
        while (*s && !icharIsAlpha(*s))
            *d++ = *s++;
        if (!*s)
            break;
        *d++ = icharToUpper(*s++);
        while (*s && !endsTitleWord(*s))
            *d++ = icharToLower(*s++);
    }
    *d = 0;
    return 0;
}

// Title case for text that may arrive in pieces: state carries over whether the next letter opens
// a word (1) or goes on with one (2). With "hel" and then "lo" and one state variable starting at
// 1, the pieces become "Hel" and "lo". Other modes go to istrSetCase and leave state alone.
void istrChangeCase(IChar* destination, const IChar* source, int mode, int* state)
{
    if (mode <= 0 || !destination)
        return;
    if (mode != 3)
    {
        istrSetCase(destination, source, mode);
        return;
    }
    static const IChar empty[1] = {0};
    if (!source)
        source = empty;
    // Without a caller's state the text stands alone, so its first letter opens a word.
    int localState = 1;
    if (!state)
        state = &localState;

    IChar** wordStart = &t_titleWordStart;
    IChar* d = destination;
    const IChar* s = source;
    IChar* firstWordStart = nullptr; // first word this call started
    for (;;)
    {
        while (*s && !icharIsAlpha(*s))
        {
            *d++ = *s++;
            *state = 1;
        }
        if (!*s)
            break;
        // An upper-case letter followed by a lower-case one: the text is cased
        // already, and the author's choice is kept from here on.
        if (icharIsUpper(s[0]) && s[1] && icharIsLower(s[1]))
        {
            // The rest is copied unit for unit, small words included: "the Lord OF" becomes "The
            // Lord OF". Two caseless letters in a row also pass the test above, as they count as
            // both upper and lower case.
            while (*s)
                *d++ = *s++;
            break;
        }
        // In state 2 the letter continues a word from the previous piece, so it is not raised and
        // no new word start is noted.
        if (*state == 1)
        {
            *wordStart = d;
            if (!firstWordStart)
                firstWordStart = d;
            *d++ = icharToUpper(*s++);
            *state = 2;
        }
        while (*s && !endsChangeCaseWord(*s))
            *d++ = icharToLower(*s++);
        // State goes back to 1 only when a word end was met. If the piece ran out inside the word,
        // it stays at 2 for the next call.
        if (*s)
            *state = 1;
        // Only a word started by this call is looked at (its start then lies in
        // this call's output), and never the first one of the call.
        IChar* start = *wordStart;
        // When this call has started no word, start may still point into an earlier call's buffer.
        // The null test keeps it from being followed.
        if (firstWordStart && start != firstWordStart)
        {
            // The word's other letters are already lower case, so a match needs only its first
            // letter lowered. "the lord of the rings" first becomes "The", then "Lord", then "Of",
            // which turns into "of"; the opening "The" is spared as the first word of the call.
            size_t n = static_cast<size_t>(d - start);
            for (const char* word : kSmallWords)
            {
                if (equalsWordNoCase(start, n, word))
                {
                    *start = icharToLower(*start);
                    break;
                }
            }
        }
    }
    *d = 0;
}

// Returns the offset of the first word boundary after the start: 5 for "hello world". NULL and an
// ICU failure give 0, and only the failure records an error.
int istrGetWordBreakIndex(const IChar* s)
{
    if (!s)
        return 0;
    size_t length = 0;
    while (s[length])
        length++;
    // An empty text also gives 1, so a caller that steps by the result must check for the end
    // first.
    if (length <= 1)
        return 1;
    int32_t n = length > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_WORD, "zh_CN", s, n, &status);
    if (U_FAILURE(status))
    {
        if (it)
            ubrk_close(it);
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ICU error: (istrGetWordBreakIndex) %d", static_cast<int>(status));
        return 0;
    }
    // The iterator works on the caller's text, so s must stay unchanged until it is closed.
    // Position 0 is itself a boundary, hence the search for the one following it.
    int32_t index = ubrk_following(it, 0);
    ubrk_close(it);
    // With no further boundary the whole text is taken as one word.
    if (index == UBRK_DONE)
        return n;
    return index;
}

// Accepts a text that begins with a roman numeral from "ii" up, has no letter at all, or has a
// single letter at its end. So "12.", "1a" and "(iv)" are labels, while "ab" is not. An empty text
// has no letters and passes too.
int istrIsListLabel(const IChar* s)
{
    if (!s)
        return 0;
    size_t length = 0;
    while (s[length])
    {
        // Stops counting at 100 units, so a long paragraph is turned down without being read to
        // its end.
        if (++length >= 100)
            return 0;
    }
    const IChar* p = s;
    while (*p && icharIsSpace(*p))
        p++;
    size_t n = length - static_cast<size_t>(p - s);

    IChar closer = 0;
    if (*p == '(')
        closer = ')';
    else if (*p == '[')
        closer = ']';
    else if (*p == '{')
        closer = '}';
    if (closer)
    {
        // For "(iv) " n is 5 and last drops to 4, past the closer. The step over the opener and n
        // = last - 2 then leave "iv". "()" gives last 2 and is refused.
        size_t last = n;
        while (last > 0 && icharIsSpace(p[last - 1]))
            last--;
        // last is one past the last unit other than a space; it must be the
        // closer, and something must stand between opener and closer.
        if (last < 3 || p[last - 1] != closer)
            return 0;
        p++;
        n = last - 2;
    }

    // Index 0 may mean "i" or no numeral, so it does not decide. A lone "i" is accepted by the
    // single-letter rule below instead.
    if (romanNumeralIndex(p, n) > 0)
        return 1;
    for (size_t i = 0; i < n; i++)
    {
        if (!icharIsAlpha(p[i]))
            continue;
        if (i + 1 == n)
            return 1;
        // The first letter settles the matter: it must be the last unit, or have just one space
        // after it.
        return i + 2 == n && icharIsSpace(p[i + 1]) ? 1 : 0;
    }
    return 1;
}

int istrRomanNumeralIndex(const IChar* s)
{
    if (!s)
        return 0;
    size_t n = 0;
    while (s[n])
        n++;
    return romanNumeralIndex(s, n);
}

// The result lies in the thread's own buffer and is overwritten by its next call, so a caller that
// keeps a name must copy it. A unit without a name, or any failure, gives an empty string.
const char* icharName(IChar u)
{
    char* buffer = t_charName;
    const size_t size = sizeof t_charName;
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_charName(u, U_UNICODE_CHAR_NAME, buffer, static_cast<int32_t>(size), &status);
    // A name that fills the buffer exactly is only a warning to ICU, not a failure. Without the
    // size test the terminator would then be written one past the end.
    if (U_FAILURE(status) || n < 0 || static_cast<size_t>(n) >= size)
        n = 0;
    buffer[n] = 0;
    return buffer;
}

// The returned text belongs to the table and must not be freed. Its bytes are Latin-1, not UTF-8:
// the degree sign is the single byte 0xB0.
const char* getLigatureExpansion(IChar u)
{
    for (const Ligature& row : kLigatures)
    {
        if (row.unit == u)
            return row.expansion;
    }
    return nullptr;
}

// Returns a new text that the caller owns. NULL stands for a NULL or empty input as well as for
// lack of memory. A text without ligatures still comes back as a copy.
IChar* expandLigatures(const IChar* s)
{
    if (!s || !*s)
        return nullptr;
    size_t length = 0;
    while (s[length])
        length++;
    // Room for the worst case, each unit growing to four, plus the terminator. U+FB01 followed by
    // 'x' reserves 9 units and uses 4 with its terminator, for "fix".
    IChar* out = static_cast<IChar*>(
        olkcallocArray(length * kMaxLigatureLength + 1, sizeof(IChar), "expandLigatures"));
    if (!out)
        return nullptr;
    IChar* d = out;
    for (; *s; s++)
    {
        const char* expansion = getLigatureExpansion(*s);
        if (!expansion)
        {
            *d++ = *s;
            continue;
        }
        // The cast matters where char is signed: 0xB0 would otherwise widen to 0xFFB0 instead of
        // 0x00B0.
        for (const char* e = expansion; *e; e++)
            *d++ = static_cast<unsigned char>(*e);
    }
    *d = 0;
    return out;
}

IChar htmlEntityValue(const char* name)
{
    if (!name)
        return 0;
    for (const HtmlEntity& entity : kHtmlEntities)
    {
        if (strcmp(entity.name, name) == 0)
            return entity.value;
    }
    return 0;
}

// Decodes in place with w never ahead of r. Output is not read again, and references missing from
// the table stay as written, so "&amp;eacute;" is left unchanged. Numeric ones such as "&#233;"
// stay too, as '#' ends the name at length 0.
void decodeHtmlEntities(char* text)
{
    if (!text)
        return;
    char* r = text;
    char* w = text;
    while (*r)
    {
        if (*r != '&')
        {
            *w++ = *r++;
            continue;
        }
        size_t n = 0;
        // Counting goes one past the longest name, so an overlong one ends with n at 9 and is
        // refused below. The text's terminator is not alphanumeric and stops the count.
        while (n <= kMaxEntityName && olkIsAsciiAlnum(r[1 + n]))
            n++;
        if (n > 0 && n <= kMaxEntityName && r[1 + n] == ';')
        {
            // The name is copied because the lookup needs a terminated string, and ending it in
            // the text would destroy the ';'.
            char name[kMaxEntityName + 1];
            memcpy(name, r + 1, n);
            name[n] = 0;
            IChar value = htmlEntityValue(name);
            if (value)
            {
                // The shortest reference ("&ni;") takes four bytes, the longest
                // value three, so the text never grows.
                w += istrPutUtf8(w, value);
                // Skips the '&', the name and the ';'. For an unknown name only the '&' is copied,
                // and the scan goes on right after it.
                r += n + 2;
                continue;
            }
        }
        *w++ = *r++;
    }
    *w = 0;
}

// Checks each sequence by its lead byte, which fixes the length and the range of the second byte.
// E2 82 AC has two more bytes, both within 80 to BF, and moves p on by three. NULL and empty text
// count as valid.
int cstrIsValidUTF8(const char* text)
{
    if (!text)
        return 1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p)
    {
        unsigned char b = *p;
        if (b < 0x80)
        {
            p++;
            continue;
        }
        int more;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        // C0 and C1 are left out because they could only encode ASCII in two bytes. They fall
        // through to the refusal, as do stray continuation bytes and F5 to FF.
        if (b >= 0xC2 && b <= 0xDF)
            more = 1;
        else if (b == 0xE0)
        {
            more = 2;
            // A smaller second byte would encode a value below U+0800, which has a shorter form.
            low = 0xA0;
        }
        else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
            more = 2;
        else if (b == 0xED)
        {
            more = 2;
            // From A0 on the sequence would be a surrogate (U+D800 to U+DFFF), which UTF-8 does
            // not allow.
            high = 0x9F;
        }
        else if (b == 0xF0)
        {
            more = 3;
            // Below 90 the value would lie under U+10000 and fit in three bytes.
            low = 0x90;
        }
        else if (b >= 0xF1 && b <= 0xF3)
            more = 3;
        else if (b == 0xF4)
        {
            more = 3;
            // Above 8F the value would pass U+10FFFF, the last code point.
            high = 0x8F;
        }
        else
            return 0;
        // A terminator inside the sequence fails these range tests, so nothing
        // beyond it is read.
        if (p[1] < low || p[1] > high)
            return 0;
        // The bytes are tested in order and the first bad one ends the check, so a text cut inside
        // a sequence is not read past its terminator.
        for (int i = 2; i <= more; i++)
        {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return 0;
        }
        p += more + 1;
    }
    return 1;
}
