// The built program as a user starts it: offscreen, fresh XDG folders, a
// test-driver script, the answers on its standard output.
#include "pdf_fixtures.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"
#include "tests/common/scoped_env.h"
#include "web_server_support.h"
#include "windows/source/solo/commandtable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <utime.h>

namespace {

// The built program (bin/quarn of the same tree; CMake names it).
std::string quarnProgram() { return QUARN_PROGRAM; }

// A field "<name>=<value>" of an answer line ("" when missing).
std::string fieldOf(const std::string& line, const std::string& name)
{
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("(^| )" + name + "=(\\S+)")))
        return {};
    return m[2];
}

// The page and zoom mode of a `view` answer (the view-state line) as
// "page=<i>/<n> mode=<m>"; any other line as it is.
std::string pageAndMode(const std::string& line)
{
    if (line.rfind("zoom=", 0) != 0)
        return line;
    return "page=" + fieldOf(line, "page") + " mode=" + fieldOf(line, "mode");
}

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
    // The lines of the run's answers.
    static std::vector<std::string> linesOf(const std::string& out)
    {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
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
    std::string a = guitest::writeTinyPdf(dir_.file("a.pdf"));
    std::string b = guitest::writeTinyPdf(dir_.file("b.pdf"));
    std::string out;
    EXPECT_EQ(
        run("app\ntitle\nquit\n", {"/page=3", "/view=Width", "/command=FindRedact", "/look=VS2005", a}, &out),
        0);
    // The open used the page, find and zoom requests, each once.
    EXPECT_EQ(
        out, "page=-1 find=-1 zoom=-1 mode= look=4405 files=1 update=\"\"\ntitle a.pdf - Quarn\nquit\n");
    // Two files: the first opens here, the second in a window of its own.
    EXPECT_EQ(run("app\nquit\n", {a, "/mode=Edit", b}, &out), 0);
    EXPECT_EQ(out, "page=-1 find=-1 zoom=-1 mode=Edit look=-1 files=1 update=\"\"\nquit\n");
    // A second instance for File New makes a blank document instead of opening the file.
    EXPECT_EQ(run("app\ntitle\nquit\n", {a, "/newDoc=1", "/numNewPages=2", "/FApp"}, &out), 0);
    EXPECT_EQ(out, "page=-1 find=-1 zoom=-1 mode= look=-1 files=0 update=\"\"\ntitle Untitled - Quarn\nquit\n");
}

TEST_F(ProgramRun, CommandLinePageAndZoomWinOverThePreferredZoom)
{
    std::string f = guitest::writeTinyPdf(dir_.file("f.pdf"), 10);
    std::string out;
    EXPECT_EQ(run("sleep 200\nview\nquit\n", {"/page=3", "/view=Width", f}, &out), 0);
    std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 3u) << out;
    EXPECT_EQ(pageAndMode(lines[1]), "page=2/10 mode=2") << out;
}

