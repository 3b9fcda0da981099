#pragma once
// The skin archive shared by the kit's tests: written once per run into a
// temporary folder and set up as the kit's resources.
#include <gtest/gtest.h>

#include <string>

#include "TestSkin.h"

namespace kittest {

// A two-frame GIF of one pixel (red, then blue), looping.
std::string TinyGif();

// The folder holding "test.ui"; the archive is set up on first use.
const std::string& SkinFolder();
void UseTestSkin();

}  // namespace kittest
