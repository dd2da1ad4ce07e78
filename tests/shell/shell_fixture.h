// The shell on the headless backend: every shell flag, the display state, the undo store
// and the hooks back at their start values, and pictures made in memory as if loaded.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/current_image.h"
#include "core/save_pipeline.h"
#include "core/undo.h"
#include "shell/gif_player.h"
#include "platform/window_events.h"
#include "shell/commands.h"
#include "shell/display.h"
#include "shell/shell_hooks.h"
#include "shell/shell_state.h"
#include "tests/support/headless_fixture.h"

class ShellTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // HeadlessTest puts every folder's state back; the shell's tests start with no
        // opening bitmap on show.
        OpeningBitmapShown = false;
        // A small screen with round metrics keeps the expected numbers readable.
        Desk().Screen = ScreenMetrics{};
        Desk().Screen.ScreenWidth = 1024;
        Desk().Screen.ScreenHeight = 768;
    }

    // A 24-bit picture of `width` x `height` as a load leaves it: pixel (x, y), y from the
    // top, gets the colour `colour(x, y)` (0xRRGGBB); shown in 'N' with its window sized.
    void MakePicture(int width, int height, const std::function<std::uint32_t(int, int)>& colour = {},
                     const std::string& name = "pic.bmp")
    {
        FreeDib();
        CurrentImage.Width = static_cast<std::uint16_t>(width);
        CurrentImage.Height = static_cast<std::uint16_t>(height);
        CurrentImage.BitsPerPixel = 24;
        CurrentImage.FileKind = 0;
        ASSERT_EQ(AllocateDib(MainWindow, "QOB"), 0);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = DibRow(static_cast<std::uint32_t>(height - 1 - y));
            for (int x = 0; x < width; ++x) {
                const std::uint32_t c = colour ? colour(x, y) : Checker(x, y);
                row[3 * x + 0] = static_cast<std::uint8_t>(c);
                row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(c >> 16);
            }
        }
        CurrentImage.FileName = name;
        CurrentImage.Title = "QOB (" + name + " " + std::to_string(width) + "x" + std::to_string(height) + "x24 RGB)";
        CurrentPath = TempPath(name);
        PictureLoaded = true;
        OpeningBitmapShown = false;
        DisplayWidth = width;
        DisplayHeight = height;
        ResetUndoStore();
        ShowLoadedPicture(MainWindow, CurrentPath);
    }

    // A colour that differs for every pixel of a picture up to 256 x 256.
    static std::uint32_t Checker(int x, int y)
    {
        return (static_cast<std::uint32_t>(x & 0xFF) << 16) | (static_cast<std::uint32_t>(y & 0xFF) << 8) |
               static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFF);
    }

    // Pixel (x, y) of the picture, y from the top, as 0xRRGGBB.
    static std::uint32_t PixelAt(int x, int y)
    {
        const std::uint8_t* p = DibRow(static_cast<std::uint32_t>(CurrentImage.Height - 1 - y)) + 3 * x;
        return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }

    // Every pixel, top-down.
    static std::vector<std::uint32_t> AllPixels()
    {
        std::vector<std::uint32_t> out;
        for (int y = 0; y < CurrentImage.Height; ++y)
            for (int x = 0; x < CurrentImage.Width; ++x)
                out.push_back(PixelAt(x, y));
        return out;
    }

    void Command(int command) { MainWindowCommand(MainWindow, command); }
    void Key(int key, bool shift = false, bool ctrl = false) { MainWindowKeyDown(MainWindow, key, shift, ctrl); }
};
