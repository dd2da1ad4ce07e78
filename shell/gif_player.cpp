/*
 * Plays an animated GIF whose frames are already decoded into GifAnimation. ShowGifFrame points
 * CurrentImage at the frame at Position, sets or resets timer GifTimerId from that frame's delay
 * and moves Position on; the timer tick, single step and resume all go through it.
 * StartGifPlayback sizes the window and shows the first frame; StopGifAnimation ends playback,
 * copying a frame into a DIB of its own before FreeGifFrames. Busy keeps a tick from running
 * inside another, Paused kills the timer so frames move only by single step, and Running set to
 * false makes the next tick stop the animation.
 */
#include "shell/gif_player.h"

#include <cstdlib>
#include <cstring>

#include "core/load_pipeline.h"
#include "core/settings_record.h"
#include "core/text.h"
#include "shell/display.h"
#include "shell/shell_state.h"

namespace {

// TimerActive must be cleared with the timer, since ShowGifFrame sets a new timer whenever it is
// false.
void KillGifTimer(WindowHandle window)
{
    ThePlatform().KillTimer(window, GifTimerId);
    GifAnimation.TimerActive = false;
}

// The frame the position names; a position at or past the frame count names frame 0.
int FrameAtPosition()
{
    const GifAnimationRecord& animation = GifAnimation;
    return animation.Position >= 0 && animation.Position < animation.FrameCount ? animation.Position : 0;
}

} // namespace

// Position, Interval and Paused go back to their start values; the window is resized only when
// ZaapActive is off.
void RestartGifAnimation(WindowHandle window)
{
    KillGifTimer(window);
    if (!ZaapActive)
        SizeWindowToPicture(window);
    GifAnimation.Position = 0;
    GifAnimation.Interval = 0;
    GifAnimation.Paused = false;
}

int ShowGifFrame(WindowHandle window, const std::string& path)
{
    GifAnimationRecord& animation = GifAnimation;
    if (!animation.FramesLoaded) {
        ShowWarning(window, FormatText("There is no GIF animation file loaded! in file: %s", path.c_str()),
                    "GIF Animation");
        return -1;
    }
    // Position wraps after the last frame: with 3 frames the frames shown run 0, 1, 2, 0.
    if (animation.Position >= animation.FrameCount || animation.Position < 0)
        animation.Position = 0;

    // Position 1 of 3 shows as "<2>of<3>: name".
    if (animation.FrameCount > 1 && animation.ShowFrameNumbers) {
        const std::string name(FileNamePart(path));
        ShowStatusText(window, FormatText("<%d>of<%d>: %s", animation.Position + 1, animation.FrameCount,
                                          name.c_str()));
    } else {
        ThePlatform().SetWindowTitle(window, CurrentImage.Title);
    }

    GifFrame& frame = animation.Frames[static_cast<std::size_t>(animation.Position)];
    if (!frame.Bits) {
        ShowWarning(window, FormatText("There is no GIF image loaded! in file: %s", path.c_str()), "GIF Viewer");
        return -1;
    }

    // The picture borrows the frame's pixels; its header describes the frame.
    CurrentImageRecord& image = CurrentImage;
    // The header is allocated once, zero-filled, and overwritten for each frame.
    if (!image.DibHeader)
        image.DibHeader.reset(new std::uint8_t[DibHeaderSize]());
    image.Width = frame.PictureWidth;
    image.Height = frame.PictureHeight;
    image.BitsPerPixel = 24;
    image.OneBytePerPixel = false;
    std::memcpy(image.DibHeader.get(), frame.Header.data(), frame.Header.size());
    FillPaletteIndexTable();
    image.DibBits = BorrowPixelBlock(frame.Bits.get());
    image.DibBitsSize = frame.BitsSize;
    ThePlatform().InvalidateWindow(window);

    // A single frame makes a still picture: playback is stopped and 0 returned.
    if (animation.FrameCount == 1) {
        animation.Running = false;
        StopGifAnimation(window, path);
        return 0;
    }

    if (!animation.Paused) {
        // Delay in hundredths times the speed percent, in milliseconds, worked out in 32
        // bits (a long delay at a high speed passes 16 bits); 50 ms at least.
        const std::int32_t wanted = std::int32_t{frame.Delay} * animation.SpeedDelayPercent / 10;
        // Delay 10 at SpeedDelayPercent 100 gives 10 * 100 / 10 = 100 ms; a small or negative
        // result is raised to MinGifFrameInterval.
        const std::uint32_t interval =
            wanted < static_cast<std::int32_t>(MinGifFrameInterval) ? MinGifFrameInterval
                                                                      : static_cast<std::uint32_t>(wanted);
        // The timer is reset only when the interval changes or none runs, so equal delays keep one
        // timer.
        if (interval != animation.Interval || !animation.TimerActive) {
            if (animation.TimerActive)
                KillGifTimer(window);
            animation.Interval = interval;
            if (!ThePlatform().SetTimer(window, GifTimerId, interval)) {
                ShowWarning(window, "Too many timers open for GIF Animation!", "GIF Animation");
                animation.Running = false;
                StopGifAnimation(window, path);
                return -1;
            }
            animation.TimerActive = true;
        }
    } else {
        // While paused no timer runs; each single step still shows a frame and moves Position on.
        KillGifTimer(window);
    }
    // After this Position names the next frame to show.
    ++animation.Position;
    return 0;
}

