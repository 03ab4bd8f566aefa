// FileInf: copying the camera metadata of a TIFF tree (Exif data) into a FileInfo record.
#pragma once

namespace FileInf {

class FileInfo;
class TiffIFD;
class TiffNode;
class TiffParser;

/// Copies make, model, picture dimensions, f-number, exposure time, ISO speed and time stamp
/// from every directory at or below the node, in tree order (a directory before its entries'
/// sub-directories, those before the next directory). reader is the tree's top-level reader.
/// Never fails: what is missing or unreadable is skipped.
void transferExifMetadata(const TiffNode& node, TiffParser& reader, FileInfo& info);
/// The same for one directory's own entries.
void transferIFDMetadata(const TiffIFD& ifd, TiffParser& reader, FileInfo& info);

} // namespace FileInf
