#include "writer_addin.h"
#include "uno_text.h"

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
#include <com/sun/star/text/XTextRangeCompare.hpp>
#include <com/sun/star/text/XTextViewCursor.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertyAccess.hpp>
#include <com/sun/star/cui/ColorPicker.hpp>
#include <com/sun/star/ui/dialogs/ExecutableDialogResults.hpp>
#include <com/sun/star/ui/dialogs/FilePicker.hpp>
#include <com/sun/star/ui/dialogs/TemplateDescription.hpp>
#include <com/sun/star/ui/dialogs/XFilePicker3.hpp>
#include <com/sun/star/ui/dialogs/XFilterManager.hpp>
#include <osl/file.hxx>
#include <com/sun/star/system/SystemShellExecute.hpp>
#include <com/sun/star/system/SystemShellExecuteFlags.hpp>

#include "addin/connect.h"
#include "addin/forms.h"
#include "addin/loaded_addin.h"
#include "annotation/batch.h"
#include "annotation/layout.h"
#include "host/memory_host.h"
#include "platform/addin_folder.h"
#include "platform/data_install.h"
#include "platform/settings_store.h"
#include "online/dict_online_window.h"
#include "ui/headless.h"
#include "awt_forms.h"
#include "writer_mirror.h"

using rtl::OString;
using rtl::OUString;

namespace sonavel::writer {

using namespace com::sun::star;
using namespace com::sun::star::uno;

namespace {


// The form layer's backend inside the office: the add-in's windows are AWT
// dialogs over the frame the command runs in, its message boxes the
// office's own.
class WriterBackend : public ui::HeadlessBackend {
 public:
  Reference<XComponentContext> context;
  com::sun::star::uno::WeakReference<frame::XFrame> frame;
  std::unique_ptr<AwtForms> forms;

