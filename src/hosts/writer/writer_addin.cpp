#include "writer_addin.h"

#include <com/sun/star/awt/MessageBoxButtons.hpp>
#include <com/sun/star/awt/MessageBoxResults.hpp>
#include <com/sun/star/awt/MessageBoxType.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XMessageBox.hpp>
#include <com/sun/star/awt/XMessageBoxFactory.hpp>
#include <com/sun/star/awt/XWindowPeer.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <cppuhelper/weakref.hxx>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/text/XTextDocument.hpp>

#include <functional>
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

// The form layer's backend inside the office: windows still run their
// scripts (the batch window starts and closes), message boxes are the
// office's, over the frame the command runs in.
class WriterBackend : public ui::HeadlessBackend {
 public:
  Reference<XComponentContext> context;
  com::sun::star::uno::WeakReference<frame::XFrame> frame;

  int messageBox(const ui::MessageBoxRequest& r) override {
    HeadlessBackend::messageBox(r);  // recorded as everywhere
    try {
      Reference<frame::XFrame> f(frame);
      if (!context.is() || !f.is()) return ui::msgBoxDefaultButton(r.flags);
      Reference<awt::XWindowPeer> peer(f->getContainerWindow(), UNO_QUERY);
      Reference<awt::XMessageBoxFactory> factory(awt::Toolkit::create(context), UNO_QUERY);
      if (!peer.is() || !factory.is()) return ui::msgBoxDefaultButton(r.flags);
      const int b = r.flags & 7, icon = r.flags & 0x70;
      const sal_Int32 buttons = b == ui::vbOKCancel           ? awt::MessageBoxButtons::BUTTONS_OK_CANCEL
                                : b == ui::vbYesNo            ? awt::MessageBoxButtons::BUTTONS_YES_NO
                                : b == ui::vbYesNoCancel      ? awt::MessageBoxButtons::BUTTONS_YES_NO_CANCEL
                                : b == ui::vbRetryCancel      ? awt::MessageBoxButtons::BUTTONS_RETRY_CANCEL
                                : b == ui::vbAbortRetryIgnore ? awt::MessageBoxButtons::BUTTONS_ABORT_IGNORE_RETRY
                                                              : awt::MessageBoxButtons::BUTTONS_OK;
      const awt::MessageBoxType type = icon == ui::vbCritical      ? awt::MessageBoxType_ERRORBOX
                                       : icon == ui::vbQuestion    ? awt::MessageBoxType_QUERYBOX
                                       : icon == ui::vbExclamation ? awt::MessageBoxType_WARNINGBOX
                                       : icon == ui::vbInformation ? awt::MessageBoxType_INFOBOX
                                                                   : awt::MessageBoxType_MESSAGEBOX;
      const std::u16string& t = r.title.empty() ? ui::appTitle() : r.title;
      auto ou = [](const std::u16string& x) {
        return OUString(reinterpret_cast<const sal_Unicode*>(x.data()), static_cast<sal_Int32>(x.size()));
      };
      Reference<awt::XMessageBox> box = factory->createMessageBox(peer, type, buttons, ou(t), ou(r.prompt));
      if (!box.is()) return ui::msgBoxDefaultButton(r.flags);
      switch (box->execute()) {
        case awt::MessageBoxResults::OK: return ui::vbOK;
        case awt::MessageBoxResults::YES: return ui::vbYes;
        case awt::MessageBoxResults::NO: return ui::vbNo;
        case awt::MessageBoxResults::RETRY: return ui::vbRetry;
        case awt::MessageBoxResults::IGNORE: return ui::vbIgnore;
        default: {
          const int cancel = ui::msgBoxCancelButton(r.flags);
          return cancel != 0 ? cancel : ui::msgBoxDefaultButton(r.flags);
        }
      }
    } catch (const Exception&) {
      return ui::msgBoxDefaultButton(r.flags);
    }
  }
};

