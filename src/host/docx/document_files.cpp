#include "host/docx/document_files.h"

#include <algorithm>
#include <iostream>

#include "host/docx/model_io.h"
#include "host/dump.h"
#include "host/eq_field.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::host {

namespace {

// The phonetic font, whose "M" stands for "\" in a field code.
constexpr std::u16string_view kPhoneticFont = u"Vokalith";

std::string extensionOf(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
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
  std::vector<Open> open;
  auto emit = [&](char16_t c) {
    if (open.empty()) out.push_back(c);
    else if (open.back().inCode) open.back().code.push_back(c);
    else if (std::all_of(open.begin(), open.end(), [](const Open& o) { return !o.inCode; }))
      out.push_back(c);
  };
  // In a field code the phonetic's "\" is written as "M" (the phonetic
  // font draws both as the same symbol); plain text gives the "\" back. A
  // stand-in keeps it out of the code's own escapes until the array is split.
  constexpr char16_t kBackslashStandIn = 0xE000;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char16_t c = t[i];
    if (c == u'M' && !open.empty() && open.back().inCode &&
        doc.formatAt(story, static_cast<long>(i)).nameAscii == kPhoneticFont)
      c = kBackslashStandIn;
    if (c == host::kFieldBegin) {
      open.push_back({});
    } else if (c == host::kFieldSeparator && !open.empty()) {
      open.back().inCode = false;
      open.back().hadResult = true;
    } else if (c == host::kFieldEnd && !open.empty()) {
      Open f = std::move(open.back());
      open.pop_back();
      if (f.hadResult) continue;
      if (auto eq = host::parseEqArray(f.code)) {
        std::u16string shown;
        for (const std::u16string& e : eq->elements) shown += (shown.empty() ? u"" : u" ") + e;
        for (char16_t x : shown) emit(x == kBackslashStandIn ? u'\\' : x);
      }
    } else if (c == host::kParagraphMark && i + 1 < t.size() && t[i + 1] == host::kCellMark) {
      // A table: the cells of a row on one line, separated by tabs.
      auto mark = doc.cellMarkAt(story, static_cast<long>(++i));
      if (mark && mark->rowEnd) {
        if (!out.empty() && out.back() == u'\t') out.pop_back();
        emit(u'\n');
      } else {
        emit(u'\t');
      }
    } else if (c == host::kParagraphMark) {
      emit(u'\n');
    } else if (c == host::kFootnoteMark) {
      for (char16_t x : u"[" + text::number(++note) + u"]") emit(x);
    } else if (c != host::kObjectChar) {
      emit(c);
    }
  }
  return out;
}

