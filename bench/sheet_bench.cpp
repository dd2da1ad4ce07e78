// Thumbnail sheets of a folder, built and saved as the Build ThumbNails command builds them,
// for bench/sheet_peers.sh to time as a whole process beside its peers:
//
//   sheet_bench FOLDER OUTPUT_FOLDER [full]
//
// Every sheet of the folder's pictures (1024 x 768, thumbnails of 100 x 100 with their file
// names, in name order) is written as OUTPUT_FOLDER/sheetNN.jpg at quality 75; with
// "full", each picture is loaded whole instead of only in the rows its thumbnail samples
// (the same sheets). Prints the
// number of pictures and the number of sheets; exits 1 when a sheet could not be built or
// written.
#include <cstdio>
#include <memory>
#include <string>

#include "app/connections.h"
#include "collections/file_list.h"
#include "collections/thumbnails.h"
#include "core/current_image.h"
#include "core/settings_record.h"
#include "formats/jpeg.h"
#include "platform/headless/headless_platform.h"

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "full")) {
        std::fprintf(stderr, "usage: sheet_bench FOLDER OUTPUT_FOLDER [full]\n");
        return 2;
    }
    auto platform = std::make_unique<HeadlessPlatform>();
    platform->EchoBoxes = false;
    platform->EchoStandardOutput = false;
    SetPlatform(std::move(platform));
    ConnectProgram();
    KeepFreedPictureMemory(); // as the program does at start-up

    FileList.Directory = argv[1];
    Settings.SortOrder = 1; // by name
    Settings.DefaultJPEGQuality = 75;
    ThumbnailSettings.SheetSize = 'G';     // 1024 x 768
    ThumbnailSettings.ThumbnailSize = 'B'; // 100 x 100
    SampledSheetLoads = argc != 4;
    NextSheetFile = 0;
    int sheets = 0;
    do {
        if (GenerateThumbnailSheet(nullptr, 1024, 768, false, "Viewer") < 0)
            return 1;
        char name[32];
        std::snprintf(name, sizeof name, "/sheet%02d.jpg", sheets);
        if (WriteJpeg(nullptr, std::string(argv[2]) + name, "ThumbNails", false) < 0)
            return 1;
        ++sheets;
    } while (NextSheetFile != 0);
    std::printf("%zu pictures, %d sheets\n", FileList.Entries.size(), sheets);
    return 0;
}
