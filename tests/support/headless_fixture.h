// A fresh program state on the headless backend for each test: the CurrentImage, the
// settings, the shell flags and the batch state are back to their start values, boxes
// are recorded (not echoed), and a temporary folder is at hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/headless/headless_platform.h"

class HeadlessTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    HeadlessPlatform& Desk() { return *platform_; }
    // A path inside this test's own temporary folder.
    std::string TempPath(const std::string& name) const;
    // Writes bytes to a file of the temporary folder and returns its path.
    std::string WriteTempFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

    // The texts of every message box shown so far.
    std::vector<std::string> MessageTexts() const;

    std::filesystem::path temp_;

private:
    HeadlessPlatform* platform_ = nullptr;
};

// Reads a whole file (empty when it cannot be read).
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// The picture as top-down rows of red, green, blue bytes, from the 24-bit CurrentImage.
std::vector<std::uint8_t> CurrentImageRgb();

// Loads a file through the load pipeline with its kind taken from the name.
int LoadPicture(const std::string& path);
