// The main frame's services that need no window, and the free functions
// that reach the process's main frame.
#include "solo/frameservices.h"

#include "ipsettings.h"
#include "platform/program.h"
#include "platform/qt/commands.h"
#include "platform/qt/profile.h"
#include "platform/qt/strings.h"
#include "solo/frameicons.h"
#include "solo/prefs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QWidgetAction>

#include <cstring>

// ---------------------------------------------------------------------------
// Status line.

StatusTextThrottle::StatusTextThrottle(StatusClock clock)
{
    // Goes through setClock so that a null clock is replaced and offer can call m_clock without a
    // test.
    setClock(std::move(clock));
}

void StatusTextThrottle::setClock(StatusClock clock)
{
    if (clock)
        m_clock = std::move(clock);
    else
        m_clock = [] { return std::chrono::steady_clock::now(); };
}

// The tests run in a fixed order: frozen, repeated, idle, then time. An idle text is displayed
// even inside the throttle interval, but is then not accepted and leaves the timer and the last
// text unchanged. Any other text inside the interval is dropped, not queued; the caller has to
// offer it again.
StatusTextThrottle::Outcome StatusTextThrottle::offer(
    const char* text, bool diagnostic, const std::string& diagnosticText)
{
    Outcome outcome;
    if (m_frozen)
        return outcome;
    // Null becomes a single blank and so counts as idle. An empty string is idle too, but differs
    // from the blank in the repeat test.
    std::string value = text ? text : " ";
    if (m_hasLast && value == m_last)
        return outcome;
    bool idle = value.empty() || value == " ";
    std::string shown = idle && diagnostic ? diagnosticText : value;
    if (idle) {
        outcome.display = true;
        outcome.displayText = shown;
    }
    auto now = m_clock();
    // The first text of a frame always passes: no earlier text holds the line.
    if (m_everShown && now - m_shownAt < std::chrono::milliseconds(kStatusThrottleMs))
        return outcome;
    m_everShown = true;
    m_shownAt = now;
    // Stores the offered text, not the diagnostic text shown in its place. Repeated idle offers
    // are therefore dropped even when diagnosticText has changed in between.
    m_last = value;
    m_hasLast = true;
    outcome.accepted = true;
    outcome.display = true;
    outcome.displayText = shown;
    return outcome;
}

namespace {
bool fsvcDiagnostic = false;
int fsvcFadeLocked = 0;
std::string fsvcDisplayName;
bool fsvcDisplayNameSet = false;
// No address is built in: an installation configures its service.
std::string fsvcDefaultServiceUrl;
} // namespace

void setDiagnosticMode(bool on)
{
    fsvcDiagnostic = on;
}

bool getDiagnosticMode()
{
    return fsvcDiagnostic;
}

// ---------------------------------------------------------------------------
// Tools.

const std::vector<ToolModePair>& toolModeTable()
{
    // The order matters where a mode occurs twice: 3318 and 4766 both have mode 11, and
    // toolCommandForMode(11) returns the first, 3318.
    static const std::vector<ToolModePair> table = {
        {3155, 0}, {3156, 1}, {3163, 12}, {3164, 13}, {3166, 10}, {3318, 11},
        {4766, 11}, {3167, 9}, {3157, 8}, {3428, 22}, {3159, 3}, {3297, 4},
        {3161, 5}, {3160, 6}, {40124, 7}, {4451, 2}, {3165, 23}, {3206, 14},
    };
    return table;
}

int toolCommandForMode(int mode)
{
    for (const ToolModePair& pair : toolModeTable())
        if (pair.mode == mode)
            return pair.command;
    // -1 marks a mode outside the table, such as 15; callers must test for it before using the
    // result as a command.
    return -1;
}

int initialToolMode(int preference)
{
    // Through the table above, 1 leads to command 3155, 2 to 3163, 3 to 3318, and any other value,
    // 0 and negative ones included, to mode 10 and command 3166.
    switch (preference) {
    case 1:
        return 0;
    case 2:
        return 12;
    case 3:
        return 11;
    default:
        return 10;
    }
}

