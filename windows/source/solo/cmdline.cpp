/*
 * Turns argument strings into the fields of CSoloCommandLineInfo, and builds the matching argument
 * list for starting a second copy of the program. ParseCommandLine lets commandLineOption split
 * off the prefix, then ParseParam records plain arguments and files and passes the text to
 * readOption, which sets the field. Results accumulate, since nothing resets them between calls,
 * and FileOpen is settled on at the last argument. In the other direction launchSecondInstance
 * gathers the window's place, has secondInstanceArguments write the options in the same syntax,
 * and hands them to the recorder or to QProcess.
 */
#include "windows/source/solo/cmdline.h"

#include "global/files/file.h"
#include "windows/source/solo/guiutils.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Base 10 as the run-time library's integer reader reads it: leading blanks
// and a sign accepted, reading stops at the first other character, 0 when
// there is no digit; clamped to int.
int readInteger(const std::string& text)
{
    errno = 0;
    // On overflow strtol stops at the limits of long, so "99999999999" ends as INT_MAX whether or
    // not it fits a long.
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// The text holds the number times 65536, so "98304" reads as 1.5.
float readFixed(const std::string& text)
{
    return static_cast<float>(readInteger(text)) / 65536.0f;
}

bool existingFile(const std::string& path)
{
    // A size below 1 counts as no file, so an existing file of zero length is not listed.
    return !path.empty() && olkFileSize(path.c_str()) >= 1;
}

std::string& programOverride()
{
    static std::string program;
    return program;
}

SecondInstanceRecorder& secondInstanceRecorder()
{
    static SecondInstanceRecorder recorder;
    return recorder;
}

} // namespace

std::string optionValue(const char* name, const std::string& param)
{
    size_t n = std::strlen(name);
    // The '=' must stand right after the name, so "wleft=5" does not answer to "left": its fifth
    // character is 't'. An empty value gives "" as well, the same as no match.
    if (param.size() <= n || param[n] != '=')
        return "";
    for (size_t i = 0; i < n; i++) {
        if (std::tolower(static_cast<unsigned char>(param[i]))
            != std::tolower(static_cast<unsigned char>(name[i])))
            return "";
    }
    return param.substr(n + 1);
}

bool commandLineOption(const std::string& argument, std::string* option)
{
    size_t prefix = 0;
    // "--" has to be tried first: with a prefix of one, "--page=3" would have '-' where its name
    // should begin and would count as a plain argument.
    if (argument.compare(0, 2, "--") == 0)
        prefix = 2;
    else if (!argument.empty() && (argument[0] == '-' || argument[0] == '/'))
        prefix = 1;
    if (prefix == 0 || existingFile(argument))
        return false;
    // A name of letters, then '=' or the end: "/page=3", "/FApp". Anything
    // else ("/home/u/a.pdf" that is not there, "-") is a plain argument.
    size_t i = prefix;
    while (i < argument.size() && std::isalpha(static_cast<unsigned char>(argument[i])))
        i++;
    if (i == prefix || (i < argument.size() && argument[i] != '='))
        return false;
    *option = argument.substr(prefix);
    return true;
}

void CSoloCommandLineInfo::ParseParam(const char* param, bool isFlag, bool isLast)
{
    std::string text = param ? param : "";
    if (!isFlag) {
        if (existingFile(text)) {
            fileList.push_back(text);
            fileCount++;
        }
        if (fileCount > 1)
            m_nShellCommand = FileNew;
        // One blank between plain arguments; none after the last of them, even
        // when options follow ("a.pdf /page=3" names "a.pdf").
        if (hadPlainArgument_)
            collectedArguments += ' ';
        collectedArguments += text;
        hadPlainArgument_ = true;
    }
    // Plain arguments pass through here as well, so "page=3" without a prefix sets page besides
    // being treated as a plain argument.
    readOption(text);
    // The base parser: the first plain argument is the file to open.
    if (!isFlag && m_strFileName.empty())
        m_strFileName = text;
    // The decision waits for the last argument, option or not, because a second file may still
    // come. A named file that does not exist leaves fileCount at 0 and still gives FileOpen.
    if (isLast && m_nShellCommand == FileNew && !m_strFileName.empty() && fileCount <= 1)
        m_nShellCommand = FileOpen;
}

