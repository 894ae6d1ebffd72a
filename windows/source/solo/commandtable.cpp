/*
 * Holds the command tables of the main window and turns them into menus, action names and three
 * key maps. Menu paths are split into sub-menus by cmdTableFillMenu, which serves both the menu
 * bar and the context menus. The key tables are merged once, on first use, into a binding list and
 * a lookup per map; keyMapLookup searches the lookup after bringing the pressed key into the form
 * the tables are written in. KeyDispatcher filters the application's key presses, asks the current
 * map and runs the command found. The current map and the installed dispatcher are globals shared
 * by the functions here.
 */
#include "windows/source/solo/commandtable.h"

#include "platform/qt/commands.h"
#include "windows/source/solo/recentfiles.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace {

// Each entry is a name, its items and a title. In a path " > " opens a sub-menu, and id 0 makes a
// separator; '&' and "&&" follow Qt's menu notation, a keyboard mark and a real ampersand. Items
// meet in one sub-menu by exact spelling, so "&Grid && Guides" must be written the same in all its
// items; a changed '&' would start a second sub-menu.
const std::vector<CommandMenu> kCmdTableMainMenus = {
    {"File",
        {
            {40110, "New..."},
            {57601, "&Open..."},
            {3128, "&Close"},
            {0, "-"},
            {57603, "&Save"},
            {57604, "Save &As..."},
            {40048, "Save As Final..."},
            {3212, "Revert to Saved..."},
            {0, "-"},
            {4480, "&Join..."},
            {3176, "Place P&DF..."},
            {4470, "Export > Articles As..."},
            {4469, "Export > Pages As..."},
            {40019, "Bates Numbering..."},
            {0, "-"},
            {3032, "Problem Report..."},
            {3244, "Font &Report..."},
            {0, "-"},
            {57607, "&Print..."},
            {0, "-"},
            // The recent files take this item's place when the menu opens.
            {57616, "Recent File"},
            {0, "-"},
            {57665, "E&xit"},
    },
        "&File"},
    {"Edit",
        {
            {4745, "Work Mode > Viewing"},
            {4746, "Work Mode > Commenting"},
            {4747, "Work Mode > Editing"},
            {4464, "Article Thread > Properties..."},
            {4465, "Article Thread > Delete..."},
            {3195, "Go To Page..."},
            {57636, "Find && Replace > Find..."},
            {4715, "Find && Redact..."},
            {57640, "Find && Replace > Find Again"},
            {57643, "Undo"},
            {57635, "Cut"},
            {57634, "Copy"},
            {57637, "Paste"},
            {4723, "Paste As Plain Text"},
            {40073, "Paste In Original Position"},
            {4132, "Signature > Define..."},
            {4784, "Signature > Delete..."},
            {15000, "Signature > Insert > No Signature Defined"},
            {3073, "Check Spelling..."},
            {4775, "Redact > Image Tool"},
            {3203, "Select All"},
            {3059, "Select None"},
            {4709, "Redact > Selected Text"},
            {4772, "Redact > Style..."},
            {3298, "Go To Next Field"},
            {3071, "Find && Replace > Replace..."},
            {3259, "Find && Replace > In Files..."},
            {40013, "Find && Replace > Hyperlinks..."},
            {40143, "Find && Replace > Colours..."},
            {40147, "Find && Replace > Font Size..."},
            {3250, "Find && Replace > Fonts..."},
            {4157, "Copy Across Pages..."},
            {4158, "&Delete Across Pages..."},
    },
        "&Edit"},
    {"View",
        {
            {4151, "&Grid && Guides > Show Guides"},
            {4144, "&Grid && Guides > Show Grid"},
            {4143, "&Grid && Guides > Snap to Grid"},
            {4485, "&Grid && Guides > Grid S&pacing..."},
            {1679, "Zoom In"},
            {1677, "Zoom Out"},
            {3201, "Bookmarks"},
            {3257, "Layers"},
            {4479, "Comments"},
            {40334, "Thumbnails"},
            {40002, "Portfolio"},
            {4807, "Compare Horizontal"},
            {4808, "Compare Vertical"},
            {3309, "Text > Boundaries"},
            {3393, "Text > Non-Printing Characters"},
            {3005, "Locked Objects"},
            {3279, "Text > Field Shading"},
            {3308, "Outlines"},
            {3019, "Rulers"},
            {3020, "Fit > Fit Visible"},
            {3395, "Fit > Fit In Window"},
            {3396, "Fit > Fit Width"},
            {4758, "Interactive Form Fields"},
            {3261, "Find Results..."},
            {59393, "Status Bar"},
            {59392, "Toolbars"},
    },
        "&View"},
    {"Document",
        {
            {3247, "&Word Count..."},
            {3141, "Change Log..."},
            {3322, "Resource Document > Extract..."},
            {3315, "OCR Corrections > Start..."},
            {3316, "OCR Corrections > Finish"},
            {4697, "OCR Corrections > Hide all text"},
            {3150, "Security..."},
            {3149, "Proper&ties..."},
            {4726, "Recognise Text (OCR)..."},
            {3006, "User Restrictions..."},
            {4123, "Watermark > Add..."},
            {4124, "Watermark > Remove"},
            {3321, "Resource Document > Add..."},
            {3323, "Resource Document > Remove"},
            {40145, "Split..."},
            {3009, "&Fonts..."},
            {4156, "Update Fields"},
    },
        "&Document"},
    {"Pages",
        {
            {4623, "&Labels..."},
            {4150, "&Margins..."},
            {3145, "&Delete..."},
            {3147, "&Rotate..."},
            {3148, "Resi&ze..."},
            {3168, "Re-&order..."},
            {3146, "&Extract..."},
            {3184, "Remo&ve Crop..."},
            {4728, "Insert From &Scanner..."},
            {40021, "Auto Crop..."},
            {3144, "Insert &From Document..."},
            {3180, "Insert &New..."},
            {40049, "Replace..."},
    },
        "&Pages"},
    {"Text",
        {
            {1320, "Alig&nment > Left"},
            {1322, "Alig&nment > Centre"},
            {1323, "Alig&nment > Right"},
            {1324, "Alig&nment > Justify"},
            {3264, "Alig&nment > Top"},
            {3265, "Alig&nment > Middle"},
            {3266, "Alig&nment > Bottom"},
            {4800, "Spacing..."},
            {3127, "Character Palette..."},
            {4708, "Special Characters..."},
            {3050, "Remap Selected Text..."},
            {4633, "Text Box > Background Colour > None"},
            {4634, "Text Box > Background Colour > White"},
            {4635, "Text Box > Background Colour > Black"},
            {3249, "Tag > Ordering..."},
            {3299, "Tag > Properties..."},
            {3267, "&Fitting..."},
            {3229, "Text Box > Split Paragraphs"},
            {3230, "Text Box > Merge Vertically"},
            {4761, "Text Box > Disconnect"},
            {3383, "Text Box > Rebuild"},
            {3504, "Text Box > Rebuild with selected text"},
            {3240, "Create Outlines..."},
            {3118, "Line Width > Manual"},
            {3119, "Line Width > Automatic"},
            {40127, "Line Width > Help"},
            {3139, "&Underline Options..."},
            {3140, "Stri&kethrough Options..."},
            {4473, "Ri&se..."},
            {3285, "&Horizontal Scale..."},
            {4686, "Redact"},
            {4729, "Redact Style..."},
            {4159, "&Insert Page Number..."},
            {4792, "Disable Hyphenation"},
            {4793, "Highlight Options..."},
    },
        "&Text"},
    {"Object",
        {
            {4638, "&Border > 1 pt"},
            {4639, "&Border > 2 pt"},
            {4640, "&Border > 3 pt"},
            {4641, "&Border > &Other..."},
            {4642, "&Border > No Border"},
            {4712, "Transform..."},
            {3044, "Hide"},
            {3045, "Show All"},
            {3046, "Group"},
            {3047, "Ungroup"},
            {4655, "Arrange > Bring Forward"},
            {4657, "Arrange > Send Backward"},
            {3052, "Arrange > Bring To Front"},
            {3053, "Arrange > Send To Back"},
            {4130, "Arrange > Send To Layer"},
            {3028, "Lock"},
            {3029, "Unlock All"},
            {3054, "Clipping Mask > Convert To Clip"},
            {3055, "Clipping Mask > Convert From Clip"},
            {3173, "Clipping Mask > Remove From Clip"},
            {3088, "Clipping Mask > Add to Clip"},
            {3421, "I&mage > Extract To File..."},
            {4759, "I&mage > Properties..."},
            {3206, "Colour..."},
            {3021, "Rotate..."},
            {3023, "Scale..."},
            {4136, "Opacity..."},
            {4695, "I&mage > Resample..."},
            {40104, "I&mage > Edit..."},
            {40106, "I&mage > Edit With..."},
            {3238, "I&mage > &Tag > &Ordering..."},
            {3056, "I&mage > Insert..."},
            {3114, "I&mage > Replace Existing..."},
            {3224, "Align > Left"},
            {3225, "Align > Center"},
            {3226, "Align > Right"},
            {3221, "Align > Top"},
            {3222, "Align > Middle"},
            {3223, "Align > Bottom"},
            {4786, "Distribute > Across"},
            {4787, "Distribute > Down"},
    },
        "&Object"},
    {"Translate",
        {
            {3245, "Local > &Export..."},
            {3423, "Local > &Refresh Story"},
            {3305, "Local > &Import..."},
            {4154, "Local > &Font Substitutions..."},
            {4735, "Local > &Mark Text Boxes For Export"},
            {4739, "Local > &Unmark All Text Boxes"},
            {4803, "Export as XLIFF..."},
            {4804, "Import translated XLIFF..."},
            {4805, "Download Final PDF..."},
            {4806, "Go to your account"},
    },
        "T&ranslate"},
    {"Help",
        {
            {3199, "Quick Start Guide"},
            {4682, "User Manual"},
            {3120, "Suggestions..."},
            {3276, "Check for Updates..."},
            {3129, "Frequently Asked Questions..."},
            {3310, "On-line Tutorials"},
    },
        "&Help"},
};

