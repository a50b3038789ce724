// sonavel online [--chinese] [--service URL] TEXT: asks the online
// dictionary service about an English word (or a Chinese text) and prints
// what the lookup found, one field a line.
#include <iostream>

#include "online/online_lookup.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {
namespace {

// Runs a single dictionary query and prints its fields. The runner checks the service address, the
// encoded query and the connection in that order, each with its own error, before GetOnlineInfo
// fills the state that the result test and the printing both read.
struct OnlineOptions {
  bool chinese = false;
  std::string service;
  std::string word;
};

void field(const char* label, const std::u16string& value) {
  std::cout << label << "：" << text::toUtf8(value) << "\n";
}

RegisterVerb reg("online", [](CLI::App& app) -> VerbRun {
  app.description("在线词典查询");
  auto o = std::make_shared<OnlineOptions>();
  app.add_flag("--chinese", o->chinese, "查询中文（显示翻译、拼音和相关词）");
  app.add_option("--service", o->service, "在线词典服务地址（仅本次有效）");
  app.add_option("TEXT", o->word, "要查询的单词或中文")->required();
  return [o](AppContext& ctx) {
    // Must come before baseAddress() is read below, or the check would not see the address given
    // for this run.
    if (!o->service.empty()) ctx.settings->overrideForRun(settings::keys::ServiceUrl.name, text::fromUtf8(o->service));
    platform::Internet internet(*ctx.settings);
    online::OnlineDictionary dict(internet, *ctx.settings, *ctx.folder);
    if (dict.baseAddress().empty())
      throw CliError("没有设置在线词典服务地址（设置“在线词典服务地址”，或用 --service）");
    if (!platform::isWebAddress(dict.baseAddress()))
      throw CliError("在线词典服务地址不是 http 或 https 地址: " + text::toUtf8(dict.baseAddress()));

    online::OnlineLookupState s;
    s.strOnlineWord = text::fromUtf8(o->word);
    // Only the part before the first "=" goes into the address: "run=x" gives "run". Without "=",
    // find returns npos and substr keeps the whole text.
    std::u16string address = dict.lookupAddress(s.strOnlineWord.substr(0, s.strOnlineWord.find(u'=')));
    if (address.empty()) throw CliError("这段文字无法用当前代码页发送给在线词典");
    if (!internet.IsOnline(address)) throw CliError("网络未连接");

    dict.GetOnlineInfo(s, !o->chinese);
    // One non-empty field of the chosen direction is enough to count as found.
    bool found = o->chinese ? !(s.varOnlineTrans.empty() && s.varOnlinePinyin.empty() && s.strOnlineRel.empty())
                            : !(s.strOnlineDef.empty() && s.strOnlinePron.empty() && s.strAudioUrl.empty());
    // A keyword alone also passes, and the other fields then print empty. Otherwise a recorded
    // failure is reported separately from an answer that held nothing usable.
    if (!found && s.varOnlineKey.empty()) {
      if (!internet.lastFailure().empty())
        throw CliError("无法从在线词典取得回答（" + internet.lastFailure() + "）");
      throw CliError("在线词典没有返回可用的结果");
    }

    field("单词", s.strOnlineWord);
    field("关键词", s.varOnlineKey);
    if (o->chinese) {
      field("翻译", s.varOnlineTrans);
      field("拼音", s.varOnlinePinyin);
      field("相关词", s.strOnlineRel);
    } else {
      field("释义", s.strOnlineDef);
      field("音标", s.strOnlinePron);
      field("发音", s.strAudioUrl);
    }
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
