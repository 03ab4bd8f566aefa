// OEM::SourceFile: the text form of an OEM file, for the compiler (oemc) and its way back
// (oemdump). One XML element per group and value, pictures and other blobs as files beside
// the source:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <oem>
//     <group name="Settings">
//       <value name="ScratchDir" type="string">.KN5Scratch</value>
//       <value name="IOCacheMB" type="int32">128</value>
//       <value name="Language" type="stringlist" selected="0"><item>en</item></value>
//     </group>
//     <group name="UI" tag="Hidden">
//       <value name="Splash" type="blob" file="UI.Splash.png"/>
//     </group>
//   </oem>
//
// Types: bool (true, false), int32 and int64 (decimal, or 0x and hexadecimal digits), float
// and double, string, stringlist (items; "selected" is left out when nothing is selected),
// blob (a file, or no "file" for an empty blob). "tag" is the type tag. Within a group the
// values come first. What oemdump writes compiles to the same bytes, and a source in the form
// oemdump writes comes back unchanged.
#pragma once

#include <string>

namespace OEM {

class File;

class SourceFile {
public:
    /// Reads the source into the file's tree; false with a message naming the element.
    static bool compile(const std::string& sourcePath, File& file, std::string& error);
    /// Writes the tree as source, and its blobs as files in the source's folder.
    static bool decompile(const File& file, const std::string& sourcePath, std::string& error);
};

} // namespace OEM
