// FileInf: the file-type table (built once, on first use) and its lookups.
#include "fileinf/src/FileTypes.h"

#include "foundation/src/Log/LogMacros.h"

#include <atomic>
#include <cstddef>
#include <iterator>
#include <mutex>

using namespace FileInf;

namespace FileInf {
namespace {

    // clang-format off
constexpr const char* FileTypeNames[] = {
    "Unknown", "BMP", "BMPRaw", "PCX", "ExifJPEG", "JFIFJPEG", "GenericJPEG", "MPO", "MRW", "RAF", "PNG",
    "X3F", "CRW", "NDF", "KodakCommonInfoRAW", "GIF", "PSD", "CS1", "IA", "PhaseOneRawTIF", "DC2", "QTK",
    "WMF", "EMF", "TIFF", "DNG", "CR2", "NRW", "NEF", "PEF", "SRF", "STI", "SR2", "ARW", "KDC", "K25",
    "ERF", "DCR", "3FR", "FFF", "MEF", "MOS", "HDR", "ORF", "RW2", "LeicaPanasonicRAW", "MPEG1", "MPEG2",
    "MOD", "MOV", "SKM", "3G2", "3GP", "MP4", "M4B", "M4P", "M4A", "M4V", "MSNV", "JP2", "JPM", "JPX",
    "F4V", "F4P", "F4A", "F4B", "MAF", "MJ2S", "MJP2", "RIFF", "AVI", "WAV", "RMI", "CDR", "CDT", "PAT",
    "CMX", "ANI", "DLS", "WEBP", "QCP", "RMV", "RMA", "RA", "R3D", "MLV", "ASF", "WMA", "WMV", "ZIP",
    "DOCX", "PPTX", "XLSX", "SXC", "JAR", "PDF", "AI", "EPS", "OLEStream", "DOC", "DOT", "PPT", "XLS",
    "PUB", "JTD", "OGG", "AAC", "AC3", "AR", "DEB", "DLL", "EXE", "IFF", "AIFF", "AIFC", "8SVX", "16SV",
    "ILBM", "ANIM", "CAB", "ARJ", "MP3", "MID", "AMR", "DSS", "DS2", "ICO", "CUR", "FLV", "MXF", "RTF",
    "MTS", "CHM", "PSP", "DWG", "SWF", "AdobeDCR", "TAR", "RAR", "SMAF", "SNG", "SB", "123", "12M", "3DM",
    "68K", "ADM", "AFM", "ANM", "APD", "AU", "AW", "BDR", "BOO", "BQY", "BTR", "CCP", "CDD", "CGD", "CGG",
    "CGT", "CLASS", "CLX", "CNT", "CPI", "CRV", "CV5", "CVI", "CWL", "DCA", "DRW", "DSN", "DUN", "DXF",
    "EBX", "ECF", "EDB", "EudoraMBX", "FFX", "FH3", "FH8", "FH9", "FM", "FM3", "FMB", "FTS1", "FTS2", "HLP",
    "HQX", "ICM", "ICW", "IDF", "IDX", "ILK", "IMG", "IND", "ISU", "LDB", "LIB", "LNK", "LWP", "LotusFMT",
    "MAC", "MBD", "MBW", "MCD", "MDB", "MIF", "MPD", "MSV", "MapGuidePDB", "MicrosoftFMT", "MicrosoftPDB",
    "NLM", "NSF", "NTF", "OTP", "OutlookMBX", "P3C", "PBD", "PFB", "PIC", "PKR", "PP5", "PPC", "PRC1",
    "PRC2", "PRE", "PRZ", "PT", "PWD", "PWL", "PWP", "PalmMidiPDB", "QBW", "QDA", "QXD", "REG",
    "RegistryData", "SAM", "SCC", "SCD", "SCM", "SFW", "SHX", "SIT", "SKR", "SLB", "SLD", "SMI", "SPA",
    "TEX", "TLB", "TLX", "TTF", "UPI", "URL", "USR", "VOC", "VSD", "WK1", "WK3", "WK4", "WRI", "ZOO",
    "ODT", "ODS", "ODP",
};
    // clang-format on
    static_assert(std::size(FileTypeNames) == FileTypeCount);

    // Shared storage behind the lookups by definition and extension. It is constant-initialized,
    // so it exists before any dynamic initializer runs, and it stays empty until fileTypeMap
    // triggers the build. Only setFileTypeDefinition writes to it, during that one build;
    // afterwards the rows are just read, which is why the readers take no lock.
    constinit FileTypeMap fileTypeRows {};
    // Lets exactly one thread complete the build. Other threads that arrive meanwhile wait in
    // call_once, and its return also guarantees that they see the finished rows.
    std::once_flag fileTypeMapOnce;
    // Kept beside the once_flag because a once_flag cannot be asked whether it has already run.
    std::atomic<bool> fileTypeMapBuilt { false };

    // Fills the row at index code. The index is not checked, so code must be below FileTypeCount.
    // The row keeps the pointers it is given, so the strings must live as long as the program, as
    // the literals passed by buildFileTypeMap do.
    void setFileTypeDefinition(
        EFileType code, EFileCategory category, const char* extension, const char* description)
    {
        FileTypeDefinition& row = fileTypeRows[code];
        row.FCategory = category;
        // The name comes from FileTypeNames at the same index, so the order of that array must
        // follow the enum. fileTypeName reads the array directly; if it went through fileTypeMap
        // instead, this call would re-enter call_once during the build and deadlock.
        row.FName = fileTypeName(code);
        row.FDescription = description;
        row.FExtension = extension;
    }

