// sonavel dump FILE: the document model of FILE as JSON (stories, formatting
// runs, fields, footnotes, selection) on stdout.
#include <iostream>

#include "host/docx/document_files.h"
#include "host/dump.h"
#include "verb.h"

namespace sonavel::cli {
namespace {

RegisterVerb reg("dump", [](CLI::App& app) -> VerbRun {
  app.description("以 JSON 显示文档的内容：文字、格式、域、脚注和选定区域");
  auto file = std::make_shared<std::string>();
  app.add_option("FILE", *file, "文档（.txt 或 .docx）")->required();
  return [file](AppContext&) {
    auto doc = host::loadDocument(*file, nullptr, /*onlyToRead=*/true);
    // A document opens with the insertion point at the start of its text.
    host::writeDumpJson(std::cout, *doc, host::SelectionInfo{host::kMainStory, 0, 0});
    std::cout.flush();
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
