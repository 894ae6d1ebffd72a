// Files of the tests: private temporary folders and whole-file reads and writes.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace quarntest {

#ifdef QUARN_TEST_FIXTURES
// A script of the running test program's folder, the one holding fixtures/
// (tests/<folder>/<name>).
inline std::string testScript(const std::string& name)
{
    std::string fixtures = QUARN_TEST_FIXTURES;
    return fixtures.substr(0, fixtures.rfind('/')) + "/" + name;
}
#endif

#ifdef QUARN_TESTS_COMMON
// A folder of the source tree's resources (resources/<name>).
inline std::string sourceResources(const std::string& name)
{
    std::string common = QUARN_TESTS_COMMON;
    return common.substr(0, common.rfind("/tests/")) + "/resources/" + name;
}
#endif

// A private folder (mode 0700) under $TMPDIR or /tmp, removed with everything
// in it when the object goes. Folders a test made unwritable are opened up
// again first, so they cannot stop the removal.
class TempDir
{
public:
    TempDir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-test-XXXXXX";
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
        if (path_.empty())
            return;
        namespace fs = std::filesystem;
        std::error_code error;
        fs::remove_all(path_, error);
        if (!error)
            return;
        // A folder without write or search rights for its owner: give them back.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
        for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::end(it);
             it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
        fs::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file of the folder and returns its path.
    std::string write(const std::string& name, const std::string& content) const
    {
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }

private:
    std::string path_;
};

// Whether a file or folder is there.
inline bool pathExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

inline bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A PDF of the objects given (object 1 the catalog, numbered in order), with
// a true cross-reference table.
inline std::string pdfFromObjects(const std::vector<std::string>& objects, const std::string& header = "%PDF-1.4")
{
    std::string pdf = header + "\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); i++) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The whole file; "" when it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char block[65536];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.append(block, static_cast<size_t>(in.gcount()));
    return bytes;
}

} // namespace quarntest
