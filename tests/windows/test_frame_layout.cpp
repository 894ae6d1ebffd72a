// The main frame's plain logic: the bar layout texts, the dynamic pop-up menus
// with their tidying, and the signature list.
#include "windows/source/solo/framelayout.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Stands in for the frame's knowledge of its bars. The comparison is exact, so "stdbar" is
// unknown, which the "case matters" row relies on.
bool frameLayoutKnown(const std::string& name)
{
    static const std::set<std::string> known = {"MenuBar", "AnnotBar", "RedactBar", "FormBar", "PagesBar", "ToolBar",
        "StdBar", "AlignBar", "TextFormatBar", "TransBar", "DrawBar", "NavBar"};
    return known.count(name) > 0;
}

// A menu written compactly: "-" a separator, "[name]" an empty sub-menu,
// "[name:a,b]" a sub-menu of commands, else "<id>".
std::vector<FrameMenuItem> frameMenuOf(const std::vector<std::string>& entries)
{
    // Entries must not be empty, since the first character is looked at, and anything that is
    // neither a separator nor a sub-menu must begin with a number, or stoi throws. Sub-menus go
    // one level deep.
    std::vector<FrameMenuItem> menu;
    for (const std::string& entry : entries) {
        if (entry == "-") {
            menu.push_back(FrameMenuItem::separator());
        } else if (entry.front() == '[') {
            std::vector<FrameMenuItem> sub;
            size_t colon = entry.find(':');
            // Without a colon the list stays empty, which is how "[Empty]" gives a sub-menu with
            // nothing in it.
            if (colon != std::string::npos) {
                // Takes what lies between the colon and the closing bracket. "[Sub:-,5]" has 9
                // characters with the colon at 4, so 9 - 4 - 2 leaves the three characters "-,5".
                std::string list = entry.substr(colon + 1, entry.size() - colon - 2);
                size_t start = 0;
                while (start < list.size()) {
                    size_t comma = list.find(',', start);
                    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    sub.push_back(item == "-" ? FrameMenuItem::separator() : FrameMenuItem::command_(std::stoi(item), item));
                    // After the last item the start moves to the end of the list, which ends the
                    // loop.
                    start = comma == std::string::npos ? list.size() : comma + 1;
                }
            }
            // The name ends at the colon or, without one, at the bracket: in "[Empty]" the bracket
            // is at 6, so five characters are taken.
            menu.push_back(FrameMenuItem::subMenu(entry.substr(1, entry.find_first_of(":]") - 1), sub));
        } else {
            // The text is the number itself, which lets frameMenuText write the item back as the
            // plain number.
            menu.push_back(FrameMenuItem::command_(std::stoi(entry), entry));
        }
    }
    return menu;
}

// The menu written back in the same form (sub-menus as "[name:...]").
std::string frameMenuText(const std::vector<FrameMenuItem>& menu)
{
    std::string text;
    for (const FrameMenuItem& item : menu) {
        if (!text.empty())
            text += ' ';
        if (item.kind == FrameMenuItem::Separator) {
            text += '-';
        } else if (item.kind == FrameMenuItem::SubMenu) {
            // The inner menu is written with blanks and then changed to commas, so "5 - 6" becomes
            // "5,-,6". Blanks inside an item's text change as well, so sub-menu texts here should
            // have none.
            std::string inner = frameMenuText(item.items);
            for (char& c : inner)
                if (c == ' ')
                    c = ',';
            text += "[" + item.text + ":" + inner + "]";
        } else {
            // A text equal to the id is left out, so an untouched item reads "4600" and a renamed
            // one "20000=Draft". An item without a command is written with 0, which marks the
            // notes shown in place of an empty list.
            text += item.command ? std::to_string(item.command) + (item.text == std::to_string(item.command) ? "" : "=" + item.text)
                                 : "0=" + item.text;
        }
    }
    return text;
}

} // namespace

