// Environment variables a test sets for as long as it runs: each one's old
// value (or its absence) comes back when the guard goes, so cases never leak
// settings folders or buses into one another.
#pragma once
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace quarntest {

class ScopedEnv
{
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        for (const auto& [name, old] : saved_) {
            if (old.first)
                setenv(name.c_str(), old.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void set(const char* name, const std::string& value)
    {
        keep(name);
        setenv(name, value.c_str(), 1);
    }
    void unset(const char* name)
    {
        keep(name);
        unsetenv(name);
    }

private:
    void keep(const char* name)
    {
        if (saved_.count(name))
            return;
        const char* old = std::getenv(name);
        saved_[name] = {old != nullptr, old ? old : ""};
    }
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

} // namespace quarntest
