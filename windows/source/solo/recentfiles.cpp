/*
 * Keeps a short list of files in the profile and turns its entries into menu text. A change reads
 * the stored list, brings the given path into the stored form with recentFileAbsolute, edits the
 * vector and writes all the keys again through recentWrite. Nothing is held in memory between
 * calls, so the profile decides what each call sees. The display functions at the end only build
 * strings and leave the profile alone.
 */
#include "windows/source/solo/recentfiles.h"

#include "platform/qt/profile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

const char kRecentSection[] = "Recent File List";

std::string recentKey(size_t index)
{
    return "File" + std::to_string(index + 1);
}

// Keys past the end of the list are deleted, so a list that got shorter leaves no old entry
// behind.
void recentWrite(const std::vector<std::string>& list)
{
    for (size_t i = 0; i < static_cast<size_t>(kRecentFileCount); ++i) {
        if (i < list.size())
            profileWriteString(kRecentSection, recentKey(i).c_str(), list[i].c_str());
        else
            profileDeleteKey(kRecentSection, recentKey(i).c_str());
    }
}

} // namespace

std::string recentFileAbsolute(const std::string& path)
{
    if (path.empty())
        return {};
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code error;
        std::filesystem::path here = std::filesystem::current_path(error);
        if (!error)
            p = here / p;
    }
    // This works on the text alone: links are not resolved, so one file reached by two names makes
    // two entries.
    std::string text = p.lexically_normal().string();
    // A folder's trailing slash is not part of a file's name.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::vector<std::string> recentFilesRead()
{
    std::vector<std::string> list;
    for (size_t i = 0; i < static_cast<size_t>(kRecentFileCount); ++i) {
        std::string path = profileGetString(kRecentSection, recentKey(i).c_str(), "");
        // A skipped key leaves no gap: if "File2" is empty, "File3" becomes the second entry.
        if (path.empty() || path[0] != '/')
            continue;
        if (std::find(list.begin(), list.end(), path) == list.end())
            list.push_back(path);
    }
    return list;
}

std::vector<std::string> recentFilesAdd(const std::string& path)
{
    std::vector<std::string> list = recentFilesRead();
    const std::string absolute = recentFileAbsolute(path);
    if (absolute.empty())
        return list;
    // The old place is dropped before the insert, so a file opened again moves to the front
    // instead of appearing twice.
    list.erase(std::remove(list.begin(), list.end(), absolute), list.end());
    list.insert(list.begin(), absolute);
    if (list.size() > static_cast<size_t>(kRecentFileCount))
        list.resize(kRecentFileCount);
    recentWrite(list);
    return list;
}

bool recentFilesRemove(const std::string& path)
{
    std::vector<std::string> list = recentFilesRead();
    const std::string absolute = recentFileAbsolute(path);
    auto end = std::remove(list.begin(), list.end(), absolute);
    if (end == list.end())
        return false;
    list.erase(end, list.end());
    recentWrite(list);
    return true;
}

std::string recentFileDisplayPath(const std::string& path, const std::string& home, size_t maxLength)
{
    std::string text = path;
    if (!home.empty() && home != "/") {
        // The closing slash keeps "/home/ann" from matching "/home/annex".
        std::string prefix = home.back() == '/' ? home : home + "/";
        if (text.compare(0, prefix.size(), prefix) == 0)
            text = "~/" + text.substr(prefix.size());
    }
    if (text.size() <= maxLength)
        return text;
    // The first folder ("~/" or "/home/") stays, then "...", then as many of
    // the last steps as fit; the file's name is kept even alone.
    const size_t lastSlash = text.rfind('/');
    if (lastSlash == std::string::npos)
        return text;
    const size_t firstEnd = text.find('/', text[0] == '/' ? 1 : 0);
    if (firstEnd == std::string::npos || firstEnd >= lastSlash)
        return text;
    // With a limit of 30, "~/projects/reports/june/summary.txt" (35 characters) gives the head
    // "~/...". The tail grows to "/june/summary.txt" and then "/reports/june/summary.txt", exactly
    // 30 in all; adding "/projects" would make 39, so it stops there.
    const std::string head = text.substr(0, firstEnd + 1) + "...";
    size_t keep = lastSlash; // text.substr(keep) is the tail kept, "/name" at least
    for (;;) {
        if (keep == firstEnd)
            return text; // nothing would be left out
        size_t before = text.rfind('/', keep - 1);
        if (before == std::string::npos || before < firstEnd)
            break;
        if (head.size() + (text.size() - before) > maxLength)
            break;
        keep = before;
    }
    if (keep == firstEnd)
        return text;
    return head + text.substr(keep);
}

std::string recentFileMenuText(int index, const std::string& path, const std::string& home)
{
    // Shortened before the ampersands are doubled, so the extra ones do not count toward the
    // length. Entry 0 with "/a&b.txt" gives "&1 /a&&b.txt".
    std::string shown = recentFileDisplayPath(path, home);
    std::string escaped;
    for (char c : shown) {
        escaped += c;
        if (c == '&')
            escaped += '&';
    }
    return "&" + std::to_string(index + 1) + " " + escaped;
}