void setFadeLockedObjects(int flag)
{
    fsvcFadeLocked = flag;
}

int getFadeLockedObjects()
{
    return fsvcFadeLocked;
}

// ---------------------------------------------------------------------------
// Hyphenation, language, names and addresses.

std::string hyphenationPatternFile(const char* languageCode)
{
    // The code must match exactly, case included. Null, empty and unknown codes all end at the
    // fallback file below.
    if (languageCode && *languageCode)
        for (int i = 0; i < kTembraLanguageCount; ++i)
            if (std::strcmp(languageCode, tembraLanguages[i].code) == 0)
                return tembraLanguages[i].patternFile;
    return "hyph-bg.tex";
}

int loadHyphenationDictionary()
{
    // The string is held in a local so that the pointer from c_str() stays valid during the call.
    // A null language needs no test here, since hyphenationPatternFile handles it.
    std::string file = hyphenationPatternFile(getTembraPreferences()->language);
    return ipLoadHyphenation(file.c_str());
}

bool languageDialogDue(const TembraPreferences* preferences)
{
    if (!preferences)
        return false;
    return !preferences->language || std::strcmp(preferences->language, "ORLEC") == 0;
}

const char* getProductDisplayName()
{
    // The pointer refers to the stored string and is valid until the next setProductDisplayName; a
    // caller that keeps the name longer must copy it.
    return fsvcDisplayNameSet ? fsvcDisplayName.c_str() : nullptr;
}

void setProductDisplayName(const char* name)
{
    // The flag keeps "no name" apart from an empty name: after null the getter returns null, after
    // "" it returns an empty string.
    fsvcDisplayNameSet = name != nullptr;
    fsvcDisplayName = name ? name : "";
}

std::string serviceBaseUrlFrom(const std::string& stored, const std::string& defaultAddress)
{
    auto trim = [](const std::string& text) {
        size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return std::string();
        size_t last = text.find_last_not_of(" \t\r\n");
        return text.substr(first, last - first + 1);
    };
    // The default steps in when the stored text is blank. A stored "/" is not blank, so it ends as
    // an empty address without the default being consulted.
    std::string address = trim(stored);
    if (address.empty())
        address = trim(defaultAddress);
    // Blanks are already gone, so slashes before them are found too: " base/api// " becomes
    // "base/api". The emptiness test must come first, as back() on an empty string is undefined.
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address;
}

const std::string& getDefaultServiceUrl()
{
    return fsvcDefaultServiceUrl;
}

void setDefaultServiceUrl(const std::string& address)
{
    fsvcDefaultServiceUrl = address;
}

// ---------------------------------------------------------------------------
// Looks.

bool isLookCommand(int id)
{
    return id >= kLookFirst && id <= kLookLast;
}

QPalette lookPalette(int id)
{
    // An id outside the range takes the default look, so a bad stored value still gives a palette.
    if (!isLookCommand(id))
        id = kLookDefault;
    // Window, button and selection colours of each look; the rest follow
    // from them the way Fusion derives its shades.
    struct LookColours {
        int id;
        QRgb window;
        QRgb button;
        QRgb highlight;
    };
    static const LookColours looks[] = {
        {4402, 0xd4d0c8, 0xd4d0c8, 0x0a246a}, // classic grey
        {4403, 0xf7f6f3, 0xeeede5, 0x316ac5}, // flat, light
        {4404, 0xc3daf9, 0xd8e6f8, 0x316ac5}, // blue bars
        {4405, 0xece9d8, 0xf3f2ea, 0x316ac5}, // warm grey
        {4406, 0xefefef, 0xefefef, 0x308cc6}, // the desktop's own
        {4407, 0xcfddee, 0xdde8f5, 0xffbd69}, // pale blue, amber selection
        {4408, 0xf0f0f0, 0xf5f5f5, 0x3399ff}, // light, blue selection
    };
    for (const LookColours& look : looks)
        if (look.id == id) {
            // This constructor derives the remaining shades from the button and window colours.
            // The table's colours carry no alpha, which QColor ignores when built from a QRgb, so
            // they come out opaque.
            QPalette palette(QColor(look.button), QColor(look.window));
            palette.setColor(QPalette::Highlight, QColor(look.highlight));
            QColor highlight(look.highlight);
            // Keeps selected text readable. The amber 0xffbd69 has lightness (255 + 105) / 2 = 180
            // and gets black text; the blue 0x3399ff has (255 + 51) / 2 = 153 and gets white.
            palette.setColor(QPalette::HighlightedText, highlight.lightness() > 160 ? Qt::black : Qt::white);
            return palette;
        }
    return QPalette();
}

