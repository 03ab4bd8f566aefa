// fuzz_seeds OUTPUT_FOLDER FILE...: the seed inputs of the parser target. Each file becomes one
// seed per parser that accepts it, prefixed with that parser's index and the flags byte, so the
// fuzzer starts from inputs that reach deep into every walk.
#include "fuzz/ParserTable.h"
#include "fuzz/QuietLogs.h"

#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool readAll(const char* path, std::vector<uint8_t>& bytes)
{
    Files::File file(path);
    if (!file.open(false))
        return false;
    const uint64_t size = file.size();
    bytes.resize(size);
    return size == 0 || file.read(bytes.data(), uint32_t(size)) == size;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTPUT_FOLDER FILE...\n");
        return 2;
    }
    Fuzz::quietLogs();
    unsigned written = 0;
    for (int arg = 2; arg < argc; ++arg) {
        std::vector<uint8_t> bytes;
        if (!readAll(argv[arg], bytes)) {
            std::fprintf(stderr, "fuzz_seeds: cannot read %s\n", argv[arg]);
            return 1;
        }
        for (uint32_t index = 0; index < Fuzz::ParserCount; ++index) {
            Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
            Utils::RandomAccessStreamDataView view(&stream);
            auto parser = Fuzz::Parsers[index].FCreate(view);
            if (parser->parse(FileInf::pfFileSize | FileInf::pfFileType | FileInf::pfDetails) == FileInf::psFailed)
                continue;
            std::vector<uint8_t> seed { uint8_t(index), 2 };
            seed.insert(seed.end(), bytes.begin(), bytes.end());
            const std::string name
                = std::string(argv[1]) + "/" + Fuzz::Parsers[index].FName + "-" + std::to_string(arg);
            Files::File out(name);
            if (!out.createNew(true) || out.write(seed.data(), uint32_t(seed.size())) != seed.size()
                || !out.close()) {
                std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", name.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("fuzz_seeds: %u seeds\n", written);
    return 0;
}
