// quarntool sweep <pdf> [--password P] [--part read|draw|write] [--dpi N] [--font <file.ttf>]
//     [--style <style.cfg>]... [--skip <command>]...
//
// Runs the commands the corpus tests run on a file, one after another in this
// one process, each as the command line would run it (the libraries started
// afresh for each):
//   read    info, pages, content of every page, text, images --decode, fonts
//           and the codes of each numbered font, font-program all, glyph all
//           --size 32 of each numbered font, doc-fonts, hit --grid and --rect
//           on the first page, colours, outline, labels, open-action,
//           threads, tags, forms, runway, boxes, expand of every information
//           macro, convert with each --style given, per page tables with
//           a box on its crop box, grid and page-table --pictures with the
//           last --style given, and last doc-fonts --no-system-fonts
//           --ensure;
//   draw    render all at --dpi (36 by default) with --stats;
//   write   save (also with --xref stream), save --encrypt aes-128 and none,
//           save --regenerate --again, edit-pages (delete, insert the file
//           into itself, move, extract with rotate and set-info), edit
//           scripts on the first page (list; select-all with move and undo,
//           move, delete), boxes --add of a table box over every page,
//           text-outlines, embed-font of --font (when given)
//           with a subset, forms export (FDF, XFDF, HTML) and the FDF
//           imported and saved; the files written are read back (pages for
//           the plain save and the moved objects, boxes for the boxes, info
//           for the others).
// Every part without --part (info always runs first); --skip leaves out every step of a command. Each
// step prints "<exit code>\t<seconds>\t<command> <arguments>" with the PDF's
// path written as F and the scratch folder as T; the command's own output is
// dropped and its messages go to stderr. The sweep exits 0 once every step has run, whatever the steps
// returned: what the commands print and return is for the corpus tests that
// compare them with other programs. It exists for the sanitizer tree, where a
// fault in any step ends the process with the sanitizer's report, so that one
// process per file and part runs every path of the tool once.
#include "tools/commands.h"

#include "global/core/global.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Sweep {
    std::string pdf;
    std::vector<std::string> password; // {"--password", P} or empty
    std::string work; // private scratch folder
    int failed = 0;
    std::set<std::string> skip; // commands left out
    std::vector<std::string> styles; // convert runs once with each

    // Runs one command with its standard output into <work>/out.txt; the
    // output's text when asked. Prints the step's line.
    int step(std::vector<std::string> args, std::string* output = nullptr)
    {
        if (skip.count(args[0]))
            return 0;
        args.insert(args.end(), password.begin(), password.end());
        const ToolCommand* command = toolFindCommand(args[0].c_str());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string outPath = work + "/out.txt";
        auto start = std::chrono::steady_clock::now();
        std::fflush(stdout);
        int saved = dup(1);
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int rc = 2;
        if (saved >= 0 && fd >= 0 && dup2(fd, 1) >= 0) {
            rc = command ? toolRunCommand(*command, static_cast<int>(args.size()), argv.data()) : 2;
            std::fflush(stdout);
            dup2(saved, 1);
        }
        if (fd >= 0)
            close(fd);
        if (saved >= 0)
            close(saved);
        if (output) {
            std::ifstream in(outPath, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            *output = text.str();
        }
        if (rc != 0)
            failed++;
        std::string shown;
        for (size_t i = 0; i < args.size() - password.size(); i++) {
            std::string a = args[i];
            if (a == pdf)
                a = "F";
            else if (a.compare(0, work.size(), work) == 0)
                a = "T" + a.substr(work.size());
            shown += (i ? " " : "") + a;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%d\t%.2f\t%s\n", rc, seconds, shown.c_str());
        std::fflush(stdout);
        return rc;
    }

    std::string file(const char* name) const { return work + "/" + name; }

    // A file written by an earlier step, read back with `command` (pages
    // or info) and the given password.
    void readBack(const char* command, const std::string& path, const std::vector<std::string>& pass)
    {
        if (!std::filesystem::exists(path))
            return;
        std::vector<std::string> saved = password;
        password = pass;
        step({command, path});
        password = saved;
    }

    int writeScript(const char* name, const char* lines)
    {
        std::ofstream out(file(name));
        out << lines;
        return out ? 0 : -1;
    }
};

// The leading numbers of the lines of a listing ("<n> ..."), in order.
std::vector<long> leadingNumbers(const std::string& text)
{
    std::vector<long> numbers;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        char* end = nullptr;
        long n = std::strtol(line.c_str(), &end, 10);
        if (end != line.c_str() && (*end == ' ' || *end == '\0'))
            numbers.push_back(n);
    }
    return numbers;
}