void applyLookPreset(int id)
{
    if (!qApp)
        return;
    // Skipped when Fusion is already active, so changing the look does not rebuild the style. The
    // palette is set afterwards, because a style change can reset the application's colours.
    if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0)
        if (QStyle* fusion = QStyleFactory::create("Fusion"))
            QApplication::setStyle(fusion);
    QApplication::setPalette(lookPalette(id));
}

std::string frameSettingsSection()
{
    int major = 0, minor = 0, third = 0;
    getProgramVersion(&major, &minor, &third);
    // Only the major number enters the name: version 3.2 reads and writes "Settings3", so settings
    // are shared within a major version but not across two.
    return "Settings" + std::to_string(major);
}

int readApplicationLook(int defaultLook)
{
    int look = profileGetInt(frameSettingsSection().c_str(), "ApplicationLook", defaultLook);
    // A stored number outside the look range is ignored. defaultLook is returned as given, without
    // the same test.
    return isLookCommand(look) ? look : defaultLook;
}

void writeApplicationLook(int id)
{
    profileWriteInt(frameSettingsSection().c_str(), "ApplicationLook", id);
}

// ---------------------------------------------------------------------------
// Replacement controls of the tool bars.

QLineEdit* makePageNumberBox(QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName("PageNumberBox");
    box->setProperty("commandId", 1680);
    box->setFixedWidth(75);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

const std::vector<const char*>& zoomComboItems()
{
    static const std::vector<const char*> items = {
        "1600%", "800%", "400%", "200%", "100%", "75%", "50%", "25%", "12%"};
    return items;
}

QComboBox* makeZoomCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName("ZoomCombo");
    combo->setProperty("commandId", 1678);
    combo->setEditable(true);
    // Users can type a zoom of their own, but what they type does not join the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : zoomComboItems())
        combo->addItem(QString::fromLatin1(item));
    // Empty until a view shows its zoom: the first item is no zoom in force.
    combo->setCurrentIndex(-1);
    combo->setMinimumWidth(60);
    return combo;
}

namespace {

// imageOf is the command whose icon the button borrows, so the button 4424 shows the picture of
// 4299. A columns value below 2 gives a plain list; from 2 on the items become a grid.
struct FsvcMenuButton {
    int buttonId;
    const char* text;
    int imageOf;
    int columns; // 0: a plain menu
    bool tearOff;
};

const FsvcMenuButton fsvcMenuButtons[] = {
    {3432, "Stamps", 3432, 0, false},
    {40130, "Line Spacing...", 1669, 1, false},
    {4424, "Start Arrows", 4299, 2, true},
    {4425, "End Arrows", 4199, 2, true},
};

const FsvcMenuButton* fsvcFindMenuButton(int buttonId)
{
    for (const FsvcMenuButton& button : fsvcMenuButtons)
        if (button.buttonId == buttonId)
            return &button;
    return nullptr;
}

QIcon fsvcCommandIcon(int id)
{
    return frameCommandIcon(id);
}

QString fsvcMenuText(int id)
{
    // The label is the part after the first newline, or the whole prompt if there is none: "Long
    // help\nName" gives "Name". An empty label is replaced by the id's digits so that the item
    // stays visible.
    const std::string& prompt = stringsGet(id);
    size_t newline = prompt.find('\n');
    QString text = commandPlainLabel(newline == std::string::npos ? prompt : prompt.substr(newline + 1));
    return text.isEmpty() ? QString::number(id) : text;
}

} // namespace

