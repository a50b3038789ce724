// The dictionary manager's subcommands of `sonavel dict`, run on the window
// frmDict without a display:
//   dict import FILE          the rows a dictionary or CSV file imports to, as CSV
//   dict lookup-list VOCAB.txt [--separator T] -o OUT.csv|.usd|.txt
//                             the batch lookup of a vocabulary list, saved as
//                             CSV, as a dictionary (both appended) or as a
//                             vocabulary list
//   dict add FILE             the rows of a dictionary or CSV file added to
//                             the main dictionary in one atomic rewrite
#include <iostream>
#include <memory>

#include "dictman/dict_manager.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/phonetic_lookup.h"
#include "online/online_lookup.h"
#include "platform/data_install.h"
#include "platform/internet.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {

namespace {

namespace fs = std::filesystem;

struct ManagerOptions {
  std::string file;
  std::string separator;
  std::string output;
};

// The manager with the command line's services: the lexicon of the add-in
// folder, the online dictionary when one is configured, no speech. The
// phonetic style is pinned for this run only, so a killed run leaves the
// settings file as it was.
struct ManagerRun {
  explicit ManagerRun(AppContext& ctx)
      : lexicon(*ctx.folder, *ctx.settings),
        lookup(lexicon, *ctx.settings, *ctx.folder, nullptr, lookupState),
        internet(*ctx.settings),
        online(internet, *ctx.settings, *ctx.folder),
        manager(dictman::DictServices{
            *ctx.settings, *ctx.folder, lexicon, lookup, onlineState,
            [this] { return !online.baseAddress().empty() && internet.IsOnline(online.baseAddress()); },
            [this](bool english) { online.GetOnlineInfo(onlineState, english); }, nullptr, nullptr,
            dictman::StylePin::ThisRun}) {
    platform::installDefaultData(*ctx.folder);  // the default dictionary, on first use
  }
  ~ManagerRun() { manager.frmDict().unload(); }

  dictman::FrmDict& form() { return *manager.frmDict(); }

  lexicon::LexiconStore lexicon;
  lexicon::LookupState lookupState;
  lexicon::PhoneticLookup lookup;
  platform::Internet internet;
  online::OnlineDictionary online;
  online::OnlineLookupState onlineState;
  dictman::DictManager manager;
};

fs::path existingFile(const std::string& name) {
  std::error_code ec;
  if (!fs::is_regular_file(name, ec)) throw CliError("找不到文件: " + name);
  return fs::path(name);
}

void importOrFail(dictman::FrmDict& f, const fs::path& file) {
  if (!f.importDictionary(file)) throw CliError("无法读取文件: " + file.string());
}

std::string lowerExtension(const fs::path& p) {
  return text::toUtf8(text::lower(text::fromUtf8(p.extension().string())));
}

}  // namespace

// Adds the subcommands to `dict`; the runner returns -1 when none of them
// was given.
VerbRun addDictManagerCommands(CLI::App& app) {
  auto o = std::make_shared<ManagerOptions>();
  CLI::App* import = app.add_subcommand("import", "导入词典文件（.txt、.usd 或 .csv），以 CSV 显示导入的条目");
  import->add_option("FILE", o->file, "词典文件")->required();
  CLI::App* lookupList = app.add_subcommand(
      "lookup-list", "标注生词本：逐个查询生词本中的单词，保存为 CSV 或词典（.csv、.usd，追加到文件末尾）或生词本（.txt，替换文件）");
  lookupList->add_option("VOCAB", o->file, "生词本（文本文件，每行一个单词）")->required();
  lookupList->add_option("--separator", o->separator, "生词本分隔符，T表示tab，可以为空");
  lookupList->add_option("-o,--output", o->output, "保存到的文件：.csv、.usd 或 .txt")->required();
  CLI::App* add = app.add_subcommand("add", "将词典文件（.txt、.usd 或 .csv）的条目批量添加到主词典");
  add->add_option("FILE", o->file, "词典文件")->required();

  return [o, import, lookupList, add](AppContext& ctx) -> int {
    if (import->parsed()) {
      const fs::path file = existingFile(o->file);
      ManagerRun run(ctx);
      dictman::FrmDict& f = run.form();
      importOrFail(f, file);
      for (int r = 0; r < f.lstVUserAdd.count(); ++r) {
        const ui::ListItem& it = f.lstVUserAdd.item(r);
        std::cout << text::toUtf8(dictman::csvLine(f.rowEntry(r), it.subItem(dictman::ColListed),
                                                   it.subItem(dictman::ColNumber)))
                  << "\n";
      }
      std::cerr << text::toUtf8(f.lblBack.caption()) << "\n";
      return 0;
    }
    if (lookupList->parsed()) {
      const fs::path file = existingFile(o->file);
      const fs::path out(o->output);
      const std::string ext = lowerExtension(out);
      if (ext != ".csv" && ext != ".usd" && ext != ".txt")
        throw CliError("输出文件须以 .csv、.usd 或 .txt 结尾: " + o->output, 2);
      ManagerRun run(ctx);
      dictman::FrmDict& f = run.form();
      f.txtDe.setText(text::fromUtf8(o->separator));
      f.strSeparator = dictman::separatorFromBox(f.txtDe.text());
      if (!f.readVocabulary(file)) throw CliError("无法读取文件: " + o->file);
      if (f.lstReady.listCount() == 0) throw CliError("生词本中没有单词: " + o->file);
      // The progress, as the window shows it.
      f.lblBack.changed.connect([&f](ui::Property p) {
        if (p == ui::Property::Caption) std::cerr << text::toUtf8(f.lblBack.caption()) << "\n";
      });
      f.cmdBatD.raiseClick();
      auto failed = ext == ".txt" ? f.writeVocabulary(out) : f.appendRows(out);
      if (failed) throw CliError("保存失败：" + *failed);
      return 0;
    }
    if (add->parsed()) {
      const fs::path file = existingFile(o->file);
      ManagerRun run(ctx);
      dictman::FrmDict& f = run.form();
      importOrFail(f, file);
      std::cerr << text::toUtf8(f.lblBack.caption()) << "\n";
      long long written = 0, skipped = 0;
      if (auto failed = f.addRowsToMainDictionary(&written, &skipped)) throw CliError("保存失败：" + *failed);
      std::cerr << "存入 " << written << " 条";
      if (skipped > 0) std::cerr << "，跳过 " << skipped << " 条（缺少旧版或新版音标）";
      std::cerr << "\n" << text::toUtf8(dictman::kSaved) << "\n";
      return 0;
    }
    return -1;
  };
}

}  // namespace sonavel::cli
