// The subcommands of quarntool. Each returns the process exit code:
// 0 success, 1 a library error (message printed), 2 bad usage.
#pragma once

struct ToolCommand {
    const char* name;
    const char* usage; // arguments after the name
    int (*run)(int argc, char** argv); // argv[0] is the subcommand name
};

// Prints "usage: quarntool <name> <usage>" to stderr and returns 2.
int toolUsage(const ToolCommand& command);
// Prints the thread's error message to stderr and returns 1.
int toolLibraryError();

int cmdStrings(int argc, char** argv);
int cmdXml(int argc, char** argv);
int cmdPrefs(int argc, char** argv);
int cmdRange(int argc, char** argv);
int cmdDecode(int argc, char** argv);
int cmdTokens(int argc, char** argv);
int cmdHyphenate(int argc, char** argv);
int cmdSpell(int argc, char** argv);
int cmdImageInfo(int argc, char** argv);
int cmdImageConvert(int argc, char** argv);
int cmdTiff2Pdf(int argc, char** argv);
