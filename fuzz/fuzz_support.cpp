#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/connections.h"
#include "collections/batch.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "platform/headless/headless_platform.h"

HeadlessPlatform& QuietPlatform()
{
    static HeadlessPlatform* platform = [] {
        auto made = std::make_unique<HeadlessPlatform>();
        made->EchoBoxes = false;
        made->EchoStandardOutput = false;
        HeadlessPlatform* raw = made.get();
        SetPlatform(std::move(made));
        ConnectProgram();
        return raw;
    }();
    platform->Messages.clear();
    platform->Titles.clear();
    return *platform;
}

int FuzzLoad(const std::uint8_t* data, std::size_t size, const char* extension)
{
    QuietPlatform();
    const std::string path = "/tmp/qob-fuzz-" + std::to_string(getpid()) + "-input" + extension;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return -1;
    }
    std::uint32_t kind = 0;
    FileKindFromName(path, kind);
    CurrentImage.FileKind = kind;
    std::string editable = path;
    const int result = LoadImageFile(nullptr, editable);
    std::remove(path.c_str());

    // Touch every byte of the picture the load left behind.
    if (CurrentImage.DibBits) {
        const std::uint64_t bytes = CurrentStride() * CurrentImage.Height;
        volatile std::uint8_t sink = 0;
        for (std::uint64_t k = 0; k < bytes && k < CurrentImage.DibBitsSize; ++k)
            sink = sink ^ CurrentImage.DibBits[k];
    }
    return result;
}
