// oemc SOURCE.xml OUTPUT: compiles the text form of an OEM file (see SourceFile.h) into the
// binary file the programs read.
#include "application/src/OEM/File.h"
#include "application/tools/SourceFile.h"
#include "foundation/src/Files/File.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: oemc SOURCE.xml OUTPUT\n");
        return 2;
    }
    OEM::File file;
    std::string error;
    if (!OEM::SourceFile::compile(argv[1], file, error)) {
        std::fprintf(stderr, "oemc: %s\n", error.c_str());
        return 1;
    }
    Files::File output { std::string(argv[2]) };
    if (!output.create(false) || !file.write(output) || !output.close()) {
        std::fprintf(stderr, "oemc: cannot write %s (or the tree does not fit the format)\n", argv[2]);
        output.close();
        output.remove();
        return 1;
    }
    return 0;
}
