// ContentRecognition::RecognizedFile.
#include "contentrecognition/src/RecognizedFile.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace ContentRecognition;

void RecognizedFile::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FFileType", FFileType);
    dumper.member("FLayout", FLayout);
    dumper.member("FName", FName);
    dumper.member("FRunsPastEnd", FRunsPastEnd);
    // Tells only whether a description is attached, not what it holds; FContentType is not dumped
    // at all.
    dumper.member("FIdentified", FIdentified != nullptr);
}
