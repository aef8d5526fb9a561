// Test helpers of the toolkit binding: a fixture that starts from an unset
// environment and unbinds afterwards, and where the bound library lies.
#ifndef TOOLKIT_TEST_ENV_H
#define TOOLKIT_TEST_ENV_H

#include <gtest/gtest.h>

#include <string>

#include "core/idup/svxod.h"

// The variables that choose the toolkit, unset in SetUp; the toolkit is
// unbound in TearDown.
class ToolkitBinding : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The file of the bound toolkit library ("" when unbound).
std::string boundLibrary();

// <build>/ventrel-toolkits/<variant>
std::string variantDir(const char *variant);

#endif
