// A JACK server of the test's own (native builds only): jackd with the dummy
// driver at 48 kHz and 256-frame periods (or as given), under a name no other
// process uses, which the test's clients find through JACK_DEFAULT_SERVER.
// Started with the object and always stopped with it. `synchronous`: the
// server waits for every client's cycle (-S, and a long client timeout), so
// that a busy machine slows the graph down rather than dropping audio.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/shell_command.h"

extern char** environ;

namespace testshell {

class JackServer {
public:
    explicit JackServer(bool synchronous = false, const char* period = "256") {
        name_ = "brevolt-test-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        const char* plain[] = {"timeout", "600",   "jackd", "--no-realtime", "-d",   "dummy",
                               "-r",      "48000", "-p",    period,          nullptr};
        const char* waiting[] = {"timeout", "600",   "jackd", "--no-realtime", "-S", "-t",   "10000",
                                 "-d",      "dummy", "-r",    "48000",         "-p", period, nullptr};
        char** argv = const_cast<char**>(synchronous ? waiting : plain);
        if (posix_spawnp(&pid_, "timeout", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~JackServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;
    // Waits until clients can connect.
    bool ready() const {
        for (int i = 0; pid_ > 0 && i < 50; ++i) {
            if (run("jack_lsp").status == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

private:
    std::string name_;
    pid_t pid_ = -1;
};

}  // namespace testshell
