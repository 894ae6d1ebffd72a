// quarn-crashreport: started by the crash guard beside the program with the
// crashed program's file name and the report folder (or "NewVersion" and the
// newer version). It shows the report and sends it only when asked.
#include "windows/source/utils/crashreportwindow.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    CrashReportArgs args = parseCrashReportArgs(argc, argv);
    if (args.mode == CrashReportArgs::Mode::Invalid) {
        std::fprintf(stderr, "%s\n", args.error.c_str());
        return 2;
    }
    // Qt reads options such as -platform from its arguments; ours are data,
    // so it is given the program's own name alone.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    CrashReportWindow window(args);
    window.show();
    return app.exec();
}