// These entries have no title, and their names are the keys that commandContextMenu looks up. An
// id may also stand in a main menu under other words: 4761 is "Unlink" here and "Disconnect"
// there.
const std::vector<CommandMenu> kCmdTableContextMenus = {
    {"Hand Popup", {{3026, "Pages > Attributes..."}}},
    {"Object Tool", {{3123, "Delete Selection"}}},
    {"Text Pop-up",
        {
            {1327, "Style > Superscript"},
            {1328, "Style > Subscript"},
            {1334, "Style > Underline"},
            {4664, "Style > Strikethrough"},
            {1665, "Style > Bold"},
            {1666, "Style > Italic"},
            {4474, "Style > Highlight"},
            {4700, "Find && Replace > Redact..."},
            {40113, "Fonts..."},
        }},
    {"Text Connect",
        {
            {3229, "Split Paragraphs"},
            {3230, "Merge Vertically"},
            {4761, "Unlink"},
            {3059, "Select None"},
        }},
    {"Stamps",
        {
            {4600, "Built In > Approved"},
            {4601, "Built In > Experimental"},
            {4602, "Built In > Not Approved"},
            {4603, "Built In > As Is"},
            {4604, "Built In > Expired"},
            {4605, "Built In > Not For Public Release"},
            {4606, "Built In > Confidential"},
            {4607, "Built In > Final"},
            {4608, "Built In > Sold"},
            {4609, "Built In > Departmental"},
            {4610, "Built In > For Comment"},
            {4611, "Built In > Top Secret"},
            {4612, "Built In > Draft"},
            {4613, "Built In > For Public Release"},
            {4614, "Built In > Received"},
            {4615, "Built In > Reviewed"},
            {4616, "Built In > Revised"},
            {4617, "Built In > Void"},
            {4618, "Built In > Completed"},
            {4619, "Built In > Preliminary Results"},
            {4620, "Built In > Information Only"},
            {4621, "Built In > Witness"},
            {4622, "Built In > Sign Here"},
            {20000, "User Defined > None Loaded"},
        }},
    {"Start Arrows",
        {
            {4299, "None"},
            {4300, "Open Arrow"},
            {4301, "Closed Arrow"},
            {4302, "Filled Arrow"},
            {4303, "Circle"},
            {4304, "Filled Circle"},
            {4305, "Square"},
            {4306, "Filled Square"},
            {4307, "Diamond"},
            {4308, "Filled Diamond"},
            {4309, "Bar"},
        }},
    {"End Arrows",
        {
            {4199, "None"},
            {4200, "Open Arrow"},
            {4201, "Closed Arrow"},
            {4202, "Filled Arrow"},
            {4203, "Circle"},
            {4204, "Filled Circle"},
            {4205, "Square"},
            {4206, "Filled Square"},
            {4207, "Diamond"},
            {4208, "Filled Diamond"},
            {4209, "Bar"},
        }},
    {"Line Spacing",
        {
            {1669, "Single"},
            {1670, "1.5"},
            {1671, "2"},
            {3080, "Other..."},
        }},
    {"Fill", {{3112, "No Fill"}, {3111, "Text Colour"}}},
    {"Line", {{3219, "No Line"}, {3113, "Line Colour"}}},
};

