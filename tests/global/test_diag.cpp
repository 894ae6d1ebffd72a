/*
 * Tests the error record, which holds one code and one message for each thread, and the diagnostic
 * log. The error tests set a code, read back code and message, and check what clearing, saving and
 * restoring leave behind. Clearing resets the code but keeps the text, so a message alone does not
 * tell whether an error is pending. The log tests follow its order of use: set a folder and a
 * number, write lines, close.
 */
#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "test_support.h"
#include "tests/common/long_path.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

class ErrorSlots : public GlobalTest {};

TEST_F(ErrorSlots, OpenReadCreateWriteCodesCarryTheWorkingFolder)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string suffix = std::string(" [CWD:") + cwd + "]";
    // These four codes get the suffix, while code 4 below does not. olkSetError returns the code
    // it was given, which lets a caller record and return an error in one statement.
    for (int code : {5, 11, 16, 22}) {
        EXPECT_EQ(olkSetError(__FILE__, __LINE__, code, "cannot use %s", "x.pdf"), code);
        EXPECT_EQ(olkGetError(), code);
        EXPECT_EQ(std::string(olkGetErrorMessage()), "cannot use x.pdf" + suffix) << code;
    }
    olkSetError(__FILE__, __LINE__, 4, "%s", "tag");
    EXPECT_STREQ(olkGetErrorMessage(), "tag");
    olkSetError(__FILE__, __LINE__, 12, nullptr);
    EXPECT_STREQ(olkGetErrorMessage(), "");
}

TEST_F(ErrorSlots, LongMessagesAreCutToTheSlot)
{
    std::string longText(3000, 'a');
    olkSetError(__FILE__, __LINE__, 5, "%s", longText.c_str());
    // The slot holds 1024 bytes with the terminator, so 1023 characters remain. Code 5 also
    // appends the working folder, yet the limit covers text and suffix together.
    EXPECT_EQ(std::strlen(olkGetErrorMessage()), 1023u);
}

TEST_F(ErrorSlots, ClearingKeepsTheMessageButNotTheCode)
{
    OLK_SET_ERROR(12, "bad %d", 7);
    olkClearError();
    EXPECT_EQ(olkGetError(), 0);
    EXPECT_STREQ(olkGetErrorMessage(), "bad 7");
}

TEST_F(ErrorSlots, EveryThreadHasItsOwnSlot)
{
    // More threads than the old fixed table had slots: none may lose its error.
    olkClearError();
    constexpr int kThreads = 16;
    std::atomic<int> ready{0};
    // The results are vectors of int and not of bool: separate ints may be written by separate
    // threads, while packed bits share storage and would race.
    std::vector<int> codes(kThreads), matches(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            olkGlobalAttach(global);
            olkSetError(__FILE__, __LINE__, 100 + i, "thread %d", i);
            ready++;
            // All 16 errors are recorded before the first is read back. Without the wait a thread
            // could read its own error before another had the chance to overwrite it in a shared
            // slot.
            while (ready < kThreads)
                std::this_thread::yield();
            codes[i] = olkGetError();
            matches[i] = std::string(olkGetErrorMessage()) == "thread " + std::to_string(i);
        });
    }
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(codes[i], 100 + i);
        EXPECT_TRUE(matches[i]) << i;
    }
    EXPECT_EQ(olkGetError(), 0);
}

TEST_F(ErrorSlots, CodeTextsTranslateAllButTheFixedOnes)
{
    TempDir dir;
    // Each line is an English text, a tab and its translation. Cancel and Mismatch are listed as
    // well, yet codes 31 and 29 must stay English, which shows that their texts skip the table.
    std::string path = dir.write("gstr-de.txt", "Out of memory\tKein Speicher\nCancel\tAbbrechen\n"
                                                "Mismatch\tFalsch\n");
    global->messageTable = ipGStrInit(path.c_str());
    ASSERT_NE(global->messageTable, nullptr);
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {4, "Kein Speicher"}, {31, "Cancel"},     {29, "Mismatch"},  {0, ""},
        {57, "(Unknown)"},    {67, "TIFF export Error"}, {58, "Would Block"},
        {-1, "(Unknown)"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(olkErrorCodeText(c.code), c.text) << c.code;
}

TEST_F(ErrorSlots, ErrorOrKeepsTheCalleesErrorAndRecordsTheFallbackOtherwise)
{
    // A callee's error, message included, passes through every form.
    struct Form {
        const char* name;
        int (*run)();
        const char* fallbackMessage; // what a callee that recorded nothing leaves
    } forms[] = {
        {"olkErrorOr", [] { return olkErrorOr(OLK_E_OUT_OF_MEMORY); }, "Out of memory"},
        {"OLK_ERROR_OR", [] { return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "No room for %d pages", 3); },
            "No room for 3 pages"},
        {"OLK_ERROR_OR_RAW", [] { return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "%s", "tag"); }, "tag"},
    };
    for (const Form& f : forms) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Font must be a dictionary");
        EXPECT_EQ(f.run(), OLK_E_TYPE_CHECK) << f.name;
        EXPECT_STREQ(olkGetErrorMessage(), "Font must be a dictionary") << f.name;
        // The clear leaves the dictionary message in the slot, so the second run must replace the
        // text as well as the code.
        olkClearError();
        EXPECT_EQ(f.run(), OLK_E_OUT_OF_MEMORY) << f.name;
        EXPECT_EQ(olkGetError(), OLK_E_OUT_OF_MEMORY) << f.name;
        EXPECT_STREQ(olkGetErrorMessage(), f.fallbackMessage) << f.name;
    }
}

