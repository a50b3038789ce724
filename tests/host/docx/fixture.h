// Small .docx packages built in memory for the tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/docx/package.h"

namespace sonavel::docx::testing {

// Assembles a small word-processing package from strings and hands back its bytes, so a test only
// spells out the XML it is about. makeDocx grows the content-types list and the main part's
// relationships side by side as optional parts are asked for, closes both, and puts them with the
// generated parts into one list that Package turns into an archive. The two constants are spliced
// into the generated parts: the declaration in front, the prefix bindings on the root element of
// the word-processing ones.
inline const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline const char* kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// A package with the given body content (inside w:body) and, when not
// empty, footnotes (the w:footnote elements after the two separators); an
// extra part "word/styles.xml" is the document's styles part.
inline std::string makeDocx(const std::string& body, const std::string& footnotes = {},
                            std::vector<std::pair<std::string, std::string>> extra = {}) {
  // Stays open until the optional overrides below are appended. Parts without an override take the
  // type of their extension, so a test's .png needs no entry of its own.
  std::string types = std::string(kDecl) +
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                      "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                      "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                      "<Override PartName=\"/word/settings.xml\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>";
  // rId1 to rId3 go to settings, footnotes and styles; a body that mentions another id, such as
  // rId7, names a relationship this package does not hold.
  std::string rels = std::string(kDecl) +
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                     "relationships/settings\" Target=\"settings.xml\"/>";
  // A part is found through its relationship and typed by its override, so the footnotes part
  // added further down under this same condition needs both.
  if (!footnotes.empty()) {
    types += "<Override PartName=\"/word/footnotes.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/>";
    rels += "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/footnotes\" Target=\"footnotes.xml\"/>";
  }
  // Has to run while the names are still there: the last loop moves the pairs out of the list.
  for (const auto& [name, content] : extra)
    if (name == "word/styles.xml") {
      types += "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>";
      rels += "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "relationships/styles\" Target=\"styles.xml\"/>";
    }
  types += "</Types>";
  rels += "</Relationships>";
  // The section properties follow the given body as its last child; 11906 by 16838 twentieths of a
  // point is an A4 page.
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml", types},
      {"_rels/.rels", std::string(kDecl) +
                          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                          "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/_rels/document.xml.rels", rels},
      {"word/document.xml", std::string(kDecl) + "<w:document " + kW + "><w:body>" + body +
                                "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>"},
      {"word/settings.xml", std::string(kDecl) + "<w:settings " + kW + "><w:zoom w:percent=\"100\"/><w:compat/></w:settings>"},
  };
  // The separators take ids -1 and 0, so a test's own notes start at 1.
  if (!footnotes.empty())
    parts.emplace_back("word/footnotes.xml",
                       std::string(kDecl) + "<w:footnotes " + kW +
                           "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
                           "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/>"
                           "</w:r></w:p></w:footnote>" + footnotes + "</w:footnotes>");
  for (auto& p : extra) parts.push_back(std::move(p));
  return Package::fromParts(parts).originalBytes();
}

}  // namespace sonavel::docx::testing
