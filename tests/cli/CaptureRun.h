// glimmerbox-capture run as a user runs it, its standard output and error kept in files.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "SavedEnvironment.h"

namespace testing_support {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// In the test's own directory, which the fixture makes the temporary one.
inline std::filesystem::path ErrPath() {
    return std::filesystem::temp_directory_path() / ("gb-cli-err-" + std::to_string(::getpid()));
}

// Waits until the program has written `text` to standard error; false if it does not in time.
inline bool AwaitError(const std::string& text, std::chrono::milliseconds within = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadFile(ErrPath()).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Runs the program with its standard output and error in files; `during` runs while it does.
inline Result RunCapture(std::vector<std::string> args, const std::function<void(pid_t)>& during = {}) {
    const std::filesystem::path outPath =
        std::filesystem::temp_directory_path() / ("gb-cli-out-" + std::to_string(::getpid()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), GB_CAPTURE_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Result result;
    if (posix_spawn(&pid, GB_CAPTURE_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) return result;
    posix_spawn_file_actions_destroy(&actions);
    if (during) during(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(outPath);
    result.err = ReadFile(ErrPath());
    std::filesystem::remove(outPath);
    std::filesystem::remove(ErrPath());
    return result;
}

class CaptureProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("gb-cli-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        ::setenv("TMPDIR", dir_.c_str(), 1);  // error logs of the runs land here
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    const SavedEnvironment environment_{"TMPDIR"};
    std::filesystem::path dir_;
};

}  // namespace testing_support