// The main text, the text boxes, then the footnotes, each as "[n] " and
// its text.
std::u16string plainText(const host::DocumentModel& doc) {
  std::u16string out = plainStory(doc, host::kMainStory);
  for (const auto& [box, tag] : doc.textBoxes()) out += plainStory(doc, box);
  for (const host::FootnoteInfo& f : doc.footnotes()) {
    std::u16string note = plainStory(doc, f.story);
    while (!note.empty() && note.back() == u'\n') note.pop_back();
    out += u"[" + text::number(f.number) + u"] " + note + u"\n";
  }
  return out;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool validUtf8(std::string_view b) {
  std::size_t i = 0;
  const std::size_t n = b.size();
  auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(b[k]) & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      ++i;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (!cont(i + 1)) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(i + 1) || !cont(i + 2)) return false;
      const unsigned char c1 = static_cast<unsigned char>(b[i + 1]);
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return false;
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
      const unsigned char c1 = static_cast<unsigned char>(b[i + 1]);
      if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::string toUtf16(std::u16string_view t, bool bigEndian, bool mark) {
  std::string out;
  out.reserve(t.size() * 2 + 2);
  auto put = [&](char16_t c) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  if (mark) put(u'\uFEFF');
  for (char16_t c : t) put(c);
  return out;
}

// Whether bytes without a mark are UTF-16 of mostly Latin text: NUL bytes,
// which no UTF-8 or code-page text has, in every other position. 0: no,
// 1: little-endian, 2: big-endian.
int utf16WithoutMark(std::string_view b) {
  const std::size_t n = std::min<std::size_t>(b.size(), 4096) & ~std::size_t(1);
  if (n < 2 || b.size() % 2 != 0) return 0;
  std::size_t evenNul = 0, oddNul = 0;
  for (std::size_t i = 0; i < n; i += 2) {
    evenNul += b[i] == '\0';
    oddNul += b[i + 1] == '\0';
  }
  const std::size_t pairs = n / 2;
  if (oddNul * 4 >= pairs && evenNul * 16 < pairs) return 1;
  if (evenNul * 4 >= pairs && oddNul * 16 < pairs) return 2;
  return 0;
}

// The first line end of the text, and whether the text ends with one.
void readLineEnds(std::u16string_view t, TextFormat& format) {
  const std::size_t at = t.find_first_of(u"\r\n");
  if (at != std::u16string_view::npos)
    format.lineEnd = t[at] == u'\n' ? "\n" : (at + 1 < t.size() && t[at + 1] == u'\n' ? "\r\n" : "\r");
  format.finalLineEnd = !t.empty() && (t.back() == u'\n' || t.back() == u'\r');
}

}  // namespace

std::u16string decodeText(std::string_view bytes, TextFormat& format, const std::string& fileName) {
  using Encoding = TextFormat::Encoding;
  format = TextFormat{};
  std::u16string t;
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) {
    format.byteOrderMark = true;
    bytes.remove_prefix(3);
    if (!validUtf8(bytes)) throw DocumentError("文件 " + fileName + " 标明为 UTF-8，但其中有无效的字节");
    t = text::fromUtf8(bytes);
  } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    const bool bigEndian = bytes[0] == '\xFE';
    format.encoding = bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE;
    format.byteOrderMark = true;
    bytes.remove_prefix(2);
    if (bytes.size() % 2 != 0) throw DocumentError("文件 " + fileName + " 标明为 UTF-16，但长度不是偶数字节");
    t = text::fromUtf16Bytes(bytes, bigEndian);
  } else if (const int kind = utf16WithoutMark(bytes)) {
    // Read as UTF-8 its NULs would stand between the letters, and every
    // letter would be annotated as a word of its own.
    format.encoding = kind == 2 ? Encoding::Utf16BE : Encoding::Utf16LE;
    t = text::fromUtf16Bytes(bytes, kind == 2);
  } else if (validUtf8(bytes)) {
    t = text::fromUtf8(bytes);
  } else {
    format.encoding = Encoding::CodePage;
    format.codePage = text::codePageName();
    try {
      t = text::decodeCodePage(bytes, format.codePage);
    } catch (const std::exception& e) {
      throw DocumentError("无法读取文件 " + fileName + "：" + e.what());
    }
    // The code page has no U+FFFD of its own: one here stands for bytes it
    // does not know, and the text would be changed if it were read on.
    if (t.find(u'\uFFFD') != std::u16string::npos)
      throw DocumentError("无法识别文件 " + fileName + " 的编码（既不是 UTF-8 或 UTF-16，也不是 " + format.codePage +
                     "）");
  }
  readLineEnds(t, format);
  return t;
}

