// Shared helpers of the utility-library tests.
#pragma once
#include "global/core/global.h"
#include "global/files/olkprogress.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

// Gives each test a fresh global record on its thread.
class GlobalTest : public ::testing::Test {
protected:
    void SetUp() override { global = olkGlobalInit(); ASSERT_NE(global, nullptr); }
    void TearDown() override { olkGlobalTerm(); }
    OLKGlobal* global = nullptr;
};

// A private temporary folder, removed with its contents at the end of the test.
class TempDir {
public:
    TempDir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-test-XXXXXX";
        path_ = pattern;
        if (!mkdtemp(path_.data()))
            path_.clear();
    }
    ~TempDir()
    {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const
    {
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Brings the calling thread's last reported progress percentage back to 0, as
// a thread starts (a report of 0% always passes).
inline void resetLastProgressPercent()
{
    OLKProgress* quiet = olkProgressCreate(1);
    olkProgressMessagePercent(quiet, 0, "", 1, 0);
    olkProgressFree(quiet);
}
