/*
 * Keeps one path in the program's settings as the mark of a copy under way: begin writes it, end
 * blanks it, and a later start reads it back through takeLeftOver or leftOver. A blank text counts
 * the same as a missing entry, so the entry is never removed. Without a configuration the methods
 * do nothing or return an empty path.
 */
#include "application/src/Application/UnfinishedFile.h"

#include "application/src/Application/Controller.h"
#include "application/src/Configuration/ConfigNode.h"
#include "application/src/Configuration/ConfigValue.h"

#include <filesystem>
#include <system_error>
#include <utility>

using namespace Application;

UnfinishedFile::UnfinishedFile(Controller& program, std::string key)
    : FProgram(program)
    , FKey(std::move(key))
{
}

void UnfinishedFile::begin(const std::string& path)
{
    if (Configuration::ConfigNode* settings = FProgram.getConfiguration()) {
        settings->node(FKey).setString(path);
        FProgram.saveConfiguration();
    }
}

void UnfinishedFile::end()
{
    Configuration::ConfigNode* settings = FProgram.getConfiguration();
    // findNode does not create the entry, and with nothing recorded the settings are not saved
    // needlessly.
    if (!settings || !settings->findNode(FKey) || settings->findNode(FKey)->getString().empty())
        return;
    settings->node(FKey).setString(std::string());
    FProgram.saveConfiguration();
}

std::string UnfinishedFile::takeLeftOver()
{
    Configuration::ConfigNode* settings = FProgram.getConfiguration();
    const Configuration::ConfigValue* record = settings ? settings->findNode(FKey) : nullptr;
    if (!record)
        return {};
    const std::string path = record->getString();
    if (path.empty())
        return {};
    settings->node(FKey).setString(std::string());
    std::error_code error;
    // With the error code a path that cannot be examined counts as no file instead of throwing.
    return std::filesystem::is_regular_file(path, error) ? path : std::string();
}

std::string UnfinishedFile::leftOver()
{
    Configuration::ConfigNode* settings = FProgram.getConfiguration();
    const Configuration::ConfigValue* record = settings ? settings->findNode(FKey) : nullptr;
    const std::string path = record ? record->getString() : std::string();
    if (path.empty())
        return {};
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error))
        return path;
    // The file is gone, so there is nothing to name; end() blanks the record and saves that.
    end();
    return {};
}