std::string encodeText(std::u16string_view text, const TextFormat& format, const std::string& fileName) {
  using Encoding = TextFormat::Encoding;
  std::u16string t;
  t.reserve(text.size() + text.size() / 16);
  const std::u16string lineEnd = text::fromUtf8(format.lineEnd);
  for (char16_t c : text) {
    if (c == u'\n') t += lineEnd;
    else t += c;
  }
  if (!format.finalLineEnd && text::endsWith(t, lineEnd)) t.resize(t.size() - lineEnd.size());
  // Without a mark the reader tells UTF-16 by its NUL bytes: output that it
  // would take for something else than what it is gets its mark.
  const int utf16Kind = format.encoding == Encoding::Utf16BE ? 2 : format.encoding == Encoding::Utf16LE ? 1 : 0;
  switch (format.encoding) {
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
      std::string out = toUtf16(t, utf16Kind == 2, format.byteOrderMark);
      if (!format.byteOrderMark && utf16WithoutMark(out) != utf16Kind) out = toUtf16(t, utf16Kind == 2, true);
      return out;
    }
    case Encoding::CodePage:
      try {
        std::string out = text::encodeCodePage(t, format.codePage);
        if (utf16WithoutMark(out) == 0) return out;
        std::cerr << "警告：文本中有空字符，" << fileName << " 已改用 UTF-8 写出\n";
      } catch (const text::EncodeError& e) {
        std::cerr << "警告：" << e.what() << "，" << fileName << " 已改用 UTF-8 写出\n";
      }
      return "\xEF\xBB\xBF" + text::toUtf8(t);
    case Encoding::Utf8:
      break;
  }
  std::string out = text::toUtf8(t);
  return (format.byteOrderMark || utf16WithoutMark(out) != 0 ? "\xEF\xBB\xBF" : "") + out;
}

std::shared_ptr<host::DocumentModel> loadDocument(const std::filesystem::path& path, TextFormat* format,
                                                  bool onlyToRead) {
  std::string ext = extensionOf(path);
  if (ext == ".txt") {
    std::optional<std::string> read;
    try {
      read = platform::readFile(path);
    } catch (const platform::FileError& e) {
      throw DocumentError(e.what());  // names the file and the reason already
    } catch (const std::exception& e) {
      throw DocumentError(e.what());  // it names the file and the reason
    }
    if (!read) throw DocumentError("找不到文件 " + path.string());
    TextFormat readFormat;
    const std::u16string t = decodeText(*read, readFormat, path.string());
    read->clear();
    auto doc = host::DocumentModel::fromPlainText(t);
    if (format) *format = readFormat;
    doc->name = text::fromUtf8(path.filename().string());
    return doc;
  }
  if (ext == ".docx") {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw DocumentError("找不到文件 " + path.string());
    try {
      return onlyToRead ? docx::loadDocxForReading(path) : docx::loadDocx(path);
    } catch (const docx::DocxError& e) {
      throw DocumentError(e.what());
    }
  }
  throw DocumentError("不支持的输入文件类型：" + path.string() + "（可用 .txt、.docx）");
}

void saveDocument(const host::DocumentModel& doc, const std::filesystem::path& path,
                  const platform::SettingsStore* settings, const TextFormat* format) {
  std::string ext = extensionOf(path);
  std::string bytes;
  if (ext == ".txt") {
    bytes = encodeText(plainText(doc), format ? *format : TextFormat{}, path.string());
  } else if (ext == ".json") {
    bytes = host::dumpJson(doc);
  } else if (ext == ".docx") {
    // "注音标记输出" = 1: ruby in place of equation fields, read now. The
    // package is streamed into the file (a temporary one renamed at the
    // end), never held whole.
    try {
      if (settings) {
        docx::saveDocx(doc, path, docx::saveOptionsFrom(*settings));
      } else {
        platform::SettingsStore store;
        docx::saveDocx(doc, path, docx::saveOptionsFrom(store));
      }
    } catch (const docx::DocxFileError& e) {
      throw DocumentError(e.fileMessage);  // it names the file and the reason
    } catch (const docx::DocxError& e) {
      throw DocumentError(e.what());
    }
    return;
  } else {
    throw DocumentError("不支持的输出文件类型：" + path.string() + "（可用 .txt、.json、.docx）");
  }
  try {
    platform::writeFileAtomic(path, bytes);
  } catch (const std::exception& e) {
    throw DocumentError(e.what());  // it names the file and the reason
  }
}

}  // namespace sonavel::host