std::vector<int> menuButtonItems(int buttonId)
{
    std::vector<int> items;
    // Both ends are included: 4299 to 4309 gives 11 items, which fill six rows of two columns with
    // the last cell empty.
    auto range = [&items](int first, int last) {
        for (int id = first; id <= last; ++id)
            items.push_back(id);
    };
    switch (buttonId) {
    case 3432:
        // The user's stamps (20000 on, filled in when their menu opens),
        // then the built-in ones.
        items.push_back(20000);
        range(4600, 4622);
        break;
    case 40130:
        range(1669, 1671);
        items.push_back(3080);
        break;
    case 4424:
        range(4299, 4309);
        break;
    case 4425:
        range(4199, 4209);
        break;
    default:
        break;
    }
    return items;
}

QToolButton* makeMenuButton(int buttonId, QWidget* parent, const std::function<QAction*(int)>& actionForId)
{
    // An id without a row in the table gives null, so callers must test the result.
    const FsvcMenuButton* kind = fsvcFindMenuButton(buttonId);
    if (!kind)
        return nullptr;
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("MenuButton%1").arg(buttonId));
    button->setProperty("commandId", buttonId);
    button->setText(QString::fromLatin1(kind->text));
    button->setToolTip(QString::fromLatin1(kind->text));
    button->setIcon(fsvcCommandIcon(kind->imageOf));
    auto* menu = new QMenu(QString::fromLatin1(kind->text), button);
    menu->setTearOffEnabled(kind->tearOff);
    std::vector<QAction*> actions;
    for (int id : menuButtonItems(buttonId)) {
        QAction* action = actionForId ? actionForId(id) : nullptr;
        if (!action) {
            action = new QAction(fsvcMenuText(id), menu);
            action->setData(id);
        }
        actions.push_back(action);
    }
    if (kind->columns >= 2) {
        // A palette: the items as buttons in a grid inside the menu.
        auto* grid = new QWidget(menu);
        grid->setObjectName("Palette");
        auto* layout = new QGridLayout(grid);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(1);
        for (size_t i = 0; i < actions.size(); ++i) {
            auto* cell = new QToolButton(grid);
            cell->setDefaultAction(actions[i]);
            cell->setAutoRaise(true);
            // A click on a widget embedded in a menu does not close the menu by itself.
            QObject::connect(cell, &QToolButton::triggered, menu, &QMenu::close);
            // Fills row by row: with two columns, item 5 lands in row 2, column 1, both counted
            // from 0.
            layout->addWidget(cell, int(i) / kind->columns, int(i) % kind->columns);
        }
        // A QMenu holds actions, not widgets, so the grid is wrapped in one; the wrapper takes
        // ownership of the grid.
        auto* holder = new QWidgetAction(menu);
        holder->setDefaultWidget(grid);
        menu->addAction(holder);
    } else if (buttonId == 3432) {
        QMenu* own = menu->addMenu(QStringLiteral("User Defined"));
        own->setObjectName("UserStamps");
        // Relies on menuButtonItems putting 20000 first for this button; everything after it goes
        // to the built-in menu.
        own->addAction(actions.front());
        QMenu* builtIn = menu->addMenu(QStringLiteral("Built In"));
        builtIn->setObjectName("BuiltInStamps");
        for (size_t i = 1; i < actions.size(); ++i)
            builtIn->addAction(actions[i]);
    } else {
        for (QAction* action : actions)
            menu->addAction(action);
    }
    // setMenu does not take ownership; the menu is deleted with the button because it was created
    // as its child.
    button->setMenu(menu);
    // The stamps button is a command of its own with a drop-down beside it.
    button->setPopupMode(buttonId == 3432 ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
    return button;
}
