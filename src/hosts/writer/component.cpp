// The extension's UNO component: a protocol handler for "vnd.sonavel:TAG"
// addresses, which the toolbar "Sonavel" and the menu entries dispatch; each
// runs the add-in's command of that tag on the frame's document.
#include <com/sun/star/awt/MessageBoxType.hpp>
#include <com/sun/star/awt/XMessageBox.hpp>
#include <com/sun/star/awt/XMessageBoxFactory.hpp>
#include <com/sun/star/awt/XWindowPeer.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/frame/DispatchDescriptor.hpp>
#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/lang/XInitialization.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/NoSuchElementException.hpp>
#include <com/sun/star/container/XIndexContainer.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/task/XJob.hpp>
#include <com/sun/star/ui/ContextMenuExecuteEvent.hpp>
#include <com/sun/star/ui/ContextMenuInterceptorAction.hpp>
#include <com/sun/star/ui/XContextMenuInterception.hpp>
#include <com/sun/star/ui/XContextMenuInterceptor.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/awt/AsyncCallback.hpp>
#include <com/sun/star/awt/XCallback.hpp>
#include <com/sun/star/awt/XRequestCallback.hpp>
#include <com/sun/star/view/XSelectionChangeListener.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/implbase2.hxx>
#include <cppuhelper/implbase4.hxx>
#include <cppuhelper/implementationentry.hxx>
#include <cppuhelper/supportsservice.hxx>
#include <uno/lbnames.h>

#include "writer_addin.h"

using rtl::OString;
using rtl::OUString;

namespace sonavel::writer {
namespace {

using namespace com::sun::star;
using namespace com::sun::star::uno;

// Three kinds of object are handed to the office through one factory table: a taker of command
// addresses, a job that hooks into new text views, and a lookup of open windows by name. On a
// right-click, MenuInterceptor collects the add-in's entries and writes their positions into
// "popup:N" addresses; a click brings N back to Dispatcher, which passes it to runContextEntry, so
// N counts within the entries last collected. Selection changes go another way: Dispatcher
// attaches a SelectionListener when it handles a dispatch, and the listener posts a callback that
// informs the add-in later. Commands report failure as text, and empty text shows no message.
constexpr char kImplementation[] = "org.sonavel.writer.Dispatcher";
// The colon belongs to the prefix, so what follows it is the bare tag. MenuInterceptor spells the
// same prefix out in its "popup:" addresses, so the two have to change together.
constexpr char kProtocol[] = "vnd.sonavel:";

OUString implementationName() { return OUString::createFromAscii(kImplementation); }
Sequence<OUString> serviceNames() {
  Sequence<OUString> names(1);
  names.getArray()[0] = "com.sun.star.frame.ProtocolHandler";
  return names;
}

// The user's moves of the selection in a text document's view, heard once
// the move is over: the add-in reads the document, which it must not do in
// the middle of the office's own notification.
class SelectionListener : public cppu::WeakImplHelper2<view::XSelectionChangeListener, awt::XCallback> {
 public:
  // The frame is kept through a weak reference: the view's controller holds this listener and the
  // frame holds the controller, so a strong reference back would close a ring that keeps all three
  // alive.
  SelectionListener(const Reference<XComponentContext>& context, const Reference<frame::XFrame>& frame)
      : context_(context), frame_(frame) {}
  // Runs inside the office's notification, so it just posts a callback to itself; notify does the
  // work once the office's event loop gets to it.
  void SAL_CALL selectionChanged(const lang::EventObject&) override {
    // Dragging over ten characters may announce ten changes: the first posts the callback, the
    // other nine return here, and notify then sees the final selection.
    if (pending_) return;  // one later look for any number of moves
    try {
      Reference<awt::XRequestCallback> later = awt::AsyncCallback::create(context_);
      // Set before the callback is posted, so that notify, whenever it runs, finds the flag set
      // and has the last word in clearing it.
      pending_ = true;
      later->addCallback(this, Any());
    } catch (const Exception&) {
      // Without this reset a failed post would leave the flag set, and later selection changes
      // would all be dropped at the test above.
      pending_ = false;
    }
  }
  void SAL_CALL notify(const Any&) override {
    // Cleared before the add-in is called, so a selection change made during that call posts a new
    // callback instead of being lost.
    pending_ = false;
    try {
      // The weak reference gives an empty one if the frame went away between the post and this
      // call; then there is nothing left to read.
      Reference<frame::XFrame> frame(frame_);
      if (frame.is()) sonavel::writer::selectionChanged(frame);
    } catch (const Exception&) {
    }
  }
  void SAL_CALL disposing(const lang::EventObject&) override {}

