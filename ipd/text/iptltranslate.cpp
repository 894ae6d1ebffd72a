// Character styles of a paragraph for the translation exchange.
#include "iptltranslate.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/ichar.h"
#include "ipfont.h"
#include "iptext.h"
#include "iptldecorate.h"
#include "iptline.h"
#include "iptlselect.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The BaseFont without a subset tag ("ABCDEF+"); false without a name.
bool baseFontName(IPFont* font, char* out, int size)
{
    if (!font || ipFontGetName(font, out, size) <= 0)
        return false;
    size_t n = std::strlen(out);
    if (n > 7 && out[6] == '+') {
        bool tag = true;
        for (int i = 0; i < 6 && tag; i++)
            tag = out[i] >= 'A' && out[i] <= 'Z';
        if (tag)
            std::memmove(out, out + 7, n - 6);
    }
    return out[0] != 0;
}

bool sameColour(const IPColour& a, const IPColour& b)
{
    if (a.family != b.family || a.family < IP_COLOUR_DEVICE_GRAY || a.family > IP_COLOUR_DEVICE_N)
        return false;
    if (a.count != b.count)
        return false;
    for (int i = 0; i < a.count && i < IP_COLOUR_MAX_COMPONENTS; i++)
        if (std::fabs(a.components[i] - b.components[i]) > 0.0005f)
            return false;
    if (a.family == IP_COLOUR_SEPARATION || a.family == IP_COLOUR_DEVICE_N) {
        if ((a.colourant == nullptr) != (b.colourant == nullptr)
            || (a.colourant && std::strcmp(a.colourant, b.colourant) != 0))
            return false;
        if (a.family == IP_COLOUR_DEVICE_N && a.spaceArray != b.spaceArray)
            return false;
    }
    return true;
}

// The name of a style: the word around the character's index in its line.
void styleName(CharStyle* style, TLine* line, int index)
{
    style->name[0] = 0;
    TLSelection* word = ipTLSelectWord(line, index);
    IChar* text = word ? ipTLSelectGetUnicharStr(word) : nullptr;
    int n = 0;
    for (; text && text[n] && n < 29; n++)
        style->name[n] = text[n];
    style->name[n] = 0;
    std::free(text);
    std::free(word);
    olkClearError();
}

} // namespace

void ipCharStyleFill(CharStyle* style, IPVisText* character)
{
    if (!style)
        return;
    *style = CharStyle {};
    if (!character)
        return;
    style->firstChar = character;
    style->horizScalePercent = static_cast<int32_t>(ipTextGetHorizScale(character) + 0.5f);
    style->fontSize = character->fontSize;
    style->rise = character->rise;
    ipTextGetPaintColour(character, &style->paintColour);
    style->font = static_cast<IPFont*>(character->font);
    style->underlined
        = ipTDIsOn(static_cast<const TextDecoration*>(character->decoration), IP_TD_UNDERLINE) ? 1 : 0;
}

int ipCharStyleMatches(const CharStyle* a, const CharStyle* b, int spaceMode)
{
    if (!a || !b)
        return 0;
    if (std::fabs(a->rise - b->rise) > 0.01f || a->underlined != b->underlined
        || std::abs(a->horizScalePercent - b->horizScalePercent) > 10 || std::fabs(a->fontSize - b->fontSize) > 0.0005f)
        return 0;
    if (spaceMode)
        return 1;
    char nameA[256], nameB[256];
    if (!baseFontName(a->font, nameA, sizeof nameA) || !baseFontName(b->font, nameB, sizeof nameB)
        || std::strcmp(nameA, nameB) != 0)
        return 0;
    return sameColour(a->paintColour, b->paintColour) ? 1 : 0;
}

CharStyle* ipCharStyleFind(const CharStyleTable* table, int count, const CharStyle* style, int* outIndex, int spaceMode)
{
    for (int i = 0; table && i < count && i < table->capacity; i++) {
        if (ipCharStyleMatches(table->styles[i], style, spaceMode)) {
            if (outIndex)
                *outIndex = i;
            return table->styles[i];
        }
    }
    return nullptr;
}

int ipCharStyleAdd(CharStyleTable* table, int index, const CharStyle* style)
{
    if (!table || !style || index < 0 || index >= table->capacity)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipCharStyleAdd");
    auto* copy = static_cast<CharStyle*>(olkmalloc(sizeof(CharStyle), "ipCharStyleAdd"));
    if (!copy)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    *copy = *style;
    table->styles[index] = copy;
    return 0;
}

void ipCharStyleFreeAll(CharStyleTable* table, int count)
{
    if (!table)
        return;
    for (int i = 0; table->styles && i < count && i < table->capacity; i++)
        std::free(table->styles[i]);
    std::free(table->styles);
    std::free(table->charStyles);
    std::free(table);
}

CharStyleTable* ipTLComputeCharStyles(TLine* line, int* count)
{
    TLine* first = ipTLGetParaStart(line);
    int chars = first ? ipTLGetParaNumChars(first) : 0;
    if (chars <= 0)
        return nullptr;
    auto* table = static_cast<CharStyleTable*>(olkcalloc(sizeof(CharStyleTable), "ipTLComputeCharStyles"));
    if (!table)
        return nullptr;
    table->capacity = chars;
    table->styles = static_cast<CharStyle**>(olkcallocArray(static_cast<size_t>(chars), sizeof(CharStyle*), "ipTLComputeCharStyles"));
    table->charStyles = static_cast<int32_t*>(olkcallocArray(static_cast<size_t>(chars), sizeof(int32_t), "ipTLComputeCharStyles"));
    int made = 0;
    if (!table->styles || !table->charStyles) {
        ipCharStyleFreeAll(table, 0);
        return nullptr;
    }
    int last = -1; // the style of the last styled character
    int at = 0;
    for (TLine* l = first; l && at < chars; l = l->next) {
        for (int i = 0; i < l->numChars && at < chars; i++, at++) {
            table->charStyles[at] = -1;
            if (ipTLCharIsMarker(l, i))
                continue;
            IPVisText* c = l->chars[i];
            CharStyle style;
            ipCharStyleFill(&style, c);
            bool space = icharIsSpace(static_cast<IChar>(ipTLGetUnichar(l, i))) != 0;
            int index = -1;
            if (space && last >= 0 && ipCharStyleMatches(table->styles[last], &style, 1))
                index = last;
            else
                ipCharStyleFind(table, made, &style, &index, space ? 1 : 0);
            if (index < 0) {
                styleName(&style, l, i);
                if (ipCharStyleAdd(table, made, &style)) {
                    ipCharStyleFreeAll(table, made);
                    return nullptr;
                }
                index = made++;
            }
            table->charStyles[at] = index;
            last = index;
        }
        if (ipTLEndsPara(l))
            break;
    }
    table->charCount = at;
    if (count)
        *count = made;
    return table;
}