// The XFA question is a task dialog without Cancel: unanswered under the
// driver it takes its default button instead of holding the script.
TEST_F(ProgramRun, UnansweredTaskDialogDoesNotHoldTheScript)
{
    if (!quarntest::havePythonModule("pikepdf"))
        GTEST_SKIP() << "pikepdf";
    std::string plain = guitest::writeTinyPdf(dir_.file("plain.pdf"), 2);
    std::string xfa = dir_.file("xfa.pdf");
    ASSERT_EQ(guitest::writeXfaPdf(plain, xfa), 0);
    std::string out;
    EXPECT_EQ(run("open " + xfa + "\nquit\n", {}, &out), 0) << out;
    EXPECT_EQ(out, "opened 2 cancelled \"Quarn: LiveCycle interactive form\"\nquit\n");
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

TEST_F(ProgramRun, FrameKeepsItsModeLookAndPanesOverARestart)
{
    const std::string firstBars = "bars=MenuBar,PagesBar,ToolBar,StdBar,TextFormatBar,NavBar";
    std::string out;
    EXPECT_EQ(run("frame\nkey ctrl+n\nkey ctrl+w\nkey ctrl+left\nkey b\ncommand 4745\ncommand 4405\n"
                  "command 3201\ncommand 57665\n",
                  {}, &out),
        0);
    EXPECT_EQ(out,
        firstBars + " panes=none look=4408 mode=2 table=1001\nkey 3195\nkey 3128\nkey 3401\nkey 3159\n"
                    "done 4745\ndone 4405\ndone 3201\ndone 57665\n");
    EXPECT_TRUE(quarntest::pathExists(dataFolder() + "/Quarn.cfg"));
    EXPECT_EQ(run("frame\nquit\n", {}, &out), 0);
    EXPECT_EQ(out, firstBars + " panes=Bookmarks look=4405 mode=0 table=1001\nquit\n");
    std::string ini = quarntest::readFile(profile());
    EXPECT_NE(ini.find("[QuarnPrefs]\nWorkMode=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("ApplicationLook=4405"), std::string::npos) << ini;
    size_t settings = ini.find("[Settings");
    ASSERT_NE(settings, std::string::npos) << ini;
    EXPECT_NE(ini.find("WindowState=", settings), std::string::npos) << ini;
}

TEST_F(ProgramRun, EveryCommandOfTheTableIsDoneOrDisabledWithoutADocument)
{
    std::filesystem::create_directories(dir_.file("config") + "/quarn");
    quarntest::writeFile(profile(), "[FirstBoot]\nRestToolbars=0\n");
    // Exit ends the run; the class library's help ids have no counterpart.
    std::ostringstream script;
    std::vector<int> ids;
    for (int id : commandTableIds())
        if (id != 57665 && !(id >= 57667 && id <= 57671)) {
            ids.push_back(id);
            script << "command " << id << "\n";
        }
    script << "title\nquit\n";
    std::string out;
    EXPECT_EQ(run(script.str(), {}, &out), 0);
    std::istringstream lines(out);
    std::string line;
    size_t answered = 0;
    while (std::getline(lines, line) && answered < ids.size()) {
        // A dialog a command opens is answered by the driver on lines of its own.
        if (line.rfind("done ", 0) != 0 && line.rfind("disabled ", 0) != 0 && line.rfind("unknown ", 0) != 0)
            continue;
        EXPECT_EQ(line.rfind("unknown ", 0), std::string::npos) << line;
        answered++;
    }
    EXPECT_EQ(answered, ids.size()) << out;
    // The program still answers afterwards, its welcome document never opened.
    std::regex after("title [^\n]*Quarn\nquit\n$");
    EXPECT_TRUE(std::regex_search(out, after)) << out.substr(out.size() > 400 ? out.size() - 400 : 0);
    EXPECT_EQ(out.find("welcome"), std::string::npos);
}

TEST_F(ProgramRun, OpeningDocumentsThroughTheDriver)
{
    if (!quarntest::haveOracle("qpdf"))
        GTEST_SKIP() << "qpdf";
    std::string a = guitest::writeTinyPdf(dir_.file("a.pdf"), 2);
    std::string half = dir_.write("half.pdf", "%PDF-1.4\nnothing more");
    std::string plain = guitest::writeTinyPdf(dir_.file("plain.pdf"), 3);
    std::string locked = dir_.file("locked.pdf");
    ASSERT_EQ(quarntest::run({"/usr/bin/qpdf", "--allow-weak-crypto", "--encrypt", "s3cret", "owner", "128", "--", plain, locked}), 0);
    std::string r = guitest::writeTinyPdf(dir_.file("r.pdf"), 1);
    guitest::writeTinyPdf(dir_.file("r(autosave).pdf"), 2);
    struct utimbuf old {1000000, 1000000};
    utime(r.c_str(), &old);
    const std::string rBytes = quarntest::readFile(r);
    std::string out;
    std::string script = "open " + a + "\ndoc\nopen " + half + "\ndoc\nanswer wrong\nanswer s3cret\nopen " + locked
        + "\ndoc\nanswer cancel\nopen " + locked + "\ndoc\nanswer yes\nopen " + r + "\ndoc\nrecent\nquit\n";
    EXPECT_EQ(run(script, {}, &out), 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 20u) << out;
    std::string docA = "doc title=\"a.pdf\" path=\"" + a + "\" pages=2 modified=0 recovered=0 password=0";
    EXPECT_EQ(lines[0], "opened 2");
    EXPECT_EQ(lines[1], docA);
    EXPECT_EQ(lines[2].rfind("failed ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(" Cannot open PDF file:\\n\"" + half + "\"\\n\\n"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], docA);
    EXPECT_EQ(lines[6], "opened 3");
    std::string docLocked
        = "doc title=\"locked.pdf\" path=\"" + locked + "\" pages=3 modified=0 recovered=0 password=1";
    EXPECT_EQ(lines[7], docLocked);
    EXPECT_EQ(lines[9].rfind("failed 29 ", 0), 0u) << lines[9];
    EXPECT_EQ(lines[10], docLocked);
    EXPECT_EQ(lines[12], "opened 2");
    std::string recovered = dir_.file("r(recovered).pdf");
    EXPECT_EQ(lines[13], "doc title=\"r(recovered).pdf\" path=\"" + recovered + "\" pages=2 modified=1 recovered=1 password=0");
    // The recent files one a line, newest first; the first start's welcome
    // document is the oldest.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 14, lines.begin() + 18),
        (std::vector<std::string> {"recent 4", recovered, locked, a}));
    EXPECT_EQ(lines[18].substr(lines[18].rfind('/')), "/welcome-en.pdf") << lines[18];
    EXPECT_EQ(quarntest::readFile(r), rBytes);
    // The password is nowhere in what the program wrote.
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
}

// Through the program's own commands: a file chooser takes the queued
// answer and the verb's line tells what it offered; Open in New Window asks
// for a second instance, which the driver records instead of starting.
TEST_F(ProgramRun, ChoosersAndSecondInstancesUnderTheDriver)
{
    std::string a = guitest::writeTinyPdf(dir_.file("a.pdf"));
    std::string b = guitest::writeTinyPdf(dir_.file("b c.pdf"));
    std::string out;
    std::string script = "open " + a + "\nanswer cancel\ncommand 3015\nanswer \"" + b
        + "\"\ncommand 3182\nlaunches\nmessages\nquit\n";
    EXPECT_EQ(run(script, {}, &out), 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 9u) << out;
    EXPECT_EQ(lines[0], "opened 1");
    EXPECT_EQ(lines[2], "done 3015 chose \"Save as template\" from=1 proposed=\"a\"");
    EXPECT_EQ(lines[4], "done 3182 chose \"Select PDF file to edit\" from=1 proposed=\"\"");
    // The window's place is the frame's; the rest is the second instance's vector.
    const std::string tail = " /numNewPages=1 /newDoc=0 /mode= /FApp";
    EXPECT_EQ(lines[5].rfind("launch \"" + b + "\" /wtop=", 0), 0u) << lines[5];
    ASSERT_GT(lines[5].size(), tail.size());
    EXPECT_EQ(lines[5].substr(lines[5].size() - tail.size()), tail) << lines[5];
    EXPECT_EQ(lines[6], "launches 1");
    EXPECT_EQ(lines[7], "messages 0");
    EXPECT_EQ(lines[8], "quit");
}

// The open action places the view, a followed link is recorded, and Back
// and Forward walk between the two places.
TEST_F(ProgramRun, OpenActionAndLinksThroughTheHistory)
{
    if (!quarntest::havePythonModule("pikepdf"))
        GTEST_SKIP() << "pikepdf";
    std::string plain = guitest::writeTinyPdf(dir_.file("plain.pdf"), 5);
    std::string linked = dir_.file("linked.pdf");
    ASSERT_EQ(quarntest::python("import sys, pikepdf\n"
                                "from pikepdf import Array, Dictionary, Name\n"
                                "pdf = pikepdf.open(sys.argv[1])\n"
                                "p = pdf.pages\n"
                                "pdf.Root.OpenAction = Array([p[2].obj, Name.Fit])\n"
                                "link = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link,\n"
                                "    Rect=Array([10, 10, 90, 40]), Border=Array([0, 0, 0]),\n"
                                "    Dest=Array([p[4].obj, Name.XYZ, None, None, 0])))\n"
                                "p[2].obj.Annots = Array([link])\n"
                                "pdf.save(sys.argv[2])\n",
                  {plain, linked}),
        0);
    std::string out;
    std::string script = "open " + linked
        + "\nview\nlink 1\nview\nhistory\ncommand 3401\nview\nhistory\ncommand 3402\nview\nquit\n";
    EXPECT_EQ(run(script, {}, &out), 0) << out;
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(out))
        lines.push_back(pageAndMode(line));
    std::vector<std::string> expected = {"opened 5", "page=2/5 mode=1", "followed 1", "page=4/5 mode=1",
        "history back=1 forward=0", "done 3401", "page=2/5 mode=1", "history back=0 forward=1", "done 3402",
        "page=4/5 mode=1", "quit"};
    EXPECT_EQ(lines, expected) << out;
}

} // namespace