TEST(FrameLayout, ParsesRowsSkippingUnknownBarsAndWhitespace)
{
    struct Case {
        const char* name;
        const char* text;
        Rows rows;
    };
    // Whitespace is dropped even inside a name, so " Std Bar " is read as "StdBar". A row that
    // ends up without a known bar does not appear in the result, not even as an empty row.
    const Case cases[] = {
        {"default top", "MenuBar\nAnnotBar,RedactBar,FormBar,PagesBar,ToolBar,StdBar\nAlignBar,TextFormatBar\nTransBar",
            {{"MenuBar"}, {"AnnotBar", "RedactBar", "FormBar", "PagesBar", "ToolBar", "StdBar"},
                {"AlignBar", "TextFormatBar"}, {"TransBar"}}},
        // The next known bar becomes the first of its row.
        {"unknown first", "Nonsense,StdBar,NavBar", {{"StdBar", "NavBar"}}},
        {"unknown middle", "StdBar,Nonsense,NavBar", {{"StdBar", "NavBar"}}},
        {"row of unknowns dropped", "StdBar\nFoo,Bar\nNavBar", {{"StdBar"}, {"NavBar"}}},
        {"blanks tabs and CR", " Std Bar ,\tNav\tBar\r\n\r\n  DrawBar\r", {{"StdBar", "NavBar"}, {"DrawBar"}}},
        {"empty names", ",,StdBar,,\n\n", {{"StdBar"}}},
        {"case matters", "stdbar,NAVBAR", {}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseFrameLayout(c.text, frameLayoutKnown), c.rows) << c.name;
}

TEST(FrameLayout, DefaultHiddenListAndBottomRow)
{
    EXPECT_EQ(parseFrameHiddenList(kFrameLayoutHidden, frameLayoutKnown),
        (std::vector<std::string> {"DrawBar", "AlignBar", "TransBar", "AnnotBar", "FormBar"}));
    // Commas and line ends separate names alike here, and the result is one flat list in the order
    // of the text.
    EXPECT_EQ(parseFrameHiddenList("DrawBar, Ghost\nFormBar", frameLayoutKnown),
        (std::vector<std::string> {"DrawBar", "FormBar"}));
    EXPECT_EQ(parseFrameLayout(kFrameLayoutBottom, frameLayoutKnown), (Rows {{"DrawBar", "NavBar"}}));
}

TEST(FrameMenu, TidyRemovesEmptySubMenusAndStraySeparators)
{
    struct Case {
        const char* name;
        std::vector<std::string> menu;
        const char* tidied;
    };
    const Case cases[] = {
        {"separator at the top", {"-", "1", "2"}, "1 2"},
        {"separator at the end", {"1", "2", "-"}, "1 2"},
        {"doubled separators", {"1", "-", "-", "-", "2"}, "1 - 2"},
        {"empty sub-menu", {"1", "[Empty]", "2"}, "1 2"},
        // Removing the empty sub-menu leaves two separators side by side.
        {"empty sub-menu between separators", {"1", "-", "[Empty]", "-", "2"}, "1 - 2"},
        {"sub-menu of separators only is empty", {"1", "[Seps:-,-]", "2"}, "1 2"},
        {"sub-menu tidied inside", {"[Sub:-,5,-,-,6,-]"}, "[Sub:5,-,6]"},
        {"only separators", {"-", "-"}, ""},
        {"nothing to do", {"1", "-", "[Sub:7]", "2"}, "1 - [Sub:7] 2"},
    };
    for (const Case& c : cases) {
        std::vector<FrameMenuItem> menu = frameMenuOf(c.menu);
        // Works on the menu in place. Empty sub-menus have to go before separators are judged,
        // because removing one can bring two separators together.
        tidyFrameMenu(menu);
        EXPECT_EQ(frameMenuText(menu), c.tidied) << c.name;
    }
}

TEST(FrameMenu, DynamicMenusFillByTheirMarkerCommand)
{
    // Stamps: only a menu whose single item is 20000.
    std::vector<FrameMenuItem> stamps = frameMenuOf({"20000"});
    // The marker's id is also the first id handed out, so the second stamp gets 20001.
    EXPECT_TRUE(fillFrameStampsMenu(stamps, {"Draft", "Final"}, "Set source folder..."));
    EXPECT_EQ(frameMenuText(stamps), "20000=Draft 20001=Final");
    // Filling has replaced the items, so each further check starts from a fresh marker menu.
    stamps = frameMenuOf({"20000"});
    EXPECT_TRUE(fillFrameStampsMenu(stamps, {}, "Set source folder..."));
    EXPECT_EQ(frameMenuText(stamps), "20000=Set source folder...");
    std::vector<FrameMenuItem> notStamps = frameMenuOf({"20000", "4600"});
    // A second item means this is not the stamps menu; it is refused and left as it was.
    EXPECT_FALSE(fillFrameStampsMenu(notStamps, {"Draft"}, "x"));
    EXPECT_EQ(frameMenuText(notStamps), "20000 4600");

    // Signatures: any menu holding 15000; without signatures a disabled note.
    std::vector<FrameMenuItem> signatures = frameMenuOf({"4132", "15000"});
    // The whole menu is replaced, not just the marker: 4132 is gone afterwards.
    EXPECT_TRUE(fillFrameSignaturesMenu(signatures, {"Alice", "Bob"}, "No Signatures Defined"));
    EXPECT_EQ(frameMenuText(signatures), "15000=Alice 15001=Bob");
    signatures = frameMenuOf({"15000"});
    EXPECT_TRUE(fillFrameSignaturesMenu(signatures, {}, "No Signatures Defined"));
    EXPECT_EQ(frameMenuText(signatures), "0=No Signatures Defined");
    std::vector<FrameMenuItem> other = frameMenuOf({"4132"});
    EXPECT_FALSE(fillFrameSignaturesMenu(other, {"Alice"}, "x"));

    // Fonts: "-" is a separator except at the top; ids follow the list index.
    std::vector<FrameMenuItem> fonts = frameMenuOf({"10000"});
    // The first separator is not shown but still uses up index 0, so Arial at index 1 gets 10001
    // and Times at index 3 gets 10003. An id less 10000 is therefore the font's place in the list.
    EXPECT_TRUE(fillFrameFontsMenu(fonts, {"-", "Arial", "-", "Times"}, "No fonts"));
    EXPECT_EQ(frameMenuText(fonts), "10001=Arial - 10003=Times");
    fonts = frameMenuOf({"10000"});
    // A list with nothing but separators counts as empty and gets the note.
    EXPECT_TRUE(fillFrameFontsMenu(fonts, {"-"}, "No fonts"));
    EXPECT_EQ(frameMenuText(fonts), "0=No fonts");
}

TEST(FrameSignatures, MissingTextFileSkipsOnlyItsSignature)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A failed assertion leaves this lambda but not the test, so the checks further down would
    // still run.
    auto write = [&dir](const char* name, const char* text) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write("alpha.pdf", "%PDF-1.4\n");
    // The first line is the description and the numbers follow, one to a line.
    write("alpha.txt", "Alpha's mark\n1\n2.5\n3\n4\n");
    write("beta.pdf", "%PDF-1.4\n"); // no text file
    write("gamma.pdf", "%PDF-1.4\n");
    // Covers three things at once: a description that is too long, Windows line ends, and a file
    // that stops after one number.
    write("gamma.txt", (std::string(150, 'g') + "\r\n7\r\n").c_str());
    // Signatures are found by their PDF, so a text file alone adds none.
    write("delta.txt", "no PDF beside me\n");

    std::vector<FrameSignature> list = loadFrameSignatures(dir.path().toStdString());
    // Asserted because the checks below index both entries. The order expected is by name, alpha
    // before gamma.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "alpha");
    EXPECT_EQ(list[0].description, "Alpha's mark");
    EXPECT_DOUBLE_EQ(list[0].values[1], 2.5);
    EXPECT_DOUBLE_EQ(list[0].values[3], 4);
    // The signature after the one without a text file still loads; a short
    // file leaves the missing numbers 0 and the description is cut at 100.
    EXPECT_EQ(list[1].name, "gamma");
    EXPECT_EQ(list[1].description, std::string(100, 'g'));
    EXPECT_DOUBLE_EQ(list[1].values[0], 7);
    EXPECT_DOUBLE_EQ(list[1].values[1], 0);

    // A folder that does not exist gives an empty list, the same as one without signatures.
    EXPECT_TRUE(loadFrameSignatures(dir.filePath("absent").toStdString()).empty());
}
