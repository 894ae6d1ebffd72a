// Display order through ICU's bidirectional algorithm.
#include "global/text/bidi.h"

#include "global/text/olkicuapi.h"

#include <cstdint>

namespace {

// Characters of the right-to-left classes (Hebrew, Arabic, Syriac, Thaana,
// N'Ko and the rest of their blocks, their presentation forms, the
// right-to-left controls): a line without any keeps its order, and ICU is
// not loaded for it.
bool bidiMayReorder(const char16_t* p, size_t n)
{
    for (size_t k = 0; k < n; k++) {
        char16_t c = p[k];
        if ((c >= 0x0590 && c < 0x0900) || (c >= 0xFB1D && c < 0xFE00) || (c >= 0xFE70 && c < 0xFF00)
            || c == 0x200F || c == 0x202B || c == 0x202E || c == 0x2067)
            return true;
        // Right-to-left scripts beyond the basic plane (0x10800-0x10FFF,
        // 0x1E800-0x1EFFF).
        if (c >= 0xD802 && c <= 0xD803)
            return true;
        if (c == 0xD83A || c == 0xD83B)
            return true;
    }
    return false;
}

// One line (no line ends in it) in display order; the line itself when ICU
// cannot reorder it.
std::u16string bidiLine(const char16_t* p, size_t n)
{
    std::u16string line(p, n);
    if (n == 0 || n > INT32_MAX / 2 || !bidiMayReorder(p, n))
        return line;
    UBiDi* bidi = ubidi_open();
    if (!bidi)
        return line;
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(line.data()), static_cast<int32_t>(n), UBIDI_DEFAULT_LTR,
        nullptr, &status);
    std::u16string out(n, u'\0');
    int32_t written = 0;
    if (U_SUCCESS(status))
        written = ubidi_writeReordered(bidi, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(n),
            UBIDI_DO_MIRRORING, &status);
    ubidi_close(bidi);
    if (U_FAILURE(status) || written != static_cast<int32_t>(n))
        return line;
    return out;
}

} // namespace

std::u16string olkBidiVisualOrder(const std::u16string& logical)
{
    std::u16string out;
    out.reserve(logical.size());
    size_t start = 0;
    while (start <= logical.size()) {
        size_t end = logical.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos)
            end = logical.size();
        out += bidiLine(logical.data() + start, end - start);
        if (end == logical.size())
            break;
        out += logical[end];
        start = end + 1;
    }
    return out;
}
