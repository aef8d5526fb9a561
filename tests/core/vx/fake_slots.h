// Clears the queuing-call pointer table around each test, so that a test
// fills only the slots it fakes.
#ifndef FAKE_SLOTS_H
#define FAKE_SLOTS_H

#include <gtest/gtest.h>

#include "core/vx/svxom.h"

class EmptyTable : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        _DL_VXCONN = nullptr;
        _DL_VXDISC = nullptr;
        _DL_VXOPEN = nullptr;
        _DL_VXCLOSE = nullptr;
        _DL_VXPUT = nullptr;
        _DL_VXPUT1 = nullptr;
        _DL_VXGET = nullptr;
        _DL_VXINQ = nullptr;
        _DL_VXCMIT = nullptr;
        _DL_VXBACK = nullptr;
        _DL_VXSETMP = nullptr;
        _DL_VXINQMP = nullptr;
        _DL_VXXDX = nullptr;
        _DL_VXXCNVC = nullptr;
    }
};

#endif
