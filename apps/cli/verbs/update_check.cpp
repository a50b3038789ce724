// sonavel update-check [--url URL]: reads the update-information page and
// prints the version fields and whether a newer version is published.
#include <iostream>

#include "online/update_check.h"
#include "text/ustring.h"
#include "verb.h"

namespace sonavel::cli {
namespace {

void field(const char* label, const std::u16string& value) {
  std::cout << label << "：" << text::toUtf8(value) << "\n";
}

RegisterVerb reg("update-check", [](CLI::App& app) -> VerbRun {
  app.description("检查最新版本");
  auto url = std::make_shared<std::string>();
  app.add_option("--url", *url, "更新信息地址（仅本次有效）");
  return [url](AppContext& ctx) {
    // Must come before the address is read from the checker, which works on these same settings.
    if (!url->empty()) ctx.settings->overrideForRun(settings::keys::UpdateUrl.name, text::fromUtf8(*url));
    platform::Internet internet(*ctx.settings);
    online::UpdateChecker checker(internet, *ctx.settings);
    std::u16string address = checker.address();
    // The address is checked for presence and then for its scheme before the network is tried, so
    // a bad setting is not reported as a lost connection.
    if (address.empty()) throw CliError("没有设置更新信息地址（设置“更新信息地址”，或用 --url）");
    if (!platform::isWebAddress(address)) throw CliError("更新信息地址不是 http 或 https 地址: " + text::toUtf8(address));
    if (!internet.IsOnline(address)) throw CliError("网络未连接");

    online::UpdateInfo info;
    // The page text goes into info first because both evaluations work from it; the version and
    // note printed below are filled in there.
    info.strUpdatePage = internet.GetWebPage(address);
    if (info.strUpdatePage.empty()) throw CliError("无法读取更新信息页");
    // One download is judged twice: the result with true is printed as the start-up reminder, the
    // one with false as whether a newer version exists. The two can differ.
    bool remind = checker.evaluate(info, true);
    bool newer = checker.evaluate(info, false);

    field("当前版本", checker.running());
    field("最新版本", info.strNewVersion);
    field("更新说明", info.varUpdateNote);
    // These two texts are cut straight from the page by their markers and are not fields of info.
    field("下载地址", online::GetMarkedText(info.strUpdatePage, online::kDownloadMarker));
    field("更新提示", online::GetMarkedText(info.strUpdatePage, online::kSwitchMarker));
    field("有新版本", newer ? u"是" : u"否");
    field("启动时提醒", remind ? u"是" : u"否");
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
