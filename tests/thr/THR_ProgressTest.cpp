/*
 * Tests thr::Progress_t, a counter whose position is clamped to its total. Its percentage rounds
 * half away from zero, and its changed hook runs after every setTotal and advance. One thread may
 * advance while another reads.
 */
#include "thr/THR_Progress.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ProgressTest, PositionStaysWithinTheTotal) {
    thr::Progress_t progress;
    EXPECT_EQ(progress.position(), 0u);
    EXPECT_EQ(progress.total(), 0u);
    // The position is clamped to the total, which is still 0.
    progress.advance(5);  // no total yet
    EXPECT_EQ(progress.position(), 0u);

    progress.setTotal(10);
    progress.advance(7);
    EXPECT_EQ(progress.position(), 7u);
    // A total below the position is raised to the position, 7, instead.
    progress.setTotal(5);  // below the position
    EXPECT_EQ(progress.total(), 7u);
    progress.setTotal(100);
    progress.advance(200);
    EXPECT_EQ(progress.position(), 100u);
}

TEST(ProgressTest, HugeAdvanceDoesNotWrapThePositionBack) {
    thr::Progress_t progress;
    progress.setTotal(100);
    progress.advance(50);
    // 50 plus 0xFFFFFFFF would wrap to 49 in 32 bits; the position saturates at the total instead.
    progress.advance(0xFFFFFFFFu);
    EXPECT_EQ(progress.position(), 100u);
}

TEST(ProgressTest, PercentageRoundsHalfAwayFromZero) {
    struct Case {
        uint32_t position, total;
        int expected;
    };
    // For example, 1 of 8 is 12.5 and rounds to 13, 1 of 200 is 0.5 and rounds to 1, and 1 of 201
    // is about 0.4975 and rounds to 0.
    const Case cases[] = {
        {0, 0, 0}, {1, 3, 33}, {2, 3, 67}, {1, 8, 13}, {1, 200, 1}, {1, 201, 0},
        {3, 3, 100}, {0xFFFFFFFFu, 0xFFFFFFFFu, 100}, {1, 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        thr::Progress_t progress;
        progress.setTotal(c.total);
        progress.advance(c.position);
        EXPECT_EQ(progress.percentage(), c.expected) << c.position << " of " << c.total;
    }
}

// Forwards the percentage from inside the hook, as the capture's progress does.
class Recording_t : public thr::Progress_t {
public:
    // One entry per changed call, holding the percentage at that moment.
    std::vector<int> seen;

protected:
    void changed() override { seen.push_back(percentage()); }
};

TEST(ProgressTest, ChangedSeesEveryChangeAndMayReadTheCounter) {
    Recording_t progress;
    progress.setTotal(4);
    progress.advance(1);
    progress.advance(2);
    progress.advance(9);
    // setTotal reports 0, the advances report 25 and 75, and the advance by 9 clamps to 4 of 4 for
    // 100.
    EXPECT_EQ(progress.seen, (std::vector<int>{0, 25, 75, 100}));
}

TEST(ProgressTest, WorkerWritesWhileWindowThreadReads) {
    Recording_t progress;
    progress.setTotal(1000);
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) progress.advance(1);
    });
    int last = 0;
    while (progress.position() < 1000) {
        const int now = progress.percentage();
        EXPECT_GE(now, last);
        last = now;
    }
    worker.join();
    EXPECT_EQ(progress.percentage(), 100);
    // One changed call for setTotal plus one per advance: 1 + 1000.
    EXPECT_EQ(progress.seen.size(), 1001u);
}

}  // namespace
