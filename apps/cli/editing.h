// What the verbs that change a document (annotate, run) share: where the
// result goes, the warning about a missing dictionary, and the ruby switch.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "app_context.h"
#include "host/docx/document_files.h"
#include "host/memory_host.h"

namespace CLI {
class App;
}
namespace sonavel::addin {
class Connect;
class LoadedAddin;
}

namespace sonavel::cli {

// OUT when given, else NAME.annotated.EXT beside the input; never the input
// itself, and only a type the writer knows (checked before the run starts,
// so a long run is never lost to a bad name).
std::filesystem::path outputPath(const std::filesystem::path& in, const std::string& out);

// A document opened for a verb that changes it: read in, shown in an
// in-memory host with the run's settings, written out in the format it was
// read in (for text files) to a path checked before anything runs.
struct EditedDocument {
  std::filesystem::path out;
  host::TextFormat format;
  std::shared_ptr<host::DocumentModel> model;
  std::unique_ptr<host::MemoryApplication> app;

  host::Document& document() { return app->activeDocument(); }
  void save(const AppContext& ctx) const { host::saveDocument(*model, out, ctx.settings.get(), &format); }
};
EditedDocument openForEditing(const AppContext& ctx, const std::string& file, const std::string& out);

// A document being read on a thread of its own while the caller goes on:
// the input's type and the output's path are checked first, and the host
// application exists at once, without the document (an add-in can connect
// to it meanwhile, as it connects before documents open in the word
// processor). finish() waits for the read, rethrows its error, and opens
// the document in the application.
class OpeningDocument {
 public:
  OpeningDocument(const AppContext& ctx, const std::string& file, const std::string& out);
  OpeningDocument(const OpeningDocument&) = delete;
  OpeningDocument& operator=(const OpeningDocument&) = delete;
  ~OpeningDocument();

  host::MemoryApplication& app() { return *d_.app; }
  // The document, kept here: the application it is open in outlives an
  // add-in made after this object.
  EditedDocument& finish();

 private:
  EditedDocument d_;  // its format is written by the read
  std::future<std::shared_ptr<host::DocumentModel>> model_;
};

// Hands a document whose work is done (written, its messages printed) to the
// end of the process: its model, the source package's paragraphs and the
// host objects only hold memory, and freeing a long document's millions of
// pieces one by one is time the user waits for and nobody sees. They stay
// reachable from a holder that is never destroyed; the exit returns the
// memory whole, and the process is reported ended before the kernel has
// freed it (platform::endWithoutTeardown).
void keepUntilExit(EditedDocument&& edited);
// The same for an add-in already unloaded: its objects (the dictionaries
// above all) are memory only; the records it keeps back are written first.
void keepUntilExit(std::unique_ptr<addin::LoadedAddin>&& addin);

// Loads the dictionaries and warns on stderr when they hold nothing.
void warnIfNoDictionary(addin::Connect& connect, const platform::AddinFolder& folder);
// The same in two steps: the load (true when the dictionaries hold
// nothing), and the warning, for a caller that has other errors to report
// first.
bool loadDictionaries(addin::Connect& connect);
void warnNoDictionary(const platform::AddinFolder& folder);

// After a run: when the document holds phonetics above or below words, a
// one-line hint on stderr about how LibreOffice shows them (it draws no
// equation fields; ruby it draws, but always above the word).
void hintForPlacement(const AppContext& ctx, const EditedDocument& edited);

// --ruby: above/below phonetics written as ruby for this run.
void addRubyFlag(CLI::App& app, bool& ruby);
void applyRubyFlag(AppContext& ctx, bool ruby);

}  // namespace sonavel::cli