// An empty value counts as not given, so "page=" leaves page at -1. Names match without regard to
// case, but the bare "FApp" must match exactly.
void CSoloCommandLineInfo::readOption(const std::string& param)
{
    std::string v;
    auto has = [&](const char* name) {
        v = optionValue(name, param);
        return !v.empty();
    };
    if (has("action"))
        action = v;
    else if (has("topic"))
        topic = v;
    else if (has("encrypt"))
        encrypt = 1;
    else if (has("target"))
        target = v;
    else if (has("left"))
        optionLeft = readFixed(v);
    else if (has("right"))
        optionRight = readFixed(v);
    else if (has("top"))
        optionTop = readFixed(v);
    else if (has("bottom"))
        optionBottom = readFixed(v);
    else if (has("page"))
        page = readInteger(v);
    else if (has("linkid"))
        linkId = readInteger(v);
    else if (has("nofPages"))
        nofPages = readInteger(v);
    else if (has("newDoc"))
        newDoc = readInteger(v);
    else if (has("width"))
        width = readInteger(v);
    else if (has("height"))
        height = readInteger(v);
    else if (has("numNewPages"))
        numNewPages = readInteger(v);
    else if (has("mode"))
        mode = v;
    else if (has("wleft")) {
        windowLeft = readInteger(v);
        // The flag tells a given position of 0 from the default 0.
        windowPositionGiven = 1;
    } else if (has("wtop")) {
        windowTop = readInteger(v);
        windowPositionGiven = 1;
    } else if (has("command"))
        command = v;
    else if (has("view"))
        view = v;
    else if (has("look"))
        look = v;
    else if (param == "FApp")
        fromApp = 1;
}

void CSoloCommandLineInfo::ParseCommandLine(const std::vector<std::string>& arguments)
{
    for (size_t i = 0; i < arguments.size(); i++) {
        std::string option;
        bool isFlag = commandLineOption(arguments[i], &option);
        ParseParam(isFlag ? option.c_str() : arguments[i].c_str(), isFlag, i + 1 == arguments.size());
    }
}

void CSoloCommandLineInfo::ParseCommandLine(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    // Starts at 1 to skip the program name; a null entry becomes an empty plain argument.
    for (int i = 1; i < argc; i++)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    ParseCommandLine(arguments);
}

std::vector<std::string> secondInstanceArguments(const std::string& path, int windowTop, int windowLeft,
    int pageCount, int newDocument, float width, float height, const std::string& mode)
{
    // The fraction is cut off before the test, so 0.9 counts as 0. Sizes 595.3 and 841.9 give
    // "/width=595" and "/height=841"; if either is 0, both are left out and "/FApp" is sent
    // instead.
    int w = static_cast<int>(width);
    int h = static_cast<int>(height);
    std::vector<std::string> args {
        path, "/wtop=" + std::to_string(windowTop), "/wleft=" + std::to_string(windowLeft)};
    if (w != 0 && h != 0) {
        args.push_back("/width=" + std::to_string(w));
        args.push_back("/height=" + std::to_string(h));
    }
    args.push_back("/numNewPages=" + std::to_string(pageCount));
    args.push_back("/newDoc=" + std::to_string(newDocument));
    args.push_back("/mode=" + mode);
    if (w == 0 || h == 0)
        args.push_back("/FApp");
    return args;
}

void setSecondInstanceProgram(const std::string& program)
{
    programOverride() = program;
}

std::string secondInstanceProgram()
{
    if (!programOverride().empty())
        return programOverride();
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from the returned length; a
    // failure gives an empty string.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

void launchSecondInstance(const std::string& path, int pageCount, int newDocument, float width, float height)
{
    int top = 0, left = 0;
    std::string mode;
    // Without a main window the position stays 0, 0 and the mode stays empty.
    if (QWidget* frame = getMainWindowHandle()) {
        QRect rect = frame->frameGeometry();
        top = rect.top();
        left = rect.left();
        mode = frame->property("configurationName").toString().toStdString();
    }
    std::vector<std::string> launch
        = secondInstanceArguments(path, top, left, pageCount, newDocument, width, height, mode);
    // The recorder is copied before the call, so it stays alive even if it installs another one
    // while running.
    if (SecondInstanceRecorder recorder = secondInstanceRecorder()) {
        recorder(launch);
        return;
    }
    std::string program = secondInstanceProgram();
    if (program.empty())
        return;
    QStringList arguments;
    for (const std::string& a : launch)
        arguments << QString::fromStdString(a);
    // The arguments go as a list and not through a shell, so blanks and quotes need no escaping.
    // The new process can outlive this one.
    QProcess::startDetached(QString::fromStdString(program), arguments);
}

void setSecondInstanceRecorder(SecondInstanceRecorder recorder)
{
    secondInstanceRecorder() = std::move(recorder);
}