  void runModal(ui::Form& form) override {
    if (forms)
      forms->runModal(form);
    else
      HeadlessBackend::runModal(form);
  }
  void doEvents() override {
    HeadlessBackend::doEvents();
    if (forms) forms->doEvents();
  }
  // The office's own file dialog (headless: the queued answers, as elsewhere).
  std::optional<ui::FileDialogResult> fileDialog(const ui::FileDialogRequest& r) override {
    if (!context.is() || AwtForms::headless()) return HeadlessBackend::fileDialog(r);
    namespace dialogs = com::sun::star::ui::dialogs;
    try {
      const bool save = r.kind == ui::FileDialogRequest::Kind::Save;
      Reference<dialogs::XFilePicker3> picker = dialogs::FilePicker::createWithMode(
          context, save ? dialogs::TemplateDescription::FILESAVE_AUTOEXTENSION : dialogs::TemplateDescription::FILEOPEN_SIMPLE);
      if (!r.title.empty()) picker->setTitle(ou(r.title));
      const std::vector<ui::FileFilter> filters = ui::parseFilter(r.filter);
      for (const ui::FileFilter& f : filters) {
        std::u16string patterns;
        for (const std::u16string& p : f.patterns) patterns += (patterns.empty() ? u"" : u";") + p;
        picker->appendFilter(ou(f.description), ou(patterns));
      }
      if (r.filterIndex >= 1 && r.filterIndex <= static_cast<int>(filters.size()))
        picker->setCurrentFilter(ou(filters[static_cast<std::size_t>(r.filterIndex - 1)].description));
      OUString dir;
      if (!r.initDir.empty() && osl::FileBase::getFileURLFromSystemPath(ou(r.initDir), dir) == osl::FileBase::E_None)
        picker->setDisplayDirectory(dir);
      if (!r.fileName.empty()) {
        const std::size_t slash = r.fileName.find_last_of(u'/');
        picker->setDefaultName(ou(slash == std::u16string::npos ? r.fileName : r.fileName.substr(slash + 1)));
      }
      if (picker->execute() != dialogs::ExecutableDialogResults::OK) return std::nullopt;
      const Sequence<OUString> files = picker->getSelectedFiles();
      OUString path;
      if (files.getLength() == 0 || osl::FileBase::getSystemPathFromFileURL(files[0], path) != osl::FileBase::E_None)
        return std::nullopt;
      ui::FileDialogResult result;
      result.fileName = u16(path);
      const std::u16string chosen = u16(picker->getCurrentFilter());
      for (std::size_t i = 0; i < filters.size(); ++i)
        if (filters[i].description == chosen) result.filterIndex = static_cast<int>(i) + 1;
      return result;
    } catch (const Exception&) {
      return std::nullopt;
    }
  }
  // The office's colour chooser.
  std::optional<ui::Color> chooseColor(const ui::ColorRequest& r) override {
    if (!context.is() || AwtForms::headless()) return HeadlessBackend::chooseColor(r);
    try {
      Reference<frame::XFrame> f(frame);
      Reference<awt::XWindow> parent = f.is() ? f->getContainerWindow() : nullptr;
      Reference<com::sun::star::ui::dialogs::XExecutableDialog> dialog =
          com::sun::star::cui::ColorPicker::createWithParent(context, parent);
      Reference<beans::XPropertyAccess> access(dialog, UNO_QUERY);
      auto toOffice = [](ui::Color c) { return static_cast<sal_Int32>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)); };
      if (access.is() && r.initial) {
        Sequence<beans::PropertyValue> values(1);
        values.getArray()[0].Name = "Color";
        values.getArray()[0].Value <<= toOffice(*r.initial);
        access->setPropertyValues(values);
      }
      if (!dialog.is() || dialog->execute() != com::sun::star::ui::dialogs::ExecutableDialogResults::OK)
        return std::nullopt;
      if (!access.is()) return std::nullopt;
      for (const beans::PropertyValue& v : access->getPropertyValues()) {
        sal_Int32 c = 0;
        if (v.Name == "Color" && (v.Value >>= c)) return toOffice(c);  // the same swap both ways
      }
    } catch (const Exception&) {
    }
    return std::nullopt;
  }
  void formShown(ui::Form& f) override {
    if (forms) forms->shown(f);
  }
  void formHidden(ui::Form& f) override {
    if (forms) forms->hidden(f);
  }
  void formUnloaded(ui::Form& f) override {
    if (forms) forms->gone(f, false);
  }
  void formDestroyed(ui::Form& f) override {
    if (forms) forms->gone(f, true);
  }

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

// The online window's pages open in the system's browser (the office's
// dialogs have no browser control); the window keeps its history and its
// back and forward as a browser would report them. Only web addresses are
// handed to the system, and none from an office without a display.
class SystemBrowser : public online::HeadlessBrowser {
 public:
  explicit SystemBrowser(Reference<XComponentContext> context) : context_(std::move(context)) {}
  void navigate(const std::u16string& url) override {
    HeadlessBrowser::navigate(url);
    if (!context_.is() || AwtForms::headless()) return;
    const OUString address(reinterpret_cast<const sal_Unicode*>(url.data()), static_cast<sal_Int32>(url.size()));
    if (!address.startsWithIgnoreAsciiCase("https://") && !address.startsWithIgnoreAsciiCase("http://")) return;
    try {
      Reference<com::sun::star::system::XSystemShellExecute> shell =
          com::sun::star::system::SystemShellExecute::create(context_);
      shell->execute(address, OUString(), com::sun::star::system::SystemShellExecuteFlags::URIS_ONLY);
    } catch (const Exception&) {
    }
  }

 private:
  Reference<XComponentContext> context_;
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

  // How many commands are running (a modeless window's input outside them
  // opens the document first).
  int commandDepth = 0;
  // The command's mirror while it runs (the batch window writes each run
  // into Writer as it ends).
  WriterMirror* activeMirror = nullptr;
  Reference<frame::XController> activeController;
  Reference<text::XTextDocument> activeDoc;
  // Where the cursor was when the add-in last heard it move.
  Reference<text::XTextDocument> lastMoveDoc;
  Reference<text::XTextRange> lastMoveStart, lastMoveEnd;