// Close and Exit with unsaved changes ask first; Cancel keeps the document
// open with its changes, and an idle pass runs on request.
TEST_F(ProgramRun, CloseAndExitWithChangesAskFirst)
{
    if (!quarntest::haveOracle("qpdf"))
        GTEST_SKIP() << "qpdf";
    std::string a = guitest::writeTinyPdf(dir_.file("a.pdf"), 2);
    std::string out;
    std::string script = "open " + a + "\nmodify T1\ncommand 3128\ndoc\nidle\nanswer cancel\ncommand 57665\ndoc\nquit\n";
    EXPECT_EQ(run(script, {}, &out), 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 8u) << out;
    std::string doc = "doc title=\"a.pdf\" path=\"" + a + "\" pages=2 modified=1 recovered=0 password=0";
    EXPECT_EQ(lines[2], "done 3128 cancelled \"Quarn: Save changes to a.pdf?\"");
    EXPECT_EQ(lines[3], doc);
    EXPECT_EQ(lines[4], "idle done");
    EXPECT_EQ(lines[6], "done 57665");
    EXPECT_EQ(lines[7], doc);
}

// The page view under the driver: the pages are drawn on opening and again
// after a save has reloaded the document, fit width and the last page follow,
// and a save under way leaves a sound file.
TEST_F(ProgramRun, PageViewDrawsZoomsAndSaves)
{
    if (!quarntest::haveOracle("qpdf"))
        GTEST_SKIP() << "qpdf";
    std::string a = guitest::writeTinyPdf(dir_.file("a.pdf"), 3, 612, 792);
    std::string saved = dir_.file("saved.pdf");
    std::string out;
    std::string script = "open " + a + "\nwait-rendered 30000\nzoom 1 2\nwait-rendered 30000\ngrab "
        + dir_.file("shot.png") + "\npage-rects\ngoto 3\nview-state\nsave-as " + saved
        + "\nwait-rendered 30000\nquit\n";
    EXPECT_EQ(run(script, {}, &out), 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 9u) << out;
    EXPECT_EQ(lines[1].rfind("rendered ", 0), 0u) << out;
    EXPECT_EQ(lines[3].rfind("rendered ", 0), 0u) << out;
    EXPECT_EQ(lines[4].rfind("grabbed ", 0), 0u) << out;
    // Fit width: the page is 0.95 of the client's width.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[2], m, std::regex("client=(\\d+)x"))) << lines[2];
    int client = std::stoi(m[1]);
    ASSERT_TRUE(std::regex_search(lines[5], m, std::regex("^page 0 (-?\\d+) -?\\d+ (-?\\d+)"))) << lines[5];
    EXPECT_NEAR(std::stoi(m[2]) - std::stoi(m[1]), 0.95 * client, 1.0) << lines[5];
    size_t state = 5;
    while (state < lines.size() && lines[state].rfind("zoom=", 0) != 0)
        state++;
    ASSERT_LT(state, lines.size()) << out;
    EXPECT_NE(lines[state].find(" page=2/3 "), std::string::npos) << lines[state];
    // After the save the reloaded document is drawn again.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("rendered ", 0), 0u) << out;
    EXPECT_EQ(quarntest::run({"/usr/bin/qpdf", "--check", saved}), 0);
}