// The crop boxes of the pages listing ("<index> media=... crop=<l b r t> ..."),
// as the four numbers' texts, by page index.
std::vector<std::vector<std::string>> cropBoxes(const std::string& listing, int pages)
{
    std::vector<std::vector<std::string>> boxes(static_cast<size_t>(pages > 0 ? pages : 0));
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        char* end = nullptr;
        long index = std::strtol(line.c_str(), &end, 10);
        size_t at = line.find(" crop=");
        if (end == line.c_str() || index < 0 || index >= pages || at == std::string::npos)
            continue;
        std::istringstream numbers(line.substr(at + 6));
        std::vector<std::string> box(4);
        if (numbers >> box[0] >> box[1] >> box[2] >> box[3])
            boxes[static_cast<size_t>(index)] = box;
    }
    return boxes;
}

// Table analysis over the whole of each page (a box on its crop box),
// gridded text and the page table (with pictures, written with the last
// style given) of every page.
void sweepTables(Sweep& s, int pages, const std::string& listing)
{
    std::vector<std::vector<std::string>> boxes = cropBoxes(listing, pages);
    for (int i = 0; i < pages; i++) {
        const std::vector<std::string>& box = boxes[static_cast<size_t>(i)];
        if (box.size() == 4)
            s.step({"tables", s.pdf, std::to_string(i), "--box", box[0], box[1], box[2], box[3]});
        s.step({"grid", s.pdf, std::to_string(i)});
        if (!s.styles.empty())
            s.step({"page-table", s.pdf, std::to_string(i), "--style", s.styles.back(), "--pictures"});
    }
}

void sweepReading(Sweep& s, int pages)
{
    std::string listing, pageListing;
    s.step({"pages", s.pdf}, &pageListing);
    // One opening for every page's list: opened a page at a time, the file's
    // page tree and annotations were read again for each of its pages.
    if (pages > 0)
        s.step({"content", s.pdf, "all"});
    s.step({"text", s.pdf});
    s.step({"images", s.pdf, "--decode"});
    s.step({"fonts", s.pdf}, &listing);
    std::vector<long> fonts = leadingNumbers(listing);
    for (long font : fonts)
        s.step({"fonts", s.pdf, "--codes", std::to_string(font)});
    s.step({"font-program", s.pdf, "all"});
    for (long font : fonts)
        s.step({"glyph", s.pdf, std::to_string(font), "all", "--size", "32"});
    s.step({"doc-fonts", s.pdf});
    if (pages > 0) {
        s.step({"hit", s.pdf, "0", "--grid", "32"});
        s.step({"hit", s.pdf, "0", "--rect", "100", "100", "300", "400"});
    }
    s.step({"colours", s.pdf});
    s.step({"outline", s.pdf});
    s.step({"labels", s.pdf});
    s.step({"open-action", s.pdf});
    s.step({"threads", s.pdf});
    s.step({"tags", s.pdf});
    s.step({"forms", s.pdf});
    s.step({"runway", s.pdf});
    s.step({"boxes", s.pdf});
    s.step({"expand", s.pdf, "[TITLE]|[AUTHOR]|[SUBJECT]|[KEYWORDS]|[CREATOR]|[PRODUCER]|[CREATED]|[MODIFIED %Y]"});
    for (const std::string& style : s.styles)
        s.step({"convert", s.pdf, "--style", style});
    s.step({"links", s.pdf});
    if (!s.styles.empty()) {
        s.step({"bookmarks", s.pdf, "--style", s.styles.front()});
        s.step({"thread-text", s.pdf, "0", "--style", s.styles.front()});
    }
    if (pages > 0) {
        s.step({"render-area", s.pdf, "0", s.file("area.png"), "--dpi", "36", "--smooth", "400"});
        s.step({"pictures", s.pdf, "0", s.file("pictures")});
    }
    sweepTables(s, pages, pageListing);
    // Last: leaving the installed fonts out is a setting of the library.
    s.step({"doc-fonts", s.pdf, "--no-system-fonts", "--ensure"});
}

