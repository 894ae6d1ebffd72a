// The built program as a user starts it: offscreen, fresh XDG folders, a
// test-driver script, the answers on its standard output.
#include "tests/common/files.h"
#include "tests/common/process.h"
#include "tests/common/scoped_env.h"
#include "web_server_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace {

// The built program (bin/quarn of the same tree; CMake names it).
std::string quarnProgram() { return QUARN_PROGRAM; }

class ProgramRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        program_ = quarnProgram();
        ASSERT_TRUE(quarntest::pathExists(program_)) << "the program is not built: " << program_;
        env_.set("XDG_DATA_HOME", dir_.file("data"));
        env_.set("XDG_CONFIG_HOME", dir_.file("config"));
        env_.set("XDG_CACHE_HOME", dir_.file("cache"));
        env_.set("QT_QPA_PLATFORM", "offscreen");
        env_.unset("XDG_CONFIG_DIRS");
    }
    // Runs the program with the script and the arguments: its exit status,
    // its standard output in *out.
    int run(const std::string& script, std::vector<std::string> arguments, std::string* out)
    {
        env_.set("QUARN_TEST_DRIVER", dir_.write("script.txt", script));
        arguments.insert(arguments.begin(), program_);
        std::string errors;
        int status = quarntest::runSeparately(arguments, out, &errors);
        // Under the sanitizers every run is clean, whatever its status.
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
        return status;
    }
    std::string dataFolder() const { return dir_.file("data") + "/quarn"; }
    std::string profile() const { return dir_.file("config") + "/quarn/Quarn.ini"; }

    quarntest::TempDir dir_;
    quarntest::ScopedEnv env_;
    std::string program_;
};

TEST_F(ProgramRun, FirstStartWritesPreferencesAndProfileAndLeavesNoLog)
{
    std::string out;
    EXPECT_EQ(run("title\nsettings GUILang Name\nquit\n", {}, &out), 0) << out;
    EXPECT_EQ(out, "title welcome-en.pdf - Quarn\nvalue en\nquit\n");
    std::string cfg = quarntest::readFile(dataFolder() + "/Quarn.cfg");
    EXPECT_EQ(cfg.rfind("ORLEC PREFS\nOWNER:QUARN\nVERSION:100\n", 0), 0u) << cfg.substr(0, 200);
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder()))
        EXPECT_EQ(entry.path().filename().string().rfind("quarn_", 0), std::string::npos) << entry.path();
    std::string ini = quarntest::readFile(profile());
    EXPECT_NE(ini.find("[GUILang]\nChanged=0\nName=en"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Notified=1"), std::string::npos) << ini;
}

TEST_F(ProgramRun, NewerPreferencesFileEndsStartUpAndStaysUnchanged)
{
    std::filesystem::create_directories(dataFolder());
    std::string cfg = "ORLEC PREFS\nOWNER:QUARN\nVERSION:101\n\n[PREFS]\n-Language =English;\n[-- END --]\n";
    quarntest::writeFile(dataFolder() + "/Quarn.cfg", cfg);
    std::string out;
    EXPECT_EQ(run("title\nquit\n", {}, &out), 1);
    EXPECT_EQ(out.rfind("startup cancelled \"Quarn: Cannot initialise Tembra", 0), 0u) << out;
    EXPECT_NE(out.find("Tembra Prefs File Invalid"), std::string::npos) << out;
    EXPECT_EQ(out.find("title"), std::string::npos) << out;
    EXPECT_EQ(quarntest::readFile(dataFolder() + "/Quarn.cfg"), cfg);
}

TEST_F(ProgramRun, CommandLineOrdersReachTheApplication)
{
    std::string a = dir_.write("a.pdf", "%PDF-1.4\n");
    std::string b = dir_.write("b.pdf", "%PDF-1.4\n");
    std::string out;
    EXPECT_EQ(
        run("app\ntitle\nquit\n", {"/page=3", "/view=Width", "/command=FindRedact", "/look=VS2005", a}, &out),
        0);
    EXPECT_EQ(
        out, "page=3 find=4700 zoom=3396 mode= look=4405 files=1 update=\"\"\ntitle a.pdf - Quarn\nquit\n");
    EXPECT_EQ(run("app\nquit\n", {a, "/mode=Edit", b}, &out), 0);
    EXPECT_EQ(out, "page=-1 find=-1 zoom=-1 mode=Edit look=-1 files=2 update=\"\"\nquit\n");
    // A second instance for File New makes a blank document instead of opening the file.
    EXPECT_EQ(run("app\ntitle\nquit\n", {a, "/newDoc=1", "/numNewPages=2", "/FApp"}, &out), 0);
    EXPECT_EQ(out, "page=-1 find=-1 zoom=-1 mode= look=-1 files=0 update=\"\"\ntitle Untitled - Quarn\nquit\n");
}

TEST_F(ProgramRun, UpdateReplyReachesTheApplication)
{
    guitest::TestWebServer server(false);
    ASSERT_TRUE(server.ready(false));
    std::filesystem::create_directories(dir_.file("config") + "/quarn");
    quarntest::writeFile(profile(), "[Update]\nAddress=\"" + server.http("/text?body=9.0.0:notes") + "\"\n");
    std::string out;
    EXPECT_EQ(run("sleep 600\napp\nquit\n", {}, &out), 0);
    EXPECT_NE(out.find("update=\"9.0.0:notes\""), std::string::npos) << out;
}

} // namespace
