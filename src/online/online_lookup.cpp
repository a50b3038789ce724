#include "online/online_lookup.h"

#include <pugixml.hpp>

#include <string>

#include "platform/files.h"
#include "settings/keys.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::online {

namespace {

// Deeper than any answer of the service (dict > element > text), and far
// below what could exhaust anything.
constexpr int kMaxDepth = 64;

// The text content of an element: all its text and CDATA, in order.
std::u16string textContent(pugi::xml_node element) {
  std::string utf8;
  pugi::xml_node node = element.first_child();
  while (node) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) utf8 += node.value();
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && node != element && !node.next_sibling()) node = node.parent();
    if (!node || node == element) break;
    node = node.next_sibling();
  }
  return text::fromUtf8(utf8);
}

std::optional<std::u16string> firstChildText(pugi::xml_node dict, const char* name) {
  pugi::xml_node child = dict.child(name);
  if (!child) return std::nullopt;
  return textContent(child);
}

// Walks the whole tree without recursion; false when it is too deep.
bool collectRel(pugi::xml_node root, std::vector<std::u16string>& rel) {
  int depth = 0;
  pugi::xml_node node = root;
  for (;;) {
    if (node.type() == pugi::node_element && std::string_view(node.name()) == "rel")
      rel.push_back(textContent(node));
    if (node.first_child()) {
      node = node.first_child();
      if (++depth > kMaxDepth) return false;
      continue;
    }
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node == root) return true;
    node = node.next_sibling();
  }
}

}  // namespace

std::optional<DictAnswer> parseDictAnswer(std::u16string_view page) {
  // A document type declaration is the door to entity expansion; the
  // service never sends one.
  if (text::contains(page, u"<!DOCTYPE") || text::contains(page, u"<!ENTITY")) return std::nullopt;
  // The text is already decoded: hand it over as UTF-8 and let the
  // declaration's encoding be ignored.
  std::string utf8 = text::toUtf8(page);
  pugi::xml_document doc;
  pugi::xml_parse_result ok = doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!ok) return std::nullopt;
  pugi::xml_node dict = doc.document_element();
  if (!dict || std::string_view(dict.name()) != "dict") return std::nullopt;
  DictAnswer answer;
  if (!collectRel(doc, answer.rel)) return std::nullopt;
  answer.key = firstChildText(dict, "key");
  answer.audio = firstChildText(dict, "audio");
  answer.def = firstChildText(dict, "def");
  answer.pron = firstChildText(dict, "pron");
  return answer;
}

std::u16string percentEncode(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::u16string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char16_t>(c);
    } else {
      out += u'%';
      out += static_cast<char16_t>(hex[c >> 4]);
      out += static_cast<char16_t>(hex[c & 0xF]);
    }
  }
  return out;
}

OnlineDictionary::OnlineDictionary(platform::Internet& internet, const platform::SettingsStore& settings,
                                   const platform::AddinFolder& folder)
    : internet_(internet), settings_(settings), folder_(folder) {}

std::u16string OnlineDictionary::baseAddress() const {
  std::u16string base = text::trim(settings_.text(settings::keys::ServiceUrl));
  if (!base.empty() && base.back() != u'/') base += u'/';
  return base;
}

std::u16string OnlineDictionary::lookupAddress(std::u16string_view word) const {
  std::u16string base = baseAddress();
  if (base.empty()) return {};
  std::string bytes;
  try {
    bytes = text::encodeCodePage(word);
  } catch (const std::exception&) {
    return {};  // the service could not be told this text
  }
  return base + u"ws.php?q=" + percentEncode(bytes);
}

std::u16string OnlineDictionary::pageAddress(std::u16string_view word, long long mode) const {
  std::u16string base = baseAddress();
  if (base.empty()) return {};
  std::string bytes;
  try {
    bytes = text::encodeCodePage(word);
  } catch (const std::exception&) {
    return {};
  }
  return base + (mode == 0 ? u"mini.php?q=" : u"") + percentEncode(bytes);
}

void OnlineDictionary::GetOnlineInfo(OnlineLookupState& s, bool blnEnglish) {
  s.strAudioUrl.clear();
  s.strOnlineDef.clear();
  s.strOnlinePron.clear();

  std::size_t eq = s.strOnlineWord.find(u'=');
  if (eq != std::u16string::npos) s.strOnlineWord.resize(eq);

  // Not configured behaves like being offline.
  std::u16string address = lookupAddress(s.strOnlineWord);
  if (address.empty() || !internet_.IsOnline(address)) return;

  std::u16string page;
  try {
    page = internet_.GetWebPage(address);
  } catch (const std::exception&) {
    return;
  }
  if (page.empty()) return;

  // Keep the answer, in the code page when every character fits (the
  // original's form), else in UTF-8 so that nothing of it is lost. An
  // answer that declares itself UTF-8 is kept in UTF-8: the file must read
  // back as the document it says it is.
  try {
    std::u16string withEnd = page + u"\r\n";
    std::string declared = platform::declaredCharset({}, text::toUtf8(page.substr(0, 256)));
    for (char& c : declared)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string bytes;
    if (declared == "utf-8" || declared == "utf8") {
      bytes = text::toUtf8(withEnd);
    } else {
      try {
        bytes = text::encodeCodePage(withEnd);
      } catch (const text::EncodeError&) {
        bytes = text::toUtf8(withEnd);
      }
    }
    platform::writeFileAtomic(folder_.file(kAnswerFile), bytes);
  } catch (const std::exception&) {
    return;
  }

  std::optional<DictAnswer> answer;
  try {
    answer = parseDictAnswer(page);
  } catch (const std::exception&) {
    return;
  }
  if (!answer) return;

  if (blnEnglish) {
    if (answer->audio) s.strAudioUrl = *answer->audio;
    if (answer->def) s.strOnlineDef = text::replaceAll(*answer->def, u"\n", u"");
    if (answer->pron) s.strOnlinePron = u"[" + *answer->pron + u"]";
  } else {
    if (answer->def) s.varOnlineTrans = u"(" + text::replaceAll(*answer->def, u"\n", u",") + u")";
    if (answer->pron) s.varOnlinePinyin = u"[" + *answer->pron + u"]";
    if (!answer->rel.empty()) {
      for (const std::u16string& r : answer->rel) s.strOnlineRel += r + u";";
      s.strOnlineRel = u"<" + s.strOnlineRel + u">";
    }
  }
  if (answer->key) s.varOnlineKey = *answer->key;
}

}  // namespace sonavel::online
