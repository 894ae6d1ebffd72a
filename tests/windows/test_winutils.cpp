// The GUI's small services: window placement by name in the profile,
// installer settings, the profile's user name and translation languages,
// system error texts, the system font folder and the spell checker.
#include "windows/source/utils/winutils.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/language/spellcheck.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"

#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

using quarntest::TempDir;

namespace {

// Each case keeps its settings and data in folders of its own.
class WinUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a folder of its own the case would go on with paths outside it, so it stops
        // here.
        ASSERT_FALSE(dir_.path().empty());
        env_.set("XDG_CONFIG_HOME", dir_.file("config"));
        env_.set("XDG_DATA_HOME", dir_.file("data"));
        // Comes after the variables are set, so that the profile is looked up again in the new
        // folders and not in those of the case before.
        profileReset();
    }
    void TearDown() override
    {
        // A test may have installed a presenter that refers to its local variables, which are gone
        // by now.
        msgBoxSetPresenter(nullptr);
        profileReset();
    }
    // Writes a file of the case's folder, making its folders.
    std::string put(const std::string& name, const std::string& content)
    {
        std::filesystem::create_directories(std::filesystem::path(dir_.file(name)).parent_path());
        return dir_.write(name, content);
    }
    TempDir dir_;
    // Declared after dir_ and so destroyed before it, while the folder still exists.
    quarntest::ScopedEnv env_;
};

class Placement : public WinUtilsTest {};