    // Runs once, under call_once. Each call below writes its own row, so the order of the calls
    // has no effect on the result; a repeated code would silently overwrite the earlier row. A new
    // type needs an enum value, a name at the matching position in FileTypeNames and a row here.
    // The static_assert catches only a wrong number of names, not a wrong order or an absent row.
    void buildFileTypeMap()
    {
        // clang-format off
    setFileTypeDefinition(ftUnknown, fcOther, "xxx", "Unknown File");
    setFileTypeDefinition(ftBMP, fcImage, "bmp", "Windows Bitmap");
    // The extension raw appears in three rows, here and for the Kodak CommonInfo and
    // Leica/Panasonic types. By the name table these are codes 2, 14 and 45, so a lookup by
    // extension returns ftBMPRaw.
    setFileTypeDefinition(ftBMPRaw, fcImage, "raw", "Windows Bitmap Data");
    setFileTypeDefinition(ftPCX, fcImage, "pcx", "ZSoft PCX Image");
    // Four types share jpg, at positions 4 to 7 of the name table. fileTypeFromExtension returns
    // the lowest, ftExifJPEG, so an extension alone cannot tell the JPEG variants apart. The
    // longer spelling jpeg is in no row and gives ftUnknown.
    setFileTypeDefinition(ftExifJPEG, fcImage, "jpg", "Exif JPEG");
    setFileTypeDefinition(ftJFIFJPEG, fcImage, "jpg", "JFIF JPEG");
    setFileTypeDefinition(ftGenericJPEG, fcImage, "jpg", "Generic JPEG");
    setFileTypeDefinition(ftMPO, fcImage, "jpg", "Multiple Picture Objects");
    setFileTypeDefinition(ftMRW, fcImage, "mrw", "Minolta Raw Image");
    setFileTypeDefinition(ftRAF, fcImage, "raf", "Fujifilm Raw Image");
    setFileTypeDefinition(ftPNG, fcImage, "png", "Portable Network Graphics");
    setFileTypeDefinition(ftX3F, fcImage, "x3f", "Sigma Foveon X3F Raw Image");
    setFileTypeDefinition(ftCRW, fcImage, "crw", "Canon Raw Image (CRW)");
    setFileTypeDefinition(ftNDF, fcImage, "ndf", "Nikon Dust Off Reference");
    setFileTypeDefinition(ftKodakCommonInfoRAW, fcImage, "raw", "Kodak CommonInfo Raw Image");
    setFileTypeDefinition(ftGIF, fcImage, "gif", "Graphics Interchange Format");
    setFileTypeDefinition(ftPSD, fcImage, "psd", "Adobe Photoshop Image");
    setFileTypeDefinition(ftCS1, fcImage, "cs1", "Sinar CaptureShop Raw Image");
    setFileTypeDefinition(ftIA, fcImage, "ia", "Sinar Raw Image");
    setFileTypeDefinition(ftPhaseOneRawTIF, fcImage, "tif", "Phase One Raw Image");
    setFileTypeDefinition(ftDC2, fcImage, "dc2", "Kodak DC25 Raw Image");
    setFileTypeDefinition(ftQTK, fcImage, "qtk", "Apple QuickTake Image");
    setFileTypeDefinition(ftWMF, fcImage, "wmf", "Windows Metafile");
    setFileTypeDefinition(ftEMF, fcImage, "emf", "Windows Enhanced Metafile");
    setFileTypeDefinition(ftTIFF, fcImage, "tif", "Tagged Image File Format");
    setFileTypeDefinition(ftDNG, fcImage, "dng", "Adobe Digital Negative");
    setFileTypeDefinition(ftCR2, fcImage, "cr2", "Canon Raw Image (CR2)");
    setFileTypeDefinition(ftNRW, fcImage, "nrw", "Nikon Coolpix Raw Image");
    setFileTypeDefinition(ftNEF, fcImage, "nef", "Nikon Raw Image");
    setFileTypeDefinition(ftPEF, fcImage, "pef", "Pentax Raw Image");
    setFileTypeDefinition(ftSRF, fcImage, "srf", "Sony Raw Image (SRF)");
    setFileTypeDefinition(ftSTI, fcImage, "sti", "Sinar Raw Image (STI)");
    setFileTypeDefinition(ftSR2, fcImage, "sr2", "Sony Raw Image (SR2)");
    setFileTypeDefinition(ftARW, fcImage, "arw", "Sony Alpha Raw Image");
    setFileTypeDefinition(ftKDC, fcImage, "kdc", "Kodak Raw Image (KDC)");
    setFileTypeDefinition(ftK25, fcImage, "k25", "Kodak DC25 Raw Image (K25)");
    setFileTypeDefinition(ftERF, fcImage, "erf", "Epson Raw Image");
    // The extension dcr is used again by ftAdobeDCR, which is in another category. This type has
    // the lower code and wins the lookup, so dcr is reported as an image.
    setFileTypeDefinition(ftDCR, fcImage, "dcr", "Kodak Raw Image (DCR)");
    setFileTypeDefinition(ft3FR, fcImage, "3fr", "Hasselblad Raw Image (3FR)");
    setFileTypeDefinition(ftFFF, fcImage, "fff", "Hasselblad Raw Image (FFF)");
    setFileTypeDefinition(ftMEF, fcImage, "mef", "Mamiya Raw Image");
    setFileTypeDefinition(ftMOS, fcImage, "mos", "Leaf Raw Image");
    setFileTypeDefinition(ftHDR, fcImage, "hdr", "Canon HDR Raw Image");
    setFileTypeDefinition(ftORF, fcImage, "orf", "Olympus Raw Image");
    setFileTypeDefinition(ftRW2, fcImage, "rw2", "Panasonic Raw Image (RW2)");
    setFileTypeDefinition(ftLeicaPanasonicRAW, fcImage, "raw", "Panasonic RAW Raw Image");
    // Both MPEG rows use mpg; the lookup returns ftMPEG1, the lower code. Telling the two versions
    // apart takes the file's content.
    setFileTypeDefinition(ftMPEG1, fcVideo, "mpg", "MPEG-1 Video");
    setFileTypeDefinition(ftMPEG2, fcVideo, "mpg", "MPEG-2 Video");
    setFileTypeDefinition(ftMOD, fcVideo, "mod", "JVC Everio MPEG-2 Video");
    setFileTypeDefinition(ftMOV, fcVideo, "mov", "Apple QuickTime Movie");
    setFileTypeDefinition(ftSKM, fcVideo, "skm", "SK Telecom Mobile Video");
    setFileTypeDefinition(ft3G2, fcVideo, "3g2", "3GPP2 Mobile Video");
    setFileTypeDefinition(ft3GP, fcVideo, "3gp", "3GPP Mobile Video");
    // Shares mp4 with ftMSNV. The name table puts this type at 53 and the other at 58, so mp4
    // resolves here.
    setFileTypeDefinition(ftMP4, fcVideo, "mp4", "MPEG-4 Video");
    // Related MPEG-4 types are split by what they hold, not by container: M4B, M4P and M4A are
    // audio, while MP4 and M4V are video. Code that filters by category therefore sees them in
    // different groups.
    setFileTypeDefinition(ftM4B, fcAudio, "m4b", "MPEG-4 Audio Book");
    setFileTypeDefinition(ftM4P, fcAudio, "m4p", "MPEG-4 Protected Audio");
    setFileTypeDefinition(ftM4A, fcAudio, "m4a", "MPEG-4 Audio");
    setFileTypeDefinition(ftM4V, fcVideo, "m4v", "MPEG-4 Video (iTunes)");
    setFileTypeDefinition(ftMSNV, fcVideo, "mp4", "Sony PSP MPEG-4 Video");
    setFileTypeDefinition(ftJP2, fcImage, "jp2", "JPEG 2000 Image");
    setFileTypeDefinition(ftJPM, fcImage, "jpm", "JPEG 2000 Compound Image");
    setFileTypeDefinition(ftJPX, fcImage, "jpx", "JPEG 2000 Extended Image");
    setFileTypeDefinition(ftF4V, fcVideo, "f4v", "Adobe Flash MP4 Video");
    setFileTypeDefinition(ftF4P, fcVideo, "f4p", "Adobe Flash Protected MP4 Video");
    // The Flash variants are divided the same way: F4A and F4B are audio, F4V and F4P video.
    setFileTypeDefinition(ftF4A, fcAudio, "f4a", "Adobe Flash MP4 Audio");
    setFileTypeDefinition(ftF4B, fcAudio, "f4b", "Adobe Flash MP4 Audio Book");
    setFileTypeDefinition(ftMAF, fcImage, "maf", "MPEG-A Multimedia Application Format");
    // Shares mjp with the next row and has the lower code, so the lookup returns the simple
    // profile.
    setFileTypeDefinition(ftMJ2S, fcVideo, "mjp", "Motion JPEG 2000 Simple Profile");
    setFileTypeDefinition(ftMJP2, fcVideo, "mjp", "Motion JPEG 2000 Video");
    // The generic RIFF type is filed under Other because the container alone does not say what it
    // carries; AVI, WAV and the other specific forms have rows of their own.
    setFileTypeDefinition(ftRIFF, fcOther, "riff", "RIFF Container File");
    setFileTypeDefinition(ftAVI, fcVideo, "avi", "Audio Video Interleave");
    setFileTypeDefinition(ftWAV, fcAudio, "wav", "Waveform Audio");
    setFileTypeDefinition(ftRMI, fcAudio, "rmi", "RIFF MIDI Music");
    setFileTypeDefinition(ftCDR, fcImage, "cdr", "CorelDRAW Drawing");
    setFileTypeDefinition(ftCDT, fcImage, "cdt", "CorelDRAW Template");
    setFileTypeDefinition(ftPAT, fcImage, "pat", "CorelDRAW Pattern");
    setFileTypeDefinition(ftCMX, fcImage, "cmx", "Corel Metafile Exchange Image");
    setFileTypeDefinition(ftANI, fcImage, "ani", "Windows Animated Cursor");
    setFileTypeDefinition(ftDLS, fcImage, "dls", "Downloadable Sounds");
    setFileTypeDefinition(ftWEBP, fcImage, "webp", "WebP Image");
    setFileTypeDefinition(ftQCP, fcAudio, "qcp", "Qualcomm PureVoice Audio");
    // Real Media video and audio differ in both category and extension, rm against ra, although
    // both are the same kind of container.
    setFileTypeDefinition(ftRMV, fcVideo, "rm", "Real Media Video");
    // Shares ra with ftRA. The name table has them at 82 and 83, so the lookup returns ftRMA.
    setFileTypeDefinition(ftRMA, fcAudio, "ra", "Real Media Audio");
    setFileTypeDefinition(ftRA, fcAudio, "ra", "Real Audio");
    setFileTypeDefinition(ftR3D, fcVideo, "r3d", "RED Digital Cinema Video");
    setFileTypeDefinition(ftMLV, fcVideo, "mlv", "Magic Lantern Video");
    setFileTypeDefinition(ftASF, fcVideo, "asf", "Advanced Systems Format");
    setFileTypeDefinition(ftWMA, fcAudio, "wma", "Windows Media Audio");
    setFileTypeDefinition(ftWMV, fcVideo, "wmv", "Windows Media Video");
    setFileTypeDefinition(ftZIP, fcArchive, "zip", "ZIP Archive");
    // Open XML documents are ZIP archives inside, but their category follows the content: a filter
    // on fcArchive finds ftZIP and not these.
    setFileTypeDefinition(ftDOCX, fcDocument, "docx", "Microsoft Word Document (Open XML)");
    setFileTypeDefinition(ftPPTX, fcDocument, "pptx", "Microsoft PowerPoint Presentation (Open XML)");
    setFileTypeDefinition(ftXLSX, fcDocument, "xlsx", "Microsoft Excel Workbook (Open XML)");
    setFileTypeDefinition(ftSXC, fcDocument, "sxc", "OpenOffice Calc Spreadsheet");
    // Also built on ZIP, yet filed under Other, neither with the archives nor with the documents.
    setFileTypeDefinition(ftJAR, fcOther, "jar", "Java Archive");
    setFileTypeDefinition(ftPDF, fcDocument, "pdf", "Portable Document Format");
    setFileTypeDefinition(ftAI, fcDocument, "ai", "Adobe Illustrator Document");
    setFileTypeDefinition(ftEPS, fcDocument, "eps", "Encapsulated PostScript");
    // The generic OLE type is under Other, while the Office formats stored in such files, such as
    // DOC and XLS below, are documents.
    setFileTypeDefinition(ftOLEStream, fcOther, "ole", "Microsoft Generic OLE Stream");
    setFileTypeDefinition(ftDOC, fcDocument, "doc", "Microsoft Word Document");
    setFileTypeDefinition(ftDOT, fcDocument, "dot", "Microsoft Word Template");
    setFileTypeDefinition(ftPPT, fcDocument, "ppt", "Microsoft PowerPoint Presentation");
    setFileTypeDefinition(ftXLS, fcDocument, "xls", "Microsoft Excel Workbook");
    setFileTypeDefinition(ftPUB, fcDocument, "pub", "Microsoft Publisher Document");
    setFileTypeDefinition(ftJTD, fcDocument, "jtd", "Ichitaro Document");
    setFileTypeDefinition(ftOGG, fcAudio, "ogg", "Ogg Audio");
    setFileTypeDefinition(ftAAC, fcAudio, "aac", "Advanced Audio Coding");
    setFileTypeDefinition(ftAC3, fcAudio, "ac3", "Dolby Digital Audio");
    // The shortest extension in the table. Because the comparison covers the whole string, it
    // matches only a or A, never a longer extension that begins with that letter.
    setFileTypeDefinition(ftAR, fcArchive, "a", "Unix ar Archive");
    setFileTypeDefinition(ftDEB, fcArchive, "deb", "Debian Package");
    // Windows executables and libraries count as documents here, so a filter on fcDocument
    // includes them.
    setFileTypeDefinition(ftDLL, fcDocument, "dll", "Windows Dynamic Link Library");
    setFileTypeDefinition(ftEXE, fcDocument, "exe", "Windows Executable");
    setFileTypeDefinition(ftIFF, fcDocument, "iff", "Interchange File Format");
    setFileTypeDefinition(ftAIFF, fcAudio, "aif", "Audio Interchange File Format");
    setFileTypeDefinition(ftAIFC, fcAudio, "aifc", "Compressed Audio Interchange File Format");
    setFileTypeDefinition(ft8SVX, fcAudio, "8svx", "Amiga 8-bit Sampled Voice");
    setFileTypeDefinition(ft16SV, fcAudio, "16sv", "Amiga 16-bit Sampled Voice");
    setFileTypeDefinition(ftILBM, fcImage, "ilbm", "Amiga Interleaved Bitmap");
    setFileTypeDefinition(ftANIM, fcImage, "anim", "Amiga IFF Animation");
    setFileTypeDefinition(ftCAB, fcArchive, "cab", "Microsoft Cabinet");
    setFileTypeDefinition(ftARJ, fcArchive, "arj", "Archived by Velmor");
    setFileTypeDefinition(ftMP3, fcAudio, "mp3", "MPEG Audio Layer 3");
    setFileTypeDefinition(ftMID, fcAudio, "mid", "MIDI Music");
    setFileTypeDefinition(ftAMR, fcAudio, "amr", "Adaptive Multi-Rate Audio");
    setFileTypeDefinition(ftDSS, fcAudio, "dss", "Digital Speech Standard");
    setFileTypeDefinition(ftDS2, fcAudio, "ds2", "Digital Speech Standard Pro");
    // Icons and cursors are under Other, so a filter on fcImage leaves them out.
    setFileTypeDefinition(ftICO, fcOther, "ico", "Windows Icon");
    setFileTypeDefinition(ftCUR, fcOther, "cur", "Windows Cursor");
    setFileTypeDefinition(ftFLV, fcVideo, "flv", "Adobe Flash Video");
    setFileTypeDefinition(ftMXF, fcVideo, "mxf", "Material Exchange Format Video");
    setFileTypeDefinition(ftRTF, fcDocument, "rtf", "Rich Text Format");
    setFileTypeDefinition(ftMTS, fcVideo, "mts", "MPEG Transport Stream");
    setFileTypeDefinition(ftCHM, fcDocument, "chm", "Compiled HTML Help");
    setFileTypeDefinition(ftPSP, fcImage, "psp", "Paint Shop Pro Image");
    setFileTypeDefinition(ftDWG, fcDocument, "dwg", "AutoCAD Drawing");
    setFileTypeDefinition(ftSWF, fcOther, "swf", "Shockwave Flash");
    // Same extension as the Kodak raw type ftDCR, which comes first in code order. This row is
    // reached by its code, not through fileTypeFromExtension.
    setFileTypeDefinition(ftAdobeDCR, fcOther, "dcr", "Adobe Director Compressed Resource");
    setFileTypeDefinition(ftTAR, fcArchive, "tar", "Tape Archive");
    setFileTypeDefinition(ftRAR, fcArchive, "rar", "RAR Archive");
    // The extension, mmf, differs from the type name. Lookups compare the extension only, so smaf
    // is not found.
    setFileTypeDefinition(ftSMAF, fcAudio, "mmf", "Synthetic-music Mobile Application Format");
    setFileTypeDefinition(ftSNG, fcAudio, "sng", "Korg Song");
    setFileTypeDefinition(ftSB, fcDocument, "sb", "Scratch Project");
    // An enumerator cannot begin with a digit, so the ft prefix is what allows names such as
    // ft123; the name and extension strings carry the digits alone.
    setFileTypeDefinition(ft123, fcDocument, "123", "Lotus 1-2-3 File");
    setFileTypeDefinition(ft12M, fcDocument, "12m", "Lotus 1-2-3 File");
    setFileTypeDefinition(ft3DM, fcDocument, "3dm", "OS/X QuickDraw 3D");
    setFileTypeDefinition(ft68K, fcOther, "68k", "OS/X System File");
    setFileTypeDefinition(ftADM, fcDocument, "adm", "Microsoft System Policy Template");
    setFileTypeDefinition(ftAFM, fcDocument, "afm", "Adobe Font Metrics");
    setFileTypeDefinition(ftANM, fcImage, "anm", "DeluxePaint File");
    setFileTypeDefinition(ftAPD, fcDocument, "apd", "Lotus Printer Driver");
    setFileTypeDefinition(ftAU, fcAudio, "au", "Sun Audio File");
    setFileTypeDefinition(ftAW, fcDocument, "aw", "Microsoft Answer Wizard");
    setFileTypeDefinition(ftBDR, fcDocument, "bdr", "Microsoft Border Support");
    setFileTypeDefinition(ftBOO, fcDocument, "boo", "Adobe FrameMaker");
    setFileTypeDefinition(ftBQY, fcDocument, "bqy", "BrioQuery");
    setFileTypeDefinition(ftBTR, fcDocument, "btr", "Btrieve Database");
    setFileTypeDefinition(ftCCP, fcDocument, "ccp", "AutoCAD File");
    setFileTypeDefinition(ftCDD, fcImage, "cdd", "CorelDraw File");
    setFileTypeDefinition(ftCGD, fcImage, "cgd", "CricketGraph");
    setFileTypeDefinition(ftCGG, fcImage, "cgg", "CricketGraph");
    setFileTypeDefinition(ftCGT, fcImage, "cgt", "CorelDraw Template");
    setFileTypeDefinition(ftCLASS, fcDocument, "class", "Java class file");
    setFileTypeDefinition(ftCLX, fcDocument, "clx", "Dictionary File");
    setFileTypeDefinition(ftCNT, fcDocument, "cnt", "Microsoft Help Content File");
    setFileTypeDefinition(ftCPI, fcDocument, "cpi", "Microsoft International Code Page");
    setFileTypeDefinition(ftCRV, fcDocument, "crv", "Corel Photo Paint Tone Curve File");
    setFileTypeDefinition(ftCV5, fcImage, "cv5", "Canvas");
    setFileTypeDefinition(ftCVI, fcDocument, "cvi", "CVI File");
    setFileTypeDefinition(ftCWL, fcDocument, "cwl", "ClarisWorks Library File");
    setFileTypeDefinition(ftDCA, fcDocument, "dca", "IBM Displaywrite");
    setFileTypeDefinition(ftDRW, fcDocument, "drw", "Micrografx Designer File");
    setFileTypeDefinition(ftDSN, fcDocument, "dcn", "Microsoft ODBC Data Source");
    setFileTypeDefinition(ftDUN, fcDocument, "dun", "Microsoft Dial-up Numbers");
    setFileTypeDefinition(ftDXF, fcDocument, "dxf", "AutoCAD Data Exchange File");
    setFileTypeDefinition(ftEBX, fcDocument, "ebx", "Exceed Basic Compiler");
    setFileTypeDefinition(ftECF, fcDocument, "ecf", "Microsoft Extension Configuration");
    setFileTypeDefinition(ftEDB, fcDocument, "edb", "Microsoft Exchange Server Database");
    // Shares mbx with ftOutlookMBX. The Eudora type has the lower code and is the one returned for
    // the extension.
    setFileTypeDefinition(ftEudoraMBX, fcDocument, "mbx", "Eudora Mail File");
    setFileTypeDefinition(ftFFX, fcDocument, "ffx", "Microsoft Full-text Index");
    setFileTypeDefinition(ftFH3, fcImage, "fh3", "Aldus Freehand File");
    setFileTypeDefinition(ftFH8, fcImage, "fh8", "Aldus Freehand File");
    setFileTypeDefinition(ftFH9, fcImage, "fh9", "Aldus Freehand File");
    setFileTypeDefinition(ftFM, fcDocument, "fm", "FrameMaker Document");
    setFileTypeDefinition(ftFM3, fcDocument, "fm3", "Lotus 1-2-3 FM3");
    setFileTypeDefinition(ftFMB, fcDocument, "fmb", "Lotus 1-2-3 FMB");
    // FTS1 and FTS2 have the same category, extension and description. Only the code and the name
    // distinguish the rows, and the extension resolves to FTS1.
    setFileTypeDefinition(ftFTS1, fcDocument, "fts", "Microsoft Full-Text Search Index");
    setFileTypeDefinition(ftFTS2, fcDocument, "fts", "Microsoft Full-Text Search Index");
    setFileTypeDefinition(ftHLP, fcDocument, "hlp", "Microsoft Help File");
    setFileTypeDefinition(ftHQX, fcArchive, "hqx", "OS/X BinHex Compressed File");
    setFileTypeDefinition(ftICM, fcDocument, "icm", "Kodak Image Color Matching File");
    setFileTypeDefinition(ftICW, fcDocument, "icw", "Microsoft Internet Connection Wizard");
    setFileTypeDefinition(ftIDF, fcDocument, "idf", "MIDI Instrument Definition");
    setFileTypeDefinition(ftIDX, fcDocument, "idx", "Outlook Express Index File");
    setFileTypeDefinition(ftILK, fcDocument, "ilk", "Microsoft Linker Database");
    setFileTypeDefinition(ftIMG, fcImage, "img", "GEM Raster File");
    setFileTypeDefinition(ftIND, fcDocument, "ind", "Microsoft Full-text Search Index");
    setFileTypeDefinition(ftISU, fcDocument, "isu", "Microsoft Uninstall Script");
    setFileTypeDefinition(ftLDB, fcDocument, "ldb", "Microsoft Access Record-Locking Info");
    setFileTypeDefinition(ftLIB, fcDocument, "lib", "Microsoft Static Library");
    setFileTypeDefinition(ftLNK, fcDocument, "lnk", "Microsoft Shortcut File");
    setFileTypeDefinition(ftLWP, fcDocument, "lwp", "WordPro File");
    // Shares fmt with ftMicrosoftFMT, which has a higher code, so the lookup returns the Lotus
    // type.
    setFileTypeDefinition(ftLotusFMT, fcDocument, "fmt", "Lotus 1-2-3 FMT");
    setFileTypeDefinition(ftMAC, fcImage, "mac", "MacPaint File");
    setFileTypeDefinition(ftMBD, fcDocument, "mbd", "Mbedlet File");
    setFileTypeDefinition(ftMBW, fcDocument, "mbw", "Mbed Wizard File");
    setFileTypeDefinition(ftMCD, fcDocument, "mcd", "MathCad Document");
    setFileTypeDefinition(ftMDB, fcDocument, "mdb", "Microsoft Access Database");
    setFileTypeDefinition(ftMIF, fcDocument, "mif", "Microsoft Management Info");
    setFileTypeDefinition(ftMPD, fcDocument, "mpd", "Microsoft Miniport Driver");
    setFileTypeDefinition(ftMSV, fcAudio, "msv", "Sony Digital Voice Recorder File");
    // Three unrelated types use pdb: this one, the Microsoft program database and the Palm MIDI
    // sounds. This one comes first in code order and is the answer for the extension.
    setFileTypeDefinition(ftMapGuidePDB, fcDocument, "pdb", "Map & Guide Palm Database File");
    setFileTypeDefinition(ftMicrosoftFMT, fcDocument, "fmt", "Microsoft Printer Driver");
    setFileTypeDefinition(ftMicrosoftPDB, fcDocument, "pdb", "Microsoft C/C++ program database");
    setFileTypeDefinition(ftNLM, fcDocument, "nlm", "NetWare Loadable Module");
    setFileTypeDefinition(ftNSF, fcDocument, "nsf", "Lotus Notes File");
    setFileTypeDefinition(ftNTF, fcDocument, "ntf", "Lotus Notes File");
    setFileTypeDefinition(ftOTP, fcDocument, "otp", "CFW Graphics 3D CADE Plot");
    setFileTypeDefinition(ftOutlookMBX, fcDocument, "mbx", "Outlook Express Mailbox");
    setFileTypeDefinition(ftP3C, fcDocument, "p3c", "Project Planner Compressed File");
    setFileTypeDefinition(ftPBD, fcDocument, "pbd", "PowerBuilder File");
    setFileTypeDefinition(ftPFB, fcDocument, "pfb", "Adobe Font File");
    setFileTypeDefinition(ftPIC, fcImage, "pic", "OS/X QuickDraw File");
    setFileTypeDefinition(ftPKR, fcDocument, "pkr", "PGP public keyring");
    setFileTypeDefinition(ftPP5, fcImage, "pp5", "Picture Publisher File");
    setFileTypeDefinition(ftPPC, fcDocument, "ppc", "OS/X System File");
    // PRC1 and PRC2 differ only in code and name, like the two FTS rows; prc resolves to PRC1.
    setFileTypeDefinition(ftPRC1, fcDocument, "prc", "Palm Application/Library");
    setFileTypeDefinition(ftPRC2, fcDocument, "prc", "Palm Application/Library");
    setFileTypeDefinition(ftPRE, fcDocument, "pre", "Freelance Presentation File");
    setFileTypeDefinition(ftPRZ, fcDocument, "prz", "Freelance Graphics 97 File");
    setFileTypeDefinition(ftPT, fcDocument, "pt", "Kodak Precision Transform File");
    setFileTypeDefinition(ftPWD, fcDocument, "pwd", "Pocket WordPad Document");
    setFileTypeDefinition(ftPWL, fcDocument, "pwl", "Microsoft Windows password file");
    setFileTypeDefinition(ftPWP, fcDocument, "pwp", "Photoworks Album");
    // The only audio type among the three pdb rows. As it has the highest code of them, the
    // extension never leads here.
    setFileTypeDefinition(ftPalmMidiPDB, fcAudio, "pdb", "Palm System Midi Sounds");
    setFileTypeDefinition(ftQBW, fcDocument, "qbw", "Intuit Quickbook Windows");
    setFileTypeDefinition(ftQDA, fcDocument, "qda", "Generic Analysis Chart");
    setFileTypeDefinition(ftQXD, fcDocument, "qxd", "QuarkXpress File");
    setFileTypeDefinition(ftREG, fcDocument, "reg", "Regedit File");
    // The type is named RegistryData but its extension is dat, so the lookup reports any file
    // ending in dat as registry data. A caller should treat that as a hint, not as identification.
    setFileTypeDefinition(ftRegistryData, fcDocument, "dat", "Microsoft Registry File");
    setFileTypeDefinition(ftSAM, fcDocument, "sam", "Ami Pro");
    setFileTypeDefinition(ftSCC, fcDocument, "scc", "Microsoft Source Code Control");
    setFileTypeDefinition(ftSCD, fcDocument, "scd", "Microsoft Schedule +");
    setFileTypeDefinition(ftSCM, fcDocument, "scm", "Lotus ScreenCam");
    setFileTypeDefinition(ftSFW, fcImage, "sfw", "Photoworks File");
    setFileTypeDefinition(ftSHX, fcDocument, "shx", "Autodesk Compiled Shape File");
    setFileTypeDefinition(ftSIT, fcArchive, "sit", "Stuff It Expander");
    setFileTypeDefinition(ftSKR, fcDocument, "skr", "PGP secret keyring");
    setFileTypeDefinition(ftSLB, fcDocument, "slb", "AutoCAD Slide Library");
    setFileTypeDefinition(ftSLD, fcDocument, "sld", "AutoCAD Slide");
    setFileTypeDefinition(ftSMI, fcDocument, "smi", "Lotus SmartIcon");
    setFileTypeDefinition(ftSPA, fcDocument, "spa", "Spectral Data File");
    setFileTypeDefinition(ftTEX, fcImage, "tex", "Corel Texture");
    setFileTypeDefinition(ftTLB, fcDocument, "tlb", "Microsoft OLE type library");
    setFileTypeDefinition(ftTLX, fcDocument, "tlx", "Dictionary File");
    setFileTypeDefinition(ftTTF, fcDocument, "ttf", "TrueType Font");
    setFileTypeDefinition(ftUPI, fcImage, "upi", "Ulead PhotoImpact File Object");
    setFileTypeDefinition(ftURL, fcDocument, "url", "Internet Shortcut");
    setFileTypeDefinition(ftUSR, fcDocument, "usr", "Corel Photo-Paint User Defined File");
    setFileTypeDefinition(ftVOC, fcAudio, "voc", "Creative Voice File");
    setFileTypeDefinition(ftVSD, fcDocument, "vsd", "Microsoft Visio File");
    setFileTypeDefinition(ftWK1, fcDocument, "wk1", "Lotus 1-2-3 WK1");
    setFileTypeDefinition(ftWK3, fcDocument, "wk3", "Lotus 1-2-3 WK3");
    setFileTypeDefinition(ftWK4, fcDocument, "wk4", "Lotus 1-2-3 WK4");
    setFileTypeDefinition(ftWRI, fcDocument, "wri", "Microsoft Write");
    setFileTypeDefinition(ftZOO, fcArchive, "zoo", "ZOO Archive");
    // The OpenDocument types take the last three positions, after the otherwise roughly
    // alphabetical block that ends with ZOO. Codes index both arrays, so a type added in the
    // middle of the enum shifts every later code and needs its name at the same place.
    setFileTypeDefinition(ftODT, fcDocument, "odt", "OpenDocument Text");
    setFileTypeDefinition(ftODS, fcDocument, "ods", "OpenDocument Spreadsheet");
    setFileTypeDefinition(ftODP, fcDocument, "odp", "OpenDocument Presentation");
        // clang-format on

        for (uint32_t code = 0; code < FileTypeCount; ++code) {
            // Looks for codes that no call above has filled: their pointers are still null from
            // the initialization of the array. Such a gap is logged and the build carries on, so
            // readers of a row must allow for null fields.
            const FileTypeDefinition& row = fileTypeRows[code];
            if (row.FDescription == nullptr || row.FExtension == nullptr)
                LOG_ERROR_GLOBAL() << "Missing definition for " << code;
        }
        // Must stay the last step. The release store pairs with the acquire load in
        // isFileTypeMapBuilt, so a thread that reads true there also sees the rows written above;
        // set earlier, the flag could announce a table that is still being filled.
        fileTypeMapBuilt.store(true, std::memory_order_release);
    }

