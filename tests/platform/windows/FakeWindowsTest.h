#pragma once
// Base of the tests over the fake of the Windows calls: a fresh fake for every test.

#include <gtest/gtest.h>

#include "testbed/winfake/FakeWindows.h"

class FakeWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override { fake().reset(); }
    static winfake::FakeWindows& fake() { return winfake::fake(); }
};
