// ContentRecognition::ContentRecognizerKorgSong: "Korg Song": a Korg song file, checked by its song table and
// sized by its header sums and the 484-byte records that follow.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <cstdint>
#include <memory>

namespace ContentRecognition {

class ContentRecognizerKorgSong : public ContentRecognizer {
public:
    explicit ContentRecognizerKorgSong(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionKorgSong)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerKorgSong>(view);
    }

    /// Only the kind letter and version byte of the header; the song walk runs when the
    /// candidate is tried.
    bool analyze() override;

protected:
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
