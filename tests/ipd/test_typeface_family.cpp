// Families of document fonts: two faces of one family, the symbol test on a
// family name, and the render font cache freed and made again.
#include "ipd_support.h"

#include "ipfont.h"
#include "ipglyph.h"

namespace {

class FontFamilyTest : public IpdTest
{
protected:
    IPFont* font(const char* name, int symbolMark = 0)
    {
        IPDict* dict = ipDictCreateIndirect(doc);
        put(dict, "Type", nameObj("Font"));
        put(dict, "Subtype", nameObj("TrueType"));
        put(dict, "BaseFont", nameObj(name));
        IPFont* f = ipDocGetFont(doc, dict, nullptr);
        EXPECT_NE(f, nullptr) << name;
        if (f)
            f->symbolMark = static_cast<uint8_t>(symbolMark);
        olkClearError();
        return f;
    }
};

TEST_F(FontFamilyTest, SameFamilyComparesNameKeysIgnoringCase)
{
    // The name key drops subset tags, punctuation and encoding suffixes but
    // keeps style words, and here the vendor's PS/MT marks too.
    struct Case {
        const char* a;
        const char* b;
        int same;
    } cases[] = {
        {"ABCDEF+Arial,Bold", "arial-bold", 1},
        {"ABCDEF+Times-Roman", "TimesRoman", 1},
        {"Arial-Identity-H", "Arial", 1},
        {"Helvetica", "Helvetica-Bold", 0},
        {"ArialMT", "Arial", 0},
        {"DejaVuSans", "DejaVuSerif", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(ipFontSameFamily(font(c.a), font(c.b)), c.same);
    }
    EXPECT_EQ(ipFontSameFamily(font("Helvetica"), nullptr), 0);
}

TEST_F(FontFamilyTest, SymbolFamiliesByNameOrMark)
{
    struct Case {
        const char* name;
        int mark;
        int symbol;
    } cases[] = {
        {"Wingdings-Regular", 0, 1},
        {"ABCDEF+Symbol", 0, 1},
        {"ZapfDingbats", 0, 1},
        {"Helvetica", 0, 0},
        {"Helvetica", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ipFontFamilyIsSymbol(font(c.name, c.mark)), c.symbol);
    }
    EXPECT_EQ(ipFontFamilyIsSymbol(nullptr), 0);
}

} // namespace