TEST_F(Placement, ClampKeepsTheWindowOnTheScreen)
{
    // Each entry is left, top, width, height on a screen of 1920 by 1050. For the first, 1920 -
    // 200 = 1720 and 1050 - 100 = 950. A window larger than the screen is cut to it and placed at
    // 0, 0.
    struct Case {
        int in[4];
        int out[4];
    } cases[] = {
        {{5000, 5000, 200, 100}, {1720, 950, 200, 100}},
        {{100, 80, 640, 480}, {100, 80, 640, 480}},
        {{-300, -40, 640, 480}, {0, 0, 640, 480}},
        {{10, 10, 4000, 2000}, {0, 0, 1920, 1050}},
        {{1900, 1000, 100, 100}, {1820, 950, 100, 100}},
    };
    for (const Case& c : cases) {
        // The function changes its arguments in place, so it works on a copy and the table stays
        // usable for the failure text.
        int v[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        clampWindowPlacement(&v[0], &v[1], &v[2], &v[3], 1920, 1050);
        EXPECT_EQ(std::vector<int>(v, v + 4), std::vector<int>(c.out, c.out + 4))
            << c.in[0] << " " << c.in[1] << " " << c.in[2] << " " << c.in[3];
    }
}

TEST_F(Placement, ReadsTheStoredEntryKeptOnTheScreen)
{
    ASSERT_TRUE(profileWriteString("Window Positions", "Far", "5000 5000 200 100"));
    // The state starts at a value that is never returned, which shows that 0 is written when no
    // state is stored.
    int left = 0, top = 0, width = 0, height = 0, state = 9;
    ASSERT_TRUE(readWindowPlacementOn("Far", 1920, 1050, &left, &top, &width, &height, &state));
    EXPECT_EQ(std::vector<int>({left, top, width, height}), std::vector<int>({1720, 950, 200, 100}));
    EXPECT_EQ(state, 0);

    // 1 is maximised, -1 minimised and 0 neither. Maximised wins when both are set, and only TRUE
    // in capitals counts.
    struct StateCase {
        const char* maximised;
        const char* minimised;
        int state;
    } states[] = {
        {"TRUE", "TRUE", 1},
        {"FALSE", "TRUE", -1},
        {"true", nullptr, 0},
    };
    for (const StateCase& s : states) {
        profileWriteString("Window Maximised", "Far", s.maximised);
        // A null means that the key is absent. It has to be deleted, or the TRUE of the round
        // before would still be read.
        if (s.minimised)
            profileWriteString("Window Minimised", "Far", s.minimised);
        else
            profileDeleteKey("Window Minimised", "Far");
        ASSERT_TRUE(readWindowPlacementOn("Far", 1920, 1050, &left, &top, &width, &height, &state));
        EXPECT_EQ(state, s.state) << s.maximised << " " << (s.minimised ? s.minimised : "-");
    }

    // Missing or damaged entries leave the outputs alone.
    const char* damaged[] = {"", "1 2 3", "1,2,3,4", "a b c d", "1 2 3 99999999999"};
    // Nothing, too few numbers, commas instead of blanks, letters, and a number beyond the range
    // of int.
    for (const char* text : damaged) {
        profileWriteString("Window Positions", "Bad", text);
        // Reset for each text, so that a partly read entry such as "1 2 3" would show in the
        // outputs.
        left = top = width = height = -7;
        EXPECT_FALSE(readWindowPlacementOn("Bad", 1920, 1050, &left, &top, &width, &height, &state)) << text;
        EXPECT_EQ(std::vector<int>({left, top, width, height}), std::vector<int>({-7, -7, -7, -7})) << text;
    }
    EXPECT_FALSE(readWindowPlacementOn("Never", 1920, 1050, &left, &top, &width, &height, &state));
}

TEST_F(Placement, SavesEdgesJustOffTheScreenAsZero)
{
    QWidget window;
    // The left edge at -8 is stored as 0 while the right edge stays at -8 + 400 = 392, so the
    // width becomes 392.
    window.setGeometry(-8, 40, 400, 300);
    saveWindowPlacement("Edge", &window);
    EXPECT_EQ(profileGetString("Window Positions", "Edge", ""), "0 40 392 300");
    EXPECT_EQ(profileGetString("Window Maximised", "Edge", ""), "FALSE");

    // Further off, the edge is where the window really is.
    window.setGeometry(-20, -19, 400, 300);
    saveWindowPlacement("Edge", &window);
    EXPECT_EQ(profileGetString("Window Positions", "Edge", ""), "-20 0 400 281");

    // A fresh reader of the file finds the values under the sections' names.
    QSettings fresh(QString::fromStdString(profilePath()), QSettings::IniFormat);
    EXPECT_EQ(fresh.value("Window Positions/Edge").toString().toStdString(), "-20 0 400 281");
    EXPECT_EQ(fresh.value("Window Maximised/Edge").toString().toStdString(), "FALSE");
}

TEST_F(Placement, MaximisedWindowSavesItsNormalSizeAndIsLeftRestored)
{
    QWidget window;
    window.setGeometry(60, 50, 320, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Taken before maximising, since this is the position that has to be stored.
    QRect frame = window.frameGeometry();
    window.showMaximized();
    // The window system may maximise later than the call, so the test waits for the state.
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.isMaximized(); }, 10000));

    saveWindowPlacement("Main", &window);
    EXPECT_EQ(profileGetString("Window Maximised", "Main", ""), "TRUE");
    char expected[64];
    // The position is that of the frame, the size that of the window without its frame.
    std::snprintf(expected, sizeof expected, "%d %d 320 200", frame.x(), frame.y());
    EXPECT_EQ(profileGetString("Window Positions", "Main", ""), expected);
    // Saving has the side effect of taking the window out of the maximised state; the stored flag
    // is what remembers it.
    EXPECT_FALSE(window.isMaximized());

    int left = 0, top = 0, width = 0, height = 0, state = 0;
    ASSERT_TRUE(readWindowPlacement("Main", &left, &top, &width, &height, &state));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(width, 320);
}

TEST_F(Placement, RestoreMovesTheWindowOnlyWhenAnEntryIsStored)
{
    QWidget window;
    window.setGeometry(30, 40, 200, 100);
    // With no entry stored the window has to stay exactly where it is.
    restoreWindowPlacement("Nothing", &window);
    EXPECT_EQ(window.pos(), QPoint(30, 40));

    profileWriteString("Window Positions", "Dialog", "70 90 300 250");
    // Only the position of the entry is used; its 300 by 250 is passed over.
    restoreDialogPlacement("Dialog", &window);
    EXPECT_EQ(window.pos(), QPoint(70, 90));
    EXPECT_EQ(window.size(), QSize(200, 100)) << "the size is not restored";

    // A position beyond the screen comes back on it.
    QRect area = window.screen()->availableGeometry();
    profileWriteString("Window Positions", "Dialog", "50000 50000 200 100");
    restoreWindowPlacement("Dialog", &window);
    // The top left corner has to lie in the usable area of the screen, whatever its size on this
    // machine.
    EXPECT_TRUE(area.contains(window.pos())) << window.pos().x() << "," << window.pos().y();
}