 private:
  Reference<XComponentContext> context_;
  WeakReference<frame::XFrame> frame_;
  bool pending_ = false;
};

// One object is both the provider and the dispatch it hands out, so the frame given to initialize
// is the one later commands run on. Until initialize has supplied a frame, frame_ is empty, and
// both listenToSelection and tell do nothing.
class Dispatcher : public cppu::WeakImplHelper4<frame::XDispatchProvider, frame::XDispatch, lang::XInitialization,
                                                lang::XServiceInfo> {
 public:
  explicit Dispatcher(const Reference<XComponentContext>& context) : context_(context) {}

  // XInitialization: the frame the handler serves.
  void SAL_CALL initialize(const Sequence<Any>& args) override {
    // Arguments that are not frames query to an empty reference and are skipped; with several
    // frames the last one stays.
    for (const Any& a : args) {
      Reference<frame::XFrame> f(a, UNO_QUERY);
      if (f.is()) frame_ = f;
    }
  }

  // XDispatchProvider
  Reference<frame::XDispatch> SAL_CALL queryDispatch(const util::URL& url, const OUString&, sal_Int32) override {
    // Addresses of other protocols get an empty reference, which tells the office that this
    // provider does not handle them.
    if (url.Complete.startsWith(OUString::createFromAscii(kProtocol))) return this;
    return {};
  }
  Sequence<Reference<frame::XDispatch>> SAL_CALL queryDispatches(
      const Sequence<frame::DispatchDescriptor>& requests) override {
    // The answers keep the order and number of the requests, with an empty reference at the place
    // of each address that is not handled here.
    Sequence<Reference<frame::XDispatch>> out(requests.getLength());
    Reference<frame::XDispatch>* o = out.getArray();
    for (sal_Int32 i = 0; i < requests.getLength(); ++i)
      o[i] = queryDispatch(requests[i].FeatureURL, requests[i].FrameName, requests[i].SearchFlags);
    return out;
  }

  // XDispatch
  void SAL_CALL dispatch(const util::URL& url, const Sequence<beans::PropertyValue>&) override {
    const OUString prefix = OUString::createFromAscii(kProtocol);
    if (!url.Complete.startsWith(prefix)) return;
    // "vnd.sonavel:popup:2" loses its 12 leading characters and leaves the tag "popup:2"; the test
    // above makes sure that the prefix is there to cut.
    const OUString tag = url.Complete.copy(prefix.getLength());
    setMessageFrame(context_, frame_);
    // Done ahead of the command, so that selection changes the command itself causes are heard as
    // well.
    listenToSelection();
    // An entry of the right-click menu: "popup:N" clicks entry N of the
    // last right-click; "menu?choose=N" right-clicks at the selection and
    // clicks entry N (as `sonavel menu --choose` does).
    if (tag.startsWith("popup:")) {
      // For "popup:2", copy(6) leaves "2", so N is 2, the third entry, as counting starts at 0.
      // The return keeps the tag from also being run as a command.
      report(runContextEntry(frame_, static_cast<std::size_t>(tag.copy(6).toInt32())));
      return;
    }
    if (tag.startsWith("menu?choose=")) {
      // The returned list is dropped. The call is needed because runContextEntry picks from the
      // entries of the last right-click, and here no menu was opened to collect them.
      contextEntries(frame_);
      report(runContextEntry(frame_, static_cast<std::size_t>(tag.copy(12).toInt32())));
      return;
    }
    // The tag is copied with its length given, as UTF-16 units of the same size on both sides; the
    // returned failure text is UTF-8 and is converted back for the message box.
    const std::string failure =
        runCommand(frame_, std::u16string(reinterpret_cast<const char16_t*>(tag.getStr()),
                                          static_cast<std::size_t>(tag.getLength())));
    if (!failure.empty()) tell(OStringToOUString(OString(failure.c_str()), RTL_TEXTENCODING_UTF8));
  }
  void SAL_CALL addStatusListener(const Reference<frame::XStatusListener>&, const util::URL&) override {}
  void SAL_CALL removeStatusListener(const Reference<frame::XStatusListener>&, const util::URL&) override {}

  // From the add-in's first command in a view on, its selection changes
  // reach the add-in (a view made before the extension was there, or
  // hidden, never ran the job that listens).
  void listenToSelection() {
    // Called at each dispatch, but the flag keeps this object to one registration. Since the flag
    // is set after the listener has been added, a frame that has no controller yet, or one without
    // a selection supplier, is tried again at the next dispatch.
    if (listening_ || !frame_.is()) return;
    Reference<view::XSelectionSupplier> selection(frame_->getController(), UNO_QUERY);
    if (!selection.is()) return;
    selection->addSelectionChangeListener(new SelectionListener(context_, frame_));
    listening_ = true;
  }

  void report(const std::string& failure) {
    if (!failure.empty()) tell(OStringToOUString(OString(failure.c_str()), RTL_TEXTENCODING_UTF8));
  }

  // XServiceInfo
  OUString SAL_CALL getImplementationName() override { return implementationName(); }
  sal_Bool SAL_CALL supportsService(const OUString& name) override { return cppu::supportsService(this, name); }
  Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return serviceNames(); }

