// Fuzz target: any find text, wildcard or plain, searched forward and
// backward and replaced over any document text. Nothing may crash, and the
// model's invariants hold afterwards.
//   input: pattern (UTF-8) "\n" flags byte "\n" document text (UTF-8)
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/memory_host.h"
#include "text/ustring.h"

using namespace sonavel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t a = in.find('\n');
  if (a == std::string_view::npos || a + 2 > in.size()) return 0;
  std::u16string pattern = text::fromUtf8(in.substr(0, a));
  unsigned flags = static_cast<unsigned char>(in[a + 1]);
  std::u16string body = text::fromUtf8(in.substr(std::min(in.size(), a + 3)));
  if (body.size() > 4096 || pattern.size() > 256) return 0;

  auto app = host::createMemoryApplication();
  host::Document& doc = app->openText(body);
  if (flags & 8) {
    // A field in the middle, so hidden codes are in play.
    long mid = doc.content()->end() / 2;
    auto field = doc.fields()->add(doc.range(mid, mid));
    field->code()->setText(pattern);
    field->setShowCodes(flags & 16);
  }
  try {
    host::RangePtr r = doc.content();
    if (flags & 32) r = doc.range(doc.content()->end() / 3, doc.content()->end() / 3);
    host::Find& f = r->find();
    host::Find::Args args;
    args.findText = pattern;
    args.matchWildcards = (flags & 1) != 0;
    args.forward = (flags & 2) == 0;
    args.wrap = (flags & 4) ? 1 : 0;
    args.matchCase = (flags & 64) != 0;
    for (int i = 0; i < 8 && f.execute(args); ++i) r->collapse(args.forward.value() ? 0 : 1);
    host::RangePtr all = doc.content();
    args.replaceWith = (flags & 128) ? std::u16string(u"\\1^&x") : std::u16string();
    args.replace = 2;
    all->find().execute(args);
  } catch (const host::HostError&) {
  }
  app->activeModel()->check();
  return 0;
}
