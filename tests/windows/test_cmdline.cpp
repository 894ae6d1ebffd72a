// The command line and the second instance's argument vector.
#include "solo/cmdline.h"
#include "solo/guiutils.h"

#include "tests/common/files.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

struct LineCase {
    const char* name;
    std::vector<std::string> args; // "@a" and "@b" stand for existing files
    int page;
    int fromApp;
    float left;
    // Only existing files that are not empty count here, while collected also holds the arguments
    // that name no usable file.
    int fileCount;
    CSoloCommandLineInfo::ShellCommand shell;
    const char* collected; // with @a, @b replaced
    const char* action;
};

// Replaces "@" and the character after it by the path of that character's PDF file in the folder,
// so "@a" ends in a.pdf. The index is moved past the letter inside the call, and an "@" at the
// very end is copied as it is.
std::string expand(const std::string& text, const quarntest::TempDir& dir)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '@' && i + 1 < text.size()) {
            out += dir.file(std::string(1, text[++i]) + ".pdf");
            continue;
        }
        out += text[i];
    }
    return out;
}

TEST(CommandLine, OptionsAndFilesTable)
{
    quarntest::TempDir dir;
    dir.write("a.pdf", "%PDF-1.4\n");
    dir.write("b.pdf", "%PDF-1.4\n");
    dir.write("empty.pdf", "");
    using S = CSoloCommandLineInfo::ShellCommand;
    // A page of -1 is what remains when no page option matched; "abc" gives 0, and " -7x" gives -7
    // because reading stops at the x. The left value is divided by 65536, so 65536 becomes 1.0.
    // The shell command is FileOpen for exactly one collected argument, even one that names no
    // usable file, and FileNew for none or several.
    const LineCase cases[] = {
        {"upper-case name", {"/PAGE=3"}, 3, 0, 0, 0, S::FileNew, "", ""},
        {"fapp is case-sensitive", {"/fapp"}, -1, 0, 0, 0, S::FileNew, "", ""},
        {"FApp", {"/FApp"}, -1, 1, 0, 0, S::FileNew, "", ""},
        {"no digits", {"/page=abc"}, 0, 0, 0, 0, S::FileNew, "", ""},
        {"sign and blanks", {"/page= -7x"}, -7, 0, 0, 0, S::FileNew, "", ""},
        {"fixed point", {"/left=65536"}, -1, 0, 1.0f, 0, S::FileNew, "", ""},
        {"empty value does not match", {"/page=", "/action="}, -1, 0, 0, 0, S::FileNew, "", ""},
        {"single hyphen", {"-page=3"}, 3, 0, 0, 0, S::FileNew, "", ""},
        {"double hyphen", {"--page=3"}, 3, 0, 0, 0, S::FileNew, "", ""},
        {"one existing file", {"@a"}, -1, 0, 0, 1, S::FileOpen, "@a", ""},
        {"two existing and one missing", {"@a", "@z", "@b"}, -1, 0, 0, 2, S::FileNew, "@a @z @b", ""},
        {"an empty file is not a file", {"@e"}, -1, 0, 0, 0, S::FileOpen, "@e", ""},
        {"missing absolute path is an argument", {"/home/u/nothere.pdf", "/page=2"}, 2, 0, 0, 0, S::FileOpen,
            "/home/u/nothere.pdf", ""},
        {"manual action", {"/action=manual", "@a"}, -1, 0, 0, 1, S::FileOpen, "@a", "manual"},
    };
    // "@e" expands to e.pdf, which must exist and be empty before the loop starts, or that case
    // would test a missing file. z.pdf is not written, so "@z" is the missing one.
    dir.write("e.pdf", "");
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(expand(a, dir));
        // A new object for each case keeps values of one line from showing up in the next.
        CSoloCommandLineInfo info;
        info.ParseCommandLine(args);
        EXPECT_EQ(info.page, c.page);
        EXPECT_EQ(info.fromApp, c.fromApp);
        EXPECT_FLOAT_EQ(info.optionLeft, c.left);
        EXPECT_EQ(info.fileCount, c.fileCount);
        EXPECT_EQ(info.fileList.size(), static_cast<size_t>(c.fileCount));
        EXPECT_EQ(info.m_nShellCommand, c.shell);
        EXPECT_EQ(info.collectedArguments, expand(c.collected, dir));
        EXPECT_EQ(info.action, c.action);
    }
}