// First id, last id (inclusive) and a label, which names an action that has no text yet. Both
// loops over this table take a range of more than 30 ids by its first id alone: 10000 to 11000
// counts as 10000, while 57617 to 57631, fifteen ids, is taken whole.
const std::vector<CommandIdRange> kCmdTableOtherIds = {
    // Tools.
    {3155, 3155, "Hand Tool"},
    {3156, 3156, "Zoom Tool"},
    {3157, 3157, "Crop Tool"},
    {3428, 3428, "Sticky Note Tool"},
    {3160, 3160, "Hyperlink Tool"},
    {40124, 40124, "Snapshot Tool"},
    {4451, 4451, "Article Tool"},
    {3163, 3163, "Object Tool"},
    {3164, 3164, "Rotate Tool"},
    {3165, 3165, "Pipette Tool"},
    {3166, 3166, "Text Edit Tool"},
    {3318, 3318, "Text Plus Tool"},
    {4766, 4766, "Typewriter Tool"},
    {3167, 3167, "Link Text Tool"},
    {4720, 4720, "Redact Image Tool"},
    {3403, 3403, "Pencil"},
    {3404, 3404, "Rectangle"},
    {3405, 3405, "Line"},
    {3406, 3406, "Ellipse"},
    {3407, 3407, "Pen"},
    {3426, 3426, "Rectangle Note"},
    {3427, 3427, "Circle Note"},
    {3429, 3429, "Polygon Note"},
    {3430, 3430, "Scribble Note"},
    {3431, 3431, "Line Note"},
    {3432, 3432, "Stamp Tool"},
    {40149, 40149, "Text Field"},
    {40150, 40150, "Button Field"},
    {40151, 40151, "Check Box"},
    {40152, 40152, "Combo Box"},
    {40153, 40153, "Radio Button"},
    {40154, 40154, "List Box"},
    {40156, 40156, "Export Form"},
    {40157, 40157, "Import Form"},
    // Navigation and zoom.
    {3397, 3397, "First Page"},
    {3398, 3398, "Previous Page"},
    {3399, 3399, "Next Page"},
    {3400, 3400, "Last Page"},
    {3401, 3401, "Back"},
    {3402, 3402, "Forwards"},
    {1680, 1680, "Page Number"},
    {1678, 1678, "Magnification"},
    {3394, 3394, "View @ 100%"},
    {3190, 3190, "Page Up"},
    {3191, 3191, "Page Down"},
    {3192, 3192, "Line Up"},
    {3193, 3193, "Line Down"},
    {4672, 4673, "Scroll"},
    {4509, 4509, "Page Label"},
    {4510, 4510, "Object Size"},
    // Objects.
    {4628, 4628, "Toggle Border"},
    {1273, 1273, "Fill and Line Colour"},
    {3233, 3233, "Line Width"},
    {3181, 3181, "Extract Selection"},
    {4760, 4760, "Image Attributes"},
    {3300, 3300, "Tag Properties"},
    {3003, 3003, "Swatches"},
    {4713, 4713, "Insert Image"},
    // Text.
    {1560, 1560, "Font"},
    {10000, 11000, "Font List"},
    {3122, 3122, "Rebuild Text Box"},
    {3125, 3125, "Letter Spacing"},
    {3126, 3126, "Space After"},
    {3268, 3268, "Smaller Font Size"},
    {3269, 3269, "Larger Font Size"},
    {3270, 3270, "Wider Letter Spacing"},
    {3271, 3271, "Narrower Letter Spacing"},
    {3274, 3274, "More Leading"},
    {3275, 3275, "Less Leading"},
    {3130, 3130, "Word Left"},
    {3131, 3131, "Word Right"},
    {3132, 3132, "Start of Text"},
    {3133, 3133, "End of Text"},
    {3134, 3134, "Select Word Left"},
    {3135, 3135, "Select Line"},
    {3136, 3136, "Select Word Right"},
    {3137, 3137, "Select to Start"},
    {3138, 3138, "Select to End"},
    {4475, 4475, "Highlight"},
    {4794, 4794, "Highlight Colour"},
    // Document.
    {4508, 4508, "Security"},
    {4727, 4727, "Create PDF from Scanner"},
    {3064, 3064, "Automatic Bookmarks"},
    // Find.
    {4773, 4773, "Find and Redact"},
    {4710, 4710, "Find and Replace"},
    {40008, 40008, "Find and Replace"},
    {40011, 40011, "Find in Comments"},
    // Panes and looks.
    {3325, 3325, "Customise Tool Bars"},
    {4402, 4408, "Application Look"},
    {3433, 3433, "Outlines"},
    {3272, 3272, "Fade Locked Objects"},
    // Files and help. The recent files after the first are the File menu's
    // when the list holds them.
    {57617, 57631, "Recent File"},
    {57600, 57600, "New Document"},
    {4680, 4680, "Support"},
    {40142, 40142, "Text Overflow Warning"},
    {3057, 3057, "Undo"},
    {3012, 3012, "Shortcut List"},
    {30000, 30200, "Extension Command"},
    {3198, 3198, "Manual"},
    // Portfolios.
    {40004, 40004, "Export Items From Portfolio"},
    {40005, 40005, "New Portfolio"},
    // Text format bar.
    {40041, 40041, "Bulleted List"},
    {40042, 40042, "Numbered List"},
    {40044, 40044, "Indent Paragraphs"},
    {40045, 40045, "Outdent Paragraphs"},
    {1138, 1138, "Font Size"},
    {3090, 3107, "Text Format"},
    // Translation.
    {4809, 4809, "Translation"},
    // Keys without a menu item.
    {3185, 3185, "Preferences"},
    {3182, 3182, "Open in New Window"},
    {57680, 57680, "Next Pane"},
    {57681, 57681, "Previous Pane"},
    {3025, 3025, "Toggle Pictures"},
    {3162, 3162, "Toggle Pictures"},
    {3503, 3503, "Toggle Pictures"},
};

// Registered as disabled by commandTableRegisterDead. Each of these ids still has a key binding or
// a context menu item: 3066 sits on F10, and 3111 in the "Fill" menu.
const std::vector<int> kCmdTableDeadIds = {3066, 3067, 3085, 3086, 3087, 3111, 3113, 3159, 3174, 3434, 4799};

