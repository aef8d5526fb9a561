// A component whose traces at every level go to standard output without a
// prefix, so that a test sees exactly the text a display writes.
#ifndef TRACE_DISPLAY_FIXTURE_H
#define TRACE_DISPLAY_FIXTURE_H

#include "util/trace/rkvx_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class Displays : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SVC_BRIEF", "1", 1);
        setenv("SVC_DSP_DBG", "dsp:*.8:STDOUT:", 1);
        handle_ = rk_svc_register(table_, "dsp", nullptr);
    }
    static void TearDownTestSuite() { rk_svc_unregister(handle_, nullptr); }

    // What the call writes to the traces of level 8.
    template <typename F>
    static std::string shown(F call)
    {
        testing::internal::CaptureStdout();
        call(handle_, 0u, 8u);
        return testing::internal::GetCapturedStdout();
    }

    static rk_svc_subcomp table_[2];
    static rk_svc_handle handle_;
};

inline rk_svc_subcomp Displays::table_[2] = {{"show", "Displays", 0, 0}, {nullptr, nullptr, 0, 0}};
inline rk_svc_handle Displays::handle_ = nullptr;

#endif
