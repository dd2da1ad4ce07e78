// The Save As dialog: filter position to kind and extension, the name offered, the folder
// remembered, the overwrite question, and the writer dispatch.
#include <filesystem>
#include <functional>

#include "shell/keys.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Saving is driven by answers queued on the desk, so these tests run without a real dialog.
class SavePipelineTest : public ShellTest {
protected:
    // Answers the next save dialog with `name` and filter `position`.
    void Answer(const std::string& name, int position)
    {
        FileDialogRequest answer;
        answer.FileName = name;
        answer.SelectedFilter = position;
        // Answers are queued in order. A dialog shown with no answer left ends as cancelled, which
        // is what the "the dialog is cancelled" ending relies on.
        Desk().FileDialogAnswers.push_back(answer);
    }
};

TEST_F(SavePipelineTest, TheFilterPositionGivesTheKindAndExtension)
{
    struct Case {
        int Position;
        std::uint32_t Kind;
        const char* Extension;
    };
    // The answer always says photo.png, yet the path takes the filter's extension. Position 2, for
    // example, gives kind 0 and photo.bmp.
    const Case cases[] = {{1, 4, ".jpg"}, {2, 0, ".bmp"}, {3, 2, ".gif"}, {4, 5, ".tga"}, {5, 10, ".png"}, {6, 11, ".tns"}};
    for (const Case& c : cases) {
        std::string path;
        Answer(TempPath("photo.png"), c.Position);
        ASSERT_EQ(SaveAsDialog(MainWindow, path, "/in/photo.gif"), 0) << c.Position;
        EXPECT_EQ(SaveKind, c.Kind);
        EXPECT_EQ(path, TempPath(std::string("photo") + c.Extension));
    }
}

TEST_F(SavePipelineTest, AnUnknownFilterPositionIsRefused)
{
    std::string path;
    // Position 7 is outside the plain dialog's six positions. The later check uses position 9 with
    // the thumbnail-sheet argument set, which gets a text that adds TNS.
    Answer(TempPath("photo"), 7);
    EXPECT_EQ(SaveAsDialog(MainWindow, path, "/in/photo.gif"), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Error: Only File types JPG, BMP, GIF and TGA Supported in file: <" +
                                           TempPath("photo") + ">");
    EXPECT_EQ(Desk().Messages[0].Caption, "Quobrix");

    Answer(TempPath("sheet"), 9);
    EXPECT_EQ(SaveAsDialog(MainWindow, path, "/in/photo.gif", true), -1);
    EXPECT_EQ(Desk().Messages[1].Text, "Error: Only File types JPG, BMP, GIF, TGA and TNS Supported in file: <" +
                                           TempPath("sheet") + ">");
}

TEST_F(SavePipelineTest, TheDialogOffersTheNameInSaveDirAndTheRightFilters)
{
    Settings.SaveDir = "/out.d/";
    std::string path;
    SaveAsDialog(MainWindow, path, "/in/pic.gif");
    ASSERT_EQ(Desk().FileDialogsShown.size(), 1u);
    const FileDialogRequest& shown = Desk().FileDialogsShown[0];
    // The offered name is SaveDir followed by the source file's name without its folder or
    // extension: "/in/pic.gif" becomes "/out.d/pic".
    EXPECT_EQ(shown.FileName, "/out.d/pic");
    EXPECT_EQ(shown.InitialDirectory, "/out.d/");
    EXPECT_EQ(shown.SelectedFilter, 1);
    EXPECT_EQ(shown.DefaultExtension, "jpg");
    ASSERT_EQ(shown.Filters.size(), 5u);
    EXPECT_EQ(shown.Filters[0].Text, "JPEG Files (*.JPG)");
    EXPECT_EQ(shown.Filters[4].Text, "PiNG Files (*.PNG)");
    // A name without an extension only gets SaveDir put in front of it.
    EXPECT_EQ(SuggestSaveName("noextension"), "/out.d/noextension");

    // With a thumbnail sheet shown the TNS filter is offered and chosen.
    SaveAsDialog(MainWindow, path, "/in/pic.gif", true);
    const FileDialogRequest& sheet = Desk().FileDialogsShown[1];
    ASSERT_EQ(sheet.Filters.size(), 6u);
    EXPECT_EQ(sheet.Filters[5].Text, "ThumbNail Files (*.TNS)");
    EXPECT_EQ(sheet.SelectedFilter, 6);
    EXPECT_EQ(sheet.DefaultExtension, "tns");
    // SaveKind is 11 after this call even though no answer was queued for the sheet dialog.
    EXPECT_EQ(SaveKind, 11u);
}