// The bindings every map holds, in the maps' order.
const std::vector<KeyBinding> kCmdTableSharedKeys = {
    {"Alt+'", 4144},
    {"Alt+;", 4151},
    {"Alt+Shift+'", 4143},
    {"Ctrl+-", 1677},
    {"Ctrl+Num+-", 1677},
    {"Ctrl+=", 1679},
    {"Ctrl+Num++", 1679},
    {"Ctrl+0", 3395},
    {"Ctrl+1", 3394},
    {"Ctrl+2", 3396},
    {"Ctrl+3", 3020},
    {"Ctrl+6", 3219},
    {"Ctrl+A", 3203},
    {"Ctrl+Alt+D", 3174},
    {"Ctrl+Alt+F", 4758},
    {"Ctrl+Alt+R", 4700},
    {"Ctrl+Alt+T", 3279},
    {"Ctrl+Alt+Y", 3308},
    {"Ctrl+C", 57634},
    {"Ctrl+Insert", 57634},
    {"Ctrl+D", 3149},
    {"Ctrl+F", 57636},
    {"Ctrl+F4", 3128},
    {"Ctrl+W", 3128},
    {"Ctrl+F9", 4479},
    {"Ctrl+H", 3071},
    {"Ctrl+K", 3185},
    {"Ctrl+N", 3195},
    {"Ctrl+O", 57601},
    {"Ctrl+P", 57607},
    {"Ctrl+Q", 57665},
    {"Ctrl+S", 57603},
    {"Ctrl+Shift+A", 3059},
    {"Ctrl+Shift+D", 3056},
    {"Ctrl+Shift+E", 4470},
    {"Ctrl+Shift+H", 3259},
    {"Ctrl+Shift+N", 3180},
    {"Ctrl+Shift+O", 3182},
    {"Ctrl+Shift+S", 57604},
    {"Ctrl+Shift+Z", 3148},
    {"Ctrl+T", 3003},
    {"Ctrl+Tab", 3298},
    {"Ctrl+V", 57637},
    {"Shift+Insert", 57637},
    {"Ctrl+X", 57635},
    {"Shift+Delete", 57635},
    {"Ctrl+Z", 57643},
    {"F3", 57640},
    {"F4", 3261},
    {"F7", 3073},
    {"F8", 40334},
    {"F9", 3201},
    {"Shift+F9", 3257},
    {"F10", 3066},
    {"F11", 3067},
    {"PageUp", 3190},
    {"PageDown", 3191},
};

// The bindings that differ: key, then the id in 1001, 1002 and 1003 (0: not
// bound in that map).
struct CmdTableKeyRow
{
    // Text for keyMapParse, such as "Ctrl+Shift+[".
    const char* key;
    // Indexed by the map's id less kCmdTableFirstMap, which is what cmdTableMapIndex returns.
    int ids[3];
};

// "Ctrl+B" has {0, 1665, 3064}: free in the first map, Bold in the second, Automatic Bookmarks in
// the third. In the middle column the single letters are 0, so under that map a typed letter finds
// no command and goes on to the widget. A key that is already in the shared table gains nothing
// from a row here, because the shared binding is entered first and wins.
const std::vector<CmdTableKeyRow> kCmdTableDifferingKeys = {
    {"A", {4451, 0, 4451}},
    {"B", {3159, 0, 3159}},
    {"C", {3157, 0, 3157}},
    {"F", {3206, 0, 3206}},
    {"H", {3155, 0, 3155}},
    {"L", {3160, 0, 3160}},
    {"M", {3432, 0, 3432}},
    {"P", {3407, 0, 0}},
    {"R", {3164, 0, 3164}},
    {"S", {3428, 0, 3428}},
    {"T", {3166, 0, 3166}},
    {"Shift+T", {3318, 0, 3318}},
    {"V", {3163, 0, 3163}},
    {"Z", {3156, 0, 3156}},
    {"Left", {3398, 0, 0}},
    {"Right", {3399, 0, 0}},
    {"Up", {3192, 0, 0}},
    {"Down", {3193, 0, 0}},
    {"Home", {3397, 0, 3397}},
    {"End", {3400, 0, 3400}},
    {"Enter", {4799, 0, 0}},
    {"F5", {0, 3423, 0}},
    {"F6", {57680, 0, 0}},
    {"Shift+F6", {57681, 0, 0}},
    {"F12", {3044, 0, 3044}},
    {"Shift+F12", {3045, 0, 3045}},
    {"Ctrl+7", {0, 3085, 3054}},
    {"Ctrl+8", {0, 3086, 0}},
    {"Ctrl+9", {0, 3087, 0}},
    {"Ctrl+B", {0, 1665, 3064}},
    {"Ctrl+I", {3206, 1666, 0}},
    {"Ctrl+U", {3047, 1334, 3047}},
    {"Ctrl+G", {3046, 4474, 3046}},
    {"Ctrl+L", {3028, 1320, 3028}},
    {"Ctrl+R", {3147, 1323, 3147}},
    {"Ctrl+J", {0, 1324, 0}},
    {"Ctrl+Shift+C", {0, 1322, 3225}},
    {"Ctrl+E", {4469, 4469, 3114}},
    {"Ctrl+Delete", {3145, 0, 0}},
    {"Ctrl+Up", {3221, 3264, 3221}},
    {"Ctrl+Down", {3223, 3266, 3223}},
    {"Ctrl+M", {0, 3265, 3222}},
    {"Ctrl+Left", {3401, 3130, 3224}},
    {"Ctrl+Right", {3402, 3131, 3226}},
    {"Ctrl+Home", {3397, 3132, 0}},
    {"Ctrl+End", {3400, 3133, 0}},
    {"Ctrl+Shift+Left", {0, 3134, 0}},
    {"Ctrl+Shift+Right", {0, 3136, 0}},
    {"Ctrl+Shift+Home", {0, 3137, 0}},
    {"Ctrl+Shift+End", {0, 3138, 0}},
    {"Ctrl+Space", {0, 3504, 0}},
    {"Ctrl+Y", {0, 3118, 3119}},
    {"Ctrl+[", {3053, 0, 4657}},
    {"Ctrl+]", {3052, 0, 4655}},
    {"Ctrl+Shift+[", {0, 3271, 3053}},
    {"Ctrl+Shift+]", {0, 3270, 3052}},
    {"Ctrl+Shift+,", {0, 3268, 0}},
    {"Ctrl+Shift+.", {0, 3269, 0}},
    {"Ctrl+Shift+'", {0, 3274, 0}},
    {"Ctrl+Shift+;", {0, 3275, 0}},
    {"Shift+C", {3225, 0, 0}},
    {"Shift+M", {3222, 0, 0}},
    {"Ctrl+Alt+A", {0, 3299, 4760}},
    {"Ctrl+Alt+B", {0, 3300, 0}},
    {"Ctrl+Alt+E", {3245, 3245, 0}},
    {"Ctrl+Alt+I", {3305, 3305, 0}},
    {"Ctrl+Alt+H", {3309, 3309, 0}},
    {"Ctrl+Alt+V", {3393, 3393, 0}},
    {"Ctrl+Alt+L", {3005, 0, 3005}},
    {"Ctrl+Shift+L", {3029, 0, 3029}},
    {"Ctrl+Alt+S", {0, 3140, 3023}},
    {"Ctrl+Alt+U", {0, 3139, 0}},
    {"Ctrl+Shift+B", {0, 3383, 4628}},
    {"Ctrl+Shift+F", {0, 3434, 0}},
    {"Ctrl+Shift+I", {0, 3206, 3206}},
    {"Ctrl+Shift+J", {0, 3230, 3230}},
    {"Ctrl+Shift+P", {0, 3229, 3229}},
    {"Ctrl+Shift+R", {0, 4709, 3021}},
    {"Ctrl+Shift+V", {40073, 4723, 40073}},
};

