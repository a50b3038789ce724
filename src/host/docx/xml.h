// Reading and writing the XML parts of a package with pugixml.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace sonavel::docx {

// Parses a part, keeping whitespace text, comments and processing
// instructions so that writing it back changes nothing else. A document type
// declaration (and with it any entity declaration) is refused: parts of a
// package never have one, and entity expansion is a classic attack. Throws
// DocxError with a message naming the part.
void parseXml(pugi::xml_document& doc, std::string_view bytes, const std::string& partName,
              const std::string& displayName);

// The same, parsed in place: the tree points into `bytes`, which must stay
// (unchanged) while it lives.
void parseXmlInPlace(pugi::xml_document& doc, std::string& bytes, const std::string& partName,
                     const std::string& displayName);

// What parseXml keeps (whitespace text, declarations, comments, PIs).
inline constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration |
                                          pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;

// Text that makes parseXml refuse a part wherever it stands.
bool hasDoctype(std::string_view bytes);

// The part as UTF-8 bytes, as parsed plus the changes (no reformatting).
std::string writeXml(const pugi::xml_document& doc);

// Namespace-aware names: the prefix a part uses for a namespace ("w" in
// nearly every document, but any prefix is allowed).
struct Prefixed {
  std::string prefix;  // with the colon, or empty for the default namespace
  std::string operator()(std::string_view local) const { return prefix + std::string(local); }
  bool is(pugi::xml_node n, std::string_view local) const;
};

inline constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kWordNsStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";

// The prefix bound to the word-processing namespace on the root element.
Prefixed wordPrefix(const pugi::xml_document& doc);

// Local name of an element ("w:t" -> "t").
std::string_view localName(pugi::xml_node n);

}  // namespace sonavel::docx
