// Page ranges.
#include "global/files/range.h"

#include "global/core/diag.h"
#include "global/text/utils.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reads a number the way atoi does (blanks, sign, digits; none reads as 0),
// held to the page numbers a range can name.
long readNumber(const char* s)
{
    while (olkIsAsciiSpace(*s))
        ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    long value = 0;
    // Further digits are skipped once the value is past the last page, so long digit strings
    // cannot overflow.
    for (; olkIsAsciiDigit(*s); ++s)
        if (value <= OLK_RANGE_LAST_PAGE)
            value = value * 10 + (*s - '0');
    // Everything too large becomes one more than the last page. Less one in parsePart, that is
    // OLK_RANGE_LAST_PAGE, which stands for the last page.
    if (value > OLK_RANGE_LAST_PAGE + 1)
        value = OLK_RANGE_LAST_PAGE + 1;
    return negative ? -value : value;
}

int invalid(const std::string& part)
{
    return OLK_SET_ERROR(OLK_E_SYNTAX, "Invalid range component '%s'\n", part.c_str());
}

// One part of the text; fills first and last or records the error.
int parsePart(const std::string& part, int& first, int& last)
{
    // Handles "-1" (all pages), "#" (last page), "3", "3-5" and "3-#". Pages are written from 1
    // but stored from 0, so "3-5" becomes 2 and 4.
    const char* s = part.c_str();
    long number = readNumber(s);
    const char* after = s;
    while (olkIsAsciiDigit(*after) || olkIsAsciiSpace(*after))
        ++after;
    const char* lead = s;
    while (olkIsAsciiSpace(*lead))
        ++lead;
    // Tested before the check for numbers below 1, which would refuse it.
    if (number == -1) {
        first = 0;
        last = OLK_RANGE_LAST_PAGE;
        return 0;
    }
    if (*lead == '#') {
        first = last = OLK_RANGE_LAST_PAGE;
        return 0;
    }
    // Page numbers start at 1: 0 and negative numbers name no page.
    if (number < 1)
        return invalid(part);
    first = static_cast<int>(number - 1);
    if (*after == 0) {
        last = first;
        return 0;
    }
    if (*after != '-')
        return invalid(part);
    ++after;
    while (olkIsAsciiSpace(*after))
        ++after;
    if (*after == '#') {
        last = OLK_RANGE_LAST_PAGE;
        return 0;
    }
    long end = readNumber(after);
    // Refuses "5-3", and also "5-", where the missing number reads as 0.
    if (end < number)
        return invalid(part);
    last = static_cast<int>(end - 1);
    return 0;
}

// The caller must have checked that there is room. span is left alone here, unlike in
// olkRangeAddPart.
void addParsed(OLKRange* range, int first, int last)
{
    range->parts[range->count].first = first;
    range->parts[range->count].last = last;
    range->count++;
    if (first < range->lowest)
        range->lowest = first;
    if (last > range->highest)
        range->highest = last;
}

// Turns stored pages back into text: 2 and 4 give "3-5", and a part covering all pages gives
// "1-#".
std::string partText(const OLKRangePart& part)
{
    if (part.first >= OLK_RANGE_LAST_PAGE)
        return "#";
    if (part.last >= OLK_RANGE_LAST_PAGE)
        return std::to_string(part.first + 1) + "-#";
    if (part.first == part.last)
        return std::to_string(part.first + 1);
    return std::to_string(part.first + 1) + "-" + std::to_string(part.last + 1);
}

bool validPart(const OLKRange* range, int part)
{
    return range && part >= 0 && part < range->count && part < 50;
}

} // namespace

int olkRangeParse(OLKRange* range, const char* text)
{
    if (!range)
        return 0;
    range->count = 0;
    // The limits start crossed over, so the first part sets both. An empty text leaves them this
    // way with a count of 0.
    range->lowest = OLK_RANGE_LAST_PAGE;
    range->highest = 0;
    range->span = 0;
    const char* p = text ? text : "";
    while (*p) {
        const char* comma = std::strchr(p, ',');
        size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
        if (n >= 99)
            return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "Range too complex");
        std::string part(p, n);
        int first = 0;
        int last = 0;
        // On an error the parts read before it stay in the range.
        if (int rc = parsePart(part, first, last))
            return rc;
        if (range->count >= OLK_RANGE_MAX_PARSED)
            return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "Range too complex");
        addParsed(range, first, last);
        p += n;
        // A comma at the end is accepted, but "1,,2" has an empty part, which reads as 0 and is
        // invalid.
        if (*p == ',')
            ++p;
    }
    return 0;
}

int olkRangeFormat(char* text, const OLKRange* range)
{
    if (!text)
        return 0;
    text[0] = 0;
    if (!range)
        return 0;
    // The text has a budget of 12 bytes: each part must leave room for a ','
    // and the terminator.
    int budget = 12;
    size_t used = 0;
    for (int i = 0; i < range->count && i < 50; ++i) {
        std::string part = partText(range->parts[i]);
        // For "3-5,7" the first part leaves 9 of 12 bytes; the comma and the second leave 7. When
        // a part does not fit, the text keeps the earlier ones, terminated.
        if (budget < static_cast<int>(part.size()) + 2)
            return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "Range too complex");
        if (i > 0) {
            text[used++] = ',';
            budget--;
        }
        std::memcpy(text + used, part.c_str(), part.size());
        used += part.size();
        text[used] = 0;
        budget -= static_cast<int>(part.size());
    }
    return 0;
}

// Takes pages as stored, counted from 0, and adds to the existing counts and limits, so the range
// must have been set up first, for example by olkRangeParse with an empty text.
int olkRangeAddPart(OLKRange* range, int first, int last)
{
    if (!range)
        return 0;
    if (range->count >= OLK_RANGE_MAX_PARTS)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Too many parts to range");
    range->parts[range->count].first = first;
    range->parts[range->count].last = last;
    range->count++;
    // The distance counts the same in both directions: 2 to 5 and 5 to 2 each add 3.
    range->span += last > first ? last - first : first - last;
    if (first < range->lowest)
        range->lowest = first;
    if (last > range->highest)
        range->highest = last;
    return 0;
}

int olkRangeContains(int page, int pageCount, const OLKRange* range)
{
    if (!range)
        return 0;
    for (int i = 0; i < range->count && i < 50; ++i) {
        int first = range->parts[i].first;
        int last = range->parts[i].last;
        // The last page is known only here: with 10 pages, "#" starts at page 9, counted from 0.
        if (first == OLK_RANGE_LAST_PAGE)
            first = pageCount - 1;
        if (last >= OLK_RANGE_LAST_PAGE)
            last = pageCount;
        if (first <= page && page <= last)
            return 1;
    }
    return 0;
}

int olkRangePartLength(const OLKRange* range, int part)
{
    if (!validPart(range, part))
        return -1;
    // Both ends belong to the part, so 2 to 4 gives 3. An open end counts up to
    // OLK_RANGE_LAST_PAGE, not to a document's real last page.
    return range->parts[part].last - range->parts[part].first + 1;
}

int olkRangePartFirst(const OLKRange* range, int part)
{
    return validPart(range, part) ? range->parts[part].first : -1;
}

int olkRangePartLast(const OLKRange* range, int part)
{
    return validPart(range, part) ? range->parts[part].last : -1;
}

// Adds up the part lengths, so pages named twice count twice: "1-3,2" gives 4. A null range gives
// 0.
int olkRangePageCount(const OLKRange* range)
{
    int total = 0;
    for (int i = 0; range && i < range->count && i < 50; ++i)
        total += range->parts[i].last - range->parts[i].first + 1;
    return total;
}
