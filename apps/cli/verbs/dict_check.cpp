// sonavel dict check FILE: every line of a dictionary file that the loader
// would not read as an entry, or whose entry has an empty phonetic, with its
// line number, so that a teacher can mend a hand-made dictionary before
// using it.
#include <filesystem>
#include <iostream>

#include "platform/files.h"
#include "text/codepage.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {

namespace {

// What is wrong with one line, or nothing. Blank lines and section headers
// (lines without "=") of a profile-style dictionary are no entries and no
// faults.
std::string lineFault(std::u16string_view line) {
  if (line.find(u'\uFFFD') != std::u16string_view::npos) return "有无法识别的字节（文件不是 GBK 编码？）";
  const std::size_t eq = line.find(u'=');
  if (eq == std::u16string_view::npos) {
    const std::u16string t = text::trim(line);
    if (t.empty() || (t.front() == u'[' && t.back() == u']')) return {};
    return "没有“=”，不是词条";
  }
  if (text::trim(line.substr(0, eq)).empty()) return "词头为空";
  std::u16string_view value = line.substr(eq + 1);
  const std::size_t second = value.find(u'=');
  if (second != std::u16string_view::npos) return "值中有第二个“=”，其后的内容不会读入";
  if (value.empty() || value.front() != u'|') return "值不以“|”开头";
  const std::vector<std::u16string> fields = text::split(value, u"|");
  if (fields.size() < 4) return "缺少音标字段（应为 词头=|解释|旧版音标|新版音标|）";
  const bool oldEmpty = text::trim(fields[2]).empty();
  const bool newEmpty = text::trim(fields[3]).empty();
  if (oldEmpty && newEmpty) return "音标为空";
  if (oldEmpty) return "旧版音标为空";
  if (newEmpty) return "新版音标为空";
  return {};
}

}  // namespace

// Adds "check" to the dict verb; its runner returns -1 when another
// subcommand was given.
VerbRun addDictCheckCommand(CLI::App& app) {
  CLI::App* check = app.add_subcommand("check", "检查词典文件：列出不能读入的行和音标为空的词条（带行号）");
  auto file = std::make_shared<std::string>();
  check->add_option("FILE", *file, "词典文件（.txt，.usd）")->required();
  return [check, file](AppContext&) -> int {
    if (!check->parsed()) return -1;
    // A CSV of entries (what the dictionary manager saves) has no "=" on
    // any line: every line would be reported.
    if (text::lower(text::fromUtf8(std::filesystem::path(*file).extension().string())) == u".csv")
      throw CliError("dict check 检查 .txt、.usd 词典文件；CSV 文件的条目请用 dict import 查看", 2);
    const std::optional<std::string> bytes = platform::readFile(*file);
    if (!bytes) throw CliError("找不到文件 " + *file);
    const std::u16string body = text::decodeCodePage(*bytes, text::codePageName());
    long number = 0, faults = 0;
    std::size_t pos = 0;
    while (pos < body.size()) {
      std::size_t end = body.find(u'\n', pos);
      if (end == std::u16string::npos) end = body.size();
      std::u16string_view line(body.data() + pos, end - pos);
      if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
      ++number;
      if (const std::string fault = lineFault(line); !fault.empty()) {
        ++faults;
        std::cout << "第 " << number << " 行：" << fault << "：" << text::toUtf8(line) << "\n";
      }
      pos = end + 1;
    }
    std::cerr << *file << "：共 " << number << " 行，" << (faults ? std::to_string(faults) + " 行有问题" : "没有问题")
              << "\n";
    return faults ? 1 : 0;
  };
}

}  // namespace sonavel::cli
