/*
 * Converts between files and the document model, choosing the format by the path's extension in
 * lower case. For .txt output the model is flattened: plainText() runs plainStory() over the main
 * story and then over the story of each footnote. saveDocument() builds the complete output in
 * memory before it touches the target, so a failed conversion leaves an existing file alone.
 * DocxError and write failures reach the caller as CliError.
 */
#include "document_io.h"

#include <algorithm>

#include "host/docx/model_io.h"
#include "host/dump.h"
#include "host/eq_field.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {

namespace {

std::string extensionOf(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The unsigned char parameter matters: tolower() is undefined for negative values other than
  // EOF, which a plain char above 127 can become.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// A story as plain text: paragraphs as lines; objects left out; footnote
// marks as "[n]"; a field gives its result, or, for an equation array
// without a result (a word with its phonetic above or below), its elements
// top to bottom separated by a space.
std::u16string plainStory(const host::DocumentModel& doc, host::StoryId story) {
  std::u16string t = doc.text(story);
  long note = 0;
  struct Open {
    std::u16string code;
    bool inCode = true;
    bool hadResult = false;
  };
  std::u16string out;
  out.reserve(t.size());
  // The fields still open at the current character, innermost last.
  std::vector<Open> open;
  // Routes a character by field nesting: outside fields to the output, in a field's code to that
  // code, and in a result to the output only if every enclosing field is in its result too. A
  // result nested inside another field's code is therefore dropped.
  auto emit = [&](char16_t c) {
    if (open.empty()) out.push_back(c);
    else if (open.back().inCode) open.back().code.push_back(c);
    else if (std::all_of(open.begin(), open.end(), [](const Open& o) { return !o.inCode; }))
      out.push_back(c);
  };
  for (char16_t c : t) {
    if (c == host::kFieldBegin) {
      open.push_back({});
    } else if (c == host::kFieldSeparator && !open.empty()) {
      open.back().inCode = false;
      open.back().hadResult = true;
    } else if (c == host::kFieldEnd && !open.empty()) {
      Open f = std::move(open.back());
      // Popped before anything is emitted, so that the elements below land in the surrounding
      // context: the output, or the code of an outer field.
      open.pop_back();
      // The result already went through emit() character by character; adding the elements would
      // show the word twice.
      if (f.hadResult) continue;
      if (auto eq = host::parseEqArray(f.code)) {
        std::u16string shown;
        // Elements "a" and "b" give "a b"; the space is added only once something precedes it.
        for (const std::u16string& e : eq->elements) shown += (shown.empty() ? u"" : u" ") + e;
        for (char16_t x : shown) emit(x);
      }
    } else if (c == host::kParagraphMark) {
      emit(u'\n');
    } else if (c == host::kFootnoteMark) {
      // The counter advances even when emit() sends the mark into a field's code, so the numbers
      // of later marks do not shift.
      for (char16_t x : u"[" + text::number(++note) + u"]") emit(x);
    } else if (c != host::kObjectChar) {
      emit(c);
    }
  }
  return out;
}

// The main text, then the footnotes, each as "[n] " and its text.
std::string plainText(const host::DocumentModel& doc) {
  std::u16string out = plainStory(doc, host::kMainStory);
  for (const host::FootnoteInfo& f : doc.footnotes()) {
    // Trailing line breaks are cut because each note gets one of its own: note 2 with the text
    // "see above\n" comes out as "[2] see above\n".
    std::u16string note = plainStory(doc, f.story);
    while (!note.empty() && note.back() == u'\n') note.pop_back();
    out += u"[" + text::number(f.number) + u"] " + note + u"\n";
  }
  return text::toUtf8(out);
}

}  // namespace

std::shared_ptr<host::DocumentModel> loadDocument(const std::filesystem::path& path) {
  std::string ext = extensionOf(path);
  if (ext == ".txt") {
    std::optional<std::string> read;
    try {
      read = platform::readFile(path);
    } catch (const std::exception& e) {
      throw CliError("无法读取文件 " + path.string() + "：" + e.what());
    }
    if (!read) throw CliError("找不到文件 " + path.string());
    std::string bytes = std::move(*read);
    // Drops a UTF-8 byte order mark, which would otherwise become the first character of the
    // document.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    auto doc = host::DocumentModel::fromPlainText(text::fromUtf8(bytes));
    doc->name = text::fromUtf8(path.filename().string());
    return doc;
  }
  if (ext == ".docx") {
    // With an error code exists() does not throw; a check that fails is reported as a file not
    // found.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw CliError("找不到文件 " + path.string());
    try {
      return docx::loadDocx(path);
    } catch (const docx::DocxError& e) {
      throw CliError(e.what());
    }
  }
  // A .json path ends here too: saveDocument() writes that format, but this function does not read
  // it.
  throw CliError("不支持的文件类型：" + path.string() + "（可用 .txt、.docx）");
}

void saveDocument(const host::DocumentModel& doc, const std::filesystem::path& path,
                  const platform::SettingsStore* settings) {
  std::string ext = extensionOf(path);
  std::string bytes;
  if (ext == ".txt") {
    bytes = plainText(doc);
  } else if (ext == ".json") {
    bytes = host::dumpJson(doc);
  } else if (ext == ".docx") {
    // "注音标记输出" = 1: ruby in place of equation fields, read now.
    try {
      if (settings) {
        bytes = docx::saveDocxBytes(doc, docx::saveOptionsFrom(*settings));
      } else {
        platform::SettingsStore store;
        bytes = docx::saveDocxBytes(doc, docx::saveOptionsFrom(store));
      }
    } catch (const docx::DocxError& e) {
      throw CliError(e.what());
    }
  } else {
    throw CliError("不支持的文件类型：" + path.string() + "（可用 .txt、.json、.docx）");
  }
  try {
    platform::writeFileAtomic(path, bytes);
  } catch (const std::exception& e) {
    throw CliError("无法写入文件 " + path.string() + "：" + e.what());
  }
}

}  // namespace sonavel::cli
