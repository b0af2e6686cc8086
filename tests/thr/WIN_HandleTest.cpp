// Handles and the tick count are tested with the thread code that leans on them.
#include "win/WIN_Handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "win/WIN_Clock.h"
#include "win/WIN_Error.h"

namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        if (::pipe(ends) == 0) read = ends[0], write = ends[1];
    }
};

TEST(HandleTest, ClosesOnceEvenWhenTheNumberIsReused) {
    Pipe pipe;
    ASSERT_NE(pipe.read, -1);
    win::Handle_t handle(pipe.read);
    handle.close();
    EXPECT_FALSE(handle.valid());
    EXPECT_FALSE(IsOpen(pipe.read));

    // The next descriptor gets the freed number; a second close must leave it alone.
    const int reused = ::dup(pipe.write);
    ASSERT_EQ(reused, pipe.read);
    handle.close();
    EXPECT_TRUE(IsOpen(reused));
    {
        win::Handle_t owner(reused);
        win::Handle_t moved(std::move(owner));
        EXPECT_FALSE(owner.valid());
        owner = std::move(moved);
    }
    EXPECT_FALSE(IsOpen(reused));
    ::close(pipe.write);
}

TEST(HandleTest, DuplicateIsAnotherHandleToTheSameObject) {
    Pipe pipe;
    ASSERT_NE(pipe.read, -1);
    win::Handle_t writer(pipe.write);
    win::Handle_t reader(pipe.read);
    win::Handle_t copy(::dup(pipe.read));  // replaced by the duplicate below
    const int replaced = copy.get();

    writer.duplicate(copy);
    // The old one is closed (its number may have gone to the duplicate).
    EXPECT_FALSE(IsOpen(replaced) && replaced != copy.get());
    EXPECT_NE(copy.get(), writer.get());
    EXPECT_TRUE(::fcntl(copy.get(), F_GETFD) & FD_CLOEXEC);
    writer.close();
    ASSERT_EQ(::write(copy.get(), "k", 1), 1);  // the duplicate keeps the pipe open
    char byte = 0;
    ASSERT_EQ(::read(reader.get(), &byte, 1), 1);
    EXPECT_EQ(byte, 'k');

    win::Handle_t raw = win::Handle_t::Duplicate(reader.get());
    EXPECT_TRUE(raw.valid());
    EXPECT_NE(raw.get(), reader.get());
}

TEST(HandleTest, DuplicatingNothingFailsAsSystemError) {
    win::Handle_t none;
    win::Handle_t target;
    try {
        none.duplicate(target);
        ADD_FAILURE() << "no exception";
    } catch (const win::Error_t& error) {
        EXPECT_STREQ(error.file, "WIN_Handle.cpp");
        EXPECT_EQ(error.errorCode, uint32_t{EBADF});
    }
    EXPECT_FALSE(target.valid());
}

TEST(TickCountTest, FollowsTheMonotonicClockInMilliseconds) {
    const uint32_t start = win::TickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint32_t spent = win::TickCount() - start;
    EXPECT_GE(spent, 29u);
    EXPECT_LT(spent, 2000u);
}

}  // namespace
