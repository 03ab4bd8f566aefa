// oemdump INPUT OUTPUT.xml: writes an OEM file back in its text form, with its pictures and
// other blobs as files beside OUTPUT.xml.
#include "application/src/OEM/File.h"
#include "application/tools/SourceFile.h"
#include "foundation/src/Files/File.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: oemdump INPUT OUTPUT.xml\n");
        return 2;
    }
    Files::File input { std::string(argv[1]) };
    OEM::File file;
    if (!input.open(false) || !file.read(input)) {
        std::fprintf(stderr, "oemdump: %s is no readable OEM file\n", argv[1]);
        return 1;
    }
    std::string error;
    if (!OEM::SourceFile::decompile(file, argv[2], error)) {
        std::fprintf(stderr, "oemdump: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