    // Compares whole strings, folding only A to Z. The result does not depend on the locale, and
    // bytes outside ASCII must match exactly.
    bool equalsIgnoringASCIICase(std::string_view a, std::string_view b)
    {
        // Besides being a quick exit, this keeps b[i] within bounds, because the loop counts to
        // the length of a.
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            // Shifts a capital by the distance between the two alphabets: J is 74, and 74 - 65 +
            // 97 = 106, which is j. Digits pass unchanged, so 3GP equals 3gp.
            auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
            if (lower(a[i]) != lower(b[i]))
                return false;
        }
        return true;
    }

} // namespace
} // namespace FileInf

// Reads the constant name array and never starts the table build. A code outside the enum's range
// gives <Unknown> in angle brackets, which differs from Unknown, the proper name of ftUnknown.
const char* FileInf::fileTypeName(EFileType code)
{
    return code < FileTypeCount ? FileTypeNames[code] : "<Unknown>";
}

const char* FileInf::categoryName(EFileCategory category)
{
    // Indexed by the category value, so the order must follow EFileCategory. No row built above
    // uses the text category, but its entry has to stay or the names after it would move down by
    // one.
    static constexpr const char* Names[]
        = { "Image", "Video", "Audio", "Text", "Document", "Archive", "Other" };
    // Seven names cover values 0 to 6; a value of 7, such as a category added without a name,
    // gives <Unknown> and does not read past the array.
    return category < std::size(Names) ? Names[category] : "<Unknown>";
}

