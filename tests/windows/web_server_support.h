// The GUI tests' web servers: web_server.py (or a script built on it) in a
// process of its own on 127.0.0.1, its ports read from its first lines, ended
// when the object goes. A secure server gets a certificate made by openssl for
// 127.0.0.1 in a private folder; caFile names it for the client.
#pragma once
#include "tests/common/files.h"
#include "tests/common/process.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace guitest {

class TestWebServer
{
public:
    // python: the interpreter's arguments before the certificate's (the
    // script by default); the server prints "http <port>" and, when secure,
    // "https <port>".
    explicit TestWebServer(bool secure, std::vector<std::string> python = {})
    {
        if (python.empty())
            python.push_back(std::string(QUARN_WINDOWS_TESTS) + "/web_server.py");
        std::vector<std::string> argv {"/usr/bin/python3"};
        argv.insert(argv.end(), python.begin(), python.end());
        if (secure) {
            caFile = folder_.path() + "/cert.pem";
            std::string key = folder_.path() + "/key.pem";
            if (quarntest::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", caFile, "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"})
                != 0)
                return;
            argv.push_back(caFile);
            argv.push_back(key);
        }
        start(argv, secure ? 2 : 1);
    }
    TestWebServer(const TestWebServer&) = delete;
    TestWebServer& operator=(const TestWebServer&) = delete;
    ~TestWebServer()
    {
        // Its input closing also ends it, should the signal be missed.
        if (stdin_ >= 0)
            close(stdin_);
        stop(SIGTERM);
    }
    // Ends the server at once, in the middle of whatever it sends.
    void stop(int signal = SIGKILL)
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool ready(bool secure) const { return httpPort_ > 0 && (!secure || httpsPort_ > 0); }
    std::string http(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
    }
    std::string https(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
    }
    std::string caFile;

private:
    void start(const std::vector<std::string>& argv, size_t portLines)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        std::string text;
        pollfd p {out[0], POLLIN, 0};
        while (pid_ > 0 && static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) < portLines
            && poll(&p, 1, 10000) > 0) {
            char buffer[256];
            ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        close(out[0]);
        std::sscanf(text.c_str(), "http %d\nhttps %d", &httpPort_, &httpsPort_);
    }

    quarntest::TempDir folder_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int httpPort_ = 0;
    int httpsPort_ = 0;
};

} // namespace guitest
