// Every test program runs with a temporary directory of its own as $TMPDIR: the simulated USB
// units, error logs and scratch files of a test never meet those of the tests running beside it
// (a listing or a device watch there would hold a unit this test wants, or list one of its).
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace {

class PrivateTempDir {
public:
    PrivateTempDir() {
        const char* shared = std::getenv("TMPDIR");
        std::string pattern = std::string(shared && *shared ? shared : "/tmp") + "/gbtest-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        ::setenv("TMPDIR", path_.c_str(), 1);
    }
    ~PrivateTempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;

private:
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    const PrivateTempDir temp;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