void sweepWriting(Sweep& s, int pages, const std::string& font)
{
    const std::vector<std::string> none, user {"--password", "u"};
    s.step({"save", s.pdf, s.file("save.pdf")});
    s.readBack("pages", s.file("save.pdf"), s.password);
    s.step({"save", s.pdf, s.file("stream.pdf"), "--xref", "stream"});
    s.readBack("info", s.file("stream.pdf"), s.password);
    s.step({"save", s.pdf, s.file("aes.pdf"), "--encrypt", "aes-128", "--user", "u", "--owner", "o", "--no-print"});
    s.readBack("info", s.file("aes.pdf"), user);
    s.step({"save", s.pdf, s.file("plain.pdf"), "--encrypt", "none"});
    s.readBack("info", s.file("plain.pdf"), none);
    s.step({"save", s.pdf, s.file("regenerated.pdf"), "--regenerate", "--again", s.file("again.pdf")});
    s.readBack("info", s.file("again.pdf"), s.password);
    if (pages > 0) {
        s.step({"edit-pages", s.pdf, s.file("insert.pdf"), "insert", s.pdf, "1-#", "after", "1"});
        s.readBack("info", s.file("insert.pdf"), s.password);
        s.step({"edit-pages", s.pdf, s.file("extract.pdf"), "extract", "1-1", s.file("first.pdf"), "rotate", "1",
            "90", "set-info", "title", "T"});
        s.readBack("info", s.file("first.pdf"), none);
    }
    if (pages > 1) {
        s.step({"edit-pages", s.pdf, s.file("delete.pdf"), "delete", "1"});
        s.step({"edit-pages", s.pdf, s.file("move.pdf"), "move", "#", "before", "1"});
        s.readBack("info", s.file("move.pdf"), s.password);
    }
    if (pages > 0) {
        s.writeScript("list.txt", "page 0\nlist\n");
        s.step({"edit", s.pdf, s.file("list.txt")});
        s.writeScript("undo.txt", "page 0\nselect-all\nmove 10 10\nundo\n");
        s.step({"edit", s.pdf, s.file("undo.txt"), "--out", s.file("undone.pdf")});
        s.writeScript("move.txt", "page 0\nselect-all\nmove 10 10\n");
        s.step({"edit", s.pdf, s.file("move.txt"), "--out", s.file("moved.pdf")});
        s.readBack("pages", s.file("moved.pdf"), s.password);
        s.writeScript("delete.txt", "page 0\nselect-all\ndelete\n");
        s.step({"edit", s.pdf, s.file("delete.txt"), "--out", s.file("deleted.pdf")});
        s.step({"boxes", s.pdf, "--add", "Orlec Table Box", "1-#", "10", "10", "200", "300", "--iid", "sweep",
            "--out", s.file("boxes.pdf")});
        s.readBack("boxes", s.file("boxes.pdf"), s.password);
    }
    s.step({"text-outlines", s.pdf, s.file("outlines.pdf")});
    s.readBack("info", s.file("outlines.pdf"), s.password);
    if (!font.empty()) {
        s.step({"embed-font", s.pdf, s.file("embedded.pdf"), font, "--subset", "Quarn \xc4\x80\xce\xa9"});
        s.readBack("info", s.file("embedded.pdf"), s.password);
    }
    s.step({"forms", s.pdf, "--export", "fdf", s.file("forms.fdf")});
    s.step({"forms", s.pdf, "--export", "xfdf", s.file("forms.xfdf")});
    s.step({"forms", s.pdf, "--export", "html", s.file("forms.html"), "--no-push-buttons"});
    if (std::filesystem::exists(s.file("forms.fdf"))) {
        s.step({"forms", s.pdf, "--import", s.file("forms.fdf"), "--save", s.file("imported.pdf")});
        s.readBack("info", s.file("imported.pdf"), s.password);
    }
}

// The page count "info" prints ("pages: N"); 0 when it printed none.
int pageCountOf(const std::string& info)
{
    size_t at = info.find("pages: ");
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 7);
}

} // namespace

int cmdSweep(int argc, char** argv)
{
    static const ToolCommand self = {"sweep",
        "<pdf> [--password P] [--part read|draw|write] [--dpi N] [--font <file.ttf>] "
        "[--style <style.cfg>]... [--skip <command>]...",
        cmdSweep};
    std::vector<char*> rest;
    long dpi = 36;
    std::string font, part;
    std::set<std::string> skip;
    std::vector<std::string> styles;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if ((a == "--dpi" || a == "--font" || a == "--part" || a == "--skip" || a == "--style")
            && i + 1 < argc) {
            std::string value = argv[++i];
            if (a == "--style")
                styles.push_back(value);
            else if (a == "--skip")
                skip.insert(value);
            else if (a == "--font")
                font = value;
            else if (a == "--part" && (value == "read" || value == "draw" || value == "write"))
                part = value;
            else if (a != "--dpi" || !toolParseNumber(value.c_str(), &dpi) || dpi < 1 || dpi > 600)
                return toolUsage(self);
        } else {
            rest.push_back(argv[i]);
        }
    }
    const char* args[1] = {nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(static_cast<int>(rest.size()), rest.data(), 1, args, &password))
        return toolUsage(self);
    Sweep s;
    s.pdf = args[0];
    s.skip = skip;
    s.styles = styles;
    if (password)
        s.password = {"--password", password};
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-sweep-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "quarntool: cannot make a scratch folder: %s\n", std::strerror(errno));
        return 1;
    }
    s.work = pattern;

    // Each step starts the libraries afresh, as its own process would: the
    // record this command was given is put away until the steps are done.
    olkGlobalTerm();
    std::string info;
    s.step({"info", s.pdf}, &info);
    int pages = pageCountOf(info);
    if (part.empty() || part == "read")
        sweepReading(s, pages);
    if (part.empty() || part == "draw")
        s.step({"render", s.pdf, "all", s.file("page"), "--dpi", std::to_string(dpi), "--format", "ppm", "--stats"});
    if (part.empty() || part == "write")
        sweepWriting(s, pages, font);
    std::printf("steps done, %d exited non-zero\n", s.failed);

    std::error_code ignored;
    std::filesystem::remove_all(s.work, ignored);
    olkGlobalInit();
    return 0;
}