 private:
  // A message box over the frame's window (none without a window: headless).
  void tell(const OUString& text) {
    // Showing the message is a last step that may fail quietly: UNO exceptions end here, so they
    // don't reach the caller of dispatch in place of the command's own failure.
    try {
      if (!frame_.is()) return;
      Reference<awt::XWindowPeer> peer(frame_->getContainerWindow(), UNO_QUERY);
      Reference<awt::XMessageBoxFactory> factory(awt::Toolkit::create(context_), UNO_QUERY);
      if (!peer.is() || !factory.is()) return;
      Reference<awt::XMessageBox> box =
          factory->createMessageBox(peer, awt::MessageBoxType_WARNINGBOX, 1, "Sonavel", text);
      // execute returns once the user has closed the box, so the dispatch that reported the
      // failure lasts until then.
      if (box.is()) box->execute();
    } catch (const Exception&) {
    }
  }

  Reference<XComponentContext> context_;
  Reference<frame::XFrame> frame_;
  bool listening_ = false;
};

// The cast to OWeakObject picks one base: the class inherits XInterface through several
// interfaces, and a direct conversion would be ambiguous.
Reference<XInterface> SAL_CALL create(const Reference<XComponentContext>& context) {
  return static_cast<cppu::OWeakObject*>(new Dispatcher(context));
}

// The right-click menu of a text document's view: the add-in's entries
// for the selection go after Writer's own, each dispatching "popup:N".
class MenuInterceptor : public cppu::WeakImplHelper1<ui::XContextMenuInterceptor> {
 public:
  // Held weakly for the same reason as in SelectionListener: the view keeps the interceptor, and
  // the interceptor must not keep the view's frame alive.
  explicit MenuInterceptor(const Reference<frame::XFrame>& frame) : frame_(frame) {}

