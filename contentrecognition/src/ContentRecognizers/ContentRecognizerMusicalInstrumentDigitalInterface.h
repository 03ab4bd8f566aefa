// ContentRecognition::ContentRecognizerMusicalInstrumentDigitalInterface: "Musical Instrument Digital
// Interface": a standard MIDI file, sized by its chain of "MTrk" chunks.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <cstdint>
#include <memory>

namespace ContentRecognition {

class ContentRecognizerMusicalInstrumentDigitalInterface : public ContentRecognizer {
public:
    explicit ContentRecognizerMusicalInstrumentDigitalInterface(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionMusicalInstrumentDigitalInterface)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerMusicalInstrumentDigitalInterface>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
