// The shared sample corpus's MANIFEST.tsv: one entry a file, with its path relative to
// the corpus folder and its class (good, questionable, bad, unknown, reference, doc).
#pragma once

#include <string>
#include <vector>

struct CorpusEntry {
    std::string Path;
    std::string Class;
};

// Every entry of the manifest, in its order; empty when the corpus is not there.
std::vector<CorpusEntry> ReadCorpusManifest();
