// glimmerbox-sim started as a user starts it: the first line it prints is the port or device
// path it serves, and closing its standard input ends it.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

class SimulatorProcess {
public:
    // False when it could not be started or printed nothing.
    bool start(const char* program, std::vector<std::string> args) {
        int toSim[2], fromSim[2];
        if (::pipe(toSim) != 0 || ::pipe(fromSim) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toSim[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromSim[1], 1);
        posix_spawn_file_actions_addclose(&actions, toSim[1]);
        posix_spawn_file_actions_addclose(&actions, fromSim[0]);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const bool started = posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toSim[0]);
        ::close(fromSim[1]);
        input_ = toSim[1];
        output_ = ::fdopen(fromSim[0], "r");
        if (!started || !output_) return false;
        char line[256] = {};
        if (!std::fgets(line, sizeof line, output_)) return false;
        path_ = line;
        while (!path_.empty() && (path_.back() == '\n' || path_.back() == '\r')) path_.pop_back();
        return true;
    }

    const std::string& path() const { return path_; }

    // Closes its standard input and returns its exit status (-1 when it did not exit normally).
    int finish() {
        if (input_ != -1) ::close(input_);
        input_ = -1;
        int status = 0;
        const bool waited = pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_;
        pid_ = 0;
        return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ~SimulatorProcess() {
        finish();
        if (output_) std::fclose(output_);
    }

private:
    pid_t pid_ = 0;
    int input_ = -1;
    FILE* output_ = nullptr;
    std::string path_;
};

}  // namespace testing_support
