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

constexpr char kImplementation[] = "org.sonavel.writer.Dispatcher";
constexpr char kProtocol[] = "vnd.sonavel:";

OUString implementationName() { return OUString::createFromAscii(kImplementation); }
Sequence<OUString> serviceNames() {
  Sequence<OUString> names(1);
  names.getArray()[0] = "com.sun.star.frame.ProtocolHandler";
  return names;
}

class Dispatcher : public cppu::WeakImplHelper4<frame::XDispatchProvider, frame::XDispatch, lang::XInitialization,
                                                lang::XServiceInfo> {
 public:
  explicit Dispatcher(const Reference<XComponentContext>& context) : context_(context) {}

  // XInitialization: the frame the handler serves.
  void SAL_CALL initialize(const Sequence<Any>& args) override {
    for (const Any& a : args) {
      Reference<frame::XFrame> f(a, UNO_QUERY);
      if (f.is()) frame_ = f;
    }
  }

  // XDispatchProvider
  Reference<frame::XDispatch> SAL_CALL queryDispatch(const util::URL& url, const OUString&, sal_Int32) override {
    if (url.Complete.startsWith(OUString::createFromAscii(kProtocol))) return this;
    return {};
  }
  Sequence<Reference<frame::XDispatch>> SAL_CALL queryDispatches(
      const Sequence<frame::DispatchDescriptor>& requests) override {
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
    const OUString tag = url.Complete.copy(prefix.getLength());
    const std::string failure =
        runCommand(frame_, std::u16string(reinterpret_cast<const char16_t*>(tag.getStr()),
                                          static_cast<std::size_t>(tag.getLength())));
    if (!failure.empty()) tell(OStringToOUString(OString(failure.c_str()), RTL_TEXTENCODING_UTF8));
  }
  void SAL_CALL addStatusListener(const Reference<frame::XStatusListener>&, const util::URL&) override {}
  void SAL_CALL removeStatusListener(const Reference<frame::XStatusListener>&, const util::URL&) override {}

  // XServiceInfo
  OUString SAL_CALL getImplementationName() override { return implementationName(); }
  sal_Bool SAL_CALL supportsService(const OUString& name) override { return cppu::supportsService(this, name); }
  Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return serviceNames(); }

 private:
  // A message box over the frame's window (none without a window: headless).
  void tell(const OUString& text) {
    try {
      if (!frame_.is()) return;
      Reference<awt::XWindowPeer> peer(frame_->getContainerWindow(), UNO_QUERY);
      Reference<awt::XMessageBoxFactory> factory(awt::Toolkit::create(context_), UNO_QUERY);
      if (!peer.is() || !factory.is()) return;
      Reference<awt::XMessageBox> box =
          factory->createMessageBox(peer, awt::MessageBoxType_WARNINGBOX, 1, "Sonavel", text);
      if (box.is()) box->execute();
    } catch (const Exception&) {
    }
  }

  Reference<XComponentContext> context_;
  Reference<frame::XFrame> frame_;
};

Reference<XInterface> SAL_CALL create(const Reference<XComponentContext>& context) {
  return static_cast<cppu::OWeakObject*>(new Dispatcher(context));
}

const cppu::ImplementationEntry kEntries[] = {
    {create, implementationName, serviceNames, cppu::createSingleComponentFactory, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};

}  // namespace
}  // namespace sonavel::writer

extern "C" SAL_DLLPUBLIC_EXPORT void* SAL_CALL component_getFactory(const char* name, void* serviceManager,
                                                                     void* registryKey) {
  return cppu::component_getFactoryHelper(name, serviceManager, registryKey, sonavel::writer::kEntries);
}

extern "C" SAL_DLLPUBLIC_EXPORT void SAL_CALL component_getImplementationEnvironment(const char** envTypeName,
                                                                                     uno_Environment**) {
  *envTypeName = CPPU_CURRENT_LANGUAGE_BINDING_NAME;
}
