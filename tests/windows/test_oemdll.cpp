// The partner editions' support plugin: which editions look for one, what a
// loaded plugin adds, and what a missing one or a missing entry point gives.
// The plugins are built with the tests (tests/windows/plugin).
#include "windows/source/utils/oemdll.h"

#include "tests/common/files.h"
#include "tests/windows/plugin/partnersup.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

using quarntest::TempDir;

namespace {

#ifdef QUARN_TEST_OEM_PROGRAM_FOLDER
// Loads real plugin libraries through OEMDLL and checks what they add to menus, tool bars and the
// company name. The paths come from the build; where they are empty, the fixture stops each test
// before its body. The tests reach into the loaded plugin through a state pointer it exports,
// which shows the calls it received and lets a test set its answers. That pointer lives in the
// plugin, so it may be used only while an OEMDLL keeps the plugin loaded.
const char* const kOemProgramFolder = QUARN_TEST_OEM_PROGRAM_FOLDER;
const char* const kOemPluginFile = QUARN_TEST_OEM_PLUGIN;
#else
// The plugins' folder (tests/windows/plugin) is not part of this build.
const char* const kOemProgramFolder = "";
const char* const kOemPluginFile = "";
#endif

// The state of the test plugin the OEMDLL under test loaded; null when it is
// not loaded.
PartnerSupState* oemPluginState()
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process. A plain dlopen
    // would load it here, and the check that the plugin is gone could not work.
    void* module = dlopen(kOemPluginFile, RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return nullptr;
    auto state = reinterpret_cast<PartnerSupState* (*)()>(dlsym(module, "partnerSupState"));
    // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this close the plugin
    // would outlive its OEMDLL. The symbol stays usable below because the OEMDLL holds its own
    // reference.
    dlclose(module);
    return state ? state() : nullptr;
}

// Reads the command ids in the order the actions stand. An action without data gives 0, since an
// empty QVariant converts to 0.
std::vector<int> oemActionIds(QWidget* widget)
{
    std::vector<int> ids;
    for (QAction* action : widget->actions())
        ids.push_back(action->data().toInt());
    return ids;
}

// Every call of an OEMDLL without a plugin (or without its entry points)
// gives 0 and adds nothing.
void expectOemAllZero(OEMDLL& oem)
{
    // Filled beforehand so that a call that returns 0 but still writes to the buffer is noticed.
    char16_t name[kOEMCompanyNameSize] = u"unchanged";
    EXPECT_EQ(oem.GetCompanyName(name), 0);
    EXPECT_EQ(std::u16string(name), u"unchanged");
    QMenu menu;
    EXPECT_EQ(oem.InsertMenu(&menu), 0);
    EXPECT_TRUE(menu.actions().isEmpty());
    QWidget window;
    EXPECT_EQ(oem.ProcessMenuItem(&window, kOEMFirstCommandId), 0);
    QToolBar toolBar;
    EXPECT_EQ(oem.AddMenuImages(&toolBar), 0);
    EXPECT_TRUE(toolBar.actions().isEmpty());
}

class OEM : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty path.
        ASSERT_STRNE(kOemProgramFolder, "") << "the test plugins are not built: tests/windows/CMakeLists.txt "
                                               "needs add_subdirectory(plugin)";
        ASSERT_TRUE(quarntest::pathExists(kOemPluginFile)) << kOemPluginFile;
    }
};

