/*
 * Reads the manifest line by line, splits each line on tabs and keeps only the path and class; a
 * line with fewer than four fields is skipped, and a missing manifest gives an empty list.
 */
#include "tests/support/corpus_manifest.h"

#include <fstream>
#include <sstream>

std::vector<CorpusEntry> ReadCorpusManifest()
{
    std::vector<CorpusEntry> entries;
    std::ifstream manifest(std::string(QOB_CORPUS_DIR) + "/MANIFEST.tsv");
    std::string line;
    while (std::getline(manifest, line)) {
        // Path, size, hash, class, separated by tabs.
        std::istringstream fields(line);
        std::string path, size, hash, kind;
        if (std::getline(fields, path, '\t') && std::getline(fields, size, '\t') &&
            std::getline(fields, hash, '\t') && std::getline(fields, kind, '\t'))
            entries.push_back({path, kind});
    }
    return entries;
}