// Later bindings of keys a map already binds: kept, never acting.
const std::vector<KeyBinding> kCmdTableSecondKeys[3] = {
    {{"Ctrl+Alt+R", 4715, true}, {"Ctrl+Left", 3224, true}, {"Ctrl+Right", 3226, true}, {"Enter", 4464, true}},
    {{"Ctrl+W", 3119, true}, {"Ctrl+Alt+R", 4715, true}, {"Ctrl+Shift+R", 4686, true}},
    {{"Ctrl+W", 3118, true}, {"Ctrl+Alt+R", 4715, true}},
};

// The three map ids must be consecutive from this one, since an index is found by subtraction and
// commandTableIds counts from kKeyMapDefault up to kKeyMapObject.
constexpr int kCmdTableFirstMap = kKeyMapDefault;

struct CmdTableKeyMaps
{
    // All bindings in the order they were entered, including those that never act; keyMapBindings
    // hands this list out.
    std::vector<KeyBinding> maps[3];
    // First binding per key, per map.
    std::map<int, int> lookup[3];
};

// Packs modifiers and key into one integer. The table keys and the pressed key both go through it,
// so equal combinations get equal numbers.
int cmdTableKeyCode(QKeyCombination key)
{
    return key.toCombined();
}

const CmdTableKeyMaps& cmdTableKeyMaps()
{
    // Built by the lambda on the first call and kept for the rest of the run, so references into
    // the maps stay valid.
    static const CmdTableKeyMaps maps = [] {
        CmdTableKeyMaps m;
        // The order of these steps decides which binding acts: shared keys, then this map's column
        // of the differing keys, then the second keys.
        for (int t = 0; t < 3; ++t) {
            for (const KeyBinding& b : kCmdTableSharedKeys)
                m.maps[t].push_back(b);
            for (const CmdTableKeyRow& row : kCmdTableDifferingKeys)
                if (row.ids[t])
                    m.maps[t].push_back(KeyBinding{row.key, row.ids[t]});
            for (const KeyBinding& b : kCmdTableSecondKeys[t])
                m.maps[t].push_back(b);
            // emplace leaves an existing entry alone. "Ctrl+W" comes first as 3128 from the shared
            // keys, so the 3119 that the second map adds later stays in the list but does not
            // enter the lookup. The order alone brings this about; the true in the second keys is
            // not read here.
            for (const KeyBinding& b : m.maps[t]) {
                // The key is stored as parsed, without keyMapNormalise, so the tables must already
                // be written in its form: "Ctrl+Shift+[" can be reached, while "Ctrl+Shift+{"
                // could not.
                int code = cmdTableKeyCode(keyMapParse(b.key));
                // The first binding of a key is the one that acts.
                m.lookup[t].emplace(code, b.id);
            }
        }
        return m;
    }();
    return maps;
}

// Turns a map id into 0, 1 or 2 and any other number into -1, which callers must test before they
// index with it.
int cmdTableMapIndex(int table)
{
    int index = table - kCmdTableFirstMap;
    return index >= 0 && index < 3 ? index : -1;
}

// acceleratorTableSet stores any number it is given; one that names no map makes every lookup
// return 0 until it is changed.
int g_cmdTableCurrentMap = kKeyMapDefault;
// A QPointer becomes null by itself when the frame, as parent, deletes the dispatcher, so no
// dangling pointer is left here.
QPointer<KeyDispatcher> g_cmdTableDispatcher;

// "Text Box > Background Colour > None" gives three parts. The blanks belong to the separator,
// hence the step of 3, and a '>' without them stays in the text. Even an empty path gives one
// part, so calling back() on the result is valid.
std::vector<std::string> cmdTableSplitPath(const char* path)
{
    std::vector<std::string> parts;
    std::string text = path;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(" > ", start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            break;
        start = at + 3;
    }
    return parts;
}

// Fills a menu with a menu's items, making each sub-menu where its first
// item sits.
void cmdTableFillMenu(QMenu* menu, const CommandMenu& data)
{
    // Keyed by the whole path down to the sub-menu, with a newline after each part, so that
    // sub-menus of the same name under different parents stay apart.
    std::map<std::string, QMenu*> subMenus;
    for (const CommandMenuItem& item : data.items) {
        if (item.id == 0) {
            menu->addSeparator();
            continue;
        }
        std::vector<std::string> parts = cmdTableSplitPath(item.path);
        QMenu* into = menu;
        std::string key;
        // Walks the parts before the last. For "Signature > Insert > No Signature Defined" it
        // finds or makes "Signature", then "Insert" inside it, and the action goes into "Insert".
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            key += parts[i] + '\n';
            auto found = subMenus.find(key);
            if (found == subMenus.end()) {
                // Later items with the same path join this sub-menu even when others stand between
                // them, as with "Find && Replace" in the Edit table.
                QMenu* sub = into->addMenu(commandMenuLabel(parts[i]));
                commandsWatchMenu(sub);
                found = subMenus.emplace(key, sub).first;
            }
            into = found->second;
        }
        QAction* action = commandAction(item.id);
        // The last part is enough, since the parts before it already show as sub-menus.
        action->setText(commandMenuLabel(parts.back()));
        into->addAction(action);
    }
    commandsWatchMenu(menu);
}

