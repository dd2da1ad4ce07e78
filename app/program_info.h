// The program's name, version and command-line help.
#pragma once

// Printed by main when the only argument is --version, followed by a space and ProgramVersion, so
// the output reads "Quobrix 0.1.0".
inline constexpr const char* ProgramName = "Quobrix";
// Only the --version line shows this; the help text carries no version of its own.
inline constexpr const char* ProgramVersion = "0.1.0";

// Printed unchanged by main when the only argument is --help or -h, and the program then exits
// with 0. It goes through a "%s" format, so percent signs in it need no escaping. Exit status 2
// here matches what RunHeadless returns when the headless run leaves no conversion batch to do.
// Edit this text together with the command-line parsing, or it stops describing what the program
// does.
inline constexpr const char* ProgramHelpText =
    "Usage: qob [PICTURE | LIST | PATTERN] [/WORD[=VALUE] ...]\n"
    "\n"
    "Shows PICTURE (or the pictures of a list file) in the viewer. With processing words\n"
    "it converts without a window: every file named (or matched by a wildcard PATTERN in\n"
    "quotes) is loaded, changed in this order and saved.\n"
    "\n"
    "Words (case does not matter; each is one argument starting with '/'):\n"
    "  /SaveFile=PATH        write the result; the extension picks the format\n"
    "                        (.bmp .gif .jpg .png .tga); with a PATTERN, PATH's folder\n"
    "                        and extension are used for every output\n"
    "  /Exit[=MS]            close the program MS milliseconds after the run\n"
    "  /ReduceColours=N      reduce to 1 bit (N<4), 4 bits (N<8) or 8 bits per pixel\n"
    "  /DitherPasses=M       colour reduction method: 1 fixed palette, 2 octree, 3 optimal\n"
    "  /Quality=Q            JPEG quality 1..100\n"
    "  /Resize=F             scale by F (0.1..10)\n"
    "  /ResizeTo=W*H         scale to fit into W x H\n"
    "  /Rotate=90|180|270    turn clockwise\n"
    "  /Flip=H|V             flip horizontally or vertically\n"
    "  /SwapColours=RG|RB|GB swap two colour channels (anything else rotates them)\n"
    "  /Filter=A,B,...       apply a user-defined 3x3 filter\n"
    "  /Negative  /Greyscale /SaveExif\n"
    "  /SlideDelay=T         slide-show delay in tenths of a second\n"
    "  /StartZAAP            follow the file manager's cursor\n"
    "\n"
    "Example: qob in.bmp /SaveFile=out.png /Exit=0\n"
    "\n"
    "Options:\n"
    "  --help     show this text\n"
    "  --version  show the program's name and version\n"
    "\n"
    "Exit status: 0 when every file converted, 1 when a file met an error, 2 when no\n"
    "display is available for the viewer.\n";
