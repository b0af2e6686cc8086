/*
 * Tests the ownership helpers. SmartPtr_t keeps its reference count inside the RefCounter_t
 * object, so every wrapper of the same object shares one count and destroys it once. Empty
 * SmartPtr_t, AutoPtr_t and Optional_t access throws Assert_t. Optional_t copies are independent,
 * and Array_t is zero-filled and bounds-checked.
 */
#include <gtest/gtest.h>

#include "glo/GLO_Array.h"
#include "glo/GLO_AutoPtr.h"
#include "glo/GLO_Exception.h"
#include "glo/GLO_Optional.h"
#include "glo/GLO_SmartPtr.h"

namespace {

class Counted_t : public glo::RefCounter_t {
public:
    explicit Counted_t(int& destroyed) : destroyed_(destroyed) {}
    // Every destruction is counted in the caller's integer, so a test can see exactly when and how
    // often it happened.
    ~Counted_t() override { ++destroyed_; }

private:
    int& destroyed_;
};

TEST(SmartPtr, SharesOneCountAndDestroysOnce) {
    int destroyed = 0;
    {
        glo::SmartPtr_t<Counted_t> first(new Counted_t(destroyed));
        EXPECT_EQ(first->refCount(), 1);
        {
            glo::SmartPtr_t<Counted_t> copy = first;
            // Wrapping the raw pointer again joins the same count instead of starting a second
            // one.
            glo::SmartPtr_t<Counted_t> rewrapped(first.get());  // the count lives in the object
            EXPECT_EQ(first->refCount(), 3);
            // Assigning between two owners of the same object leaves the count at 3.
            rewrapped = copy;
            EXPECT_EQ(first->refCount(), 3);
        }
        EXPECT_EQ(first->refCount(), 1);
        EXPECT_EQ(destroyed, 0);
        // Moving transfers ownership without changing the count.
        glo::SmartPtr_t<Counted_t> moved = std::move(first);
        EXPECT_EQ(moved->refCount(), 1);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(Ownership, EmptyAccessFailsCheck) {
    glo::SmartPtr_t<Counted_t> smart;
    glo::AutoPtr_t<int> owner;
    glo::Optional_t<int> absent;
    EXPECT_THROW(*smart, glo::Assert_t);
    EXPECT_THROW(*owner, glo::Assert_t);
    EXPECT_THROW(owner.operator->(), glo::Assert_t);
    EXPECT_THROW(absent.value(), glo::Assert_t);

    glo::Optional_t<int> present = 5;
    glo::Optional_t<int> copy = present;
    *copy = 6;
    EXPECT_EQ(*present, 5);
}

TEST(Array, ZeroFilledAndBoundsChecked) {
    glo::Array_t<char> buffer(8);
    for (char c : buffer) EXPECT_EQ(c, '\0');
    buffer[7] = 'x';
    // Index 8 is one past the last slot of an 8-element array.
    EXPECT_THROW(buffer[8], glo::Assert_t);
}

}  // namespace
