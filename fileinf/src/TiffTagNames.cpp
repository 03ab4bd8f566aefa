// FileInf: the names of TIFF field types and of TIFF, Exif, GPS and interoperability tags.
#include "fileinf/src/TiffTagNames.h"

#include <algorithm>
#include <iterator>

using namespace FileInf;

namespace {

// Turns numeric field types and tag ids into display names. Tag ids are unique only within their
// kind of directory, so there is a separate table for Exif, GPS and main TIFF tags, and
// tiffTagName picks the right one from the id of the entry that owns the directory. The lookups
// share one search helper that reports a miss as null, and each public function replaces that with
// its own bracketed placeholder, so callers get a printable string for any id. The tables are
// constant and nothing here keeps state between calls.
struct TagName {
    uint16_t id;
    // Points to a string literal, which lives as long as the program, so lookUp can return the
    // pointer without copying. The Exif and GPS names are stored without their prefix, which
    // exifTagName and gpsTagName add.
    const char* name;
};

// clang-format off
constexpr TagName ExifNames[] = {
    { 33434, "ExposureTime" },
    { 33437, "FNumber" },
    { 34850, "ExposureProgram" },
    { 34852, "SpectralSensitivity" },
    { 34855, "ISOSpeedRatings" },
    { 34856, "OECF" },
    { 36864, "ExifVersion" },
    { 36867, "DateTimeOriginal" },
    { 36868, "DateTimeDigitized" },
    { 37121, "ComponentsConfiguration" },
    { 37122, "CompressedBitsPerPixel" },
    { 37377, "ShutterSpeedValue" },
    { 37378, "ApertureValue" },
    { 37379, "BrightnessValue" },
    { 37380, "ExposureBiasValue" },
    { 37381, "MaxApertureValue" },
    { 37382, "SubjectDistance" },
    { 37383, "MeteringMode" },
    { 37384, "LightSource" },
    { 37385, "Flash" },
    { 37386, "FocalLength" },
    { 37396, "SubjectArea" },
    { 37500, "MakerNote" },
    { 37510, "UserComment" },
    { 37520, "SubsecTime" },
    { 37521, "SubsecTimeOriginal" },
    { 37522, "SubsecTimeDigitized" },
    { 40960, "FlashpixVersion" },
    { 40961, "ColorSpace" },
    { 40962, "PixelXDimension" },
    { 40963, "PixelYDimension" },
    { 40964, "RelatedSoundFile" },
    { 41483, "FlashEnergy" },
    { 41484, "SpatialFrequencyResponse" },
    { 41486, "FocalPlaneXResolution" },
    { 41487, "FocalPlaneYResolution" },
    { 41488, "FocalPlaneResolutionUnit" },
    { 41492, "SubjectLocation" },
    { 41493, "ExposureIndex" },
    { 41495, "SensingMethod" },
    { 41728, "FileSource" },
    { 41729, "SceneType" },
    { 41730, "CFAPattern" },
    { 41985, "CustomRendered" },
    { 41986, "ExposureMode" },
    { 41987, "WhiteBalance" },
    { 41988, "DigitalZoomRatio" },
    { 41989, "FocalLengthIn35mmFilm" },
    { 41990, "SceneCaptureType" },
    { 41991, "GainControl" },
    { 41992, "Contrast" },
    { 41993, "Saturation" },
    { 41994, "Sharpness" },
    { 41995, "DeviceSettingDescription" },
    { 41996, "SubjectDistanceRange" },
    { 42016, "ImageUniqueID" },
};

// These ids start at 1 and mean something only inside a GPS directory. Id 1 is LatitudeRef here
// but InteroperabilityIndex in an interoperability directory, so the tables must not be merged.
constexpr TagName GPSNames[] = {
    { 1, "LatitudeRef" },
    { 2, "Latitude" },
    { 3, "LongitudeRef" },
    { 4, "Longitude" },
    { 5, "AltitudeRef" },
    { 6, "Altitude" },
    { 7, "TimeStamp" },
    { 8, "Satellites" },
    { 9, "Status" },
    { 10, "MeasureMode" },
    { 11, "DOP" },
    { 12, "SpeedRef" },
    { 13, "Speed" },
    { 14, "TrackRef" },
    { 15, "Track" },
    { 16, "ImgDirectionRef" },
    { 17, "ImgDirection" },
    { 18, "MapDatum" },
    { 19, "DestLatitudeRef" },
    { 20, "DestLatitude" },
    { 21, "DestLongitudeRef" },
    { 22, "DestLongitude" },
    { 23, "DestBearingRef" },
    { 24, "DestBearing" },
    { 25, "DestDistanceRef" },
    { 26, "DestDistance" },
    { 27, "ProcessingMethod" },
    { 28, "AreaInformation" },
    { 29, "DateStamp" },
    { 30, "Differential" },
};

// Serves the main directories and any other directory whose owner has no table of its own. It also
// names the entries that lead to the special directories, 34665, 34853 and 40965, the same ids
// tiffTagName tests as owners. Tags listed only in ExifNames are not found here: 33434 gives
// "EXIF/ExposureTime" below an Exif entry but "<UNKNOWN>" in a main directory.
constexpr TagName TiffNames[] = {
    { 254, "NewSubfileType" },
    { 255, "SubfileType" },
    { 256, "ImageWidth" },
    { 257, "ImageLength" },
    { 258, "BitsPerSample" },
    { 259, "Compression" },
    { 262, "PhotometricInterpretation" },
    { 263, "Threshholding" },
    { 264, "CellWidth" },
    { 265, "CellLength" },
    { 266, "FillOrder" },
    { 269, "DocumentName" },
    { 270, "ImageDescription" },
    { 271, "Make" },
    { 272, "Model" },
    { 273, "StripOffsets" },
    { 274, "Orientation" },
    { 277, "SamplesPerPixel" },
    { 278, "RowsPerStrip" },
    { 279, "StripByteCounts" },
    { 280, "MinSampleValue" },
    { 281, "MaxSampleValue" },
    { 282, "XResolution" },
    { 283, "YResolution" },
    { 284, "PlanarConfiguration" },
    { 285, "PageName" },
    { 286, "XPosition" },
    { 287, "YPosition" },
    { 288, "FreeOffsets" },
    { 289, "FreeByteCounts" },
    { 290, "GrayResponseUnit" },
    { 291, "GrayResponseCurve" },
    { 292, "T4Options" },
    { 293, "T6Options" },
    { 296, "ResolutionUnit" },
    { 297, "PageNumber" },
    { 301, "TransferFunction" },
    { 305, "Software" },
    { 306, "DateTime" },
    { 315, "Artist" },
    { 316, "HostComputer" },
    { 317, "Predictor" },
    { 318, "WhitePoint" },
    { 319, "PrimaryChromaticities" },
    { 320, "ColorMap" },
    { 321, "HalftoneHints" },
    { 322, "TileWidth" },
    { 323, "TileLength" },
    { 324, "TileOffsets" },
    { 325, "TileByteCounts" },
    { 326, "BadFaxLines" },
    { 327, "CleanFaxData" },
    { 328, "ConsecutiveBadFaxLines" },
    { 330, "SubIFDs" },
    { 332, "InkSet" },
    { 333, "InkNames" },
    { 334, "NumberOfInks" },
    { 336, "DotRange" },
    { 337, "TargetPrinter" },
    { 338, "ExtraSamples" },
    { 339, "SampleFormat" },
    { 340, "SMinSampleValue" },
    { 341, "SMaxSampleValue" },
    { 342, "TransferRange" },
    { 343, "ClipPath" },
    { 344, "XClipPathUnits" },
    { 345, "YClipPathUnits" },
    { 346, "Indexed" },
    { 347, "JPEGTables" },
    { 351, "OPIProxy" },
    { 400, "GlobalParametersIFD" },
    { 401, "ProfileType" },
    { 402, "FaxProfile" },
    { 403, "CodingMethods" },
    { 404, "VersionYear" },
    { 405, "ModeNumber" },
    { 433, "Decode" },
    { 434, "DefaultImageColor" },
    { 512, "JPEGProc" },
    { 513, "JPEGInterchangeFormat" },
    { 514, "JPEGInterchangeFormatLength" },
    { 515, "JPEGRestartInterval" },
    { 517, "JPEGLosslessPredictors" },
    { 518, "JPEGPointTransforms" },
    { 519, "JPEGQTables" },
    { 520, "JPEGDCTables" },
    { 521, "JPEGACTables" },
    { 529, "YCbCrCoefficients" },
    { 530, "YCbCrSubSampling" },
    { 531, "YCbCrPositioning" },
    { 532, "ReferenceBlackWhite" },
    { 559, "StripRowCounts" },
    { 700, "XMP" },
    { 32781, "ImageID" },
    { 32932, "Wang Annotation" },
    { 33421, "CFARepeatPatternDim" },
    { 33422, "CFAPattern" },
    { 33423, "BatteryLevel" },
    { 33432, "Copyright" },
    { 33445, "MD FileTag" },
    { 33446, "MD ScalePixel" },
    { 33447, "MD ColorTable" },
    { 33448, "MD LabName" },
    { 33449, "MD SampleInfo" },
    { 33450, "MD PrepDate" },
    { 33451, "MD PrepTime" },
    { 33452, "MD FileUnits" },
    { 33550, "ModelPixelScaleTag" },
    { 33723, "IPTC" },
    { 33918, "INGR Packet Data Tag" },
    { 33919, "INGR Flag Registers" },
    { 33920, "IrasB Transformation Matrix" },
    { 33922, "ModelTiepointTag" },
    { 34264, "ModelTransformationTag" },
    { 34377, "Photoshop" },
    { 34665, "Exif IFD" },
    { 34675, "ICC Profile" },
    { 34732, "ImageLayer" },
    { 34735, "GeoKeyDirectoryTag" },
    { 34736, "GeoDoubleParamsTag" },
    { 34737, "GeoAsciiParamsTag" },
    { 34853, "GPS IFD" },
    { 34857, "Interlace" },
    { 34858, "TimeZoneOffset" },
    { 34859, "SelfTimerMode" },
    { 34908, "HylaFAX FaxRecvParams" },
    { 34909, "HylaFAX FaxSubAddress" },
    { 34910, "HylaFAX FaxRecvTime" },
    { 37389, "Noise" },
    { 37393, "ImageNumber" },
    { 37394, "SecurityClassification" },
    { 37395, "ImageHistory" },
    { 37398, "TIFF/EPStandardID" },
    { 37724, "ImageSourceData" },
    { 40965, "Interoperability IFD" },
    { 42112, "GDAL_METADATA" },
    { 42113, "GDAL_NODATA" },
    { 50215, "Oce Scanjob Description" },
    { 50216, "Oce Application Selector" },
    { 50217, "Oce Identification Number" },
    { 50218, "Oce ImageLogic Characteristics" },
    { 50706, "DNGVersion" },
    { 50707, "DNGBackwardVersion" },
    { 50708, "UniqueCameraModel" },
    { 50709, "LocalizedCameraModel" },
    { 50710, "CFAPlaneColor" },
    { 50711, "CFALayout" },
    { 50712, "LinearizationTable" },
    { 50713, "BlackLevelRepeatDim" },
    { 50714, "BlackLevel" },
    { 50715, "BlackLevelDeltaH" },
    { 50716, "BlackLevelDeltaV" },
    { 50717, "WhiteLevel" },
    { 50718, "DefaultScale" },
    { 50719, "DefaultCropOrigin" },
    { 50720, "DefaultCropSize" },
    { 50721, "ColorMatrix1" },
    { 50722, "ColorMatrix2" },
    { 50723, "CameraCalibration1" },
    { 50724, "CameraCalibration2" },
    { 50725, "ReductionMatrix1" },
    { 50726, "ReductionMatrix2" },
    { 50727, "AnalogBalance" },
    { 50728, "AsShotNeutral" },
    { 50729, "AsShotWhiteXY" },
    { 50730, "BaselineExposure" },
    { 50731, "BaselineNoise" },
    { 50732, "BaselineSharpness" },
    { 50733, "BayerGreenSplit" },
    { 50734, "LinearResponseLimit" },
    { 50735, "CameraSerialNumber" },
    { 50736, "LensInfo" },
    { 50737, "ChromaBlurRadius" },
    { 50738, "AntiAliasStrength" },
    { 50739, "ShadowScale" },
    { 50740, "DNGPrivateData" },
    { 50741, "MakerNoteSafety" },
    { 50778, "CalibrationIlluminant1" },
    { 50779, "CalibrationIlluminant2" },
    { 50780, "BestQualityScale" },
    { 50781, "RawDataUniqueID" },
    { 50784, "Alias Layer Metadata" },
    { 50827, "OriginalRawFileName" },
    { 50828, "OriginalRawFileData" },
    { 50829, "ActiveArea" },
    { 50830, "MaskedAreas" },
    { 50831, "AsShotICCProfile" },
    { 50832, "AsShotPreProfileMatrix" },
    { 50833, "CurrentICCProfile" },
    { 50834, "CurrentPreProfileMatrix" },
};
// clang-format on

template <size_t N> const char* lookUp(const TagName (&names)[N], uint16_t id)
{
    // Taking the table by reference to an array lets the compiler deduce its length, so entries
    // can be added without updating a count. The search is linear and does not rely on the
    // ascending order; if an id were listed twice, the first entry would win.
    const auto found
        = std::find_if(std::begin(names), std::end(names), [id](const TagName& n) { return n.id == id; });
    // The end position must be ruled out before it is dereferenced. Null leaves the wording for an
    // unknown id to the caller.
    return found == std::end(names) ? nullptr : found->name;
}

} // namespace