TEST_F(OEM, OwnEditionLooksForNothing)
{
    // A folder where a plugin for each name would be found.
    TempDir dir;
    namespace fs = std::filesystem;
    // The plugin folder is found from the program folder: bin and lib/quarn are siblings, and the
    // file is the product name followed by Sup.so.
    fs::create_directories(dir.file("bin"));
    fs::create_directories(dir.file("lib/quarn"));
    for (const char* product : {"Quarn", "Quarn Pro", "Partner"})
        fs::copy_file(kOemPluginFile, dir.file(std::string("lib/quarn/") + product + "Sup.so"));

    for (const char* product : {"Quarn", "Quarn Pro"}) {
        SCOPED_TRACE(product);
        OEMDLL oem(dir.file("bin"), product, OEMEditionNames());
        EXPECT_FALSE(oem.IsLoaded());
        expectOemAllZero(oem);
    }
    // The same folder serves another edition.
    OEMDLL partner(dir.file("bin"), "Partner", OEMEditionNames());
    // Shows that the folder layout is right, so the refusals above come from the product names and
    // not from a file that was not found.
    EXPECT_TRUE(partner.IsLoaded());
}

TEST_F(OEM, WhereAPluginIsLookedFor)
{
    namespace fs = std::filesystem;
    // Names the same folder as the absolute path, so only its being relative can explain the
    // refusal.
    std::string relativeFolder = fs::relative(kOemProgramFolder).string();
    struct Case
    {
        const char* what;
        std::string programFolder;
        std::string product;
        OEMEditionNames names;
        bool loaded;
    };
    // The first of the edition names is the one that goes without a plugin: "Partner" blocks the
    // product Partner, while "Acme" leaves it alone. The name "../quarn/Partner" would lead back
    // to the existing plugin if it were simply joined to the folder, so it must be turned down for
    // its form.
    const Case cases[] = {
        {"partner edition", kOemProgramFolder, "Partner", {}, true},
        {"name with a path", kOemProgramFolder, "../quarn/Partner", {}, false},
        {"name with a folder", kOemProgramFolder, "x/../Partner", {}, false},
        {"name with dots", kOemProgramFolder, "..Partner", {}, false},
        {"empty name", kOemProgramFolder, "", {}, false},
        {"relative program folder", relativeFolder, "Partner", {}, false},
        {"empty program folder", "", "Partner", {}, false},
        {"no such plugin", kOemProgramFolder, "Other", {}, false},
        {"edition without a plugin", kOemProgramFolder, "Partner", {"Partner", ""}, false},
        {"another edition without a plugin", kOemProgramFolder, "Partner", {"Acme", ""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OEMDLL oem(c.programFolder, c.product, c.names);
        EXPECT_EQ(oem.IsLoaded(), c.loaded);
    }
}

TEST_F(OEM, PartnerPluginAddsItsItems)
{
    OEMDLL oem(kOemProgramFolder, "Partner", OEMEditionNames());
    ASSERT_TRUE(oem.IsLoaded());
    PartnerSupState* state = oemPluginState();
    ASSERT_NE(state, nullptr);

    char16_t name[kOEMCompanyNameSize] = {};
    EXPECT_EQ(oem.GetCompanyName(name), 2);
    EXPECT_EQ(std::u16string(name), PARTNER_SUP_COMPANY);
    EXPECT_EQ(oem.GetCompanyName(nullptr), 0);

    QMenu menu;
    EXPECT_EQ(oem.InsertMenu(&menu), 1);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), PARTNER_SUP_MENU_TEXT);
    EXPECT_EQ(menu.actions()[0]->data().toInt(), kOEMFirstCommandId);

    QWidget window;
    EXPECT_EQ(oem.ProcessMenuItem(&window, kOEMFirstCommandId), 1);
    EXPECT_EQ(state->lastWindow, &window);
    EXPECT_EQ(state->lastCommand, kOEMFirstCommandId);

    // Three entries, the middle one without an image: two buttons, and the
    // plugin frees all three.
    QToolBar toolBar;
    toolBar.addAction("existing");
    // The result counts the plugin's entries, not the buttons made: three entries give two new
    // buttons.
    EXPECT_EQ(oem.AddMenuImages(&toolBar), kPartnerSupImageCount);
    ASSERT_EQ(toolBar.actions().size(), 3);
    EXPECT_EQ(toolBar.actions()[0]->text(), "existing");
    // The 0 is the action that was there before, which carries no data; the plugin's buttons
    // follow it.
    EXPECT_EQ(oemActionIds(&toolBar), (std::vector<int>{0, kOEMFirstCommandId + 1, kOEMFirstCommandId + 3}));
    EXPECT_FALSE(toolBar.actions()[1]->icon().isNull());
    EXPECT_FALSE(toolBar.actions()[2]->icon().isNull());
    EXPECT_EQ(state->freeCalls, 1);
    EXPECT_EQ(state->freedCount, kPartnerSupImageCount);
    EXPECT_EQ(oem.AddMenuImages(nullptr), 0);
    // Still 1: without a tool bar there was nothing to free a second time.
    EXPECT_EQ(state->freeCalls, 1);
}

