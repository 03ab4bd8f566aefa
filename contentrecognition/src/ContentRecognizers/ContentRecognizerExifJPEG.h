// ContentRecognition::ContentRecognizerExifJPEG: "Exif JPEG". A camera photo: an Exif APP1
// segment among the leading application segments; the end by the marker walk, widened where the
// Exif data, a second picture, a trailer or a camera's fixed layout say the file goes on. A photo
// whose marker walk was complete keeps what identifying its copy would tell, so that it is
// walked once.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ContentRecognition {

class ContentRecognizerExifJPEG : public ContentRecognizer {
public:
    explicit ContentRecognizerExifJPEG(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionExifJPEG)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerExifJPEG>(view);
    }

    /// The size of a photo of a camera that stores it in a fixed layout, by the first model
    /// text that occurs in the camera model; exifEnd is the offset just past the Exif
    /// segment. 0 when the model is none of them.
    static uint64_t cameraModelSize(const std::string& model, uint64_t exifEnd);

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