  ui::ContextMenuInterceptorAction SAL_CALL notifyContextMenuExecute(const ui::ContextMenuExecuteEvent& event) override {
    try {
      Reference<frame::XFrame> frame(frame_);
      if (!frame.is()) return ui::ContextMenuInterceptorAction_IGNORED;
      const std::vector<MenuEntry> entries = contextEntries(frame);
      // Tested before the menu is touched, so a selection without entries leaves Writer's menu as
      // it was, with no separator dangling at its end.
      if (entries.empty()) return ui::ContextMenuInterceptorAction_IGNORED;
      Reference<container::XIndexContainer> menu = event.ActionTriggerContainer;
      // The menu container is also the factory for its own items and separators, so both are
      // created through it and not through the component context.
      Reference<lang::XMultiServiceFactory> factory(menu, UNO_QUERY);
      if (!menu.is() || !factory.is()) return ui::ContextMenuInterceptorAction_IGNORED;
      // Inserting at getCount() appends, which keeps the additions in order behind Writer's own
      // entries.
      auto separator = [&] {
        Reference<beans::XPropertySet> sep(factory->createInstance("com.sun.star.ui.ActionTriggerSeparator"),
                                           UNO_QUERY);
        menu->insertByIndex(menu->getCount(), Any(sep));
      };
      separator();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // The separator before the loop already opens the first group, so entry 0 gets no second
        // one. With three entries where 0 and 2 begin a group, the menu gains: separator, 0, 1,
        // separator, 2.
        if (entries[i].beginGroup && i > 0) separator();
        Reference<beans::XPropertySet> item(factory->createInstance("com.sun.star.ui.ActionTrigger"), UNO_QUERY);
        const std::u16string& c = entries[i].caption;
        item->setPropertyValue("Text", Any(OUString(reinterpret_cast<const sal_Unicode*>(c.data()),
                                                    static_cast<sal_Int32>(c.size()))));
        // The number is the position in entries, not in the menu: separators and Writer's own
        // items are not counted. Changing the order here without changing it in contextEntries
        // would make a click run another entry.
        item->setPropertyValue("CommandURL", Any("vnd.sonavel:popup:" + OUString::number(static_cast<sal_Int32>(i))));
        menu->insertByIndex(menu->getCount(), Any(item));
      }
      // Tells the office to show the menu as changed here; IGNORED would present it as untouched
      // by this interceptor.
      return ui::ContextMenuInterceptorAction_EXECUTE_MODIFIED;
    } catch (const Exception&) {
      return ui::ContextMenuInterceptorAction_IGNORED;
    }
  }

 private:
  WeakReference<frame::XFrame> frame_;
};

// The job run when a document view is made: a text document's view gets
// the interceptor of the add-in's right-click entries.
constexpr char kJobImplementation[] = "org.sonavel.writer.ViewJob";
OUString jobImplementationName() { return OUString::createFromAscii(kJobImplementation); }
Sequence<OUString> jobServiceNames() {
  Sequence<OUString> names(1);
  names.getArray()[0] = OUString::createFromAscii(kJobImplementation);
  return names;
}

class ViewJob : public cppu::WeakImplHelper2<task::XJob, lang::XServiceInfo> {
 public:
  // The office passes nested lists: an argument named "Environment" holds a list of its own, and
  // in that the value named "Frame" is the new view's frame. Arguments with other names are passed
  // over.
  Any SAL_CALL execute(const Sequence<beans::NamedValue>& args) override {
    for (const beans::NamedValue& a : args) {
      if (a.Name != "Environment") continue;
      Sequence<beans::NamedValue> env;
      // If the value has another type, the extraction leaves env empty and the loop below does not
      // run.
      a.Value >>= env;
      for (const beans::NamedValue& e : env) {
        Reference<frame::XFrame> frame(e.Value, UNO_QUERY);
        if (e.Name != "Frame" || !frame.is()) continue;
        Reference<frame::XController> c = frame->getController();
        // Without a controller the model is not asked for and doc stays empty. A model that is no
        // text document, such as a spreadsheet, also gives an empty reference, so its view gets no
        // interceptor.
        Reference<text::XTextDocument> doc(c.is() ? c->getModel() : nullptr, UNO_QUERY);
        Reference<ui::XContextMenuInterception> interception(c, UNO_QUERY);
        if (doc.is() && interception.is()) interception->registerContextMenuInterceptor(new MenuInterceptor(frame));
      }
    }
    // An empty result, as the job has nothing to hand back to the office.
    return Any();
  }
  OUString SAL_CALL getImplementationName() override { return jobImplementationName(); }
  sal_Bool SAL_CALL supportsService(const OUString& name) override { return cppu::supportsService(this, name); }
  Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return jobServiceNames(); }
};

