#include "document_io.h"

#include <algorithm>

#include "host/docx/model_io.h"
#include "host/dump.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {

namespace {

std::string extensionOf(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// The main text as plain text: paragraphs as lines; field codes and marks,
// footnote marks and objects left out, field results kept.
std::string plainText(const host::DocumentModel& doc) {
  std::u16string t = doc.text(host::kMainStory);
  std::u16string out;
  out.reserve(t.size());
  std::vector<bool> inCode;  // per open field: still in its code
  for (char16_t c : t) {
    if (c == host::kFieldBegin) {
      inCode.push_back(true);
    } else if (c == host::kFieldSeparator) {
      if (!inCode.empty()) inCode.back() = false;
    } else if (c == host::kFieldEnd) {
      if (!inCode.empty()) inCode.pop_back();
    } else if (std::find(inCode.begin(), inCode.end(), true) != inCode.end()) {
      continue;
    } else if (c == host::kParagraphMark) {
      out.push_back(u'\n');
    } else if (c == host::kFootnoteMark || c == host::kObjectChar) {
      continue;
    } else {
      out.push_back(c);
    }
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
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    auto doc = host::DocumentModel::fromPlainText(text::fromUtf8(bytes));
    doc->name = text::fromUtf8(path.filename().string());
    return doc;
  }
  if (ext == ".docx") {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw CliError("找不到文件 " + path.string());
    try {
      return docx::loadDocx(path);
    } catch (const docx::DocxError& e) {
      throw CliError(e.what());
    }
  }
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
