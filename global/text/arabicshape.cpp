// Arabic shaping through ICU's u_shapeArabic.
#include "global/text/arabicshape.h"

#include <unicode/ushape.h>

#include "global/text/olkicuapi.h"

#include <cstdint>

namespace {

bool hasArabicLetter(const std::u16string& text)
{
    for (char16_t c : text)
        if ((c >= 0x0620 && c < 0x0700) || (c >= 0x0750 && c < 0x0780) || olkIsArabicPresentationForm(c))
            return true;
    return false;
}

// The shaped text, or the text itself when ICU cannot shape it. The result
// is never longer than the text.
std::u16string shape(const std::u16string& text, uint32_t options)
{
    if (text.empty() || text.size() > INT32_MAX / 2)
        return text;
    std::u16string out(text.size() * 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = u_shapeArabic(reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
        reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), options, &status);
    // Without the library the stand-in writes nothing.
    if (U_FAILURE(status) || written <= 0 || static_cast<size_t>(written) > out.size())
        return text;
    out.resize(static_cast<size_t>(written));
    return out;
}

const uint32_t kShape = U_SHAPE_LETTERS_SHAPE | U_SHAPE_LAMALEF_RESIZE | U_SHAPE_TEXT_DIRECTION_LOGICAL;

bool isLam(char16_t c)
{
    return c == 0x0644;
}

// The alefs that form a ligature with a lam before them.
bool isAlef(char16_t c)
{
    return c == 0x0622 || c == 0x0623 || c == 0x0625 || c == 0x0627;
}

} // namespace

bool olkIsArabicPresentationForm(char32_t c)
{
    return (c >= 0xFB50 && c < 0xFE00) || (c >= 0xFE70 && c < 0xFF00);
}

std::u16string olkArabicShape(const std::u16string& logical, bool ligatures)
{
    if (!hasArabicLetter(logical))
        return logical;
    bool pairs = false;
    for (size_t k = 0; k + 1 < logical.size() && !pairs; k++)
        pairs = isLam(logical[k]) && isAlef(logical[k + 1]);
    if (ligatures || !pairs)
        return shape(logical, kShape);
    // Each lam and alef of a pair shaped beside a stand-in for the other: a
    // beh joins on both sides, as the lam does, so the alef after it takes
    // its final form; and the lam, with a beh after it, its initial or medial
    // form. The neighbours of a lam keep their forms (both join on both
    // sides), so the text with every lam of a pair replaced gives the rest.
    std::u16string lamsOnly = logical, alefsOnly = logical;
    for (size_t k = 0; k + 1 < logical.size(); k++)
        if (isLam(logical[k]) && isAlef(logical[k + 1])) {
            lamsOnly[k + 1] = u'\u0628';
            alefsOnly[k] = u'\u0628';
        }
    std::u16string lams = shape(lamsOnly, kShape), out = shape(alefsOnly, kShape);
    if (lams.size() != logical.size() || out.size() != logical.size())
        return logical;
    for (size_t k = 0; k + 1 < logical.size(); k++)
        if (isLam(logical[k]) && isAlef(logical[k + 1]))
            out[k] = lams[k];
    return out;
}

std::u16string olkArabicLetters(char16_t form)
{
    std::u16string one(1, form);
    if (!olkIsArabicPresentationForm(form))
        return one;
    std::u16string letters = shape(one, U_SHAPE_LETTERS_UNSHAPE | U_SHAPE_LAMALEF_RESIZE | U_SHAPE_TEXT_DIRECTION_LOGICAL);
    return letters.empty() ? one : letters;
}
