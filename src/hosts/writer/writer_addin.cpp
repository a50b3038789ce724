#include "writer_addin.h"

#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/text/XTextDocument.hpp>

#include <memory>
#include <mutex>

#include "addin/connect.h"
#include "addin/loaded_addin.h"
#include "annotation/batch.h"
#include "host/memory_host.h"
#include "platform/addin_folder.h"
#include "platform/data_install.h"
#include "platform/settings_store.h"
#include "ui/headless.h"
#include "writer_mirror.h"

using rtl::OString;
using rtl::OUString;

namespace sonavel::writer {

using namespace com::sun::star;
using namespace com::sun::star::uno;

namespace {

// The add-in, the host it lives in and what they share with the other
// programs: the same settings file and add-in folder.
struct Session {
  platform::SettingsStore settings;
  platform::AddinFolder folder;
  std::unique_ptr<host::MemoryApplication> app;
  ui::HeadlessBackend ui;
  std::unique_ptr<addin::LoadedAddin> addin;

  Session() : app(host::createMemoryApplication(&settings)) {
    platform::installDefaultData(folder);
    app->openText(u"\n");
    addin = std::make_unique<addin::LoadedAddin>(*app, settings, folder);
  }
};

Session& session() {
  static Session* s = new Session;  // lives as long as the office
  return *s;
}

}  // namespace

std::string runCommand(const Reference<frame::XFrame>& frame, const std::u16string& tag) {
  if (!frame.is()) return "没有打开的文档";
  Reference<frame::XController> controller = frame->getController();
  if (!controller.is()) return "没有打开的文档";
  Reference<text::XTextDocument> doc(controller->getModel(), UNO_QUERY);
  if (!doc.is()) return "Sonavel 只能在文字处理文档中使用";
  Session& s = session();

  WriterMirror mirror(doc);
  std::shared_ptr<host::DocumentModel> model = mirror.read();
  while (s.app->hasActiveDocument()) s.app->closeDocument();
  s.app->open(model);
  std::optional<std::pair<long, long>> sel = mirror.selection(controller);
  if (!sel) return "请把光标放在正文中再使用 Sonavel";
  s.app->selection().setRange(sel->first, sel->second);

  // The batch window runs as a user would run it: start, then close.
  if (s.ui.pendingScripts() == 0)
    s.ui.onModal<annotation::FrmPY>([](annotation::FrmPY& f) {
      f.cmdStart.click();
      f.cmdEnd.click();
    });

  Reference<frame::XModel> xmodel(doc, UNO_QUERY);
  Reference<document::XUndoManagerSupplier> undo(doc, UNO_QUERY);
  if (undo.is()) undo->getUndoManager()->enterUndoContext("Sonavel");
  if (xmodel.is()) xmodel->lockControllers();
  std::string failure;
  try {
    (*s.addin)->myBarbottunClik(tag);
    mirror.replay();
    mirror.select(controller, s.app->selection().start(), s.app->selection().end());
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (const Exception& e) {
    failure = OUStringToOString(e.Message, RTL_TEXTENCODING_UTF8).getStr();
  }
  if (xmodel.is()) xmodel->unlockControllers();
  if (undo.is()) undo->getUndoManager()->leaveUndoContext();
  model->onEdit = nullptr;
  return failure;
}

}  // namespace sonavel::writer
