/*
 * Holds the fixed tables of ruler units, page units and interface languages, with lookups that
 * scan them from the top and return the first match. The page units are constant, while the other
 * two tables are filled in at run time: rulerUnitsLoadAbbreviations stores the translated
 * abbreviations, and probeGuiLanguages sets the available flags. Until those two have run, the
 * abbreviations are empty and the flags keep their initial values.
 */
#include "windows/source/common/statictables.h"

#include "platform/qt/strings.h"

#include <cstring>

// 1440 / 2.54 is 566.9, but the centimetre row uses 570 so that ten 57-twip millimetres fill it
// exactly.
RulerUnit rulerUnits[kRulerUnitCount] = {
    {1440, 180, 720, 1440, 90, 2158, 0, {}},
    {570, 57, 285, 570, 57, 2162, 1, {}},
    {57, 57, 285, 570, 57, 2519, 1, {}},
    {20, 120, 720, 720, 100, 2163, 1, {}},
    {240, 240, 1440, 1440, 120, 2164, 1, {}},
    {1440, 180, 720, 1440, 90, 2159, 0, {}},
    {1440, 180, 720, 1440, 90, 2160, 0, {}},
    {1440, 180, 720, 1440, 90, 2161, 0, {}},
};

void rulerUnitsLoadAbbreviations()
{
    // The rows hold copies of the texts, so this has to run again after a language change;
    // pointers to rows stay valid.
    for (RulerUnit& unit : rulerUnits)
        unit.abbreviation = stringsGet(unit.abbreviationId);
}

// Compares ids, not texts, so it works before the abbreviations are loaded.
const RulerUnit* rulerUnitForStringId(int id)
{
    for (const RulerUnit& unit : rulerUnits)
        if (unit.abbreviationId == id)
            return &unit;
    return nullptr;
}

// The metric factors are the single-precision values of 72 / 2.54 and
// 7.2 / 2.54.
const PageUnit pageUnits[kPageUnitCount] = {
    {"Inches", "%.2f x %.2f in", "in", 72.0f},
    {"Centimeters", "%.2f x %.2f cm", "cm", 28.346457f},
    {"Millimeters", "%.1f x %.1f mm", "mm", 2.8346457f},
    {"Points", "%.0f x %.0f pts", "pts", 1.0f},
    {"Picas", "%.1f x %.1f picas", "picas", 12.0f},
};

int pageUnitIndexByName(const char* name)
{
    // strcmp must not be given null.
    if (!name)
        return -1;
    for (int i = 0; i < kPageUnitCount; i++)
        if (std::strcmp(pageUnits[i].name, name) == 0)
            return i;
    return -1;
}

// Loops stop at the null tag while index checks use kGuiLanguageCount, so a new row needs the
// count raised and the end row kept last.
GuiLanguage guiLanguages[kGuiLanguageCount + 1] = {
    {"en", 0, 0, 1, "English (UK)", "en", "English"},
    {"enu", 9, 1, 1, "English (US)", "en", "English (US)"},
    {"deu", 7, 1, 0, "German", "de", "Deutsch"},
    {"CHS", 4, 2, 0, "Chinese (Simplified)", "zh-CN", "中文 (简体)"},
    {"CHT", 4, 1, 0, "Chinese (Traditional)", "zh-TW", "繁體中文"},
    {"csy", 5, 1, 1, "Czech", "cs", "Čeština"},
    {"dan", 6, 1, 0, "Danish", "da", "Dansk"},
    {"ESN", 10, 1, 0, "Spanish", "es", "Español"},
    {"FIN", 11, 1, 0, "Finnish", "fi", "Suomalainen"},
    {"FRA", 12, 1, 0, "French", "fr", "Français"},
    {"HUN", 14, 1, 0, "Hungarian", "hu", "Magyar"},
    {"ITA", 16, 1, 0, "Italian", "it", "Italiano"},
    {"nld", 19, 1, 0, "Dutch", "nl", "Nederlands"},
    {"PLK", 21, 1, 0, "Polish", "pl", "Polskie"},
    {"PT", 22, 2, 0, "Portugese", "pt", "Português"},
    {"PTB", 22, 1, 0, "Portugese (Brazil)", "pt-BR", "Português (Brasil)"},
    {"ROM", 24, 1, 0, "Romanian", "ro", "Română"},
    {"rus", 25, 1, 0, "Russian", "ru", "Русский"},
    {"SKY", 27, 1, 0, "Slovak", "sk", "slovenský"},
    {"SLV", 36, 1, 0, "Slovenian", "sl", "Slovenščina"},
    {"SRM", 26, 9, 0, "Serbian", "sr-RS", "Српски"},
    {"TRK", 31, 1, 0, "Turkish", "tr", "Türk"},
    {nullptr, 0, 0, 0, "", nullptr, ""},
};

namespace {

bool languageIndexValid(int n)
{
    // Index 22 is the end row and is refused too.
    return n >= 0 && n < kGuiLanguageCount;
}

} // namespace

int guiLanguageAvailable(int n)
{
    return languageIndexValid(n) ? guiLanguages[n].available : 0;
}

const char* guiLanguageTag(int n)
{
    return languageIndexValid(n) ? guiLanguages[n].tag : nullptr;
}

const char* guiLanguageEnglishName(int n)
{
    return languageIndexValid(n) ? guiLanguages[n].englishName : "";
}

int guiLanguageIndexByTag(const char* tag)
{
    if (!tag)
        return -1;
    for (int i = 0; guiLanguages[i].tag; i++)
        if (std::strcmp(guiLanguages[i].tag, tag) == 0)
            return i;
    return -1;
}

void probeGuiLanguages(const std::function<bool(const std::string& tag)>& tableExists)
{
    // Row 0 is built in: its table is never looked for.
    guiLanguages[0].available = 1;
    // An empty std::function would throw if called, hence the test before each use.
    for (int i = 1; guiLanguages[i].tag; i++)
        guiLanguages[i].available = (tableExists ? tableExists(guiLanguages[i].tag) : stringsAvailable(guiLanguages[i].tag)) ? 1 : 0;
}