TEST(CommandLine, AcceptanceLineSetsEveryField)
{
    quarntest::TempDir dir;
    std::string a = dir.write("a.pdf", "%PDF-1.4\n");
    // An existing file that begins like an option is still a file.
    CSoloCommandLineInfo info;
    info.ParseCommandLine({"/page=3", "/view=Width", "/command=FindRedact", "/look=VS2005", "/wleft=10",
        "/mode=a b", "/newDoc=1", "/numNewPages=4", "/encrypt=yes", a});
    EXPECT_EQ(info.page, 3);
    EXPECT_EQ(info.view, "Width");
    EXPECT_EQ(info.command, "FindRedact");
    EXPECT_EQ(info.look, "VS2005");
    EXPECT_EQ(info.windowLeft, 10);
    EXPECT_EQ(info.windowTop, 0);
    // One of the two window options is enough to count as a given position; the top that was not
    // given stays 0.
    EXPECT_EQ(info.windowPositionGiven, 1);
    EXPECT_EQ(info.mode, "a b");
    EXPECT_EQ(info.newDoc, 1);
    EXPECT_EQ(info.numNewPages, 4);
    EXPECT_EQ(info.encrypt, 1);
    ASSERT_EQ(info.fileList, std::vector<std::string> {a});
    EXPECT_EQ(info.collectedArguments, a);
    EXPECT_EQ(info.m_strFileName, a);
}

TEST(CommandLine, SecondInstanceArgumentForms)
{
    // Top comes before left in the call, then the number of new pages, the new-document flag,
    // width, height and mode. Without a new document the sizes are left out and the line ends in
    // /FApp.
    EXPECT_EQ(secondInstanceArguments("/d/a.pdf", 80, 100, 1, 0, 0, 0, "Edit"),
        (std::vector<std::string> {
            "/d/a.pdf", "/wtop=80", "/wleft=100", "/numNewPages=1", "/newDoc=0", "/mode=Edit", "/FApp"}));
    // A new document with a size passes width and height, cut to whole numbers: 595.7 becomes 595
    // and 842.2 becomes 842. This form has no /FApp.
    EXPECT_EQ(secondInstanceArguments("/f/New Document.pdt", 5, 6, 3, 1, 595.7f, 842.2f, "View"),
        (std::vector<std::string> {"/f/New Document.pdt", "/wtop=5", "/wleft=6", "/width=595", "/height=842",
            "/numNewPages=3", "/newDoc=1", "/mode=View"}));
    // A width that truncates to 0 takes the second form.
    EXPECT_EQ(secondInstanceArguments("p", 0, 0, 2, 1, 0.5f, 842, "").back(), "/FApp");
}

// The launcher really starts a process: a stub records its argument vector,
// one line an argument. Quotes and blanks in the path or the mode stay inside
// their own arguments.
TEST(CommandLine, SecondInstanceStartsWithAnArgumentVector)
{
    quarntest::TempDir dir;
    std::string out = dir.file("argv.txt");
    // The stub writes to a temporary name and renames it at the end. The waiting loop below looks
    // only for the final name, so it cannot read a half-written file.
    std::string stub = dir.write("stub.sh",
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n");
    // The stub is started as a program, so it needs the execute permission.
    chmod(stub.c_str(), 0700);
    setSecondInstanceProgram(stub);
    QWidget frame;
    // The launcher takes the position from the main window: x 100 comes back as /wleft=100 and y
    // 80 as /wtop=80.
    frame.move(100, 80);
    setMainWindow(&frame);
    auto launch = [&](const std::string& path, const char* mode) {
        // The output of the launch before must go first, or the wait would end at once and return
        // the old arguments.
        std::remove(out.c_str());
        // The mode argument is taken from this property of the main window.
        frame.setProperty("configurationName", QString(mode));
        launchSecondInstance(path, 1, 0, 0, 0);
        QElapsedTimer timer;
        timer.start();
        // The stub runs in its own process, so the test polls every 5 ms and gives up after five
        // seconds; the comparison then fails instead of the test hanging.
        while (!quarntest::pathExists(out) && timer.elapsed() < 5000)
            QThread::msleep(5);
        return quarntest::readFile(out);
    };
    std::string plain = dir.file("a.pdf");
    EXPECT_EQ(launch(plain, "Edit"),
        plain + "\n/wtop=80\n/wleft=100\n/numNewPages=1\n/newDoc=0\n/mode=Edit\n/FApp\n");
    std::string odd = dir.file("my \"file\" /x.pdf");
    EXPECT_EQ(launch(odd, "a b\" /x"),
        odd + "\n/wtop=80\n/wleft=100\n/numNewPages=1\n/newDoc=0\n/mode=a b\" /x\n/FApp\n");
    // The frame and the stub belong to this test, so neither may stay registered after it ends.
    setMainWindow(nullptr);
    setSecondInstanceProgram("");
    // The second instance reads its line back as it was meant.
    CSoloCommandLineInfo info;
    // The mode holds a blank and "/x", which would look like another option if the line were
    // joined and split again. As one element of the vector it comes back whole.
    info.ParseCommandLine(secondInstanceArguments(odd, 80, 100, 1, 0, 0, 0, "a b\" /x"));
    EXPECT_EQ(info.mode, "a b\" /x");
    EXPECT_EQ(info.fromApp, 1);
    EXPECT_EQ(info.windowTop, 80);
    EXPECT_EQ(info.collectedArguments, odd);
}

} // namespace