// The add-in, the host it lives in and what they share with the other
// programs: the same settings file and add-in folder.
struct Session {
  platform::SettingsStore settings;
  platform::AddinFolder folder;
  std::unique_ptr<host::MemoryApplication> app;
  WriterBackend ui;
  std::unique_ptr<addin::LoadedAddin> addin;
  // The last right-click: its mirror (recording), document and popup.
  std::unique_ptr<WriterMirror> pendingMirror;
  std::shared_ptr<host::DocumentModel> pendingModel;
  Reference<text::XTextDocument> pendingDoc;
  host::BarPtr popup;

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

// The mirror of the frame's document opened in the host with the frame's
// selection; a message when there is none.
std::string openMirror(Session& s, const Reference<frame::XController>& controller,
                       const Reference<text::XTextDocument>& doc, std::unique_ptr<WriterMirror>& mirror,
                       std::shared_ptr<host::DocumentModel>& model) {
  mirror = std::make_unique<WriterMirror>(doc);
  model = mirror->read();
  while (s.app->hasActiveDocument()) s.app->closeDocument();
  s.app->open(model);
  std::optional<std::pair<long, long>> sel = mirror->selection(controller);
  if (!sel) return "请把光标放在正文中再使用 Sonavel";
  s.app->selection().setRange(sel->first, sel->second);
  return {};
}

// Runs `work` as one undo step with the screen still, then writes the
// model's edits into Writer and puts the selection where the model has it.
std::string asOneStep(Session& s, const Reference<frame::XController>& controller,
                      const Reference<text::XTextDocument>& doc, WriterMirror& mirror,
                      const std::function<void()>& work) {
  Reference<frame::XModel> xmodel(doc, UNO_QUERY);
  Reference<document::XUndoManagerSupplier> undo(doc, UNO_QUERY);
  if (undo.is()) undo->getUndoManager()->enterUndoContext("Sonavel");
  if (xmodel.is()) xmodel->lockControllers();
  std::string failure;
  try {
    work();
    mirror.replay();
    mirror.select(controller, s.app->selection().start(), s.app->selection().end());
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (const Exception& e) {
    failure = OUStringToOString(e.Message, RTL_TEXTENCODING_UTF8).getStr();
  }
  if (xmodel.is()) xmodel->unlockControllers();
  if (undo.is()) undo->getUndoManager()->leaveUndoContext();
  return failure;
}

}  // namespace

std::string runCommand(const Reference<frame::XFrame>& frame, const std::u16string& tag) {
  if (!frame.is()) return "没有打开的文档";
  Reference<frame::XController> controller = frame->getController();
  if (!controller.is()) return "没有打开的文档";
  Reference<text::XTextDocument> doc(controller->getModel(), UNO_QUERY);
  if (!doc.is()) return "Sonavel 只能在文字处理文档中使用";
  Session& s = session();

  s.pendingMirror.reset();
  s.popup.reset();
  std::unique_ptr<WriterMirror> mirror;
  std::shared_ptr<host::DocumentModel> model;
  if (std::string why = openMirror(s, controller, doc, mirror, model); !why.empty()) return why;

  // The batch window runs as a user would run it: start, then close.
  if (s.ui.pendingScripts() == 0)
    s.ui.onModal<annotation::FrmPY>([](annotation::FrmPY& f) {
      f.cmdStart.click();
      f.cmdEnd.click();
    });
  // A tag of the add-in's toolbar is a click on that button (the switches
  // have handlers of their own); any other goes to the dispatcher.
  std::string failure = asOneStep(s, controller, doc, *mirror, [&] {
    host::BarPtr bar = (*s.addin)->BarSymbol();
    for (long i = 1; bar && i <= bar->controls().count(); ++i)
      if (bar->controls().item(i)->tag() == tag) return bar->controls().item(i)->execute();
    (*s.addin)->myBarbottunClik(tag);
  });
  model->onEdit = nullptr;
  return failure;
}

}  // namespace sonavel::writer

namespace sonavel::writer {

void setMessageFrame(const Reference<XComponentContext>& context, const Reference<frame::XFrame>& frame) {
  Session& s = session();
  s.ui.context = context;
  s.ui.frame = frame;
}

std::vector<MenuEntry> contextEntries(const Reference<frame::XFrame>& frame) {
  std::vector<MenuEntry> entries;
  if (!frame.is() || !frame->getController().is()) return entries;
  Reference<frame::XController> controller = frame->getController();
  Reference<text::XTextDocument> doc(controller->getModel(), UNO_QUERY);
  if (!doc.is()) return entries;
  Session& s = session();
  s.pendingMirror.reset();
  s.popup.reset();
  std::unique_ptr<WriterMirror> mirror;
  std::shared_ptr<host::DocumentModel> model;
  if (!openMirror(s, controller, doc, mirror, model).empty()) return entries;
  // The add-in builds its popup in the right-click event and shows it: the
  // host hands the popup here instead of drawing it.
  s.app->setPopupPresenter([&s](const host::BarPtr& bar, std::optional<int>, std::optional<int>) { s.popup = bar; });
  try {
    s.app->userRightClick(s.app->selection().start());
  } catch (const std::exception&) {
  }
  s.app->setPopupPresenter(nullptr);
  if (!s.popup) return entries;
  host::CommandBarControls& cs = s.popup->controls();
  for (long i = 1; i <= cs.count(); ++i) {
    host::ControlPtr c = cs.item(i);
    if (c && c->visible()) entries.push_back({c->caption(), c->beginGroup()});
  }
  s.pendingMirror = std::move(mirror);
  s.pendingModel = model;
  s.pendingDoc = doc;
  return entries;
}

std::string runContextEntry(const Reference<frame::XFrame>& frame, std::size_t index) {
  Session& s = session();
  if (!frame.is() || !s.pendingMirror || !s.popup) return {};
  Reference<frame::XController> controller = frame->getController();
  Reference<text::XTextDocument> doc(controller.is() ? controller->getModel() : nullptr, UNO_QUERY);
  if (!doc.is() || doc != s.pendingDoc) return {};
  host::ControlPtr chosen;
  std::size_t n = 0;
  host::CommandBarControls& cs = s.popup->controls();
  for (long i = 1; i <= cs.count(); ++i) {
    host::ControlPtr c = cs.item(i);
    if (c && c->visible() && n++ == index) chosen = c;
  }
  std::unique_ptr<WriterMirror> mirror = std::move(s.pendingMirror);
  std::shared_ptr<host::DocumentModel> model = std::move(s.pendingModel);
  s.popup.reset();
  if (!chosen) return {};
  std::string failure = asOneStep(s, controller, doc, *mirror, [&] { chosen->execute(); });
  model->onEdit = nullptr;
  return failure;
}

}  // namespace sonavel::writer