TEST_F(SavePipelineTest, SavingIntoAFolderMakesItTheNextStart)
{
    std::string path;
    // The chosen file sits in a new subfolder. SaveDir becomes that folder with a trailing slash,
    // and the next dialog starts there.
    Answer(temp_.string() + "/new/shot.bmp", 2);
    SaveAsDialog(MainWindow, path, "/in/pic.gif");
    EXPECT_EQ(Settings.SaveDir, temp_.string() + "/new/");
    SaveAsDialog(MainWindow, path, "/in/pic.gif");
    EXPECT_EQ(Desk().FileDialogsShown[1].InitialDirectory, temp_.string() + "/new/");
}

TEST_F(SavePipelineTest, AnsweringNoToOverwriteLeavesTheFile)
{
    MakePicture(4, 2);
    const std::string existing = WriteTempFile("keep.bmp", {1, 2, 3});
    // "keep.png" answered at position 2 becomes keep.bmp, which already exists. That raises the
    // overwrite question, and IDNO answers it.
    Answer(TempPath("keep.png"), 2);
    Desk().BoxAnswers = {IDNO};
    Command(5);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "File: <" + existing + "> Already exists. Overwrite?");
    EXPECT_EQ(Desk().Messages[0].Caption, "SaveAs");
    EXPECT_EQ(Desk().Messages[0].Style, unsigned{MB_ICONWARNING | MB_YESNO});
    // Answering no must leave the existing bytes untouched.
    EXPECT_EQ(ReadFileBytes(existing), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(SavePipelineTest, SaveAsHandsThePictureToTheWriterOfTheChosenKind)
{
    MakePicture(4, 2);
    Answer(TempPath("out.tga"), 4);
    Command(5);
    EXPECT_EQ(SavePath, TempPath("out.tga"));
    // Position 4 maps to kind 5, as in the filter table above.
    EXPECT_EQ(SaveKind, 5u);
    // Whether the TGA writer is linked or not, the dispatch went to kind 5: either the
    // file is there or the kind was reported as unsupported.
    if (ReadFileBytes(SavePath).empty()) {
        ASSERT_FALSE(Desk().Messages.empty());
        EXPECT_EQ(Desk().Messages.back().Text, "Error: File type <5> not supported in file: <" + SavePath + ">");
    }
}

TEST_F(SavePipelineTest, AJpegSaveAsksTheQualityFirst)
{
    MakePicture(4, 2);
    Answer(TempPath("photo"), 1);
    Command(5); // the quality dialog is cancelled
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    EXPECT_EQ(Desk().DialogsShown[0].ResourceName, "JPEGQualityDlg");
    // Every control that the dialog touched is known to it.
    EXPECT_TRUE(Desk().DialogsShown[0].UnknownControls.empty());
    EXPECT_TRUE(Desk().Messages.empty()); // nothing written, nothing reported
    EXPECT_TRUE(ReadFileBytes(TempPath("photo.jpg")).empty());

    // With OK the picture is written as a JPEG file; the quick save then writes it again
    // at quality 90 without a dialog.
    Answer(TempPath("photo"), 1);
    // The script sets control 1012 to "50" and presses OK. The quality check below shows that 50
    // was taken.
    Desk().DialogScripts.push_back({{DialogStep::SetText, 1012, "50", 0}, {DialogStep::Press, IDOK, "", 0}});
    Command(5);
    const auto first = ReadFileBytes(TempPath("photo.jpg"));
    ASSERT_GE(first.size(), 2u);
    // 0xFF 0xD8 is the start-of-image marker that every JPEG file begins with.
    EXPECT_EQ(first[0], 0xFF);
    EXPECT_EQ(first[1], 0xD8);
    EXPECT_EQ(Settings.DefaultJPEGQuality, 50);
    Key('A', false, true);
    // The quick save resets the stored quality to 90 and shows no further dialog, so only the two
    // JPEG dialogs are counted.
    EXPECT_EQ(Settings.DefaultJPEGQuality, 90);
    EXPECT_EQ(Desk().DialogsShown.size(), 2u);
    EXPECT_NE(ReadFileBytes(TempPath("photo.jpg")), first);
}

TEST_F(SavePipelineTest, TheQuickSaveRepeatsOnlyASaveAsThatWroteItsFile)
{
    // Each way a second Save As can end without writing; afterwards the quick save (Ctrl+A)
    // still means the first Save As: refused after a PNG, the same JPEG file after a JPEG.
    struct Ending {
        const char* Name;
        std::function<void()> Arrange;
    };
    const Ending endings[] = {
        {"the dialog is cancelled", [] {}},
        {"an unknown filter", [this] { Answer(TempPath("other"), 7); }},
        {"no to overwrite",
         [this] {
             WriteTempFile("other.bmp", {1, 2, 3});
             Answer(TempPath("other"), 2);
             Desk().BoxAnswers = {IDNO};
         }},
        {"the quality is cancelled", [this] { Answer(TempPath("other"), 1); }},
        {"the write fails", [this] { Answer(TempPath("missing/other"), 5); }},
    };
    struct First {
        int Position;
        const char* Saved;
    };
    const First firsts[] = {{5, "keep.png"}, {1, "keep.jpg"}};
    MakePicture(8, 8);
    for (const First& first : firsts) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(first.Saved) + ", then " + ending.Name);
            // Every file that either save could make is removed, so each pairing of first save and
            // ending starts clean.
            for (const char* name : {"keep.png", "keep.jpg", "other.bmp", "other.jpg", "other.png"})
                std::filesystem::remove(TempPath(name));
            Answer(TempPath("keep"), first.Position);
            if (first.Position == 1)
                Desk().DialogScripts.push_back({{DialogStep::SetText, 1012, "50", 0}, {DialogStep::Press, IDOK, "", 0}});
            Command(5);
            const std::vector<std::uint8_t> saved = ReadFileBytes(TempPath(first.Saved));
            ASSERT_FALSE(saved.empty());
            const std::uint32_t kind = SaveKind;

            ending.Arrange();
            Command(5);
            // A second Save As that did not write must leave SaveKind and SavePath as the first
            // one set them.
            EXPECT_EQ(SaveKind, kind);
            EXPECT_EQ(SavePath, TempPath(first.Saved));
            // An IDNO left unused by the other endings must not answer a question raised by the
            // quick save.
            Desk().BoxAnswers.clear();

            Key('A', false, true);
            const std::vector<std::uint8_t> after = ReadFileBytes(TempPath(first.Saved));
            if (first.Position == 5) {
                // After a PNG Save As, the quick save must leave the file unchanged; the test
                // comment above calls this refused.
                EXPECT_EQ(after, saved);
            } else {
                ASSERT_GE(after.size(), 2u);
                EXPECT_EQ(after[0], 0xFF);
                EXPECT_NE(after, saved); // rewritten at quality 90
            }
            // No ending may write its own "other" file under the JPEG or PNG extension.
            EXPECT_FALSE(std::filesystem::exists(TempPath("other.jpg")));
            EXPECT_FALSE(std::filesystem::exists(TempPath("other.png")));
        }
    }
}

