// ContentRecognition::ContentRecognizerCabinet.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerCabinet.h"

#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerCabinet::doAnalyze()
{
    // The little-endian length at offset 8 covers the whole cabinet, header included; unreadable
    // bytes raise Utils::DataAccessError, adding no result.
    addResult(FDefinition->primaryFileType(), FView->requireUInt32LE(8));
    return ErrorCodes::resOK;
}
