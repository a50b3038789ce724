// Reading and writing documents by the file's extension.
//   .txt   in and out: one paragraph per line. Read as UTF-8 (with or
//          without a byte-order mark), as UTF-16 with its mark (or without
//          one, told by its NUL bytes), else in the
//          code page of the data files (GBK by default); written back in the
//          encoding and line-end style it was read in (see TextFormat)
//   .json  out: the model dump (see host/dump.h)
//   .docx  in and out: the package read is kept with the model and written
//          back with its changes (see host/docx/model_io.h)
// Other extensions are refused with a DocumentError naming the file.
// Failures of every kind (a file missing, unreadable or not writable, an
// encoding not told, a damaged package) are a DocumentError whose message
// names the file and the reason in Chinese.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/model.h"

namespace sonavel::platform {
class SettingsStore;
}

namespace sonavel::host {

struct DocumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How a plain-text document was written, so that the text written from it
// comes back in the same form. The defaults are those of a new text file.
struct TextFormat {
  enum class Encoding { Utf8, Utf16LE, Utf16BE, CodePage };
  Encoding encoding = Encoding::Utf8;
  bool byteOrderMark = false;
  std::string codePage;         // the converter, for Encoding::CodePage
  std::string lineEnd = "\n";   // "\r\n", "\n" or "\r": the first one of the file
  bool finalLineEnd = true;     // the last line ends with a line end
};

// The text of a .txt file and how it was written. Bytes that are valid in
// none of the encodings above are refused with a DocumentError (never replaced).
std::u16string decodeText(std::string_view bytes, TextFormat& format, const std::string& fileName);
// `text`: lines separated by "\n", the last one ended by "\n". A character
// the code page lacks makes the whole file UTF-8 (with a byte-order mark),
// with a warning on stderr, so that nothing is lost.
std::string encodeText(std::u16string_view text, const TextFormat& format, const std::string& fileName);

// `format`, when given, receives how a .txt file was written (left as it is
// for other types). `onlyToRead`: the model will be read, not saved (a
// .docx is then read a paragraph at a time and keeps none of its XML; a
// save still works, reading the file's package again).
std::shared_ptr<DocumentModel> loadDocument(const std::filesystem::path& path, TextFormat* format = nullptr,
                                            bool onlyToRead = false);
// `settings`: where the .docx writer reads "注音标记输出" (ruby output);
// without one, the settings file of the environment. `format`: the form of
// a .txt output (by default UTF-8, "\n", a final line end).
void saveDocument(const DocumentModel& doc, const std::filesystem::path& path,
                  const platform::SettingsStore* settings = nullptr, const TextFormat* format = nullptr);

}  // namespace sonavel::host
