// Translation::TranslationManager: the definitions and samples that translators read.
#include "application/src/Translation/TranslationManager.h"

#include "application/src/Translation/XMLText.h"

#include <tinyxml.h>

namespace Translation {

namespace {

    // Builds the frame that both writers fill: an XML declaration, then one empty root element.
    // InsertEndChild stores a clone of the node it is given, so the temporaries may end here, and
    // the writers fetch the stored root through FirstChildElement.
    TiXmlDocument newDocument(const char* rootName)
    {
        TiXmlDocument document;
        document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", "yes"));
        document.InsertEndChild(TiXmlElement(rootName));
        return document;
    }

    // The element returned belongs to document, so the caller's document must outlive every use of
    // it. Null stands alike for a failed read, a text that does not parse and a missing or
    // differently named root; the name check keeps samples from being read as definitions.
    const TiXmlElement* readRoot(Utils::SequentialInStream& stream, TiXmlDocument& document, const char* rootName)
    {
        std::string text;
        if (!readAll(stream, text) || !parseXML(text, document))
            return nullptr;
        const TiXmlElement* root = document.FirstChildElement();
        return root && root->ValueStr() == rootName ? root : nullptr;
    }

} // namespace

// Each switch is checked on its own. A definition gathers the union of the variable names over its
// uses: one use with A and another with B leave A and B. Only the set's own variables count here,
// not its parent's or the global ones.
void TranslationManager::recordUse(const std::string& id, const VariableSet& vars)
{
    if (FDefinitionEnabled) {
        auto& definition = FDefinitions[id];
        if (!definition) {
            definition = std::make_unique<StringDefinition>();
            definition->FID = id;
        }
        for (const auto& [name, value] : vars.variables())
            definition->FVariables.insert(name);
    }
    if (FSamplingEnabled)
        recordSample(id, vars);
}

// Drops samples from the front, where the oldest are, until the limit holds: with a limit of 25
// and 27 samples the first two go. Zero or a negative limit means no limit; the test also keeps a
// negative count from becoming a huge size_t.
void TranslationManager::trimSamples(StringSamples& samples) const
{
    if (FSamplesPerString > 0)
        while (samples.FSamples.size() > size_t(FSamplesPerString))
            samples.FSamples.pop_front();
}

void TranslationManager::recordSample(const std::string& id, const VariableSet& vars)
{
    // Leaves before FSamples[id] below would create an entry, so an ID used without any variables
    // gets no empty sample list.
    if (vars.variables().empty() && FGlobalVariables.variables().empty())
        return;
    auto& samples = FSamples[id];
    if (!samples)
        samples = std::make_unique<StringSamples>();
    // Trimming comes before the search as well, so that a limit lowered since the last call takes
    // effect even when nothing is added.
    trimSamples(*samples);
    for (const VariableSet& sample : samples->FSamples)
        if (sample == vars)
            return;
    // The copy has no parent, so it does not depend on the lifetime of the caller's sets. The
    // order of the two loops matters: set leaves an existing name as it is, so with Name=a in vars
    // and Name=b among the global variables the sample keeps a.
    VariableSet copy;
    for (const auto& [name, value] : vars.variables())
        copy.set(name, value);
    for (const auto& [name, value] : FGlobalVariables.variables())
        copy.set(name, value);
    samples->FSamples.push_back(std::move(copy));
    trimSamples(*samples);
}

bool TranslationManager::writeDefinitions(Utils::SequentialOutStream& stream) const
{
    TiXmlDocument document = newDocument("TranslationDefinition");
    TiXmlElement* root = document.FirstChildElement();
    for (const auto& [id, definition] : FDefinitions) {
        TiXmlElement string("String");
        string.SetAttribute("ID", id);
        for (const std::string& name : definition->FVariables) {
            TiXmlElement variable("Variable");
            variable.SetAttribute("Name", name);
            string.InsertEndChild(variable);
        }
        // The element is cloned on insertion, so it has to be complete here; variables added to it
        // afterwards would not reach the document.
        root->InsertEndChild(string);
    }
    return writeAll(stream, printXML(document));
}

// Merges into the definitions present: known IDs gain names and lose none. A String without ID
// ends the reading with false, and what was taken from the elements before it stays.
bool TranslationManager::readDefinitions(Utils::SequentialInStream& stream)
{
    TiXmlDocument document;
    const TiXmlElement* root = readRoot(stream, document, "TranslationDefinition");
    if (!root)
        return false;
    for (const TiXmlElement* string = root->FirstChildElement("String"); string;
         string = string->NextSiblingElement("String")) {
        // The std::string argument picks the TinyXML overload that answers a std::string pointer,
        // null when the attribute is missing; a plain literal would pick the one answering const
        // char*.
        const std::string* id = string->Attribute(std::string("ID"));
        if (!id)
            return false;
        auto& definition = FDefinitions[*id];
        if (!definition) {
            definition = std::make_unique<StringDefinition>();
            definition->FID = *id;
        }
        for (const TiXmlElement* variable = string->FirstChildElement("Variable"); variable;
             variable = variable->NextSiblingElement("Variable"))
            if (const std::string* name = variable->Attribute(std::string("Name")))
                definition->FVariables.insert(*name);
    }
    return true;
}

bool TranslationManager::writeSamples(Utils::SequentialOutStream& stream) const
{
    TiXmlDocument document = newDocument("TranslationSamples");
    TiXmlElement* root = document.FirstChildElement();
    for (const auto& [id, samples] : FSamples) {
        TiXmlElement string("String");
        string.SetAttribute("ID", id);
        for (const VariableSet& sample : samples->FSamples) {
            TiXmlElement sampleElement("Sample");
            for (const auto& [name, value] : sample.variables()) {
                TiXmlElement variable("Variable");
                variable.SetAttribute("Name", name);
                variable.SetAttribute("Value", value);
                sampleElement.InsertEndChild(variable);
            }
            string.InsertEndChild(sampleElement);
        }
        root->InsertEndChild(string);
    }
    return writeAll(stream, printXML(document));
}

bool TranslationManager::readSamples(Utils::SequentialInStream& stream)
{
    TiXmlDocument document;
    const TiXmlElement* root = readRoot(stream, document, "TranslationSamples");
    if (!root)
        return false;
    for (const TiXmlElement* string = root->FirstChildElement("String"); string;
         string = string->NextSiblingElement("String")) {
        const std::string* id = string->Attribute(std::string("ID"));
        if (!id)
            return false;
        for (const TiXmlElement* sample = string->FirstChildElement("Sample"); sample;
             sample = sample->NextSiblingElement("Sample")) {
            VariableSet vars;
            for (const TiXmlElement* variable = sample->FirstChildElement("Variable"); variable;
                 variable = variable->NextSiblingElement("Variable")) {
                const std::string* name = variable->Attribute(std::string("Name"));
                const std::string* value = variable->Attribute(std::string("Value"));
                if (name && value)
                    vars.set(*name, *value);
            }
            // Calling recordSample directly lets samples load while sampling is switched off, and
            // applies the limit and the current global variables to them as to fresh ones.
            recordSample(*id, vars);
        }
    }
    return true;
}

void TranslationManager::regenerateSamples()
{
    // Remembered because recordUse records nothing while the switches are off: they are forced on
    // for the lookups below and put back at the end.
    const bool definitionEnabled = FDefinitionEnabled;
    const bool samplingEnabled = FSamplingEnabled;
    FDefinitionEnabled = true;
    FSamplingEnabled = true;
    std::set<std::string> ids;
    for (const auto& [id, definition] : FDefinitions)
        ids.insert(id);
    for (const auto& [language, translation] : FTranslations)
        for (const auto& [id, entry] : translation->strings())
            ids.insert(id);
    std::map<std::string, std::unique_ptr<StringSamples>> taken;
    // The old samples move aside, so the lookups read them from taken while recordSample fills the
    // emptied FSamples. Otherwise the lists being walked could grow or be trimmed under the loop.
    taken.swap(FSamples);
    for (const std::string& id : ids) {
        // Gives IDs without samples an empty list, so that the loop below reaches them too; IDs
        // known from samples alone are in taken already.
        auto& samples = taken[id];
        if (!samples)
            samples = std::make_unique<StringSamples>();
    }
    for (const auto& [language, translation] : FTranslations) {
        for (const auto& [id, samples] : taken) {
            if (samples->FSamples.empty()) {
                (void)translation->getString(id, FNoVariables);
                continue;
            }
            for (const VariableSet& sample : samples->FSamples)
                (void)translation->getString(id, sample);
        }
    }
    FDefinitionEnabled = definitionEnabled;
    FSamplingEnabled = samplingEnabled;
}

void TranslationManager::removeString(const std::string& id)
{
    // The ID goes from all three stores; left in one of them, it would be picked up again by
    // regenerateSamples.
    FDefinitions.erase(id);
    FSamples.erase(id);
    for (const auto& [language, translation] : FTranslations)
        (void)translation->removeString(id);
}

size_t TranslationManager::getSampleCount(const std::string& id) const
{
    const auto found = FSamples.find(id);
    return found == FSamples.end() ? 0 : found->second->FSamples.size();
}

// Index 0 is the oldest sample kept. The pointer leads into the stored list, so it must not be
// held across calls that record, trim or remove samples.
const VariableSet* TranslationManager::getSample(const std::string& id, size_t index) const
{
    const auto found = FSamples.find(id);
    if (found == FSamples.end() || index >= found->second->FSamples.size())
        return nullptr;
    return &found->second->FSamples[index];
}

} // namespace Translation