// Decides whether plain typing belongs to the widget. A read-only edit field and a combo box
// without an edit line do not count, so letters pressed there still reach the key maps.
bool cmdTableIsTextField(QWidget* w)
{
    if (!w)
        return false;
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return !edit->isReadOnly();
    // An editable combo (the zoom box) holds the focus for its own field.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->isEditable() && combo->lineEdit() && !combo->lineEdit()->isReadOnly();
    if (qobject_cast<QAbstractSpinBox*>(w))
        return true;
    if (auto* edit = qobject_cast<QTextEdit*>(w))
        return !edit->isReadOnly();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
        return !edit->isReadOnly();
    return false;
}

// A key a text field takes for itself: text (with or without Shift) and the
// keys that move in it or change it.
bool cmdTableIsTypingKey(const QKeyEvent* event)
{
    // Shift and the keypad bit are ignored, so Shift+Left and a keypad digit count as typing. With
    // Ctrl, Alt or Meta held the key is not typing, which lets Ctrl+S run its command from inside
    // a text field.
    Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (mods != Qt::NoModifier)
        return false;
    // These keys carry no printable text, so the text test at the end would miss them.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        break;
    }
    // A function key has no text and Tab has a control character, so both count as commands: F3
    // still finds again while the page box has the focus.
    return !event->text().isEmpty() && event->text()[0].isPrint();
}

// The frame belongs to itself. parentWidget also leads from a dialog to the window that owns it,
// so a dialog with the frame as parent counts too.
bool cmdTableBelongsTo(QWidget* w, QWidget* frame)
{
    for (; w; w = w->parentWidget())
        if (w == frame)
            return true;
    return false;
}

}  // namespace

const std::vector<CommandMenu>& commandMainMenus() { return kCmdTableMainMenus; }
const std::vector<CommandMenu>& commandContextMenus() { return kCmdTableContextMenus; }

// The pointer leads into the constant table and stays valid for the whole run. Names are compared
// with case, and null means that no menu has this one.
const CommandMenu* commandContextMenu(const std::string& name)
{
    for (const CommandMenu& menu : kCmdTableContextMenus)
        if (name == menu.name)
            return &menu;
    return nullptr;
}

const std::vector<CommandIdRange>& commandOtherIds() { return kCmdTableOtherIds; }
const std::vector<int>& commandDeadIds() { return kCmdTableDeadIds; }

// Gathers the ids of the menus, the other ids and the key maps. The set drops repeats and sorts,
// so the vector comes out in ascending order.
std::vector<int> commandTableIds()
{
    std::set<int> ids;
    auto addRange = [&ids](int first, int last) {
        // The count includes both ends: 57617 to 57631 is 15 and stays whole, 30000 to 30200 is
        // 201 and shrinks to 30000. commandTableNameActions has the same limit, and the two must
        // change together.
        if (last - first + 1 > 30)
            last = first;
        for (int id = first; id <= last; ++id)
            ids.insert(id);
    };
    auto addMenus = [&ids](const std::vector<CommandMenu>& menus) {
        for (const CommandMenu& menu : menus)
            for (const CommandMenuItem& item : menu.items)
                if (item.id)
                    ids.insert(item.id);
    };
    addMenus(kCmdTableMainMenus);
    addMenus(kCmdTableContextMenus);
    for (const CommandIdRange& range : kCmdTableOtherIds)
        addRange(range.first, range.last);
    // Reads the full binding lists and not the lookups, so an id that stands only in a binding
    // that never acts is included too.
    for (int table = kKeyMapDefault; table <= kKeyMapObject; ++table)
        for (const KeyBinding& b : keyMapBindings(table))
            ids.insert(b.id);
    // Erased after all the sources are in, because 57665 comes from both the File menu and Ctrl+Q.
    // Erasing an id that is not in the set does nothing.
    for (int id : {57665, 57667, 57669, 57670, 57671})
        ids.erase(id);
    return {ids.begin(), ids.end()};
}

void commandTableRegisterDead()
{
    for (int id : kCmdTableDeadIds)
        commandsRegisterDisabled(id);
}

// Reports how an id is registered at the moment of the call. All four tests are made and counted,
// so an id that has a frame command and is also registered as disabled comes out as Several and is
// not hidden behind the first match. An id that meets none of them gives None.
CommandClass commandTableClassOf(int id)
{
    const CommandTarget& frame = commandsLevel(CmdLevel::Frame);
    bool hook = commandsIsNotAvailable(id);
    // A hook is kept out of the first two tests, so an id that has a handler and is marked as not
    // available counts once, as LaterHook. An update handler without a command handler is what
    // marks an application command.
    bool classes[] = {
        frame.hasCommand(id) && !hook,
        frame.hasUpdate(id) && !frame.hasCommand(id) && !hook,
        commandsIsRegisteredDisabled(id),
        hook,
    };
    int count = 0;
    CommandClass found = CommandClass::None;
    // Must keep the order of the tests above, because the loop pairs the two arrays by index.
    const CommandClass names[] = {
        CommandClass::FrameHandler, CommandClass::ApplicationCommand, CommandClass::Dead, CommandClass::LaterHook};
    for (int i = 0; i < 4; ++i)
        if (classes[i]) {
            ++count;
            found = names[i];
        }
    return count > 1 ? CommandClass::Several : found;
}

const char* commandClassName(CommandClass c)
{
    switch (c) {
    case CommandClass::None: return "none";
    case CommandClass::FrameHandler: return "frame handler";
    case CommandClass::ApplicationCommand: return "application command";
    case CommandClass::Dead: return "dead";
    case CommandClass::LaterHook: return "later hook";
    case CommandClass::Several: return "several";
    }
    // Reached for a number outside the enum that was cast to it.
    return "none";
}

// Later steps outweigh earlier ones: the labels of the other ids fill empty texts, then the
// context menus set theirs, then the main menus. So 4761 is first named "Unlink" and ends as
// "Disconnect".
void commandTableNameActions()
{
    for (const CommandIdRange& range : kCmdTableOtherIds) {
        // Takes a range above 30 ids by its first action, so that 10000 to 11000 does not ask for
        // a thousand actions.
        int last = range.last - range.first + 1 > 30 ? range.first : range.last;
        for (int id = range.first; id <= last; ++id) {
            QAction* action = commandAction(id);
            // A text that is already there is kept, so a second run does not undo a name set
            // elsewhere for one of these ids.
            if (action->text().isEmpty())
                action->setText(commandMenuLabel(range.what));
        }
    }
    // Uses the last part of the path, as an action on its own has no sub-menu around it to show
    // the rest: 57640 becomes "Find Again".
    auto name = [](const std::vector<CommandMenu>& menus) {
        for (const CommandMenu& menu : menus)
            for (const CommandMenuItem& item : menu.items)
                if (item.id)
                    commandAction(item.id)->setText(commandMenuLabel(cmdTableSplitPath(item.path).back()));
    };
    name(kCmdTableContextMenus);
    name(kCmdTableMainMenus);
}