TEST_F(ErrorSlots, AKeptErrorOutlivesTheCleanUpAfterIt)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A code that carries the working folder gets it once, not again at restore.
    OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create '%s'", "out.pdf");
    // The text is copied because the next error overwrites the thread's slot.
    std::string message = olkGetErrorMessage();
    OLKErrorState kept;
    olkErrorSave(&kept);
    OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "clean-up failed too");
    EXPECT_EQ(olkErrorRestore(&kept), OLK_E_CREATE_FAILED);
    EXPECT_EQ(olkGetError(), OLK_E_CREATE_FAILED);
    EXPECT_EQ(std::string(olkGetErrorMessage()), message);
    EXPECT_EQ(message, std::string("Cannot create 'out.pdf' [CWD:") + cwd + "]");
    // No error kept: none after the clean-up either.
    olkClearError();
    olkErrorSave(&kept);
    OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "clean-up failed");
    EXPECT_EQ(olkErrorRestore(&kept), 0);
    EXPECT_EQ(olkGetError(), 0);
}

TEST(DiagnosticLog, LinesCarryTimeFileLineAndFunction)
{
    TempDir dir;
    EXPECT_STREQ(olkLogGetPath(), "");
    olkLogSetPath(dir.path().c_str(), 1234);
    std::string path = dir.file("quarn_1234.txt");
    EXPECT_EQ(olkLogGetPath(), path);
    olkLog("/src/quarn/app.cpp", 12, "main", "IN\n");
    // Both separators are recognised: the folders before app.cpp and view.cpp are dropped at a
    // slash and at a backslash alike.
    olkLog("C:\\src\\view.cpp", 7, "paint", "OUT: %s\n", "done");
    std::string text = readFile(path);
    // "MM:SS [app.cpp:12:main] IN\n"
    ASSERT_GE(text.size(), 6u);
    std::string first = text.substr(0, text.find('\n') + 1);
    // The time differs between runs, so its six characters, such as "07:45 ", are checked by shape
    // only and the rest of the line exactly.
    EXPECT_TRUE(isdigit(first[0]) && isdigit(first[1]) && first[2] == ':' && isdigit(first[3]) &&
                isdigit(first[4]) && first[5] == ' ')
        << first;
    EXPECT_EQ(first.substr(6), "[app.cpp:12:main] IN\n");
    EXPECT_NE(text.find("[view.cpp:7:paint] OUT: done\n"), std::string::npos);
    // A long message is cut at 511 characters.
    olkLog("a.cpp", 1, "f", "%s", std::string(2000, 'x').c_str());
    text = readFile(path);
    // Finding a run of 511 but none of 512 pins the cut to the exact character.
    EXPECT_NE(text.find(std::string(511, 'x')), std::string::npos);
    EXPECT_EQ(text.find(std::string(512, 'x')), std::string::npos);
    olkLogClose();
    EXPECT_STREQ(olkLogGetPath(), "");
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a normal exit deletes the log";
}

TEST(DiagnosticLog, NothingIsWrittenOrCreatedWhileOff)
{
    TempDir dir;
    olkLog("a.cpp", 1, "f", "ignored\n");
    olkLogSetPath(dir.path().c_str(), 99);
    std::string path = olkLogGetPath();
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the first line creates the file";
    olkLogClose();
    // A folder with a long path holds the log all the same.
    std::string deep = makeLongFolder(dir.path(), 1000);
    ASSERT_FALSE(deep.empty());
    olkLogSetPath(deep.c_str(), 7);
    EXPECT_EQ(olkLogGetPath(), deep + "/quarn_7.txt");
    olkLog("a.cpp", 1, "f", "written\n");
    EXPECT_NE(readFile(deep + "/quarn_7.txt").find("written"), std::string::npos);
    olkLogClose();
    // A folder of PATH_MAX characters leaves no room for the file name and the terminator, so the
    // path is refused and the log stays off.
    std::string tooLong(PATH_MAX, 'd');
    olkLogSetPath(tooLong.c_str(), 1);
    EXPECT_STREQ(olkLogGetPath(), "");
}