// Exit closes the document as File > Close does: a project's own files go,
// whether the run ends by the window's close or by File > Exit.
TEST_F(ProgramRun, ExitRunsTheCloseSteps)
{
    std::filesystem::create_directories(dir_.file("P"));
    for (const char* ending : {"quit\n", "command 57665\n"}) {
        SCOPED_TRACE(ending);
        std::string pdf = guitest::writeTinyPdf(dir_.file("P/job.pdf"), 2);
        std::string ini = dir_.write("P/job.ini", "[PDF]\nFile0=" + pdf + "\n");
        std::string out;
        EXPECT_EQ(run("open " + ini + "\ndoc\nanswer no\n" + ending, {}, &out), 0) << out;
        EXPECT_EQ(out.rfind("opened 2\ndoc title=\"Untitled\" path=\"\" pages=2 modified=1", 0), 0u) << out;
        EXPECT_FALSE(quarntest::pathExists(ini));
        EXPECT_FALSE(quarntest::pathExists(pdf));
    }
}

// Two files named from the working folder: the first opens in this window
// without a message (the second's window is started apart), and the recent
// list holds the file by its absolute path.
TEST_F(ProgramRun, TwoRelativeFilesOpenAndTheRecentListIsAbsolute)
{
    guitest::writeTinyPdf(dir_.file("a.pdf"), 2);
    guitest::writeTinyPdf(dir_.file("b.pdf"), 3);
    env_.set("QUARN_TEST_DRIVER", dir_.write("script.txt", "doc\nrecent\nquit\n"));
    std::string out, errors;
    int status = quarntest::runSeparately(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" a.pdf b.pdf", program_, dir_.path()}, &out, &errors);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(out,
        "doc title=\"a.pdf\" path=\"a.pdf\" pages=2 modified=0 recovered=0 password=0\nrecent 1\n" + dir_.file("a.pdf")
            + "\nquit\n");
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
}