std::string FileInf::tiffFieldTypeName(uint32_t type)
{
    // The position is the type number minus 1, so the order is fixed: type 3 reads Names[2],
    // "SHORT", and type 13 reads Names[12], "IFD". An insertion in the middle would shift the
    // names after it.
    static const char* const Names[] = { "BYTE", "ASCII", "SHORT", "LONG", "RATIONAL", "SBYTE", "UNDEFINED",
        "SSHORT", "SLONG", "SRATIONAL", "FLOAT", "DOUBLE", "IFD" };
    // The lower bound matters as much as the upper one, since type 0 would wrap to index
    // 4294967295. A new type needs both a name at the end of the array and a higher limit here.
    return type >= 1 && type <= 13 ? Names[type - 1] : "<UNKNOWN>";
}

std::string FileInf::exifTagName(uint16_t id)
{
    const char* name = lookUp(ExifNames, id);
    // The prefix becomes a std::string first because two character pointers cannot be added. Id
    // 33437 gives "EXIF/FNumber". The prefix also keeps apart names that occur in two tables:
    // 41730 is "EXIF/CFAPattern" here, while 33422 is plain "CFAPattern" in the main table.
    return name ? std::string("EXIF/") + name : "<EXIF/UNKNOWN>";
}

std::string FileInf::gpsTagName(uint16_t id)
{
    const char* name = lookUp(GPSNames, id);
    return name ? std::string("GPS/") + name : "<GPS/UNKNOWN>";
}

std::string FileInf::interopTagName(uint16_t id)
{
    // Id 1 is the single name known for these directories, so a comparison takes the place of a
    // table.
    return id == 1 ? "INTEROP/InteroperabilityIndex" : "<INTEROP/UNKNOWN>";
}

// The owner is the id of the entry that leads to the directory, not of the directory's own
// entries. With id 2, owner 34853 gives "GPS/Latitude" and owner 34665 gives "<EXIF/UNKNOWN>".
std::string FileInf::tiffTagName(uint16_t owningTagId, uint16_t id)
{
    switch (owningTagId) {
    case 34665:
        return exifTagName(id);
    case 34853:
        return gpsTagName(id);
    case 40965:
        return interopTagName(id);
    // Any other owner lands here, for example 330 for a sub-directory, whose entries are then
    // named like those of a main directory.
    default: {
        const char* name = lookUp(TiffNames, id);
        // The null must be replaced before the conversion to std::string, which may not be built
        // from a null pointer.
        return name ? name : "<UNKNOWN>";
    }
    }
}