int StopGifAnimation(WindowHandle window, const std::string&)
{
    GifAnimationRecord& animation = GifAnimation;
    animation.Paused = false;
    animation.Running = false;
    // With no frames loaded only the flags are cleared.
    if (!animation.FramesLoaded)
        return 0;
    animation.FramesLoaded = false;
    const int position = FrameAtPosition();
    GifFrame& frame = animation.Frames[static_cast<std::size_t>(position)];
    if (frame.Bits) {
        // The frame on show becomes a picture of its own: 24 bits on every display, the
        // frame's pixels copied before the frames are freed.
        const std::uint8_t* address = frame.Bits.get();
        CurrentImage.Width = frame.PictureWidth;
        CurrentImage.Height = frame.PictureHeight;
        CurrentImage.BitsPerPixel = 24;
        // AllocateDib gives CurrentImage pixels of its own, sized from the Width, Height and 24
        // bits set just above; when that fails the frames are freed and no picture is left loaded.
        if (AllocateDib(window, "") < 0) {
            ShowWarning(window,
                        FormatText("Anim output fail at frame[%d] address = <%lX>", position,
                                   static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(address))),
                        "");
            FreeGifFrames();
            KillGifTimer(window);
            PictureLoaded = false;
            return -1;
        }
        // Stride times height: the whole frame, rows padded as the frame stores them.
        const std::uint64_t bytes = GifFrameStride(frame) * frame.PictureHeight;
        std::memcpy(CurrentImage.DibBits.get(), frame.Bits.get(), static_cast<std::size_t>(bytes));
    }
    KillGifTimer(window);
    ThePlatform().SetWindowTitle(window, CurrentImage.Title);
    FreeGifFrames();
    return 0;
}

void ReleaseGifFramesForLoad(WindowHandle window)
{
    // Returns at once when there are neither frames nor a running timer.
    if (!GifFramesExist() && !GifAnimation.TimerActive)
        return;
    StopGifAnimation(window, GifAnimation.Path);
    FreeGifFrames();
    KillGifTimer(window);
}

