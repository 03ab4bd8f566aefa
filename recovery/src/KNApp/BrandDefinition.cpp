/*
 * Turns one OEM value into a brand: its name gives the sort key and the shown name, its text the
 * patterns that choose among the file types passed in. The choice is made once, in the
 * constructor, and applyFileTypes later hands the stored result to the controller.
 */
#include "recovery/src/KNApp/BrandDefinition.h"

#include "application/src/OEM/Value.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/Regex.h"
#include "foundation/src/Utils/StringUtils.h"
#include "recovery/src/KNApp/KNBaseController.h"
#include "recovery/src/KNApp/StripOrderPrefix.h"

using namespace KNApp;

BrandDefinition::BrandDefinition(const OEM::Value& value, const std::vector<FileInf::EFileType>& fileTypes)
{
    // The sort key keeps the order prefix that the brand name loses.
    FSortKey = FBrandName = value.name();
    if (hasOrderPrefix(FBrandName))
        FBrandName = Utils::trimChars(stripOrderPrefix(FBrandName), " \t");

    // Every piece counts, an empty one too: it matches every name.
    std::vector<Utils::Regex> patterns;
    for (const std::string& piece : Utils::split(value.content().asString(), ";,", " \t")) {
        Utils::Regex pattern;
        // A piece that does not compile is logged and left out; the remaining patterns still
        // count.
        if (!pattern.compile(piece, false, false)) {
            LOG_ERROR(this) << FSortKey << " file type pattern '" << piece << "' is not a valid regular expression";
            continue;
        }
        patterns.push_back(std::move(pattern));
    }
    for (FileInf::EFileType type : fileTypes) {
        const std::string name = FileInf::fileTypeName(type);
        for (const Utils::Regex& pattern : patterns) {
            if (pattern.match(name)) {
                FFileTypes.push_back(type);
                // One match is enough; going on would add the type again for each further pattern
                // that matches.
                break;
            }
        }
    }
}

void BrandDefinition::applyFileTypes() const
{
    KNBaseController* controller = KNBaseController::instance;
    if (!controller)
        return;
    // Types are only switched on here, never off, so applying several brands adds their types up.
    for (FileInf::EFileType type : FFileTypes)
        controller->setFileTypeEnabled(type, true);
}

void BrandDefinition::dumpMembers(Log::ObjectDumper& dumper) const
{
    std::vector<std::string> types;
    for (FileInf::EFileType type : FFileTypes)
        types.push_back(FileInf::fileTypeName(type));
    dumper.member("FSortKey", FSortKey).member("FBrandName", FBrandName).member("FFileTypes", types);
}