  Session() : app(host::createMemoryApplication(&settings)) {
    platform::installDefaultData(folder);
    app->openText(u"\n");
    addin = std::make_unique<addin::LoadedAddin>(*app, settings, folder, [this](addin::Connect& c) {
      c.useWindows(std::make_unique<addin::AddinForms>(settings, folder));
      c.onlineWindow().useBrowser([this]() -> std::unique_ptr<online::WebBrowser> {
        return std::make_unique<SystemBrowser>(ui.context);
      });
    });
  }
};

Session* theSession = nullptr;  // made at the add-in's first use; lives as long as the office

Session& session() {
  if (!theSession) theSession = new Session;
  return *theSession;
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

// Writes the model's edits so far into Writer, the screen still meanwhile.
void writeEdits(Session& s, const Reference<frame::XController>& controller,
                const Reference<text::XTextDocument>& doc, WriterMirror& mirror, bool select = true) {
  Reference<frame::XModel> xmodel(doc, UNO_QUERY);
  if (xmodel.is()) xmodel->lockControllers();
  try {
    mirror.replay();
    if (select) mirror.select(controller, s.app->selection().start(), s.app->selection().end());
  } catch (...) {
    if (xmodel.is()) xmodel->unlockControllers();
    throw;
  }
  if (xmodel.is()) xmodel->unlockControllers();
}

// Runs `work` as one undo step, then writes the model's edits into Writer
// and puts the selection where the model has it.
std::string asOneStep(Session& s, const Reference<frame::XController>& controller,
                      const Reference<text::XTextDocument>& doc, WriterMirror& mirror,
                      const std::function<void()>& work, bool select = true) {
  Reference<document::XUndoManagerSupplier> undo(doc, UNO_QUERY);
  if (undo.is()) undo->getUndoManager()->enterUndoContext("Sonavel");
  ++s.commandDepth;
  WriterMirror* outerMirror = s.activeMirror;
  Reference<frame::XController> outerController = s.activeController;
  Reference<text::XTextDocument> outerDoc = s.activeDoc;
  s.activeMirror = &mirror;
  s.activeController = controller;
  s.activeDoc = doc;
  std::string failure;
  try {
    work();
    writeEdits(s, controller, doc, mirror, select);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (const Exception& e) {
    failure = OUStringToOString(e.Message, RTL_TEXTENCODING_UTF8).getStr();
  }
  s.activeMirror = outerMirror;
  s.activeController = outerController;
  s.activeDoc = outerDoc;
  --s.commandDepth;
  if (undo.is()) undo->getUndoManager()->leaveUndoContext();
  return failure;
}

// A window's input outside a command (a modeless window: the symbol chart,
// the dictionary manager) runs as a command of its own on the document of
// the frame the add-in last ran in.
void guarded(const std::function<void()>& action) {
  Session& s = session();
  if (s.commandDepth > 0) {
    action();
    return;
  }
  Reference<frame::XFrame> frame(s.ui.frame);
  Reference<frame::XController> controller = frame.is() ? frame->getController() : nullptr;
  Reference<text::XTextDocument> doc(controller.is() ? controller->getModel() : nullptr, UNO_QUERY);
  if (!doc.is()) {
    action();
    return;
  }
  s.pendingMirror.reset();
  s.popup.reset();
  std::unique_ptr<WriterMirror> mirror;
  std::shared_ptr<host::DocumentModel> model;
  openMirror(s, controller, doc, mirror, model);
  const std::string failure = asOneStep(s, controller, doc, *mirror, action);
  model->onEdit = nullptr;
  if (!failure.empty()) {
    const OUString f = OStringToOUString(OString(failure.c_str()), RTL_TEXTENCODING_UTF8);
    ui::MsgBox(std::u16string(reinterpret_cast<const char16_t*>(f.getStr()), static_cast<std::size_t>(f.getLength())),
               ui::vbExclamation);
  }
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

  // The batch window's run goes into Writer as it goes: what the model did
  // is written at every step of its percentage (the writing is most of a
  // run's time, so the percentage shows the real progress), and the rest
  // when the run ends; the teacher sees the passage annotated while the
  // window is still open. (A click on "停止" comes during the run, whose
  // end writes it.)
  annotation::FrmPY& batch = (*s.addin)->frmPY().instance();
  const ui::Connection afterRun = batch.cmdStart.Click.connect([&s, &batch] {
    if (s.activeMirror && batch.cmdEnd.enabled()) writeEdits(s, s.activeController, s.activeDoc, *s.activeMirror);
  });
  const ui::Connection duringRun = batch.lblBack.changed.connect([&s, &batch](ui::Property p) {
    if (p == ui::Property::Caption && s.activeMirror && !batch.cmdEnd.enabled())
      writeEdits(s, s.activeController, s.activeDoc, *s.activeMirror, false);
  });
  // A tag of the add-in's toolbar is a click on that button (the switches
  // have handlers of their own); any other goes to the dispatcher.
  std::string failure = asOneStep(s, controller, doc, *mirror, [&] {
    host::BarPtr bar = (*s.addin)->BarSymbol();
    for (long i = 1; bar && i <= bar->controls().count(); ++i)
      if (bar->controls().item(i)->tag() == tag) return bar->controls().item(i)->execute();
    (*s.addin)->myBarbottunClik(tag);
  });
  batch.cmdStart.Click.disconnect(afterRun);
  batch.lblBack.changed.disconnect(duringRun);
  model->onEdit = nullptr;
  return failure;
}

}  // namespace sonavel::writer

namespace sonavel::writer {

void setMessageFrame(const Reference<XComponentContext>& context, const Reference<frame::XFrame>& frame) {
  Session& s = session();
  s.ui.context = context;
  s.ui.frame = frame;
  if (!s.ui.forms && context.is()) {
    s.ui.forms = std::make_unique<AwtForms>(context);
    s.ui.forms->setGuard(guarded);
  }
  if (s.ui.forms && frame.is()) s.ui.forms->setParent(Reference<awt::XWindowPeer>(frame->getContainerWindow(), UNO_QUERY));
}

Reference<awt::XControl> shownDialog(const std::u16string& formName) {
  Session& s = session();
  return s.ui.forms ? s.ui.forms->dialogNamed(formName) : nullptr;
}

void selectionChanged(const Reference<frame::XFrame>& frame) {
  if (!theSession) return;  // the add-in has not run yet: no window of it is open
  Session& s = *theSession;
  if (s.commandDepth > 0 || !s.ui.forms || !frame.is()) return;
  // Only the symbol chart follows the cursor (each move reads the document).
  const std::vector<std::u16string> shown = s.ui.forms->shownNames();
  if (std::find(shown.begin(), shown.end(), u"frmInserSymbol") == shown.end()) return;
  Reference<frame::XController> controller = frame->getController();
  Reference<text::XTextDocument> doc(controller.is() ? controller->getModel() : nullptr, UNO_QUERY);
  Reference<text::XTextViewCursorSupplier> vcs(controller, UNO_QUERY);
  Reference<text::XTextViewCursor> view(vcs.is() ? vcs->getViewCursor() : nullptr);
  if (!doc.is() || !view.is()) return;
  // Heard once per place: what the add-in does here may be announced as a
  // move again.
  try {
    Reference<text::XTextRangeCompare> cmp(view->getText(), UNO_QUERY);
    if (cmp.is() && s.lastMoveStart.is() && s.lastMoveDoc == doc &&
        cmp->compareRegionStarts(s.lastMoveStart, view->getStart()) == 0 &&
        cmp->compareRegionEnds(s.lastMoveEnd, view->getEnd()) == 0)
      return;
  } catch (const Exception&) {
    // Another text than last time: a new place.
  }
  s.lastMoveDoc = doc;
  s.lastMoveStart.set(view->getText()->createTextCursorByRange(view->getStart()), UNO_QUERY);
  s.lastMoveEnd.set(view->getText()->createTextCursorByRange(view->getEnd()), UNO_QUERY);

  s.pendingMirror.reset();
  s.popup.reset();
  std::unique_ptr<WriterMirror> mirror;
  std::shared_ptr<host::DocumentModel> model;
  if (!openMirror(s, controller, doc, mirror, model).empty()) return;
  // The user's move, as the add-in hears it; its edits, if any, go into
  // Writer as one undo step, the selection staying where the user put it.
  ++s.commandDepth;
  try {
    s.app->userSelect(s.app->selection().start(), s.app->selection().end());
    if (mirror->hasEdits()) {
      Reference<document::XUndoManagerSupplier> undo(doc, UNO_QUERY);
      if (undo.is()) undo->getUndoManager()->enterUndoContext("Sonavel");
      try {
        writeEdits(s, controller, doc, *mirror, false);
      } catch (...) {
        if (undo.is()) undo->getUndoManager()->leaveUndoContext();
        throw;
      }
      if (undo.is()) undo->getUndoManager()->leaveUndoContext();
    }
    // What is typed next at an insertion point comes out in the font the
    // add-in gave it.
    if (s.app->selection().start() == s.app->selection().end()) {
      const std::u16string font = s.app->selection().font().name();
      Reference<beans::XPropertySet> cursor(view, UNO_QUERY);
      OUString now;
      if (font == annotation::kPhoneticFont && cursor.is() && (cursor->getPropertyValue("CharFontName") >>= now) &&
          now != ou(font))
        cursor->setPropertyValue("CharFontName", Any(ou(font)));
    }
  } catch (const std::exception&) {
  } catch (const Exception&) {
  }
  --s.commandDepth;
  model->onEdit = nullptr;
}

std::vector<std::u16string> shownForms() {
  Session& s = session();
  return s.ui.forms ? s.ui.forms->shownNames() : std::vector<std::u16string>{};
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
