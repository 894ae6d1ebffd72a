// Swatches: the row texts by colour family, the list filled from a document
// made with pikepdf (orange text, a spot-colour path and a grey path), the
// text restriction, and choosing a row in the swatches dialog.
#include "windows/source/quarn/swatches.h"

#include "global/core/global.h"
#include "ipd/include/ipcolour.h"
#include "ipd/include/ipcolourarray.h"
#include "ipd/include/ipd.h"
#include "ipd/include/ipdoc.h"
#include "platform/qt/profile.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/scoped_env.h"
#include "windows/source/quarn/colourcontrols.h"
#include "windows/source/quarn/exlistctrl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Appends the components in order, so count ends as the number given: {1, 0.5f, 0} leaves count at
// 3 and the unused components at zero. The colourant pointer is stored without copying its text,
// so the string has to outlive the colour; the string literals used here do.
IPColour swatchTestColour(
    int family, std::initializer_list<float> components, const char* colourant = nullptr)
{
    IPColour colour {};
    colour.family = static_cast<uint8_t>(family);
    for (float c : components)
        colour.components[colour.count++] = c;
    colour.colourant = colourant;
    return colour;
}

TEST(SwatchRowText, ByFamily)
{
    struct Case {
        const char* name;
        IPColour colour;
        const char* text;
    };
    // RGB components are scaled by 255 and the others by 100, then rounded with halves going away
    // from zero: 0.5 * 255 = 127.5 gives 128, and -0.125 * 100 = -12.5 gives -13. An ICC colour is
    // labelled by its component count, Device N shows just the first component, and the trailing
    // space belongs to the text, except for separations and "No Colour".
    const Case cases[] = {
        {"none", swatchTestColour(IP_COLOUR_NONE, {}), "No Colour"},
        {"rgb halves round up", swatchTestColour(IP_COLOUR_DEVICE_RGB, {1, 0.5f, 0}), "R=255 G=128 B=0 "},
        {"cal rgb", swatchTestColour(IP_COLOUR_CAL_RGB, {0, 0, 1}), "R=0 G=0 B=255 "},
        {"gray", swatchTestColour(IP_COLOUR_DEVICE_GRAY, {0.25f}), "Gray=25 "},
        {"cmyk", swatchTestColour(IP_COLOUR_DEVICE_CMYK, {0.1f, 0.2f, 0.3f, 0.4f}), "C=10 M=20 Y=30 K=40 "},
        {"cal gray", swatchTestColour(IP_COLOUR_CAL_GRAY, {1}), "Cal Gray=100 "},
        {"lab", swatchTestColour(IP_COLOUR_LAB, {0.5f, -0.2f, 0.3f}), "L=50 A=-20 B=30 "},
        {"icc one", swatchTestColour(IP_COLOUR_ICC, {0.5f}), "Gray=50 "},
        {"icc three", swatchTestColour(IP_COLOUR_ICC, {0, 1, 0}), "R=0 G=255 B=0 "},
        {"icc two", swatchTestColour(IP_COLOUR_ICC, {0.1f, 0.2f}), "ICC 0=10 ICC 1=20 "},
        {"separation", swatchTestColour(IP_COLOUR_SEPARATION, {0.5f}, "Spot1"), "Sep (Spot1) 50"},
        {"separation without name", swatchTestColour(IP_COLOUR_SEPARATION, {1}), "Sep () 100"},
        {"devicen", swatchTestColour(IP_COLOUR_DEVICE_N, {0.3f, 0.9f}), "Device N=30 "},
        {"indexed", swatchTestColour(IP_COLOUR_INDEXED, {0.07f}), "Indexed=7 "},
        {"shading", swatchTestColour(IP_COLOUR_SHADING, {}), "Shade=0 "},
        {"bad family", swatchTestColour(99, {0.5f}), "Bad Space=50 "},
        {"negative half away from zero", swatchTestColour(IP_COLOUR_DEVICE_GRAY, {-0.125f}), "Gray=-13 "},
        {"not a number", swatchTestColour(IP_COLOUR_DEVICE_GRAY, {NAN}), "Gray=0 "},
        {"huge", swatchTestColour(IP_COLOUR_DEVICE_GRAY, {1e30f}), "Gray=1000000000 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(swatchRowText(&c.colour), c.text) << c.name;
    // A null colour must read the same as one of the IP_COLOUR_NONE family.
    EXPECT_EQ(swatchRowText(nullptr), "No Colour");
}

class SwatchList : public ::testing::Test
{
protected:
    // Builds both PDFs once for the whole suite. Without pikepdf it returns with folder_ null and
    // made_ false; SetUp checks for the module again and skips before a test body can use folder_.
    static void SetUpTestSuite()
    {
        if (!quarntest::havePythonModule("pikepdf"))
            return;
        folder_ = new quarntest::TempDir;
        // The page paints three distinct colours: text in RGB 1 0.5 0, a rectangle in the Spot1
        // separation at tint 0.5 and a rectangle in grey 0.25. The expected row counts of 3, and
        // of 1 for text, follow from this, so a change to the page content has to change them too.
        // In the raw string, "\n" reaches Python as an escape and becomes a newline there.
        const char* script = R"(
import sys, pikepdf
from pikepdf import Name, Dictionary, Array
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(200, 200))
page = pdf.pages[0]
tint = pdf.make_stream(b"{1 exch sub}", FunctionType=4, Domain=[0, 1], Range=[0, 1])
sep = Array([Name.Separation, Name("/Spot1"), Name.DeviceGray, tint])
font = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica)
page.Resources = Dictionary(Font=Dictionary(F1=font), ColorSpace=Dictionary(CS0=sep))
page.Contents = pdf.make_stream(b"BT /F1 12 Tf 1 0.5 0 rg 20 150 Td (Orange) Tj ET\n"
    b"/CS0 cs 0.5 scn 10 10 50 50 re f\n0.25 g 100 10 50 50 re f\n")
pdf.save(sys.argv[1] + "/colours.pdf")
empty = pikepdf.new()
empty.add_blank_page(page_size=(100, 100))
empty.save(sys.argv[1] + "/empty.pdf")
)";
        // Remembers success instead of asserting, so that SetUp can report a failed script in each
        // test that needs its files.
        made_ = quarntest::python(script, {folder_->path()}) == 0;
    }
    static void TearDownTestSuite()
    {
        // folder_ is still null when pikepdf was absent, and deleting a null pointer does nothing.
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        if (!quarntest::oracleAvailable(quarntest::havePythonModule("pikepdf"), "pikepdf"))
            GTEST_SKIP();
        ASSERT_TRUE(made_) << "the pikepdf fixture script failed";
        // The global setup comes before that of the PDF library, and TearDown undoes the two in
        // reverse.
        olkGlobalInit();
        ipdInit();
    }
    void TearDown() override
    {
        // The document has to be freed while the PDF library is still initialised, hence before
        // ipdTerm.
        if (doc_)
            ipDocFree(doc_);
        ipdTerm();
        olkGlobalTerm();
    }
    // Keeps the document in doc_ so that it stays open while the test uses the returned array;
    // TearDown frees it. If the file can't be opened, the result is null and the count 0. A second
    // call in one test would overwrite doc_ and lose the first document.
    const IPColourEntry* open(const char* name, int* count)
    {
        doc_ = ipDocCreate((folder_->path() + "/" + name).c_str());
        *count = 0;
        return doc_ ? ipDocGetColourArray(doc_, count) : nullptr;
    }
    // Reads column 1, which holds the row text; the colour itself is painted as the background of
    // column 0.
    static QStringList texts(const CExListCtrl& list)
    {
        QStringList rows;
        for (int i = 0; i < list.topLevelItemCount(); i++)
            rows << list.topLevelItem(i)->text(1);
        return rows;
    }

    static quarntest::TempDir* folder_;
    static bool made_;
    IPDoc* doc_ = nullptr;
};
quarntest::TempDir* SwatchList::folder_ = nullptr;
bool SwatchList::made_ = false;