void commandTableBuildMenuBar(QMenuBar* bar)
{
    if (!bar)
        return;
    for (const CommandMenu& data : kCmdTableMainMenus) {
        // The title carries the keyboard mark; an entry without a title shows its name.
        QMenu* menu = bar->addMenu(commandMenuLabel(data.title ? data.title : data.name));
        // The object name is the plain "File" and not "&File", so the menu can be found by it
        // whatever the label shows.
        menu->setObjectName(QString::fromUtf8(data.name));
        cmdTableFillMenu(menu, data);
    }
}

// Replaces the recent-file items of a menu by the given paths and returns how many paths are
// shown. Old items are recognised by the command id in their data, so the first call works on the
// single item from the table and later calls work on the items of the call before. A null menu, or
// one without such an item, is left unchanged and gives 0.
int commandTableFillRecentFiles(QMenu* file, const std::vector<std::string>& paths, const std::string& home)
{
    if (!file)
        return 0;
    // The place of the list: its first item, wherever the items are now.
    QAction* place = nullptr;
    std::vector<QAction*> old;
    for (QAction* action : file->actions()) {
        // Missing data, or data that is not a number, reads as 0 and so falls outside the range.
        const int id = action->data().toInt();
        if (action->isSeparator() || action->menu() || id < kCmdRecentFileFirst || id > kCmdRecentFileLast)
            continue;
        if (!place)
            place = action;
        old.push_back(action);
    }
    if (!place)
        return 0;
    // What follows the list's place, so the new items go in before it.
    const QList<QAction*> all = file->actions();
    // Has to be found before the removal, while the old items still have positions. If nothing
    // follows them, before is null and insertAction appends at the end.
    const qsizetype after = all.indexOf(old.back()) + 1;
    QAction* before = after < all.size() ? all[after] : nullptr;
    // removeAction takes the action off the menu without deleting it, so the same action can be
    // inserted again below.
    for (QAction* action : old)
        file->removeAction(action);
    // Paths beyond kRecentFileCount are dropped from the end of the list.
    const int count = std::min<int>(static_cast<int>(paths.size()), kRecentFileCount);
    std::vector<QAction*> items;
    // An empty list still leaves one item, since without it the next call would find no place and
    // give up. Its status tip is cleared because the action may still carry the path of an earlier
    // file.
    if (count == 0) {
        QAction* none = commandAction(kCmdRecentFileFirst);
        none->setText(commandMenuLabel("Recent File"));
        none->setStatusTip(QString());
        items.push_back(none);
    }
    for (int i = 0; i < count; ++i) {
        // Path i gets the id kCmdRecentFileFirst + i, so the id of a chosen item tells its
        // position in the list.
        QAction* action = commandAction(kCmdRecentFileFirst + i);
        action->setText(commandMenuLabel(recentFileMenuText(i, paths[i], home)));
        // The whole path, where the item shows a shortened one.
        action->setStatusTip(QString::fromStdString(paths[i]));
        items.push_back(action);
    }
    // Each item is inserted in front of the same following action, so they come out in list order.
    for (QAction* action : items) {
        file->insertAction(before, action);
        commandsUpdateAction(action);
    }
    return count;
}

// Makes a new menu at each call. The parent owns it; with a null parent the caller has to delete
// it. An unknown name gives null before anything is made.
QMenu* commandTableBuildContextMenu(const std::string& name, QWidget* parent)
{
    const CommandMenu* data = commandContextMenu(name);
    if (!data)
        return nullptr;
    auto* menu = new QMenu(QString::fromStdString(name), parent);
    menu->setObjectName(QString::fromStdString(name));
    cmdTableFillMenu(menu, *data);
    return menu;
}

const std::vector<KeyBinding>& keyMapBindings(int table)
{
    // Static, so that the reference returned for an unknown map outlives the call.
    static const std::vector<KeyBinding> none;
    int index = cmdTableMapIndex(table);
    return index < 0 ? none : cmdTableKeyMaps().maps[index];
}

// Reads text such as "Ctrl+Shift+[" into modifiers and a key code. A null, empty or unreadable key
// gives Key_unknown, together with any modifiers read before it.
QKeyCombination keyMapParse(const char* key)
{
    Qt::KeyboardModifiers mods;
    QString text = QString::fromUtf8(key ? key : "").trimmed();
    // Modifiers are the words before the last '+' that names a key; a key may
    // itself be '+' or '-' ("Ctrl+Num++"). Words are read without case.
    for (;;) {
        qsizetype plus = text.indexOf('+');
        // A '+' at the very end is the key itself. "Ctrl+Num++" loses "Ctrl+", then "Num+", and
        // the '+' that is left stops the loop.
        if (plus < 0 || plus + 1 >= text.size())
            break;
        QString word = text.left(plus).toLower();
        if (word == "ctrl")
            mods |= Qt::ControlModifier;
        else if (word == "alt")
            mods |= Qt::AltModifier;
        else if (word == "shift")
            mods |= Qt::ShiftModifier;
        else if (word == "num")
            mods |= Qt::KeypadModifier;
        else
            break;
        text = text.mid(plus + 1);
    }
    // "enter" and "return" both mean Key_Return, because keyMapNormalise turns the keypad's Enter
    // into that key too. The space bar needs a name, since trimming would remove a blank.
    static const std::map<QString, Qt::Key> names = {
        {"left", Qt::Key_Left},
        {"right", Qt::Key_Right},
        {"up", Qt::Key_Up},
        {"down", Qt::Key_Down},
        {"home", Qt::Key_Home},
        {"end", Qt::Key_End},
        {"pageup", Qt::Key_PageUp},
        {"pagedown", Qt::Key_PageDown},
        {"insert", Qt::Key_Insert},
        {"delete", Qt::Key_Delete},
        {"enter", Qt::Key_Return},
        {"return", Qt::Key_Return},
        {"tab", Qt::Key_Tab},
        {"space", Qt::Key_Space},
        {"escape", Qt::Key_Escape},
    };
    QString lower = text.toLower();
    Qt::Key code = Qt::Key_unknown;
    auto found = names.find(lower);
    bool isNumber = false;
    // "F12" reads as 12 and so becomes Key_F1 + 11. A lone "F" is too short for this and is taken
    // as a letter below; when the rest is not a number, isNumber stays false.
    int fkey = lower.size() >= 2 && lower[0] == 'f' ? lower.mid(1).toInt(&isNumber) : 0;
    // Names come first, then function keys, then a single ASCII character. Letters are raised to
    // capitals because Qt's key codes for them are those of the capitals.
    if (found != names.end())
        code = found->second;
    else if (isNumber && fkey >= 1 && fkey <= 35)
        code = static_cast<Qt::Key>(Qt::Key_F1 + fkey - 1);
    else if (text.size() == 1 && text[0].unicode() < 0x80 && text[0].isPrint())
        code = static_cast<Qt::Key>(text[0].toUpper().unicode());
    return QKeyCombination(mods, code);
}