TEST_F(OEM, NoImagesFreesNothing)
{
    for (int result : {0, 1, -1}) {
        SCOPED_TRACE(result);
        // Made anew in each pass, so the plugin is unloaded in between and the free count is
        // expected to be 0 every time.
        OEMDLL oem(kOemProgramFolder, "Partner", OEMEditionNames());
        PartnerSupState* state = oemPluginState();
        ASSERT_NE(state, nullptr);
        state->imagesResult = result;
        QToolBar toolBar;
        // The entry points exist, so the call answers 1 although no button is added; a plugin
        // without them gives 0.
        EXPECT_EQ(oem.AddMenuImages(&toolBar), 1);
        EXPECT_TRUE(toolBar.actions().isEmpty());
        EXPECT_EQ(state->freeCalls, 0);
    }
}

TEST_F(OEM, PluginWithoutEntryPointsGivesZero)
{
    OEMDLL oem(kOemProgramFolder, "Bare", OEMEditionNames());
    ASSERT_TRUE(oem.IsLoaded());
    expectOemAllZero(oem);
}

TEST_F(OEM, PluginIsUnloadedWithTheObject)
{
    {
        OEMDLL oem(kOemProgramFolder, "Partner", OEMEditionNames());
        ASSERT_NE(oemPluginState(), nullptr);
    }
    EXPECT_EQ(oemPluginState(), nullptr);
}

TEST_F(OEM, CompanyEditionNamesItself)
{
    // The build's partner name spelled with a blank answers with itself, with
    // no plugin and whatever a plugin would say; longer names are cut to the
    // buffer.
    std::string longName(100, 'x');
    struct Case
    {
        std::string product;
        std::u16string expected;
    };
    // The last name ends in one character of four UTF-8 bytes, which needs two UTF-16 units. The
    // expected text is the 62 x's alone: the character is dropped whole, not cut to half a
    // surrogate pair.
    const Case cases[] = {
        {"Partner Co", u"Partner Co"},
        {"Partner Ünï", u"Partner Ünï"},
        {longName, std::u16string(kOEMCompanyNameSize - 1, u'x')},
        {std::string(62, 'x') + "\xF0\x9F\x98\x80", std::u16string(62, u'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        OEMDLL oem(kOemProgramFolder, c.product, {"", c.product});
        EXPECT_FALSE(oem.IsLoaded());
        // Eight units longer than the size a caller must provide, so a write past that size lands
        // in the '#' filling and is seen below.
        std::vector<char16_t> buffer(kOEMCompanyNameSize + 8, u'#');
        EXPECT_EQ(oem.GetCompanyName(buffer.data()), 2);
        EXPECT_EQ(std::u16string(buffer.data()), c.expected);
        EXPECT_EQ(buffer[kOEMCompanyNameSize], u'#');
    }
    // Only that product name.
    OEMDLL other(kOemProgramFolder, "Partner", {"", "Partner Co"});
    char16_t name[kOEMCompanyNameSize] = {};
    EXPECT_EQ(other.GetCompanyName(name), 2);
    EXPECT_EQ(std::u16string(name), PARTNER_SUP_COMPANY);
}

} // namespace