// Gives access to the whole table, building it on the first call from whichever thread gets here
// first. The reference stays valid for the rest of the program, since the rows have static
// storage.
const FileTypeMap& FileInf::fileTypeMap()
{
    // After the build has completed this is only a cheap check. If the build left by an exception,
    // the flag would stay unset and the next caller would run it again.
    std::call_once(fileTypeMapOnce, buildFileTypeMap);
    return fileTypeRows;
}

// Only reports the state and never triggers the build, so it is false until some lookup has gone
// through fileTypeMap and that build has finished.
bool FileInf::isFileTypeMapBuilt() { return fileTypeMapBuilt.load(std::memory_order_acquire); }

// Always returns a usable reference, building the table if needed. An out-of-range code gets the
// ftUnknown row, with name Unknown and extension xxx, where fileTypeName would answer <Unknown>
// for the same code.
const FileTypeDefinition& FileInf::fileTypeDefinition(EFileType code)
{
    const FileTypeMap& rows = fileTypeMap();
    return rows[code < FileTypeCount ? code : ftUnknown];
}

// Scans the rows in code order and returns the first match, so the enum order decides between
// types that share an extension: mp4 gives ftMP4, not ftMSNV. The extension is expected without
// its dot; .jpg has four characters and matches no row. Empty input also ends in ftUnknown, as no
// row has an empty extension.
EFileType FileInf::fileTypeFromExtension(std::string_view extension)
{
    const FileTypeMap& rows = fileTypeMap();
    for (uint32_t code = 0; code < FileTypeCount; ++code) {
        // The null test has to come first: a row without a definition is only logged by the build,
        // and constructing a string_view from a null pointer is undefined.
        if (rows[code].FExtension != nullptr && equalsIgnoringASCIICase(extension, rows[code].FExtension))
            return EFileType(code);
    }
    // Reached when nothing matched. The same value comes back for xxx, which does match the
    // ftUnknown row, so a caller cannot tell the two cases apart.
    return ftUnknown;
}
