/*
 * Prepares the input and output of a verb that changes a document, and prints the warnings and
 * hints that go with the run. openForEditing() reads on the calling thread, while OpeningDocument
 * reads on another one and lets the caller use app() until finish() brings the two together. Both
 * check the file types and the output path before reading. hintForPlacement() needs the finished
 * model, and the ruby override has to be set before the document is saved.
 */
#include "editing.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <vector>

#include "addin/connect.h"
#include "addin/loaded_addin.h"
#include "host/eq_field.h"
#include "host/field_scan.h"
#include "platform/process_end.h"
#include "settings/keys.h"
#include "verb.h"

namespace sonavel::cli {

std::filesystem::path outputPath(const std::filesystem::path& in, const std::string& out) {
  // An empty out turns "dir/a.docx" into "dir/a.annotated.docx".
  std::filesystem::path p = out.empty() ? in.parent_path() / (in.stem().string() + ".annotated" + in.extension().string())
                                        : std::filesystem::path(out);
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".txt" && ext != ".json" && ext != ".docx")
    throw CliError("不支持的输出文件类型：" + p.filename().string() + "（可用 .txt、.json、.docx）", 2);
  std::error_code ec;
  // equivalent() catches one file reached by two names, such as through a link, and with ec it
  // gives false instead of throwing. Comparing absolute paths also catches equal paths when no
  // such file exists.
  if (std::filesystem::equivalent(in, p, ec) || std::filesystem::absolute(in) == std::filesystem::absolute(p))
    throw CliError("输出文件不能是输入文件本身: " + p.string(), 2);
  return p;
}

namespace {

// The input's type first: a wrong input is named as the input.
void checkInputType(const std::filesystem::path& in) {
  std::string inExt = in.extension().string();
  for (char& c : inExt) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (inExt != ".txt" && inExt != ".docx")
    throw CliError("不支持的输入文件类型：" + in.string() + "（可用 .txt、.docx）", 2);
}

}  // namespace

OpeningDocument::OpeningDocument(const AppContext& ctx, const std::string& file, const std::string& out) {
  const std::filesystem::path in = file;
  checkInputType(in);
  d_.out = outputPath(in, out);
  d_.app = host::createMemoryApplication(ctx.settings.get());
  // launch::async starts the read now; the default policy could put it off until get(). The path
  // is copied, but the format is written through a pointer into d_, so this object must not move
  // and d_.format must not be read before finish().
  model_ = std::async(std::launch::async, [in, format = &d_.format] { return host::loadDocument(in, format); });
}

// A read still running (the caller failed meanwhile) is waited for: it
// writes into this object.
OpeningDocument::~OpeningDocument() {
  // After finish() the future is no longer valid and there is nothing to wait for. wait() does not
  // rethrow an error of the read, which a destructor could not let out.
  if (model_.valid()) model_.wait();
}

EditedDocument& OpeningDocument::finish() {
  // get() uses up the future, so finish() can be called only once. If the read failed it throws
  // here, before anything is opened in the application.
  d_.model = model_.get();
  d_.app->open(d_.model);
  return d_;
}

EditedDocument openForEditing(const AppContext& ctx, const std::string& file, const std::string& out) {
  EditedDocument d;
  const std::filesystem::path in = file;
  checkInputType(in);
  d.out = outputPath(in, out);
  d.model = host::loadDocument(in, &d.format);
  d.app = host::createMemoryApplication(ctx.settings.get());
  d.app->open(d.model);
  return d;
}

void keepUntilExit(EditedDocument&& edited) {
  // Held through a pointer because a static vector itself would be destroyed at exit, along with
  // its contents.
  static auto* kept = new std::vector<EditedDocument>();
  kept->push_back(std::move(edited));
  platform::endWithoutTeardown();
}

void keepUntilExit(std::unique_ptr<addin::LoadedAddin>&& addin) {
  static auto* kept = new std::vector<std::unique_ptr<addin::LoadedAddin>>();
  (*addin)->lookup().recorder().flush();
  kept->push_back(std::move(addin));
  platform::endWithoutTeardown();
}

bool loadDictionaries(addin::Connect& connect) {
  lexicon::LexiconStore& lexicon = connect.lexicon();
  lexicon.LoadDict();
  return lexicon.size() == 0;
}

void warnNoDictionary(const platform::AddinFolder& folder) {
  std::cerr << "警告：词典为空或不存在：" << folder.file(u"dictionary.txt").string() << "（查不到任何单词的音标）\n";
}

void warnIfNoDictionary(addin::Connect& connect, const platform::AddinFolder& folder) {
  if (loadDictionaries(connect)) warnNoDictionary(folder);
}

void hintForPlacement(const AppContext& ctx, const EditedDocument& edited) {
  std::string ext = edited.out.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".docx") return;
  // The first equation array decides: the fields are looked at from the
  // first mark on, one at a time, and the look stops there.
  host::DocumentModel& m = *edited.model;
  // Without fields n is 0 and the loop below does not run, which spares a plain document the scan.
  const long n = m.fieldCount(host::kMainStory) > 0 ? m.length(host::kMainStory) : 0;
  bool stacked = false;
  // p advances by one position, not past the field, so a field nested in another one's code or
  // result is examined as well.
  for (long p = std::min(n, m.firstFieldMark(host::kMainStory)); !stacked && p < n; ++p) {
    if (m.charAt(host::kMainStory, p) != host::kFieldBegin) continue;
    const host::FieldInfo f = host::fieldFrom(m, host::kMainStory, p);
    stacked = host::parseEqArray(m.text(host::kMainStory, f.codeStart, f.codeEnd)).has_value();
  }
  // Ruby replaces the fields only in the saved .docx; the model still holds equation arrays, so
  // this test works with either setting.
  if (!stacked) return;
  const bool ruby = ctx.settings->number(settings::keys::RubyOutput) == 1;
  const bool below = ctx.settings->number(settings::keys::PhoneticPosition) == 2;
  // At most one hint appears: fields without ruby give the first, ruby with position 2 the second,
  // and ruby with another position none.
  if (!ruby)
    std::cerr << "提示：单词上面/下面的音标写成了公式域，LibreOffice 不显示公式域；要在 LibreOffice 中看到音标，请加 --ruby\n";
  else if (below)
    std::cerr << "提示：LibreOffice 把单词下面的注音标记显示在单词上面\n";
}

void addRubyFlag(CLI::App& app, bool& ruby) {
  // The flag is bound by reference and filled in during parsing, so the variable must live until
  // then.
  app.add_flag("--ruby", ruby,
               "单词上面/下面的音标写成注音标记（ruby，LibreOffice 能显示），而不是公式域；同 --set 注音标记输出=1");
}

void applyRubyFlag(AppContext& ctx, bool ruby) {
  // Without the flag nothing is overridden, so ruby output switched on by --set or the settings
  // file stays on.
  if (ruby) ctx.settings->overrideForRun(settings::keys::RubyOutput.name, u"1");
}

}  // namespace sonavel::cli
