// What the verbs that change a document (annotate, run) share: where the
// result goes, the warning about a missing dictionary, and the ruby switch.
#pragma once

#include <filesystem>
#include <string>

#include "app_context.h"

namespace CLI {
class App;
}
namespace sonavel::addin {
class Connect;
}

namespace sonavel::cli {

// OUT when given, else NAME.annotated.EXT beside the input; never the input
// itself, and only a type the writer knows (checked before the run starts,
// so a long run is never lost to a bad name).
std::filesystem::path outputPath(const std::filesystem::path& in, const std::string& out);

// Loads the dictionaries and warns on stderr when they hold nothing.
void warnIfNoDictionary(addin::Connect& connect, const platform::AddinFolder& folder);

// --ruby: above/below phonetics written as ruby for this run.
void addRubyFlag(CLI::App& app, bool& ruby);
void applyRubyFlag(AppContext& ctx, bool ruby);

}  // namespace sonavel::cli
