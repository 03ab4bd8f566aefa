// FileInf::FileTypePDF: PDF, Illustrator and encapsulated PostScript documents.
#include "fileinf/src/FileTypePDF.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/PDFParser.h"

#include <algorithm>

using namespace FileInf;

bool FileTypePDF::identify()
{
    PDFParser parser(*this);
    // A whole work file is searched, however large.
    parser.setMaxFileSize(std::max(PDFParser::DefaultMaxFileSize, FSize));
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    describe(parser, FInfo);
    return true;
}

void FileTypePDF::describe(const PDFParser& parser, FileInfo& info)
{
    info.setFileType(parser.fileType());
    info.setEstimatedFileSize(parser.fileSize());
}
