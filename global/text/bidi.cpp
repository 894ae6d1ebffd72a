// Display order through ICU's bidirectional algorithm.
#include "global/text/bidi.h"

#include "global/text/olkicuapi.h"

#include <cstdint>

namespace {

// Characters of the right-to-left classes (Hebrew, Arabic, Syriac, Thaana,
// N'Ko and the rest of their blocks, their presentation forms, the
// right-to-left controls): a paragraph without any keeps its order, and ICU
// is not loaded for it.
bool bidiMayReorder(const char16_t* p, size_t n)
{
    for (size_t k = 0; k < n; k++) {
        char16_t c = p[k];
        if ((c >= 0x0590 && c < 0x0900) || (c >= 0xFB1D && c < 0xFE00) || (c >= 0xFE70 && c < 0xFF00)
            || c == 0x200F || c == 0x202B || c == 0x202E || c == 0x2067)
            return true;
        // Right-to-left scripts beyond the basic plane (0x10800-0x10FFF,
        // 0x1E800-0x1EFFF).
        if (c == 0xD802 || c == 0xD803 || c == 0xD83A || c == 0xD83B)
            return true;
    }
    return false;
}

// The paragraph's lines (starts: the offset of each line but the first) in
// display order, joined by '\r'; the spaces that end a line before a break
// are left out.
std::u16string bidiParagraph(const char16_t* p, size_t n, const std::vector<size_t>& starts)
{
    std::vector<std::pair<size_t, size_t>> lines; // [begin, end) of each line
    size_t begin = 0;
    for (size_t start : starts) {
        size_t end = start;
        while (end > begin && p[end - 1] == u' ')
            end--;
        lines.emplace_back(begin, end);
        begin = start;
    }
    lines.emplace_back(begin, n);
    std::u16string out;
    auto asIs = [&]() {
        out.clear();
        for (size_t k = 0; k < lines.size(); k++)
            out.append(p + lines[k].first, lines[k].second - lines[k].first).append(k + 1 < lines.size() ? u"\r" : u"");
        return out;
    };
    if (n == 0 || n > INT32_MAX / 2 || !bidiMayReorder(p, n))
        return asIs();
    UBiDi* para = ubidi_open();
    UBiDi* line = para ? ubidi_open() : nullptr;
    UErrorCode status = U_ZERO_ERROR;
    if (line)
        ubidi_setPara(para, reinterpret_cast<const UChar*>(p), static_cast<int32_t>(n), UBIDI_DEFAULT_LTR, nullptr,
            &status);
    for (size_t k = 0; line && U_SUCCESS(status) && k < lines.size(); k++) {
        int32_t length = static_cast<int32_t>(lines[k].second - lines[k].first);
        std::u16string shown(static_cast<size_t>(length), u'\0');
        int32_t written = 0;
        if (length > 0) {
            ubidi_setLine(para, static_cast<int32_t>(lines[k].first), static_cast<int32_t>(lines[k].second), line,
                &status);
            if (U_SUCCESS(status))
                written = ubidi_writeReordered(line, reinterpret_cast<UChar*>(shown.data()), length,
                    UBIDI_DO_MIRRORING, &status);
        }
        if (U_SUCCESS(status) && written != length)
            status = U_INTERNAL_PROGRAM_ERROR;
        out += shown;
        if (k + 1 < lines.size())
            out += u'\r';
    }
    bool done = line && U_SUCCESS(status);
    if (line)
        ubidi_close(line);
    if (para)
        ubidi_close(para);
    return done ? out : asIs();
}

} // namespace

std::u16string olkBidiVisualOrder(const std::u16string& logical, const std::vector<size_t>& breaks)
{
    std::u16string out;
    out.reserve(logical.size() + breaks.size());
    size_t start = 0;
    auto next = breaks.begin();
    while (start <= logical.size()) {
        size_t end = logical.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos)
            end = logical.size();
        // The breaks inside this paragraph, as offsets into it.
        std::vector<size_t> starts;
        for (; next != breaks.end() && *next <= end; ++next)
            if (*next > start && *next < end && (starts.empty() || *next - start > starts.back()))
                starts.push_back(*next - start);
        out += bidiParagraph(logical.data() + start, end - start, starts);
        if (end == logical.size())
            break;
        out += logical[end];
        start = end + 1;
    }
    return out;
}