TEST_F(SwatchList, RowsOfTheDocumentsColoursAndTheTextRestriction)
{
    int count = 0;
    const IPColourEntry* catalogue = open("colours.pdf", &count);
    ASSERT_NE(catalogue, nullptr);
    CExListCtrl list;
    setupSwatchList(&list);
    // The return value is the number of rows put in the list. The checks below look for the texts
    // without relying on their order.
    ASSERT_EQ(fillSwatchList(&list, catalogue, count, false), 3);
    const QStringList all = texts(list);
    EXPECT_TRUE(all.contains("R=255 G=128 B=0 ")) << all.join('|').toStdString();
    EXPECT_TRUE(all.contains("Sep (Spot1) 50")) << all.join('|').toStdString();
    EXPECT_TRUE(all.contains("Gray=25 ")) << all.join('|').toStdString();

    const int orange = static_cast<int>(all.indexOf("R=255 G=128 B=0 "));
    COLORREF text = 0, background = 0;
    list.CellColoursAt(orange, 0, &text, &background);
    // A COLORREF holds blue, green and red from the high byte to the low one, so R=255 G=128 B=0
    // is 0x00, 0x80, 0xFF.
    EXPECT_EQ(background, 0x0080FFu) << "the orange cell";
    EXPECT_EQ(text, 0u);
    // Column 0 carries the index of the row's catalogue entry under Qt::UserRole. The check goes
    // through that index because a row number need not equal a catalogue index.
    EXPECT_EQ(catalogue[list.topLevelItem(orange)->data(0, Qt::UserRole).toInt()].usedByText, 1);

    // With the text restriction on, just the orange row is left. Filling again replaces the old
    // rows instead of adding to them, which the return to the same three texts confirms.
    EXPECT_EQ(fillSwatchList(&list, catalogue, count, true), 1);
    EXPECT_EQ(texts(list), QStringList {"R=255 G=128 B=0 "});
    EXPECT_EQ(fillSwatchList(&list, catalogue, count, false), 3);
    EXPECT_EQ(texts(list), all);
}

