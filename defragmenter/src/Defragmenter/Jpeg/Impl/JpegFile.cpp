// ContentRecognition::Jpeg::JpegFile.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegFile.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace ContentRecognition::Jpeg;

// Answers for the whole file by walking its images in order: layout joins the sections of their
// segments into one list, and isFragmented stops at the first image with a gap.
ContentRecognition::FileLayout JpegFile::layout() const
{
    FileLayout result;
    for (const auto& container : FContainers)
        for (const auto& segment : container->segments())
            result.appendSection(segment->section());
    return result;
}

bool JpegFile::isFragmented() const
{
    for (const auto& container : FContainers)
        if (container->hasGaps())
            return true;
    return false;
}

void JpegFile::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FContainers", FContainers);
    // Built anew for each dump, as no layout is stored.
    dumper.member("Layout", layout());
}
