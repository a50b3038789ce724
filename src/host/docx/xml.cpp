/*
 * Loads XML parts into pugixml documents, writes them back as UTF-8, and matches element names
 * under whatever namespace prefix a part uses. Both public parse functions go through one helper
 * that turns every rejection it detects into a DocxError naming the document and part. After a
 * load, wordPrefix reads the prefix from the root element, and the resulting Prefixed tests node
 * names against it.
 */
#include "host/docx/xml.h"

#include <cstring>
#include <sstream>

#include "host/docx/package.h"

namespace sonavel::docx {

bool hasDoctype(std::string_view bytes) {
  // pugixml would skip a DOCTYPE silently without parse_doctype; look for it
  // (and for a stray entity declaration) in the raw text as well. Each
  // marker starts with "<!": one pass over the '!', rare in a part.
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  for (const char* p = begin; p < end;) {
    const char* bang = static_cast<const char*>(std::memchr(p, '!', static_cast<std::size_t>(end - p)));
    if (!bang) return false;
    // The bang > begin test keeps bang[-1] inside the buffer when the text starts with '!'. A
    // marker inside a comment or CDATA section counts too, since this scan knows no XML structure.
    if (bang > begin && bang[-1] == '<') {
      std::string_view rest(bang - 1, static_cast<std::size_t>(end - bang + 1));
      for (std::string_view marker : {"<!DOCTYPE", "<!doctype", "<!ENTITY", "<!entity"})
        if (rest.starts_with(marker)) return true;
    }
    p = bang + 1;
  }
  return false;
}

namespace {
void parse(pugi::xml_document& doc, std::string_view bytes, char* inPlace, const std::string& partName,
           const std::string& displayName) {
  std::string who = (displayName.empty() ? std::string("文档") : "文档 " + displayName) + " 的部件 " + partName;
  // Must run before the load: in-place parsing rewrites the buffer that bytes views.
  if (hasDoctype(bytes)) throw DocxError(who + " 含有文档类型或实体声明，已拒绝");
  pugi::xml_parse_result r = inPlace ? doc.load_buffer_inplace(inPlace, bytes.size(), kParseOptions, pugi::encoding_auto)
                                     : doc.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
  if (!r) throw DocxError(who + " 不是有效的 XML（" + r.description() + "，位置 " + std::to_string(r.offset) + "）");
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_doctype) throw DocxError(who + " 含有文档类型或实体声明，已拒绝");
  if (!doc.document_element()) throw DocxError(who + " 没有根元素");
}
}  // namespace

void parseXml(pugi::xml_document& doc, std::string_view bytes, const std::string& partName,
              const std::string& displayName) {
  parse(doc, bytes, nullptr, partName, displayName);
}

// The document keeps pointing into bytes, so the string must outlive it and stay unmodified
// meanwhile.
void parseXmlInPlace(pugi::xml_document& doc, std::string& bytes, const std::string& partName,
                     const std::string& displayName) {
  parse(doc, bytes, bytes.data(), partName, displayName);
}

namespace {
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};
}  // namespace

std::string writeXml(const pugi::xml_document& doc) {
  StringWriter w;
  // Node handles are not bound by the const on doc, so the encoding change below stays in the
  // caller's document.
  pugi::xml_node decl = doc.first_child();
  bool hasDecl = decl.type() == pugi::node_declaration;
  // Parts are written as UTF-8 whatever they were read in (UTF-16 parts
  // exist): the declaration must say so.
  if (hasDecl)
    if (pugi::xml_attribute enc = decl.attribute("encoding"); enc && std::string_view(enc.value()) != "UTF-8" &&
                                                               std::string_view(enc.value()) != "utf-8")
      enc.set_value("UTF-8");
  // pugixml adds a default declaration when the document has none; an existing one is written out
  // as an ordinary node.
  unsigned flags = pugi::format_raw | (hasDecl ? pugi::format_no_declaration : 0u);
  doc.save(w, "", flags, pugi::encoding_utf8);
  return std::move(w.out);
}

// prefix carries its colon: "w:" and "p" match "w:p" (2 + 1 = 3 characters). Checking the length
// first keeps both substr calls in range.
bool Prefixed::is(pugi::xml_node n, std::string_view local) const {
  std::string_view name = n.name();
  return name.size() == prefix.size() + local.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(prefix.size()) == local;
}

Prefixed wordPrefix(const pugi::xml_document& doc) {
  pugi::xml_node root = doc.document_element();
  // The first matching declaration wins: "xmlns:w" gives "w:", a plain "xmlns" gives an empty
  // prefix. Without a match, or without a root, the result is "w:".
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
    std::string_view name = a.name();
    std::string_view value = a.value();
    if (value != kWordNs && value != kWordNsStrict) continue;
    if (name == "xmlns") return Prefixed{""};
    if (name.substr(0, 6) == "xmlns:") return Prefixed{std::string(name.substr(6)) + ":"};
  }
  return Prefixed{"w:"};
}

// The view points into the node's own name, so it must not outlive it.
std::string_view localName(pugi::xml_node n) {
  std::string_view name = n.name();
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace sonavel::docx