class InstallerSettings : public WinUtilsTest {};

TEST_F(InstallerSettings, UserFileBeatsSystemFilesBeatsDefault)
{
    // The entry in the middle is not an absolute path. It must not end the search, which the
    // QuickSave value from the second folder proves.
    env_.set("XDG_CONFIG_DIRS", dir_.file("first") + ":relative:" + dir_.file("second"));
    put("config/quarn/installer.ini",
        "; written by the installer\n"
        "[SOFTWARE\\Orlec\\Other]\n"
        "CheckForUpdates=never\n"
        "[SOFTWARE\\Orlec\\Quarn]\n"
        "CheckForUpdates = false \n");
    put("first/quarn/installer.ini", "[software\\orlec\\quarn]\n"
                                            "checkforupdates=system\n"
                                            "RemoveCheckForUpdates=\"true\"\n");
    put("second/quarn/installer.ini", "[SOFTWARE\\Orlec\\Quarn]\n"
                                             "RemoveCheckForUpdates=second\n"
                                             "QuickSave=true\n");

    // CheckForUpdates comes from the user's file, without the blanks around it and not from the
    // section for Other. RemoveCheckForUpdates is missing there and comes from the first system
    // folder, without its quotes and in spite of the section's lower case. QuickSave is only in
    // the second.
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {
        {"CheckForUpdates", "false"},
        {"RemoveCheckForUpdates", "true"},
        {"QuickSave", "true"},
        {"Missing", "default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readInstallerSetting("Orlec", "Quarn", c.value, "default"), c.expected) << c.value;
    // The product name selects the section, so a value stored for Quarn is not found under another
    // product.
    EXPECT_EQ(readInstallerSetting("Orlec", "Elsewhere", "CheckForUpdates", "true"), "true");

    // Without the variable only /etc/xdg is asked, which has no such file.
    env_.set("XDG_CONFIG_DIRS", "");
    EXPECT_EQ(readInstallerSetting("Orlec", "Quarn", "QuickSave", "false"), "false");
}

class ProfileValues : public WinUtilsTest {};

TEST_F(ProfileValues, UserNameAndTranslationLanguages)
{
    EXPECT_FALSE(hasProfileUserName());
    // Room for five characters and the terminating zero.
    IChar name[6];
    // Filled with ones, so the zero checked below must have been written by the call.
    std::memset(name, 0xFF, sizeof name);
    getProfileUserName(name, 6);
    EXPECT_EQ(name[0], 0);

    setProfileUserName(u"Zoë Ångström");
    EXPECT_TRUE(hasProfileUserName());
    EXPECT_EQ(profileGetString("GeneralInfo", "UserName", ""), "Zoë Ångström");
    getProfileUserName(name, 6);
    // The size of 6 counts the terminator, so the name is cut after five characters. The profile
    // keeps it whole.
    EXPECT_EQ(std::u16string(name), u"Zoë Å");

    int source = 0, target = 0;
    getTranslationLanguages(&source, &target);
    // -1 replaces the 0 and means that no language is stored.
    EXPECT_EQ(source, -1);
    EXPECT_EQ(target, -1);
    setTranslationLanguages(3, 12);
    getTranslationLanguages(&source, &target);
    EXPECT_EQ(source, 3);
    EXPECT_EQ(target, 12);
    // The numbers are kept in the profile as decimal text.
    EXPECT_EQ(profileGetString("GeneralInfo", "TargetLang", ""), "12");
}

class SystemText : public WinUtilsTest {};

TEST_F(SystemText, ErrorTextsEndAtTheLineAndUnknownNumbersGetTheTableText)
{
    // Starts with some text, to show that the call replaces it.
    std::string text = "unchanged";
    getSystemErrorText(ENOENT, &text);
    EXPECT_EQ(text, std::strerror(ENOENT));
    EXPECT_FALSE(text.empty());
    // Neither a number too large nor a negative one has a system text, so both give the same
    // fallback.
    getSystemErrorText(123456, &text);
    EXPECT_EQ(text, "An unknown error has occurred.");
    getSystemErrorText(-1, &text);
    EXPECT_EQ(text, "An unknown error has occurred.");
}

TEST_F(SystemText, FontFolderFromTheFoldersThenTheTextFileThenTheUser)
{
    std::vector<MsgBoxRecord> boxes;
    // Records the boxes instead of showing them; a real one would wait for someone to close it.
    msgBoxSetPresenter([&boxes](const MsgBoxRecord& box) {
        boxes.push_back(box);
        return IDOK;
    });
    std::string fonts = dir_.file("fonts");
    ASSERT_EQ(mkdir(fonts.c_str(), 0700), 0);
    std::string program = dir_.file("program");
    std::string data = dir_.file("share");
    ASSERT_EQ(mkdir(program.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
    // The path starts after the leading blanks and ends at the next one, so only /opt/fonts is
    // taken.
    dir_.write("share/fontpath.txt", "  /opt/fonts  and more\n");

    auto found = [&](const std::vector<std::string>& candidates) {
        // The result belongs to the caller and is released with free. A null is turned into a
        // visible text, so that all outcomes compare as strings.
        char* path = getSystemFontPathFrom(candidates, {program, data});
        std::string out = path ? path : "<null>";
        std::free(path);
        return out;
    };
    // A missing candidate is skipped, and an existing one wins over the text file.
    EXPECT_EQ(found({dir_.file("none"), fonts}), fonts);
    EXPECT_EQ(found({dir_.file("none")}), "/opt/fonts");
    // The program folder is listed before the shared one, so its file is now the one that counts.
    // It also shows that no line end is needed.
    dir_.write("program/fontpath.txt", "/srv/fonts");
    EXPECT_EQ(found({}), "/srv/fonts");
    // No message as long as some path was found.
    EXPECT_TRUE(boxes.empty());

    std::remove((program + "/fontpath.txt").c_str());
    // A file with nothing but blanks counts as having no path, which leaves the message to the
    // user as the last resort.
    dir_.write("share/fontpath.txt", " \n");
    EXPECT_EQ(found({dir_.file("none")}), "<null>");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Quarn");
    EXPECT_EQ(boxes[0].type, unsigned(MB_OK));
    EXPECT_NE(boxes[0].text.find("(typically /usr/share/fonts)"), std::string::npos) << boxes[0].text;
    // The message names the last of the folders given, not the program folder.
    EXPECT_NE(boxes[0].text.find("'fontpath.txt' in the folder " + data + "\n"), std::string::npos)
        << boxes[0].text;
}

class SpellCheckerOpening : public WinUtilsTest
{
protected:
    void SetUp() override
    {
        // The base comes first, since it sets up the folder that HOME is pointed at.
        WinUtilsTest::SetUp();
        env_.set("HOME", dir_.path());
        // With this and the new HOME the spelling library does not pick up the settings of the
        // user running the tests.
        env_.unset("ASPELL_CONF");
        ASSERT_NE(olkGlobalInit(), nullptr);
    }
    void TearDown() override
    {
        // In the reverse order of the setup: the checker state goes before the globals, and both
        // before the base resets the profile.
        olkSpellCheckerFree();
        olkGlobalTerm();
        WinUtilsTest::TearDown();
    }
};

TEST_F(SpellCheckerOpening, OpensOnTheUsersFolderAndMakesItsPersonalFolder)
{
    // A language without a dictionary gives false.
    EXPECT_FALSE(canOpenSpellChecker("xx-nowhere"));
    SpellChecker* checker = openSpellChecker("en");
    ASSERT_NE(checker, nullptr);
    // 1 means that the word is spelled correctly.
    EXPECT_EQ(olkSpellCheckWord(checker, u"house", nullptr, nullptr, 0, 0, 0), 1);
    olkSpellCheckerRelease(checker);
    struct stat st;
    // Opening the checker is what makes this folder; the case started without it.
    EXPECT_EQ(stat(dir_.file("data/quarn/Aspell/personal").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Asked again after the release, now that the personal folder exists.
    EXPECT_TRUE(canOpenSpellChecker("en"));
}

} // namespace
