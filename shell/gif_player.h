// The animation player of GIF files and animated cursors: it shows the stored frames
// (formats/gif_animation.h) one after the other on timer 2 of the main window. Stopping
// turns the frame on show into an ordinary picture of its own before the frames are
// freed.
//
// Commands: Single Step (SingleStepGifAnimation), Resume (ResumeGifAnimation) and the
// Animation Control dialog GIFANIMATIONDLG (SetupGifAnimation).
#pragma once

#include <string>

#include "formats/gif_animation.h"
#include "platform/platform.h"

constexpr int GifTimerId = 2;

// Dialog GIFANIMATIONDLG ("Animation Control") and its controls.
constexpr const char* GifAnimationDialogName = "GIFAnimationDlg";
constexpr int IdAnimateGifs = 1201;        // check box "Animate GIFs and Cursors?"
constexpr int IdDisplayFrameNumbers = 1202; // check box "Display Frame Numbers?"
constexpr int IdSpeedDelayPercent = 1207;   // edit: speed delay percent

// Shows the frame at the position, arms timer 2 and moves the position on.
int ShowGifFrame(WindowHandle window, const std::string& path);
// Turns the frame at the position into an ordinary picture and frees the frames.
int StopGifAnimation(WindowHandle window, const std::string& path);
// Timer 2 off, the window sized to the picture, position, interval and pause cleared.
void RestartGifAnimation(WindowHandle window);
// Load pipeline: before a new file is read, stop playback and free the old frames.
void ReleaseGifFramesForLoad(WindowHandle window);
// Load pipeline: the frames of the file just read start playing. 0, or -1 when the first
// frame could not be shown.
int StartGifPlayback(WindowHandle window, const std::string& path);

// Timer 2 of the main window.
void GifAnimationTimerTick(WindowHandle window);
// Command 1209 "&Single Step GIF Animation\t<SPACE>".
int SingleStepGifAnimation(WindowHandle window);
// Command 1210 "Resume Gif Animation\tCtrl+<SPACE>".
int ResumeGifAnimation(WindowHandle window);
// Command 27 "Setup &GIF Animation\tY": the Animation Control dialog. Returns the dialog's
// result (IDOK or IDCANCEL).
int SetupGifAnimation(WindowHandle window);