TEST_F(SwatchList, ADocumentWithoutColoursGivesAnEmptyList)
{
    int count = 0;
    // The catalogue isn't checked for null here: what matters is that filling from whatever a
    // colourless document gives, with its count, adds no rows.
    const IPColourEntry* catalogue = open("empty.pdf", &count);
    CExListCtrl list;
    EXPECT_EQ(fillSwatchList(&list, catalogue, count, false), 0);
    EXPECT_EQ(list.topLevelItemCount(), 0);
}

// The dialog keeps its placement in the profile: a folder of the test's own.
class SwatchDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable is set before the reset, so that the profile is next opened with the test's
        // own folder in place.
        env_.set("XDG_CONFIG_HOME", config_.path());
        profileReset();
    }
    // Runs before the members are destroyed, so the profile is reset while the folder and the
    // variable still exist.
    void TearDown() override { profileReset(); }
    // Declared before env_ and therefore destroyed after it: the folder outlasts the setting that
    // points to it.
    quarntest::TempDir config_;
    quarntest::ScopedEnv env_;
};

TEST_F(SwatchDialog, ChoosingRowsSetsTheCurrentValueAndMovesTheHighlight)
{
    IPColour none = swatchTestColour(IP_COLOUR_NONE, {});
    IPColour red = swatchTestColour(IP_COLOUR_DEVICE_RGB, {1, 0, 0});
    // The entries point at the two local colours. Colours and catalogue are declared before the
    // dialog, so they outlive it.
    IPColourEntry catalogue[] = {{&red, 1, 1}, {&none, 1, 2}};
    CSwatches dialog;
    // Starts from a blue fill and a line without colour, so both choices below have to change the
    // current value.
    dialog.SetColours(ColourSpec(ColourRGB, ColourSet, 0, 0, 255), ColourSpec(ColourRGB, ColourNone), 0);
    dialog.SetCatalogue(catalogue, 2);
    // Called directly, without showing the dialog. The colours and the catalogue are set first,
    // and afterwards the list holds its two rows.
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.list()->topLevelItemCount(), 2);

    dialog.ChooseRow(0);
    int state = 0;
    float r = 0, g = 0, b = 0;
    dialog.current()->GetAs(ColourRGB, &state, &r, &g, &b);
    EXPECT_EQ(state, ColourSet);
    // GetAs reports RGB on a scale of 0 to 255, so the catalogue's 1, 0, 0 comes back as 255, 0,
    // 0; the tolerance allows for float conversion.
    EXPECT_NEAR(r, 255, 0.5);
    EXPECT_NEAR(b, 0, 0.5);
    EXPECT_EQ(dialog.preview()->fillColour(), QColor(255, 0, 0));
    COLORREF text = 0, background = 0;
    dialog.list()->CellColoursAt(0, 1, &text, &background);
    EXPECT_EQ(background, 0x8D8D8Du) << "chosen row on grey";

    dialog.ChooseRow(1);
    EXPECT_EQ(dialog.current()->GetState(), ColourNone) << "the No Colour swatch";
    EXPECT_EQ(dialog.preview()->fillState(), ColourNone);
    dialog.list()->CellColoursAt(0, 1, &text, &background);
    EXPECT_EQ(background, 0xFFFFFFu) << "previous row back on white";
    EXPECT_EQ(dialog.highlightedRow(), 1);
}

TEST_F(SwatchDialog, OkAlignsDifferingModels)
{
    struct Case {
        const char* name;
        ColourSpec fill, line;
        int fillModel, lineModel;
    };
    // A grey colour is converted to RGB when the other one is RGB and both are set. CMYK next to
    // RGB is left alone, and so is grey next to a colour in state ColourNone, although the models
    // differ there too.
    const Case cases[] = {
        {"grey line becomes rgb", ColourSpec(ColourRGB, ColourSet, 255, 0, 0),
            ColourSpec(ColourGrey, ColourSet, 50), ColourRGB, ColourRGB},
        {"grey fill becomes rgb", ColourSpec(ColourGrey, ColourSet, 50),
            ColourSpec(ColourRGB, ColourSet, 0, 0, 255), ColourRGB, ColourRGB},
        {"cmyk fill stays cmyk", ColourSpec(ColourCMYK, ColourSet, 0, 100, 0, 0),
            ColourSpec(ColourRGB, ColourSet, 0, 0, 255), ColourCMYK, ColourRGB},
        {"none line keeps both", ColourSpec(ColourGrey, ColourSet, 50), ColourSpec(ColourRGB, ColourNone),
            ColourGrey, ColourRGB},
    };
    for (const Case& c : cases) {
        CSwatches dialog;
        dialog.SetColours(c.fill, c.line, 0);
        // Accepts without showing the dialog; the models are read back from the same object
        // afterwards.
        dialog.accept();
        EXPECT_EQ(dialog.fill().GetModel(), c.fillModel) << c.name;
        EXPECT_EQ(dialog.line().GetModel(), c.lineModel) << c.name;
    }
    // Accepting also writes the window's placement to the profile. The profile is shared by the
    // four cases, so this shows that at least one of them stored it.
    EXPECT_FALSE(profileGetString("Window Positions", "SwatchesDialog", "").empty());
}

} // namespace