int StartGifPlayback(WindowHandle window, const std::string& path)
{
    GifAnimationRecord& animation = GifAnimation;
    // Every frame fills the logical screen, which the window is sized to.
    DisplayWidth = CurrentImage.Width;
    DisplayHeight = CurrentImage.Height;
    RestartGifAnimation(window);
    animation.Path = path;
    // On a failed first frame the flags are cleared again by stopping.
    animation.FramesLoaded = true;
    animation.Running = true;
    const int result = ShowGifFrame(window, path);
    if (result < 0) {
        animation.Running = false;
        StopGifAnimation(window, path);
    }
    return result;
}

void GifAnimationTimerTick(WindowHandle window)
{
    GifAnimationRecord& animation = GifAnimation;
    // A tick that arrives while a frame is still being handled is dropped.
    if (animation.Busy)
        return;
    animation.Busy = true;
    if (!animation.Running) {
        StopGifAnimation(window, animation.Path);
    } else if (ShowGifFrame(window, animation.Path) < 0) {
        animation.Running = false;
        StopGifAnimation(window, animation.Path);
    }
    animation.Busy = false;
}

int SingleStepGifAnimation(WindowHandle window)
{
    GifAnimationRecord& animation = GifAnimation;
    // Paused is set even when Busy, so the next frame shown kills the timer.
    animation.Paused = true;
    if (animation.Busy)
        return 0;
    animation.Busy = true;
    int result = 0;
    if (!animation.Running) {
        result = StopGifAnimation(window, animation.Path);
    } else if ((result = ShowGifFrame(window, animation.Path)) < 0) {
        animation.Running = false;
        StopGifAnimation(window, animation.Path);
    }
    animation.Busy = false;
    return result;
}

int ResumeGifAnimation(WindowHandle window)
{
    GifAnimationRecord& animation = GifAnimation;
    if (animation.Busy)
        return 0;
    animation.Busy = true;
    animation.Paused = false;
    animation.Running = true;
    // Resume restarts from frame 0, since RestartGifAnimation resets Position.
    RestartGifAnimation(window);
    const int result = ShowGifFrame(window, animation.Path);
    if (result < 0) {
        animation.Running = false;
        StopGifAnimation(window, animation.Path);
    }
    animation.Busy = false;
    return result;
}

int SetupGifAnimation(WindowHandle window)
{
    // The old setting is kept so the picture is reloaded only when it changes.
    const bool wasAnimating = Settings.GIFAnimation;
    const int result = ThePlatform().DialogBox(
        window, GifAnimationDialogName, [](DialogControls& controls, DialogEvent event, int id) {
            if (event == DialogEvent::Init) {
                controls.SetChecked(IdAnimateGifs, Settings.GIFAnimation);
                controls.SetChecked(IdDisplayFrameNumbers, GifAnimation.ShowFrameNumbers);
                controls.SetText(IdSpeedDelayPercent, FormatText("%d", GifAnimation.SpeedDelayPercent));
                return;
            }
            if (id == IDOK) {
                Settings.GIFAnimation = controls.Checked(IdAnimateGifs);
                GifAnimation.ShowFrameNumbers = controls.Checked(IdDisplayFrameNumbers);
                // A signed whole number kept in 16 bits; text that is no number reads 0.
                const std::string text = controls.Text(IdSpeedDelayPercent);
                const long value = std::strtol(text.c_str(), nullptr, 10);
                // "40000" wraps to -25536 and "70000" to 4464.
                GifAnimation.SpeedDelayPercent = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
                controls.End(IDOK);
            } else if (id == IDCANCEL) {
                controls.End(IDCANCEL);
            }
        });
    // Only on OK, when the setting changed and a loaded picture of kind 2 has a path; the reload
    // then applies the new setting.
    if (result == IDOK && Settings.GIFAnimation != wasAnimating && CurrentImage.FileKind == 2 &&
        PictureLoaded && !CurrentPath.empty()) {
        // Playback is stopped and the frames freed before the file is loaded again.
        StopGifAnimation(window, GifAnimation.Path);
        std::string path = CurrentPath;
        PictureLoaded = LoadImageFile(window, path) >= 0;
    }
    return result;
}
