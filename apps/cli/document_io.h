// Reading and writing documents by the file's extension.
//   .txt   in and out: one paragraph per line (UTF-8)
//   .json  out: the model dump (see host/dump.h)
//   .docx  in and out: the package read is kept with the model and written
//          back with its changes (see host/docx/model_io.h)
// Other extensions are refused with a CliError naming the file.
#pragma once

#include <filesystem>
#include <memory>

#include "host/model.h"

namespace sonavel::platform {
class SettingsStore;
}

namespace sonavel::cli {

std::shared_ptr<host::DocumentModel> loadDocument(const std::filesystem::path& path);
// `settings`: where the .docx writer reads "注音标记输出" (ruby output);
// without one, the settings file of the environment.
void saveDocument(const host::DocumentModel& doc, const std::filesystem::path& path,
                  const platform::SettingsStore* settings = nullptr);

}  // namespace sonavel::cli
