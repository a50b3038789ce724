// Reading and writing documents by the file's extension.
//   .txt   in and out: one paragraph per line (UTF-8)
//   .json  out: the model dump (see host/dump.h)
// Other extensions are refused with a CliError naming the file.
#pragma once

#include <filesystem>
#include <memory>

#include "host/model.h"

namespace sonavel::cli {

std::shared_ptr<host::DocumentModel> loadDocument(const std::filesystem::path& path);
void saveDocument(const host::DocumentModel& doc, const std::filesystem::path& path);

}  // namespace sonavel::cli
