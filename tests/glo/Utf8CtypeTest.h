// Test helper: run with the C library's character type set to UTF-8, put back afterwards.
#pragma once

#include <clocale>
#include <string>

#include <gtest/gtest.h>

class Utf8CtypeTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_CTYPE, saved_.c_str()); }

private:
    std::string saved_;
};
