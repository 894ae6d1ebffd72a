// The program's command line: the files to open, where to put the window,
// whether to make a blank document, the first page, zoom, look and find
// command, and a named place to jump to. The same option syntax is what one
// instance hands another when it starts a second copy of the program for
// File New and Open in New Window.
//
// An option is "/name=value", "-name=value" or "--name=value" (the value
// runs to the end of the argument), or the bare word "FApp" after one of
// those prefixes. An argument that names an existing file is always a file,
// whatever it begins with: Linux paths begin with '/'.
#pragma once
#include <functional>
#include <string>
#include <vector>

class CSoloCommandLineInfo
{
public:
    // What a plain parser would have made of the line: a new document, or
    // the file named by the (first) plain argument.
    enum ShellCommand { FileNew = 0, FileOpen = 1 };

    CSoloCommandLineInfo() = default;

    // One argument, as the program's parser hands it over: an option without
    // its prefix (isFlag set), or a plain argument.
    void ParseParam(const char* param, bool isFlag, bool isLast);
    // Sets at most one field from one argument.
    void readOption(const std::string& param);
    // Runs ParseParam over argv[1..argc-1].
    void ParseCommandLine(int argc, const char* const* argv);
    void ParseCommandLine(const std::vector<std::string>& arguments);

    // The base parser's fields.
    ShellCommand m_nShellCommand = FileNew;
    std::string m_strFileName;

    std::string action;
    std::string collectedArguments;
    std::string mode;
    float optionTop = 0, optionBottom = 0, optionLeft = 0, optionRight = 0;
    int page = -1;
    int linkId = 0;
    int nofPages = 0;
    int windowTop = 0, windowLeft = 0;
    int windowPositionGiven = 0;
    int height = 0, width = 0;
    int numNewPages = 0;
    int newDoc = 0;
    int encrypt = 0;
    std::string command, view, look, topic, target;
    int fileCount = 0;
    // The existing files named, UTF-8, in command-line order.
    std::vector<std::string> fileList;
    int fromApp = 0;

private:
    bool hadPlainArgument_ = false;
};

// The text after '=' when param begins with name and '=' (name compared
// without regard to ASCII case); else "".
std::string optionValue(const char* name, const std::string& param);

// Splits one command-line argument: true with the option's text (prefix
// removed) when it is an option, false when it is a plain argument.
bool commandLineOption(const std::string& argument, std::string* option);

// The arguments a second instance is started with, one a vector entry: the
// path first, then the options, each whole (a blank or a quote in the path
// or the mode stays inside its argument).
std::vector<std::string> secondInstanceArguments(const std::string& path, int windowTop, int windowLeft,
    int pageCount, int newDocument, float width, float height, const std::string& mode);

// Starts another copy of the program beside the main window (its top-left
// corner and the main frame's configuration name). Nothing is reported.
void launchSecondInstance(const std::string& path, int pageCount, int newDocument, float width, float height);

// Under the test driver a second instance is recorded, not started: the
// recorder takes the argument vector launchSecondInstance would start the
// program with. Null starts programs again.
using SecondInstanceRecorder = std::function<void(const std::vector<std::string>& arguments)>;
void setSecondInstanceRecorder(SecondInstanceRecorder recorder);

// The program launchSecondInstance starts ("" restores /proc/self/exe).
void setSecondInstanceProgram(const std::string& program);
std::string secondInstanceProgram();
// The launcher reads the main window's top-left corner (its frame) and its
// configuration name, the window's property "configurationName" (empty
// while the frame keeps none).
