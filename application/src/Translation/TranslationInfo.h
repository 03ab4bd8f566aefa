// Translation::TranslationInfo: the description of one translation, read from and written to
// the attributes of the root element "Translation" of a .lng file.
#pragma once

#include <cstdint>
#include <string>

class TiXmlElement;

namespace Log {
class ObjectDumper;
}

namespace Translation {

struct TranslationInfo {
    /// Never read from a file: ISOLanguageID, plus "/" and ISOCountryID when that is set.
    std::string FID;
    std::string FISOLanguageID; // lower case
    std::string FISOCountryID; // lower case, may be empty
    std::string FEnglishLanguageName;
    std::string FEnglishCountryName;
    std::string FLocalLanguageName;
    std::string FLocalCountryName;
    std::string FParentID; // lower case, may be empty
    int32_t FWindowsLocaleID = 0;

    /// Fills the description from a "Translation" element. False (logged) for another
    /// element name, a missing required attribute or a WindowsLocaleID that is no integer;
    /// fields read before the failure keep what was read.
    bool readFromXML(const TiXmlElement& element);
    /// Names the element "Translation" and writes the attributes (its other attributes are
    /// removed). False, with the element unchanged, when ISOLanguageID, EnglishLanguageName or
    /// LocalLanguageName is empty.
    bool saveToXML(TiXmlElement& element) const;

    bool operator==(const TranslationInfo&) const = default;

    void dumpMembers(Log::ObjectDumper& dumper) const;
};

/// Reads an attribute; when it is missing, logs it and answers false.
bool getTranslationAttribute(const TiXmlElement& element, const char* name, std::string& value);

/// An integer as WindowsLocaleID holds it: leading blanks, a sign, decimal digits or "0x" and
/// hexadecimal or a leading 0 and octal digits; the empty text is 0; values beyond 32 bits are
/// clamped. False when anything follows the number.
bool parseWindowsLocaleID(const std::string& text, int32_t& value);

} // namespace Translation