// The navigation bar's boxes read what the view reports at every step: the
// zoom as a percentage of actual size, the page as "page / count"; both empty
// once the document closes. `view` answers as `view-state` does.
// Fit Width on page 5 shows the page's top.
TEST_F(ProgramRun, TheNavigationBoxesReadThePageAndZoomInForce)
{
    std::string ten = guitest::writeTinyPdf(dir_.file("ten.pdf"), 10, 612, 792);
    std::string out;
    std::string script = "open " + ten
        + "\nview\nview-state\nboxes\n"
          "goto 5\ncommand 3396\nview\nboxes\n"
          "zoom 2 3\nview\nboxes\n"
          "zoom 0.5 3\nview\nboxes\n"
          "command 3395\nview\nboxes\n"
          "goto 5\ncommand 3396\nview\npage-rects\n"
          "command 3128\nboxes\nquit\n";
    // (Before the open the welcome document is shown.)
    EXPECT_EQ(run(script, {}, &out), 0) << out;
    std::vector<std::string> lines = linesOf(out);
    ASSERT_GE(lines.size(), 24u) << out;
    EXPECT_EQ(lines[0], "opened 10");
    EXPECT_EQ(lines[1], lines[2]) << "view answers as view-state does";
    // Each state and the boxes that follow it agree.
    struct Step {
        size_t state, boxes;
        const char* page;
        const char* mode;
    } steps[] = {{1, 3, "1 / 10", nullptr}, {6, 7, "5 / 10", "2"}, {9, 10, "5 / 10", "3"},
        {12, 13, "5 / 10", "3"}, {15, 16, "5 / 10", "1"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(lines[step.state]);
        const std::string& state = lines[step.state];
        const std::string& boxes = lines[step.boxes];
        std::smatch m;
        ASSERT_TRUE(std::regex_match(boxes, m, std::regex("boxes page=\"([^\"]*)\" zoom=\"(\\d+)%\"")))
            << boxes;
        EXPECT_EQ(m[1], step.page) << boxes;
        double percent = std::stod(fieldOf(state, "zoom")) * 72.0 / std::stod(fieldOf(state, "dpi")) * 100.0;
        EXPECT_NEAR(std::stoi(m[2]), percent, 1.0) << boxes;
        if (step.mode) {
            EXPECT_EQ(fieldOf(state, "mode"), step.mode);
        }
    }
    // After Fit Width on page 5 its top is in the window.
    EXPECT_EQ(fieldOf(lines[19], "page"), "4/10") << lines[19];
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[19], m, std::regex("client=\\d+x(\\d+)"))) << lines[19];
    int client = std::stoi(m[1]);
    bool found = false;
    for (size_t i = 20; i + 3 < lines.size(); i++) {
        if (!std::regex_match(lines[i], m, std::regex("page 4 -?\\d+ (-?\\d+) .*")))
            continue;
        found = true;
        EXPECT_GE(std::stoi(m[1]), 0) << lines[i];
        EXPECT_LT(std::stoi(m[1]), client) << lines[i];
    }
    EXPECT_TRUE(found) << out;
    size_t n = lines.size();
    EXPECT_EQ(lines[n - 3], "done 3128");
    EXPECT_EQ(lines[n - 2], "boxes page=\"\" zoom=\"\"") << "closed";
}