Reference<XInterface> SAL_CALL createJob(const Reference<XComponentContext>&) {
  return static_cast<cppu::OWeakObject*>(new ViewJob);
}

// The add-in's windows shown at the moment, by form name, as their AWT
// dialogs: what a test or a macro reads back of a window on screen.
constexpr char kFormsImplementation[] = "org.sonavel.writer.FormWindows";
OUString formsImplementationName() { return OUString::createFromAscii(kFormsImplementation); }
Sequence<OUString> formsServiceNames() {
  Sequence<OUString> names(1);
  names.getArray()[0] = OUString::createFromAscii(kFormsImplementation);
  return names;
}

// Nothing is cached: each call asks the add-in again, so the answers follow windows as they open
// and close. A name listed by getElementNames may be gone by the time getByName asks for it.
class FormWindows : public cppu::WeakImplHelper2<container::XNameAccess, lang::XServiceInfo> {
 public:
  Any SAL_CALL getByName(const OUString& name) override {
    Reference<awt::XControl> d = shownDialog(u16(name));
    // XNameAccess reports an unknown name by this exception, not by an empty value; callers can
    // ask hasByName first.
    if (!d.is()) throw container::NoSuchElementException(name);
    return Any(d);
  }
  Sequence<OUString> SAL_CALL getElementNames() override {
    const std::vector<std::u16string> names = shownForms();
    Sequence<OUString> out(static_cast<sal_Int32>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i)
      out.getArray()[i] = OUString(reinterpret_cast<const sal_Unicode*>(names[i].data()),
                                   static_cast<sal_Int32>(names[i].size()));
    return out;
  }
  sal_Bool SAL_CALL hasByName(const OUString& name) override { return shownDialog(u16(name)).is(); }
  // Has to agree with what getByName puts into its Any, an XControl reference.
  Type SAL_CALL getElementType() override { return cppu::UnoType<awt::XControl>::get(); }
  sal_Bool SAL_CALL hasElements() override { return !shownForms().empty(); }
  OUString SAL_CALL getImplementationName() override { return formsImplementationName(); }
  sal_Bool SAL_CALL supportsService(const OUString& name) override { return cppu::supportsService(this, name); }
  Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return formsServiceNames(); }

 private:
  // Copies the text, so the result does not depend on the lifetime of the OUString passed in.
  static std::u16string u16(const OUString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.getStr()), static_cast<std::size_t>(s.getLength()));
  }
};

Reference<XInterface> SAL_CALL createForms(const Reference<XComponentContext>&) {
  return static_cast<cppu::OWeakObject*>(new FormWindows);
}

// One row per class that the office can create by name: how to make an object, its implementation
// name, its service names and the kind of factory. The row of nulls ends the search, so new rows
// go before it. The single component factory makes a new object per request, so state such as
// frame_ and listening_ is not shared between Dispatcher objects.
const cppu::ImplementationEntry kEntries[] = {
    {create, implementationName, serviceNames, cppu::createSingleComponentFactory, nullptr, 0},
    {createJob, jobImplementationName, jobServiceNames, cppu::createSingleComponentFactory, nullptr, 0},
    {createForms, formsImplementationName, formsServiceNames, cppu::createSingleComponentFactory, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};

}  // namespace
}  // namespace sonavel::writer

// The office finds this function by its plain C name when it loads the library. The helper
// compares the requested name with the implementation name of each row and returns null if none
// matches.
extern "C" SAL_DLLPUBLIC_EXPORT void* SAL_CALL component_getFactory(const char* name, void* serviceManager,
                                                                     void* registryKey) {
  return cppu::component_getFactoryHelper(name, serviceManager, registryKey, sonavel::writer::kEntries);
}

// Tells the office which C++ binding the library was built for, so that it can bridge calls if its
// own differs. The environment pointer is left as the caller set it.
extern "C" SAL_DLLPUBLIC_EXPORT void SAL_CALL component_getImplementationEnvironment(const char** envTypeName,
                                                                                     uno_Environment**) {
  *envTypeName = CPPU_CURRENT_LANGUAGE_BINDING_NAME;
}