TEST_F(SavePipelineTest, TheIconDialogKeepsTheLastFolderAndSavesAnIco)
{
    std::string path;
    Answer(TempPath("first.jpg"), 3);
    SaveAsDialog(MainWindow, path, "/in/a.gif");
    Answer(TempPath("icon.bmp"), 1);
    // The icon dialog replaces the answered extension with .ico and sets kind 8, whatever the
    // position.
    ASSERT_EQ(IconSaveAsDialog(MainWindow, path, "/in/a.gif"), 0);
    EXPECT_EQ(path, TempPath("icon.ico"));
    EXPECT_EQ(SaveKind, 8u);
    const FileDialogRequest& shown = Desk().FileDialogsShown[1];
    // The offered name is the source path without its extension, and the selected position 3 is
    // the one the previous dialog used, although only one filter is listed.
    EXPECT_EQ(shown.FileName, "/in/a");
    EXPECT_EQ(shown.SelectedFilter, 3);
    ASSERT_EQ(shown.Filters.size(), 1u);
    EXPECT_EQ(shown.Filters[0].Text, "Icon Files (*.ICO)");
}

TEST_F(SavePipelineTest, AKindWithoutWriterIsReported)
{
    SaveKind = 3;
    // Kind 3 has no writer: the call returns -1 and reports the kind and the path in one message.
    EXPECT_EQ(WriteCurrentImage(MainWindow, "/tmp/x.pcx"), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Error: File type <3> not supported in file: </tmp/x.pcx>");
}

} // namespace