// Brings a pressed key into the form the tables are written in, so that one binding serves the
// different codes a keyboard may send for the same keys.
QKeyCombination keyMapNormalise(QKeyCombination key)
{
    Qt::KeyboardModifiers mods = key.keyboardModifiers();
    int code = key.key();
    if (code == Qt::Key_Enter)
        code = Qt::Key_Return;
    // Qt reports Shift+Tab as a key of its own; it is turned back into Tab with Shift.
    if (code == Qt::Key_Backtab) {
        code = Qt::Key_Tab;
        mods |= Qt::ShiftModifier;
    }
    // The bindings "Ctrl+Num++" and "Ctrl+Num+-" name the keypad, so its bit is kept for plus and
    // minus. Elsewhere it is dropped, and Ctrl with the keypad's 0 acts as "Ctrl+0".
    bool keypadSign = (mods & Qt::KeypadModifier) && (code == Qt::Key_Plus || code == Qt::Key_Minus);
    if (!keypadSign)
        mods &= ~Qt::KeypadModifier;
    if (code >= 'a' && code <= 'z')
        code -= 'a' - 'A';
    // The keypad's plus is left out, because the symbol table would turn it into '=' and "Num++"
    // would no longer match.
    if ((mods & Qt::ShiftModifier) && !keypadSign) {
        // The US layout's shifted symbols as the key that makes them.
        static const char shifted[] = "\"':;<,>.{[}]+=_-~`?/|\\!1@2#3$4%5^6&7*8(9)0";
        // The string is read in pairs, a symbol and then the key that makes it. With Ctrl and
        // Shift held, '{' becomes '[' and finds the binding "Ctrl+Shift+[".
        for (size_t i = 0; shifted[i]; i += 2)
            if (code == static_cast<unsigned char>(shifted[i])) {
                code = static_cast<unsigned char>(shifted[i + 1]);
                break;
            }
    }
    // Other bits, such as Meta, stand in no binding and would keep the packed number from
    // matching.
    mods &= Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::KeypadModifier;
    return QKeyCombination(mods, static_cast<Qt::Key>(code));
}

// 0 stands for an unknown map as well as for an unbound key. No binding has the id 0, since empty
// columns are skipped when the maps are built, so the two meanings do not clash with a command.
int keyMapLookup(int table, QKeyCombination key)
{
    int index = cmdTableMapIndex(table);
    if (index < 0)
        return 0;
    const auto& lookup = cmdTableKeyMaps().lookup[index];
    auto found = lookup.find(cmdTableKeyCode(keyMapNormalise(key)));
    return found == lookup.end() ? 0 : found->second;
}

int acceleratorTableCurrent() { return g_cmdTableCurrentMap; }

// Returns the map that was current, so that a caller can put it back later.
int acceleratorTableSet(int table)
{
    int previous = g_cmdTableCurrentMap;
    g_cmdTableCurrentMap = table;
    return previous;
}

// The filter sits on the application object, so it sees the events of other windows too, and
// eventFilter has to pick out those of its frame. Without an application object nothing is
// installed.
KeyDispatcher::KeyDispatcher(QWidget* frame) : m_frame(frame)
{
    if (qApp)
        qApp->installEventFilter(this);
}

KeyDispatcher::~KeyDispatcher()
{
    // qApp is null once the application object is gone, and then there is nothing to detach from.
    if (qApp)
        qApp->removeEventFilter(this);
}

// Returns true when the key is used up and false to let it go on to the widget. The press is first
// tied to this frame and to one widget, then lone modifiers and typing are let through, and what
// is left is looked up in the current map.
bool KeyDispatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_frame)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    // One look per key: at the widget that has the focus (or the frame when
    // nothing has), not again while the key travels up to its parents.
    QWidget* focus = QApplication::focusWidget();
    // With the focus inside the frame, the watched widget must be the focused one; otherwise it
    // must be the frame itself. Qt offers an unaccepted key press to the parents in turn, and each
    // of those deliveries passes this filter.
    if (focus && cmdTableBelongsTo(focus, m_frame) ? widget != focus : widget != m_frame)
        return false;
    if (!cmdTableBelongsTo(widget, m_frame))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A modifier pressed alone is the start of a combination, so it is let through and m_lastId
    // keeps its value.
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return false;
    default:
        break;
    }
    // Typing in a text field of the frame (the page box, the zoom box) stays
    // there in every map.
    if (cmdTableIsTextField(widget) && cmdTableIsTypingKey(key)) {
        // 0 records that the last key led to no command.
        m_lastId = 0;
        return false;
    }
    int id = keyMapLookup(acceleratorTableCurrent(), key->keyCombination());
    // Stored before the command runs, so m_lastId already holds the id while the command is at
    // work.
    m_lastId = id;
    if (!id)
        return false;
    // The key counts as used whatever the command did. F10, bound to the disabled 3066, therefore
    // does not go on to the widget.
    commandsExecute(id);
    return true;
}

// Removes an earlier dispatcher first, so that two filters do not both act on one key. The frame
// becomes the parent and takes the dispatcher with it when it is destroyed.
void keyDispatcherInstall(QWidget* frame)
{
    keyDispatcherRemove();
    g_cmdTableDispatcher = new KeyDispatcher(frame);
    g_cmdTableDispatcher->setParent(frame);
}

void keyDispatcherRemove()
{
    // The destructor takes the filter off the application. Deleting null does nothing, so this may
    // be called when no dispatcher is installed.
    delete g_cmdTableDispatcher.data();
    g_cmdTableDispatcher = nullptr;
}

// Gives null before an install, after a removal and once the frame has been destroyed.
KeyDispatcher* keyDispatcher() { return g_cmdTableDispatcher.data(); }
