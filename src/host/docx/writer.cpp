// Writing the stories back into the package.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <exception>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "host/docx/document_impl.h"
#include "platform/files.h"
#include "text/ustring.h"

namespace sonavel::docx {

namespace {

constexpr const char* kFootnotesType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes";
constexpr const char* kFootnotesContentType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml";
constexpr std::u16string_view kEqPrefix = u"eq \\a \\ac \\co 1\\vs 0\\hs 0(";

// Order of the children of w:rPr in the schema; the word processor refuses
// properties out of order.
constexpr std::array<std::string_view, 38> kRPrOrder = {
    "rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps", "strike", "dstrike", "outline", "shadow", "emboss",
    "imprint", "noProof", "snapToGrid", "vanish", "webHidden", "color", "spacing", "w", "kern", "position", "sz",
    "szCs", "highlight", "u", "effect", "bdr", "shd", "fitText", "vertAlign", "rtl", "cs", "em", "lang",
    "eastAsianLayout", "specVanish"};

int rank(std::string_view local) {
  for (std::size_t i = 0; i < kRPrOrder.size(); ++i)
    if (kRPrOrder[i] == local) return static_cast<int>(i);
  return static_cast<int>(kRPrOrder.size());
}

// One character (or special item) of a paragraph, for aligning what was read
// with what is written.
struct Tok {
  ItemKind kind;
  char16_t ch = 0;
  int object = -1;
  int note = 0;
  const RunFormat* format = nullptr;
  int source = -1;
  std::u16string_view span;  // a Text token for a whole item (else the one ch)
  std::u16string_view text() const { return span.empty() ? std::u16string_view(&ch, 1) : span; }
};

// One token per item, for a paragraph whose items all know their run.
std::vector<Tok> spans(const Paragraph& p) {
  std::vector<Tok> out;
  out.reserve(p.items.size());
  for (const Item& it : p.items) {
    if (it.kind == ItemKind::Text && it.text.empty()) continue;
    Tok t{it.kind, 0, it.object, it.note, &it.format, it.source, {}};
    if (it.kind == ItemKind::Text) t.span = it.text;
    out.push_back(t);
  }
  return out;
}

std::vector<Tok> tokens(const Paragraph& p) {
  std::vector<Tok> out;
  for (const Item& it : p.items) {
    if (it.kind == ItemKind::Text) {
      for (char16_t c : it.text) out.push_back(Tok{ItemKind::Text, c, -1, 0, &it.format, it.source, {}});
    } else {
      out.push_back(Tok{it.kind, 0, it.object, it.note, &it.format, it.source, {}});
    }
  }
  return out;
}

bool same(const Tok& a, const Tok& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == ItemKind::Text) return a.ch == b.ch;
  if (a.kind == ItemKind::Object) return a.object == b.object;
  return true;
}

// Gives each new token the run it most likely came from: equal tokens are
// matched in order; an insertion or deletion of up to kWindow tokens is
// skipped over; new text takes the run before it (as typing does).
void assignSources(const std::vector<Tok>& was, std::vector<Tok>& now) {
  constexpr std::size_t kWindow = 96;
  std::size_t i = 0, j = 0;
  std::vector<int> src(now.size(), -1);
  while (i < was.size() && j < now.size()) {
    if (same(was[i], now[j])) {
      src[j++] = was[i++].source;
      continue;
    }
    std::size_t a = 0, b = 0;
    for (std::size_t k = 1; k <= kWindow && j + k < now.size(); ++k)
      if (same(was[i], now[j + k])) {
        a = k;
        break;
      }
    for (std::size_t k = 1; k <= kWindow && i + k < was.size(); ++k)
      if (same(was[i + k], now[j])) {
        b = k;
        break;
      }
    if (a && (!b || a <= b)) j += a;
    else if (b) i += b;
    else src[j++] = was[i++].source;
  }
  int last = -1;
  for (std::size_t k = 0; k < now.size(); ++k) {
    if (now[k].source >= 0) src[k] = now[k].source;
    if (src[k] >= 0) last = src[k];
    else src[k] = last;
  }
  int next = -1;
  for (std::size_t k = now.size(); k-- > 0;) {
    if (src[k] >= 0) next = src[k];
    else src[k] = next;
    now[k].source = src[k];
  }
}

bool equalParagraphs(const Paragraph& a, const Paragraph& b) { return sameContent(a, b); }

// For each new paragraph, the paragraph read it stands for (-1: none):
// equal paragraphs at the start and the end pair up, the rest by position.
std::vector<int> pairParagraphs(const Story& was, const Story& now) {
  std::size_t n = now.paragraphs.size(), m = was.paragraphs.size();
  std::vector<int> origin(n, -1);
  std::size_t pre = 0;
  while (pre < n && pre < m && equalParagraphs(now.paragraphs[pre], was.paragraphs[pre])) {
    origin[pre] = static_cast<int>(pre);
    ++pre;
  }
  std::size_t suf = 0;
  while (suf < n - pre && suf < m - pre &&
         equalParagraphs(now.paragraphs[n - 1 - suf], was.paragraphs[m - 1 - suf])) {
    origin[n - 1 - suf] = static_cast<int>(m - 1 - suf);
    ++suf;
  }
  for (std::size_t k = pre; k < n - suf; ++k)
    if (k < m - suf) origin[k] = static_cast<int>(k);
  return origin;
}

std::string escapeText(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

struct StringWriter : pugi::xml_writer {
  std::string* out;
  void write(const void* data, size_t size) override { out->append(static_cast<const char*>(data), size); }
};

void print(std::string& out, pugi::xml_node n) {
  StringWriter w;
  w.out = &out;
  n.print(w, "", pugi::format_raw, pugi::encoding_utf8);
}

// The start tag of an element with its attributes.
void appendStartTag(std::string& s, pugi::xml_node n) {
  s += '<';
  s += n.name();
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    s += ' ';
    s += a.name();
    s += "=\"";
    s += escapeText(a.value());
    s += '"';
  }
  s += '>';
}

// A changed paragraph to generate when its part is written.
struct Job {
  const Paragraph* p;  // null: paragraph `index` of a body built on demand
  pugi::xml_node model;  // the paragraph whose properties it takes
  pugi::xml_node orig;   // the element read for it, if any
  int origin;
  // The fields open where the paragraph starts (1: in its code), so that
  // a field code running over a paragraph mark stays code after it.
  std::vector<int> fieldsAtStart;
  const Story* was;  // the story read that `origin` is of
  std::string pPr;   // properties of a new paragraph with none to copy
  std::size_t index = 0;
};

// Rewrites changed paragraphs. They are generated as XML text (a document
// annotated word by word has hundreds of thousands of runs, too many to
// build node by node); the part's tree gets a placeholder in their place,
// and the paragraph is generated when the part is written (PartStream).
// Elements the paragraphs replace are moved aside (graveyard()) until then:
// the generation still reads their runs' properties.
class Writer {
 public:
  Writer(WordDocument::Impl& d, PartState& ps, int part, std::vector<Job>& jobs)
      : d_(d), ps_(ps), part_(part), w_(ps.w), jobs_(jobs) {
    nP_ = w_("p");
    nR_ = w_("r");
    nPPr_ = w_("pPr");
    nSectPr_ = w_("sectPr");
    openR_ = "<" + nR_ + ">";
    closeR_ = "</" + nR_ + ">";
    for (int code = 0; code < 2; ++code) {
      std::string tag = w_(code ? "instrText" : "t");
      openT_[code] = "<" + tag + " xml:space=\"preserve\">";
      openTPlain_[code] = "<" + tag + ">";
      closeT_[code] = "</" + tag + ">";
    }
    tab_ = "<" + w_("tab") + "/>";
    br_ = "<" + w_("br") + "/>";
    pageBreak_ = "<" + w_("br") + " " + w_("type") + "=\"page\"/>";
    noBreakHyphen_ = "<" + w_("noBreakHyphen") + "/>";
    softHyphen_ = "<" + w_("softHyphen") + "/>";
    const char* types[3] = {"begin", "separate", "end"};
    for (int k = 0; k < 3; ++k)
      fieldChar_[k] = "<" + w_("fldChar") + " " + w_("fldCharType") + "=\"" + types[k] + "\"/></" + nR_ + ">";
    openP_ = "<" + nP_ + ">";
    closeP_ = "</" + nP_ + ">";
  }

  std::function<int(int)> noteId = [](int) { return 0; };
  // Paragraph properties for a new paragraph that has no paragraph to copy.
  std::string defaultPPr;
  // Builds a paragraph of a body given by index (WordDocument::BodyIndex).
  std::function<Paragraph(std::size_t)> build;

  // A story's element goes before `anchor` (the section properties), or
  // last when there is none.
  static void place(pugi::xml_node parent, pugi::xml_node anchor, pugi::xml_node node) {
    if (anchor) parent.insert_move_before(node, anchor);
    else parent.append_move(node);
  }
  static void placeCopy(pugi::xml_node parent, pugi::xml_node anchor, pugi::xml_node node) {
    if (anchor) parent.insert_copy_before(node, anchor);
    else parent.append_copy(node);
  }
  // The mark where the next job's paragraph is written in.
  void placeJobMark(pugi::xml_node parent, pugi::xml_node anchor) {
    pugi::xml_node pi = anchor ? parent.insert_child_before(pugi::node_pi, anchor) : parent.append_child(pugi::node_pi);
    pi.set_name(placeholder().c_str());
    pi.set_value(std::to_string(jobs_.size()).c_str());
  }

  // The same as story() for a body built on demand (a story read without
  // tables or blocks, so none is written): the paragraphs are paired and
  // compared from what the index tells of them, and only the few at the end
  // of the story are built here; a changed paragraph is built again when
  // it is generated.
  bool story(pugi::xml_node parent, const Story& was, const WordDocument::BodyIndex& now,
             const std::vector<pugi::xml_node>& elements) {
    const std::size_t n = now.count, m = was.paragraphs.size();
    bool changed = n != m;
    for (std::size_t k = 0; !changed && k < n; ++k) changed = !now.sameAsRead[k];
    if (!changed) return false;

    pugi::xml_node anchor;  // new elements go before the section properties
    for (pugi::xml_node c = parent.last_child(); c; c = c.previous_sibling())
      if (c.type() == pugi::node_element && c.name() == nSectPr_) anchor = c;
    // As pairParagraphs: equal paragraphs at the start and the end pair up,
    // the rest by position.
    std::size_t pre = 0;
    while (pre < n && pre < m && now.sameAsRead[pre]) ++pre;
    std::size_t suf = 0;
    while (suf < n - pre && suf < m - pre && equalParagraphs(build(n - 1 - suf), was.paragraphs[m - 1 - suf])) ++suf;
    std::vector<bool> kept(elements.size(), false);
    pugi::xml_node previousModel;
    for (std::size_t k = 0; k < n; ++k) {
      const bool end = k >= n - suf;
      const int o = end ? static_cast<int>(k + m - n) : (k < m - suf ? static_cast<int>(k) : -1);
      pugi::xml_node orig = o >= 0 ? elements[static_cast<std::size_t>(o)] : pugi::xml_node();
      if (o >= 0 && (end || now.sameAsRead[k])) {
        kept[static_cast<std::size_t>(o)] = true;
        place(parent, anchor, orig);
        if (orig.name() == nP_) previousModel = orig;
        continue;
      }
      if (now.objectOnly[k] >= 0 && isBlock(now.objectOnly[k])) {
        pugi::xml_node what = d_.objects[static_cast<std::size_t>(now.objectOnly[k])].node;
        placeCopy(parent, anchor, what);
        continue;
      }
      pugi::xml_node model = orig && orig.name() == nP_ ? orig : previousModel;
      placeJobMark(parent, anchor);
      jobs_.push_back(Job{nullptr, model, orig, o, now.fieldsAtStart[k], &was, defaultPPr, k});
      if (model) previousModel = model;
    }
    for (std::size_t k = 0; k < elements.size(); ++k)
      if (!kept[k]) graveyard(ps_.doc).append_move(elements[k]);
    return true;
  }

  // Rewrites the children of `parent` (the body or one footnote) for `now`;
  // false when nothing changed (the part may then stay as it was).
  bool story(pugi::xml_node parent, const Story& was, const Story& now, const std::vector<pugi::xml_node>& elements) {
    bool changed = was.paragraphs.size() != now.paragraphs.size();
    for (std::size_t k = 0; !changed && k < now.paragraphs.size(); ++k)
      changed = !equalParagraphs(was.paragraphs[k], now.paragraphs[k]);
    if (!changed) return false;

    pugi::xml_node anchor;  // new elements go before the section properties
    for (pugi::xml_node c = parent.last_child(); c; c = c.previous_sibling())
      if (c.type() == pugi::node_element && c.name() == nSectPr_) anchor = c;
    std::vector<int> origin = pairParagraphs(was, now);
    // A table pairs with the table read (its structure never changes), and
    // only with it.
    std::map<int, int> tableAt, blockAt;  // record -> the last paragraph read holding it
    for (std::size_t o = 0; o < was.paragraphs.size(); ++o) {
      const Paragraph& w = was.paragraphs[o];
      if (!w.table.empty()) tableAt[w.table[0].record] = static_cast<int>(o);
      if (!w.block.empty()) blockAt[w.blockRecord] = static_cast<int>(o);
    }
    for (std::size_t k = 0; k < now.paragraphs.size(); ++k) {
      const Paragraph& p = now.paragraphs[k];
      if (origin[k] >= 0 && (!was.paragraphs[static_cast<std::size_t>(origin[k])].table.empty() ||
                             !was.paragraphs[static_cast<std::size_t>(origin[k])].block.empty()))
        origin[k] = -1;
      int t = -1, b = -1;
      if (!p.table.empty())
        if (auto it = tableAt.find(p.table[0].record); it != tableAt.end()) t = it->second;
      if (!p.block.empty())
        if (auto it = blockAt.find(p.blockRecord); it != blockAt.end()) b = it->second;
      if (std::max(t, b) >= 0) origin[k] = std::max(t, b);
    }
    std::vector<bool> kept(elements.size(), false);
    std::vector<std::pair<const Table*, const Table*>> tables;  // changed: as read, now
    std::vector<std::pair<const Paragraph*, const Paragraph*>> blocks;
    pugi::xml_node previousModel;
    std::vector<int> openFields;  // at the start of paragraph k
    auto advanceFields = [&](const Paragraph& p) {
      for (const Item& it : p.items) {
        if (it.kind == ItemKind::FieldBegin) openFields.push_back(1);
        else if (it.kind == ItemKind::FieldSeparator && !openFields.empty()) openFields.back() = 0;
        else if (it.kind == ItemKind::FieldEnd && !openFields.empty()) openFields.pop_back();
      }
    };
    for (std::size_t k = 0; k < now.paragraphs.size(); ++k) {
      const Paragraph& p = now.paragraphs[k];
      const std::vector<int> fieldsAtStart = openFields;
      advanceFields(p);
      int o = origin[k];
      pugi::xml_node orig = o >= 0 ? elements[static_cast<std::size_t>(o)] : pugi::xml_node();
      if (o >= 0 && !kept[static_cast<std::size_t>(o)] && equalParagraphs(was.paragraphs[static_cast<std::size_t>(o)], p)) {
        kept[static_cast<std::size_t>(o)] = true;
        place(parent, anchor, orig);
        if (orig.name() == nP_) previousModel = orig;
        continue;
      }
      if (!p.block.empty()) {
        // A content control of paragraphs stays; its content is rewritten
        // like a story (below).
        pugi::xml_node node = d_.blocks[static_cast<std::size_t>(p.blockRecord)].node.parent();
        if (o >= 0) {
          kept[static_cast<std::size_t>(o)] = true;
          blocks.emplace_back(&was.paragraphs[static_cast<std::size_t>(o)], &p);
        }
        place(parent, anchor, node);
        continue;
      }
      if (!p.table.empty()) {
        // The table element stays; only the cells that changed are
        // rewritten (below, once this level's paragraphs are generated).
        const Table& t = p.table[0];
        pugi::xml_node node = d_.tables[static_cast<std::size_t>(t.record)];
        if (o >= 0) {
          kept[static_cast<std::size_t>(o)] = true;
          tables.emplace_back(&was.paragraphs[static_cast<std::size_t>(o)].table[0], &t);
        }
        place(parent, anchor, node);
        continue;
      }
      if (p.items.size() == 1 && p.items[0].kind == ItemKind::Object && isBlock(p.items[0].object)) {
        pugi::xml_node what = d_.objects[static_cast<std::size_t>(p.items[0].object)].node;
        placeCopy(parent, anchor, what);
        continue;
      }
      pugi::xml_node model = orig && orig.name() == nP_ ? orig : previousModel;
      placeJobMark(parent, anchor);
      jobs_.push_back(Job{&p, model, orig, o, fieldsAtStart, &was, defaultPPr});
      if (model) previousModel = model;
    }
    for (std::size_t k = 0; k < elements.size(); ++k)
      if (!kept[k]) graveyard(ps_.doc).append_move(elements[k]);
    for (auto [before, after] : tables) table(*before, *after);
    for (auto [before, after] : blocks) {
      const CellRecord& rec = d_.blocks[static_cast<std::size_t>(after->blockRecord)];
      story(rec.node, before->block[0], after->block[0], rec.elements);
    }
    return true;
  }

  // The cells of a table whose content changed.
  void table(const Table& was, const Table& now) {
    for (std::size_t r = 0; r < now.rows.size() && r < was.rows.size(); ++r)
      for (std::size_t c = 0; c < now.rows[r].cells.size() && c < was.rows[r].cells.size(); ++c) {
        const Cell& cell = now.rows[r].cells[c];
        const CellRecord& rec = d_.cells[static_cast<std::size_t>(cell.record)];
        story(rec.node, was.rows[r].cells[c].story, cell.story, rec.elements);
      }
  }

  // The name of the processing instructions that hold the generated
  // paragraphs' places until the part is serialised. A document may carry
  // any text in its comments and processing instructions; a random part of
  // the name, new in each process, keeps such text from being taken for a
  // placeholder (a forged one crashed the save or spliced a paragraph in
  // twice).
  static const std::string& placeholder() {
    static const std::string name = [] {
      std::random_device rd;
      char buf[48];
      std::snprintf(buf, sizeof buf, "sonavel-generated-paragraph-%08x%08x", rd(), rd());
      return std::string(buf);
    }();
    return name;
  }

 private:
  // The element that holds the elements replaced by generated paragraphs
  // until the part is written: the document's last child, never written.
  static pugi::xml_node graveyard(pugi::xml_document& doc) {
    pugi::xml_node last = doc.last_child();
    if (last && last.type() == pugi::node_element && placeholder() == last.name()) return last;
    return doc.append_child(placeholder().c_str());
  }

 public:
  std::string paragraphXml(const Job& job) {
    const Story& was = *job.was;
    Paragraph built;
    if (!job.p) built = build(job.index);
    const Paragraph& p = job.p ? *job.p : built;
    int o = job.origin;
    bool allKnown = true;
    for (const Item& it : p.items)
      if (it.source < 0) allKnown = false;
    // Per character only where runs must be found again or ruby looks
    // into field codes; otherwise one token per item.
    std::vector<Tok> nowTok = allKnown && !d_.ruby ? spans(p) : tokens(p);
    if (!allKnown) {
      std::vector<Tok> before = nowTok;
      assignSources(o >= 0 ? tokens(was.paragraphs[static_cast<std::size_t>(o)]) : std::vector<Tok>{}, nowTok);
      // A new footnote's mark keeps no run's properties: it is superscript.
      for (std::size_t x = 0; x < nowTok.size(); ++x)
        if (nowTok[x].kind == ItemKind::NoteRef && before[x].source < 0) nowTok[x].source = -1;
    }
    std::vector<int> wasSources;
    if (o >= 0)
      for (const Item& it : was.paragraphs[static_cast<std::size_t>(o)].items) wasSources.push_back(it.source);

    // One buffer for the paragraph, sized from its text and items: the
    // text as UTF-8 (mostly one byte a character) and, per item, a run
    // with its properties and text element.
    std::size_t estimate = 256;
    for (const Item& it : p.items) estimate += it.text.size() + 160;
    std::string xml;
    xml.reserve(estimate);
    if (job.model) {
      // Its own element's attributes; a new paragraph copies only the
      // properties of the one before (ids must stay unique).
      if (job.model == job.orig) appendStartTag(xml, job.model);
      else xml += openP_;
      if (pugi::xml_node pPr = job.model.child(nPPr_.c_str())) print(xml, pPr);
    } else {
      xml += openP_;
      xml += job.pPr;
    }
    content(xml, nowTok, wasSources, job.orig, job.fieldsAtStart);
    xml += closeP_;
    return xml;
  }

 private:
  // Paragraph content from tokens: runs split where the source run, the
  // format or the kind of text (field code or not) changes.
  void content(std::string& out, const std::vector<Tok>& toks, const std::vector<int>& wasSources,
               pugi::xml_node original, const std::vector<int>& fieldsAtStart) {
    std::vector<int> fieldStack = fieldsAtStart;  // per open field: 1 while in its code
    std::vector<int> openChain;   // containers currently open, outermost first
    auto setContainer = [&](int c) {
      std::vector<int> chain;
      for (int k = c; k >= 0; k = ps_.containers[static_cast<std::size_t>(k)].parent) chain.insert(chain.begin(), k);
      std::size_t common = 0;
      while (common < chain.size() && common < openChain.size() && chain[common] == openChain[common]) ++common;
      while (openChain.size() > common) {
        out += "</";
        out += ps_.containers[static_cast<std::size_t>(openChain.back())].node.name();
        out += '>';
        openChain.pop_back();
      }
      for (std::size_t k = common; k < chain.size(); ++k) {
        pugi::xml_node orig = ps_.containers[static_cast<std::size_t>(chain[k])].node;
        appendStartTag(out, orig);
        for (pugi::xml_node c2 : orig.children()) {
          std::string_view local = localName(c2);
          if (c2.type() == pugi::node_element && local.size() > 2 && local.substr(local.size() - 2) == "Pr") print(out, c2);
        }
        openChain.push_back(chain[k]);
      }
    };
    auto containerOf = [&](const Tok& t) -> int {
      if (t.kind == ItemKind::Object) return d_.objects[static_cast<std::size_t>(t.object)].container;
      return t.source >= 0 ? ps_.runs[static_cast<std::size_t>(t.source)].container : -1;
    };
    auto markers = [&](int source) {
      if (source < 0) return;
      if (markersDone_.size() < ps_.runs.size()) markersDone_.resize(ps_.runs.size(), 0);
      if (markersDone_[static_cast<std::size_t>(source)]) return;
      markersDone_[static_cast<std::size_t>(source)] = 1;
      if (ps_.runs[static_cast<std::size_t>(source)].before.empty()) return;
      for (const auto& [node, container] : ps_.runs[static_cast<std::size_t>(source)].before) {
        setContainer(container);
        print(out, node);
      }
    };
    auto fieldChar = [&](const Tok& t, int type) {  // begin, separate, end
      openRun(out, t);
      out += fieldChar_[type];
    };

    for (std::size_t k = 0; k < toks.size();) {
      const Tok& t = toks[k];
      markers(t.source);
      setContainer(containerOf(t));
      switch (t.kind) {
        case ItemKind::Object: {
          const ObjectRecord& rec = d_.objects[static_cast<std::size_t>(t.object)];
          pugi::xml_node parent = rec.node.parent();
          if (rec.source >= 0 || (!rec.block && parent && localName(parent) == "r")) {
            openRun(out, t);
            print(out, rec.node);
            out += closeR_;
          } else {
            print(out, rec.node);
          }
          ++k;
          continue;
        }
        case ItemKind::FieldBegin:
          if (d_.ruby)
            if (std::size_t used = ruby(out, toks, k)) {
              k += used;
              continue;
            }
          fieldChar(t, 0);
          fieldStack.push_back(1);
          ++k;
          continue;
        case ItemKind::FieldSeparator:
          fieldChar(t, 1);
          if (!fieldStack.empty()) fieldStack.back() = 0;
          ++k;
          continue;
        case ItemKind::FieldEnd:
          fieldChar(t, 2);
          if (!fieldStack.empty()) fieldStack.pop_back();
          ++k;
          continue;
        case ItemKind::NoteRef:
          openRun(out, t);
          if (part_ == 1) out += "<" + w_("footnoteRef") + "/>";
          else out += "<" + w_("footnoteReference") + " " + w_("id") + "=\"" + std::to_string(noteId(t.note)) + "\"/>";
          out += closeR_;
          ++k;
          continue;
        case ItemKind::Text:
          break;
      }
      bool code = !fieldStack.empty() && fieldStack.back() == 1;
      std::size_t e = k + 1;
      int container = containerOf(t);
      while (e < toks.size() && toks[e].kind == ItemKind::Text && toks[e].source == t.source &&
             *toks[e].format == *t.format && containerOf(toks[e]) == container)
        ++e;
      openRun(out, t);
      if (e == k + 1) {
        runText(out, t.text(), code, t.format);
      } else {
        std::u16string run;
        for (std::size_t x = k; x < e; ++x) run += toks[x].text();
        runText(out, run, code, t.format);
      }
      out += closeR_;
      k = e;
    }
    // Markers of runs whose text is gone, then those after the last run.
    for (int source : wasSources) markers(source);
    if (original)
      if (auto it = ps_.tail.find(original.internal_object()); it != ps_.tail.end())
        for (const auto& [node, container] : it->second) {
          setContainer(container);
          print(out, node);
        }
    setContainer(-1);
  }

  bool isBlock(int object) const {
    return object >= 0 && object < static_cast<int>(d_.objects.size()) && d_.objects[static_cast<std::size_t>(object)].block;
  }

  // "<w:r>" and the run properties for the token's source run and format.
  void openRun(std::string& out, const Tok& t) {
    out += openR_;
    out += runProperties(t);
  }

  // The run properties as text, made once per source run and format.
  const std::string& runProperties(const Tok& t) {
    static const RunFormat none;
    const RunFormat& f = t.format ? *t.format : none;
    bool newMark = t.kind == ItemKind::NoteRef && t.source < 0;
    std::size_t slot = static_cast<std::size_t>(t.source + 1) * 2 + (newMark ? 1 : 0);
    if (rPrCache_.size() <= slot) rPrCache_.resize(std::max(slot + 1, ps_.runs.size() * 2 + 2));
    auto& list = rPrCache_[slot];
    for (const auto& [format, xml] : list)
      if (format == f) return xml;
    pugi::xml_node base = t.source >= 0 ? ps_.runs[static_cast<std::size_t>(t.source)].rPr : pugi::xml_node();
    scratch_.reset();
    pugi::xml_node rPr = base ? scratch_.append_copy(base) : scratch_.append_child(w_("rPr").c_str());
    applyFormat(rPr, f, base ? formatOf(base) : RunFormat{});
    if (newMark) setAttr(child(rPr, "vertAlign"), "val", "superscript");
    std::string xml;
    if (rPr.first_child()) print(xml, rPr);
    list.emplace_back(f, std::move(xml));
    return list.back().second;
  }

  RunFormat formatOf(pugi::xml_node rPr) const {
    RunFormat f;
    if (pugi::xml_node fonts = rPr.child(w_("rFonts").c_str())) {
      f.ascii = FontName(text::fromUtf8(fonts.attribute(w_("ascii").c_str()).value()));
      f.hAnsi = FontName(text::fromUtf8(fonts.attribute(w_("hAnsi").c_str()).value()));
      f.eastAsia = FontName(text::fromUtf8(fonts.attribute(w_("eastAsia").c_str()).value()));
    }
    if (pugi::xml_node sz = rPr.child(w_("sz").c_str())) f.halfPoints = sz.attribute(w_("val").c_str()).as_int();
    if (pugi::xml_node c = rPr.child(w_("color").c_str())) f.color = parseColor(c.attribute(w_("val").c_str()).value());
    return f;
  }

  // The child of rPr with that local name, created at its place in the
  // schema order when missing.
  pugi::xml_node child(pugi::xml_node rPr, std::string_view local) {
    std::string name = w_(local);
    if (pugi::xml_node c = rPr.child(name.c_str())) return c;
    int r = rank(local);
    for (pugi::xml_node c = rPr.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element && rank(localName(c)) > r) return rPr.insert_child_before(name.c_str(), c);
    return rPr.append_child(name.c_str());
  }

  void setAttr(pugi::xml_node n, std::string_view local, const std::string& value) {
    std::string name = w_(local);
    pugi::xml_attribute a = n.attribute(name.c_str());
    if (!a) a = n.append_attribute(name.c_str());
    a.set_value(value.c_str());
  }

  void applyFormat(pugi::xml_node rPr, const RunFormat& f, const RunFormat& base) {
    if (f.ascii != base.ascii || f.hAnsi != base.hAnsi || f.eastAsia != base.eastAsia) {
      pugi::xml_node fonts = child(rPr, "rFonts");
      auto set = [&](std::string_view attr, std::string_view theme, const FontName& v, const FontName& was) {
        if (v == was) return;
        fonts.remove_attribute(w_(theme).c_str());
        if (v.empty()) fonts.remove_attribute(w_(attr).c_str());
        else setAttr(fonts, attr, text::toUtf8(v.str()));
      };
      set("ascii", "asciiTheme", f.ascii, base.ascii);
      set("hAnsi", "hAnsiTheme", f.hAnsi, base.hAnsi);
      set("eastAsia", "eastAsiaTheme", f.eastAsia, base.eastAsia);
      if (!fonts.first_attribute()) rPr.remove_child(fonts);
    }
    if (f.halfPoints != base.halfPoints) {
      if (f.halfPoints > 0) {
        setAttr(child(rPr, "sz"), "val", std::to_string(f.halfPoints));
        setAttr(child(rPr, "szCs"), "val", std::to_string(f.halfPoints));
      } else {
        rPr.remove_child(w_("sz").c_str());
      }
    }
    if (f.color != base.color) {
      if (f.color) {
        pugi::xml_node c = child(rPr, "color");
        for (const char* theme : {"themeColor", "themeTint", "themeShade"}) c.remove_attribute(w_(theme).c_str());
        setAttr(c, "val", formatColor(*f.color));
      } else {
        rPr.remove_child(w_("color").c_str());
      }
    }
  }

  // Text as w:t (or w:instrText) elements, UTF-8 and escaped on the way.
  // A character of a symbol font (U+F000-U+F0FF in a named font) becomes a
  // w:sym of that font, as the word processor reads such characters.
  void runText(std::string& out, std::u16string_view s, bool code, const RunFormat* format = nullptr) {
    const FontName* symbolFont = nullptr;
    if (format && !code)
      symbolFont = !format->ascii.empty() ? &format->ascii : !format->hAnsi.empty() ? &format->hAnsi : nullptr;
    bool open = false;
    std::size_t openAt = 0;
    // Two spaces in a row in the text element open (its output has them
    // exactly where the input does: escapes and UTF-8 hold no space).
    bool doubled = false;
    char16_t previous = 0;
    auto openText = [&] {
      if (!open) {
        openAt = out.size();
        out += openTPlain_[code];
        doubled = false;
        previous = 0;
      }
      open = true;
    };
    // xml:space="preserve" only where spaces could be lost: at the start,
    // at the end, or two in a row (or when there is no text at all).
    auto closeText = [&] {
      if (!open) return;
      std::size_t textAt = openAt + openTPlain_[code].size();
      if (out.size() <= textAt || out[textAt] == ' ' || out.back() == ' ' || doubled)
        out.replace(openAt, openTPlain_[code].size(), openT_[code]);
      out += closeT_[code];
      open = false;
    };
    auto plain = [](char16_t c) { return c >= 0x20 && c < 0x80 && c != u'&' && c != u'<' && c != u'>'; };
    for (std::size_t i = 0; i < s.size(); ++i) {
      char32_t c = s[i];
      if (plain(static_cast<char16_t>(c))) {
        // A stretch of ASCII needing no escape, copied in one go.
        std::size_t j = i + 1;
        while (j < s.size() && plain(s[j])) ++j;
        openText();
        std::size_t at = out.size();
        out.resize(at + (j - i));
        char* dst = out.data() + at;
        for (std::size_t x = i; x < j; ++x) {
          char16_t ch = s[x];
          doubled |= ch == u' ' && previous == u' ';
          previous = ch;
          *dst++ = static_cast<char>(ch);
        }
        i = j - 1;
        continue;
      }
      switch (c) {
        case u'\t': closeText(); out += tab_; continue;
        case u'\v': closeText(); out += br_; continue;
        case u'\f': closeText(); out += pageBreak_; continue;
        case u'\u001E': closeText(); out += noBreakHyphen_; continue;
        case u'\u001F': closeText(); out += softHyphen_; continue;
        default: break;
      }
      // Other control characters have no place in XML text.
      if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) continue;
      if (symbolFont && c >= 0xF000 && c <= 0xF0FF) {
        closeText();
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
        out += "<" + w_("sym") + " " + w_("font") + "=\"" + escapeText(text::toUtf8(symbolFont->str())) + "\" " +
               w_("char") + "=\"" + hex + "\"/>";
        continue;
      }
      openText();
      previous = 0;
      if (c < 0x80) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else out += "&gt;";
        continue;
      }
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;  // a lone surrogate
      }
      if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      }
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    closeText();
  }

  // An annotation-layout equation field written as ruby: the phonetic (the
  // element in the phonetic font) over the word. Returns the number of
  // tokens used, 0 when the field is not of that shape.
  std::size_t ruby(std::string& out, const std::vector<Tok>& toks, std::size_t k) {
    std::size_t e = k + 1;
    while (e < toks.size() && toks[e].kind == ItemKind::Text) ++e;
    if (e >= toks.size() || toks[e].kind != ItemKind::FieldEnd) return 0;
    std::u16string code;
    for (std::size_t x = k + 1; x < e; ++x) code.push_back(toks[x].ch);
    if (code.size() < kEqPrefix.size() + 3 || code.compare(0, kEqPrefix.size(), kEqPrefix) != 0 || code.back() != u')')
      return 0;
    std::size_t first = k + 1 + kEqPrefix.size(), last = e - 1;  // last is the ")"
    auto phonetic = [&](std::size_t from, std::size_t to) {
      for (std::size_t x = from; x < to; ++x)
        if (toks[x].format && (toks[x].format->ascii == std::u16string_view(u"Vokalith") ||
                               toks[x].format->hAnsi == std::u16string_view(u"Vokalith")))
          return true;
      return false;
    };
    auto escaped = [&](std::size_t x) { return x > first && toks[x - 1].ch == u'\\'; };
    for (std::size_t comma = first; comma < last; ++comma) {
      if (toks[comma].ch != u',' || escaped(comma)) continue;  // "\," is a comma of the text
      bool a = phonetic(first, comma), b = phonetic(comma + 1, last);
      if (a == b) continue;
      std::size_t baseFrom = a ? comma + 1 : first, baseTo = a ? last : comma;
      std::size_t rtFrom = a ? first : comma + 1, rtTo = a ? comma : last;
      auto val = [&](const char* local, const char* v) {
        return "<" + w_(local) + " " + w_("val") + "=\"" + v + "\"/>";
      };
      openRun(out, toks[baseFrom < baseTo ? baseFrom : k]);
      out += "<" + w_("ruby") + "><" + w_("rubyPr") + ">" + val("rubyAlign", "center") + val("hps", "20") +
             // Below the word: a negative raise, which editors that know
             // ruby positions draw under the base text.
             val("hpsRaise", a ? "22" : "-22") + val("hpsBaseText", "24") + val("lid", "en-US") + "</" + w_("rubyPr") + ">";
      // Each as one run (editors draw ruby made of several runs as
      // nothing): the ruby text in the phonetic's format, brackets included.
      auto runs = [&](const char* into, std::size_t from, std::size_t to) {
        out += "<" + w_(into) + ">";
        std::size_t styled = from;
        for (std::size_t x = from; x < to; ++x)
          if (phonetic(x, x + 1)) {
            styled = x;
            break;
          }
        // The field code's escapes ("\,", "\(", "\)", "\\") are the plain
        // characters in ruby text.
        std::u16string text;
        for (std::size_t x = from; x < to; ++x) {
          const char16_t next = x + 1 < to ? toks[x + 1].ch : 0;
          if (toks[x].ch == u'\\' && (next == u',' || next == u'(' || next == u')' || next == u'\\')) {
            text += toks[++x].text();
            continue;
          }
          text += toks[x].text();
        }
        if (from < to) {
          openRun(out, toks[styled]);
          runText(out, text, false);
          out += closeR_;
        }
        out += "</" + w_(into) + ">";
      };
      runs("rt", rtFrom, rtTo);
      runs("rubyBase", baseFrom, baseTo);
      out += "</" + w_("ruby") + "></" + nR_ + ">";
      return e - k + 1;
    }
    return 0;
  }

  WordDocument::Impl& d_;
  PartState& ps_;
  int part_;
  const Prefixed& w_;
  std::vector<Job>& jobs_;
  std::string nP_, nR_, nPPr_, nSectPr_, openR_, closeR_, openT_[2], openTPlain_[2], closeT_[2];
  std::string openP_, closeP_, tab_, br_, pageBreak_, noBreakHyphen_, softHyphen_, fieldChar_[3];
  std::vector<std::vector<std::pair<RunFormat, std::string>>> rPrCache_;
  std::vector<char> markersDone_;
  pugi::xml_document scratch_;
};

// Serialises the part's tree as writeXml does, without the graveyard.
void serialise(pugi::xml_document& doc, pugi::xml_writer& out) {
  pugi::xml_node decl = doc.first_child();
  const bool hasDecl = decl.type() == pugi::node_declaration;
  // Parts are written as UTF-8 whatever they were read in (UTF-16 parts
  // exist): the declaration must say so.
  if (hasDecl)
    if (pugi::xml_attribute enc = decl.attribute("encoding"); enc && std::string_view(enc.value()) != "UTF-8" &&
                                                               std::string_view(enc.value()) != "utf-8")
      enc.set_value("UTF-8");
  if (!hasDecl) {
    static constexpr std::string_view kDecl = "<?xml version=\"1.0\"?>";
    out.write(kDecl.data(), kDecl.size());
  }
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && Writer::placeholder() == n.name()) continue;
    n.print(out, "", pugi::format_raw, pugi::encoding_utf8);
  }
}

// Finds the placeholders in the serialised part as it comes (a mark may
// straddle two writes) and hands on the text around them.
class MarkScanner : public pugi::xml_writer {
 public:
  using Text = std::function<void(std::string_view)>;
  using Mark = std::function<void(std::size_t)>;
  MarkScanner(Text text, Mark mark) : text_(std::move(text)), mark_(std::move(mark)) {}

  void write(const void* data, size_t size) override {
    pending_.append(static_cast<const char*>(data), size);
    scan(false);
  }
  void finish() { scan(true); }

  static bool hasMark(std::string_view piece) {
    const std::string& m = markText();
    return ::memmem(piece.data(), piece.size(), m.data(), m.size()) != nullptr;
  }
  // Every placeholder of `piece` (a generated paragraph may print a drawing
  // whose text box was generated too).
  static void scanPiece(std::string_view piece, const Text& text, const Mark& mark) {
    const std::string& m = markText();
    for (;;) {
      const void* hit = ::memmem(piece.data(), piece.size(), m.data(), m.size());
      if (!hit) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - piece.data());
      const std::size_t end = piece.find("?>", at);
      text(piece.substr(0, at));
      mark(index(piece.substr(at + m.size(), end - at - m.size())));
      piece.remove_prefix(end + 2);
    }
    text(piece);
  }

 private:
  static const std::string& markText() {
    static const std::string m = "<?" + Writer::placeholder() + " ";
    return m;
  }
  static std::size_t index(std::string_view digits) {
    std::size_t n = 0;
    for (char c : digits) n = n * 10 + static_cast<std::size_t>(c - '0');
    return n;
  }

  void scan(bool all) {
    const std::string& m = markText();
    std::string_view rest(pending_);
    for (;;) {
      const void* hit = ::memmem(rest.data(), rest.size(), m.data(), m.size());
      if (!hit) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - rest.data());
      const std::size_t end = rest.find("?>", at);
      if (end == std::string_view::npos) {  // the rest of the mark is still to come
        if (at) text_(rest.substr(0, at));
        rest.remove_prefix(at);
        pending_.erase(0, pending_.size() - rest.size());
        return;
      }
      if (at) text_(rest.substr(0, at));
      mark_(index(rest.substr(at + m.size(), end - at - m.size())));
      rest.remove_prefix(end + 2);
    }
    // Keep what may be the start of a mark.
    const std::size_t keep = all ? 0 : std::min(rest.size(), m.size() - 1);
    if (rest.size() > keep) text_(rest.substr(0, rest.size() - keep));
    pending_.erase(0, pending_.size() - keep);
  }

  Text text_;
  Mark mark_;
  std::string pending_;
};

// A rewritten part as the package writes it: the tree serialised, each
// placeholder replaced by its paragraph, generated then. The paragraphs are
// generated in document order by several threads a bounded window ahead of
// the writing, and each is dropped once handed on, so the part is never
// held whole.
class PartStream {
 public:
  PartStream(WordDocument::Impl& d, PartState& ps, int part, std::vector<int> ids)
      : d_(d), ps_(ps), part_(part), ids_(std::move(ids)), writer_(d, ps, part, jobs_) {
    writer_.noteId = noteIdFn();
    if (part == 0 && d.bodyIndex) {
      body_ = d.bodyIndex;
      builtOnDemand_ = true;
      writer_.build = body_->builder();
    }
  }
  PartStream(const PartStream&) = delete;
  PartStream& operator=(const PartStream&) = delete;

  Writer& writer() { return writer_; }

  // Once the package is written the body may no longer be built: the
  // model it reads from may change.
  void expire() {
    expired_ = true;
    writer_.build = nullptr;
    body_.reset();  // the text and runs it holds
  }

  void produce(const Package::Sink& sink) {
    if (expired_ && builtOnDemand_) throw DocxError("文档已保存，其内容请从保存的文件读取");
    // The placeholders of the tree in document order.
    std::vector<std::size_t> order;
    {
      MarkScanner pass([](std::string_view) {}, [&](std::size_t j) { order.push_back(j); });
      serialise(ps_.doc, pass);
      pass.finish();
    }
    Generators gen(*this, order);
    std::size_t next = 0;
    MarkScanner::Text text = [&](std::string_view t) {
      if (!t.empty()) sink(t);
    };
    // Each paragraph comes with the ones inside it already in place.
    MarkScanner top(text, [&](std::size_t j) {
      if (next >= order.size() || order[next] != j) throw DocxError("无法写入文档");
      std::string xml = gen.take(next++);
      if (!xml.empty()) sink.give(std::move(xml));
    });
    serialise(ps_.doc, top);
    top.finish();
  }

 private:
  // The paragraph of `job` as XML, with the paragraphs inside it (a drawing
  // whose text box was generated too) in place of their placeholders, made
  // by the same writer.
  static std::string generate(Writer& w, const std::vector<Job>& jobs, const Job& job) {
    std::string xml = w.paragraphXml(job);
    if (!MarkScanner::hasMark(xml)) return xml;
    std::string out;
    std::function<void(std::size_t)> nested;
    const MarkScanner::Text text = [&](std::string_view t) { out += t; };
    nested = [&](std::size_t j) { MarkScanner::scanPiece(w.paragraphXml(jobs.at(j)), text, nested); };
    MarkScanner::scanPiece(xml, text, nested);
    return out;
  }

  std::function<int(int)> noteIdFn() const {
    const std::vector<int>* ids = &ids_;
    return [ids](int note) {
      return note >= 0 && note < static_cast<int>(ids->size()) ? (*ids)[static_cast<std::size_t>(note)] : 0;
    };
  }

  // Threads generating the paragraphs of `order`, each with its own writer
  // (caches, scratch document; the tree is only read), no more than a
  // window ahead of the one taken last.
  class Generators {
   public:
    Generators(PartStream& s, const std::vector<std::size_t>& order) : s_(s), order_(order), out_(order.size()) {
      const std::size_t threads = saveThreads(order.size() / 64 + 1);
      if (threads <= 1) return;  // generated by take()
      window_ = 4 * threads;
      for (std::size_t t = 0; t < threads; ++t) pool_.emplace_back([this] { work(); });
    }
    Generators(const Generators&) = delete;
    Generators& operator=(const Generators&) = delete;
    ~Generators() {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      more_.notify_all();
      for (std::thread& t : pool_) t.join();
    }

    // The paragraph at `k` of the order, once; they are taken in order.
    std::string take(std::size_t k) {
      if (pool_.empty()) return generate(s_.writer_, s_.jobs_, s_.jobs_.at(order_[k]));
      std::unique_lock lock(mutex_);
      if (!out_[k].done && !error_) {
        waiting_ = k;
        ready_.wait(lock, [&] { return out_[k].done || error_; });
        waiting_ = kNone;
      }
      if (error_) std::rethrow_exception(error_);
      std::string xml = std::move(out_[k].xml);
      out_[k] = {};
      taken_ = k + 1;
      // The threads sleep while the window is full: wake them once half
      // of it is free, not at every paragraph.
      const bool wake = idle_ > 0 && next_ < order_.size() && next_ + window_ / 2 <= taken_ + window_;
      lock.unlock();
      if (wake) more_.notify_all();
      return xml;
    }

   private:
    struct Out {
      std::string xml;
      bool done = false;
    };

    void work() {
      try {
        Writer w(s_.d_, s_.ps_, s_.part_, s_.jobs_);
        w.noteId = s_.noteIdFn();
        if (s_.body_) w.build = s_.body_->builder();
        for (;;) {
          std::size_t k;
          {
            std::unique_lock lock(mutex_);
            auto go = [&] { return stop_ || error_ || next_ >= order_.size() || next_ < taken_ + window_; };
            if (!go()) {
              ++idle_;
              more_.wait(lock, go);
              --idle_;
            }
            if (stop_ || error_ || next_ >= order_.size()) return;
            k = next_++;
          }
          std::string xml = generate(w, s_.jobs_, s_.jobs_.at(order_[k]));
          bool wanted;
          {
            std::lock_guard lock(mutex_);
            out_[k].xml = std::move(xml);
            out_[k].done = true;
            wanted = waiting_ == k;
          }
          if (wanted) ready_.notify_one();
        }
      } catch (...) {
        {
          std::lock_guard lock(mutex_);
          if (!error_) error_ = std::current_exception();
        }
        ready_.notify_all();
        more_.notify_all();
      }
    }

    PartStream& s_;
    const std::vector<std::size_t>& order_;
    std::vector<Out> out_;
    std::vector<std::thread> pool_;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t window_ = 0, next_ = 0, taken_ = 0, waiting_ = kNone, idle_ = 0;
    std::mutex mutex_;
    std::condition_variable ready_, more_;
    std::exception_ptr error_;
    bool stop_ = false;
  };

  WordDocument::Impl& d_;
  PartState& ps_;
  int part_;
  std::vector<int> ids_;
  std::vector<Job> jobs_;
  std::shared_ptr<const WordDocument::BodyIndex> body_;
  bool expired_ = false, builtOnDemand_ = false;
  Writer writer_;
};

// The root element's children in the settings part come in a fixed order;
// footnotePr goes before the first of these that is present.
constexpr std::array<std::string_view, 12> kAfterFootnotePr = {
    "endnotePr", "compat", "docVars", "rsids", "mathPr", "attachedSchema", "themeFontLang", "clrSchemeMapping",
    "doNotIncludeSubdocsInStats", "doNotAutoCompressPictures", "forceUpgrade", "captions"};

void addNoteSettings(Package& pkg, const std::string& mainName) {
  // The settings part: the separators the footnotes part declares.
  std::string relsName = relsNameOf(mainName);
  auto rels = pkg.partIfPresent(relsName);
  if (!rels) return;
  pugi::xml_document doc;
  parseXml(doc, *rels, relsName, pkg.displayName());
  std::string settingsName;
  for (pugi::xml_node r : doc.document_element().children())
    if (std::string_view(r.attribute("Type").value()).ends_with("/settings"))
      settingsName = resolveTarget(mainName, r.attribute("Target").value());
  if (settingsName.empty() || !pkg.has(settingsName)) return;
  pugi::xml_document settings;
  parseXml(settings, pkg.part(settingsName), settingsName, pkg.displayName());
  Prefixed w = wordPrefix(settings);
  pugi::xml_node root = settings.document_element();
  if (root.child(w("footnotePr").c_str())) return;
  pugi::xml_node before;
  for (pugi::xml_node c = root.first_child(); c && !before; c = c.next_sibling())
    for (std::string_view name : kAfterFootnotePr)
      if (c.type() == pugi::node_element && localName(c) == name) before = c;
  pugi::xml_node pr = before ? root.insert_child_before(w("footnotePr").c_str(), before)
                             : root.append_child(w("footnotePr").c_str());
  pr.append_child(w("footnote").c_str()).append_attribute(w("id").c_str()) = "-1";
  pr.append_child(w("footnote").c_str()).append_attribute(w("id").c_str()) = "0";
  pkg.setPart(settingsName, writeXml(settings));
}

// A new footnotes part with the two separators, its relationship from the
// main part and its content type.
void createNotesPart(WordDocument::Impl& d) {
  const std::string mainNs = d.main.doc.document_element().attribute(("xmlns:" + d.main.w.prefix.substr(0, d.main.w.prefix.size() - 1)).c_str()).value();
  std::string ns = mainNs.empty() ? std::string(kWordNs) : mainNs;
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:footnotes xmlns:w=\"" + ns + "\">"
      "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
      "w:lineRule=\"auto\"/></w:pPr><w:r><w:separator/></w:r></w:p></w:footnote>"
      "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
      "w:lineRule=\"auto\"/></w:pPr><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>"
      "</w:footnotes>";
  std::string folder = partFolder(d.mainName);
  d.notesName = folder + "footnotes.xml";
  for (int k = 2; d.pkg.has(d.notesName); ++k) d.notesName = folder + "footnotes" + std::to_string(k) + ".xml";
  d.notesPart.emplace();
  d.notesPart->name = d.notesName;
  parseXml(d.notesPart->doc, xml, d.notesName, d.pkg.displayName());
  d.notesPart->w = wordPrefix(d.notesPart->doc);

  std::string relsName = relsNameOf(d.mainName);
  pugi::xml_document rels;
  if (auto bytes = d.pkg.partIfPresent(relsName)) parseXml(rels, *bytes, relsName, d.pkg.displayName());
  else
    rels.load_string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>",
                     pugi::parse_default | pugi::parse_declaration);
  pugi::xml_node root = rels.document_element();
  std::string id;
  for (int k = 1; id.empty(); ++k) {
    std::string candidate = "rIdSv" + std::to_string(k);
    bool used = false;
    for (pugi::xml_node r : root.children())
      if (candidate == r.attribute("Id").value()) used = true;
    if (!used) id = candidate;
  }
  pugi::xml_node rel = root.append_child("Relationship");
  rel.append_attribute("Id") = id.c_str();
  rel.append_attribute("Type") = kFootnotesType;
  std::string target = d.notesName.substr(folder.size());
  rel.append_attribute("Target") = target.c_str();
  d.pkg.setPart(relsName, writeXml(rels));

  pugi::xml_document types;
  parseXml(types, d.pkg.part("[Content_Types].xml"), "[Content_Types].xml", d.pkg.displayName());
  pugi::xml_node o = types.document_element().append_child("Override");
  std::string partName = "/" + d.notesName;
  o.append_attribute("PartName") = partName.c_str();
  o.append_attribute("ContentType") = kFootnotesContentType;
  d.pkg.setPart("[Content_Types].xml", writeXml(types));
  addNoteSettings(d.pkg, d.mainName);
}

// The note indexes of a story's references, in the order of the marks.
void referencedNotes(const Story& s, std::vector<int>& out) {
  for (const Paragraph& p : s.paragraphs) {
    for (const Item& it : p.items)
      if (it.kind == ItemKind::NoteRef && it.note >= 0) out.push_back(it.note);
    for (const Table& t : p.table)
      for (const Row& r : t.rows)
        for (const Cell& c : r.cells) referencedNotes(c.story, out);
    for (const Story& b : p.block) referencedNotes(b, out);
  }
}

// The id each note is written with. Notes read keep their ids while those
// rise in the order of the marks; otherwise (a note added before another)
// every note is numbered afresh in that order, since editors pair marks
// with notes by position. Notes without a mark come last.
std::vector<int> noteIds(const WordDocument::Impl& d) {
  std::vector<int> ids(d.notes.size(), 0);
  int maxId = 0;
  for (const Note& n : d.notes) maxId = std::max(maxId, n.id);
  for (std::size_t k = 0; k < d.notes.size(); ++k) ids[k] = d.notes[k].id ? d.notes[k].id : ++maxId;
  std::vector<int> marks;
  if (d.bodyIndex) marks = d.bodyIndex->noteRefs;
  else referencedNotes(d.body, marks);
  std::vector<int> order;
  std::vector<bool> seen(d.notes.size(), false);
  for (int n : marks)
    if (n < static_cast<int>(d.notes.size()) && !seen[static_cast<std::size_t>(n)]) {
      seen[static_cast<std::size_t>(n)] = true;
      order.push_back(n);
    }
  bool rising = true;
  for (std::size_t k = 1; k < order.size(); ++k)
    rising &= ids[static_cast<std::size_t>(order[k - 1])] < ids[static_cast<std::size_t>(order[k])];
  if (rising) return ids;
  for (std::size_t k = 0; k < d.notes.size(); ++k)
    if (!seen[k]) order.push_back(static_cast<int>(k));
  int next = 1;
  for (int n : order) ids[static_cast<std::size_t>(n)] = next++;
  return ids;
}


// Sets the parts the current stories change; the package then writes them.
// Gives the streams of the parts it sets, to expire once they are written.
std::vector<std::shared_ptr<PartStream>> prepareSave(WordDocument::Impl& d) {
  std::vector<std::shared_ptr<PartStream>> streams;
  if (!d.bodyIndex) d.editedBody();  // the body to write, when none was set
  // Notes added since reading need the footnotes part and an id each.
  bool newNotes = false;
  for (const Note& n : d.notes)
    if (n.id == 0) newNotes = true;
  if (newNotes && !d.notesPart) createNotesPart(d);
  std::vector<int> ids = noteIds(d);

  // References kept as read (and objects holding one) follow a renumbering.
  bool refsChanged = false;
  {
    std::map<int, int> newId;
    for (std::size_t k = 0; k < d.notesRead.size(); ++k)
      if (ids[k] != d.notesRead[k].id) newId[d.notesRead[k].id] = ids[k];
    if (!newId.empty()) {
      const std::string ref = d.main.w("footnoteReference"), idName = d.main.w("id");
      for (pugi::xpath_node x : d.main.doc.select_nodes(("//" + ref).c_str())) {
        pugi::xml_attribute a = x.node().attribute(idName.c_str());
        if (auto it = newId.find(a.as_int(-999)); a && it != newId.end()) {
          a.set_value(it->second);
          refsChanged = true;
        }
      }
    }
  }
  auto mainStream = std::make_shared<PartStream>(d, d.main, 0, ids);
  Writer& main = mainStream->writer();
  // Text boxes first: a paragraph rewritten around one prints its drawing
  // with the text box's new paragraphs (placeholders, expanded by splice).
  bool boxesChanged = false;
  for (std::size_t k = 0; k < d.textBoxes.size() && k < d.textBoxRecords.size(); ++k) {
    const TextBoxRecord& rec = d.textBoxRecords[k];
    if (sameContent(d.textBoxesRead[k].story, d.textBoxes[k].story)) continue;
    main.story(rec.content, d.textBoxesRead[k].story, d.textBoxes[k].story, rec.elements);
    if (rec.fallback) main.story(rec.fallback, d.textBoxesRead[k].story, d.textBoxes[k].story, rec.fallbackElements);
    boxesChanged = true;
  }
  const bool bodyChanged = d.bodyIndex ? main.story(d.bodyNode, d.bodyRead, *d.bodyIndex, d.bodyElements)
                                       : main.story(d.bodyNode, d.bodyRead, d.body, d.bodyElements);
  if (bodyChanged || refsChanged || boxesChanged) {
    d.pkg.setPartStream(d.mainName, [mainStream](const Package::Sink& sink) { mainStream->produce(sink); });
    streams.push_back(mainStream);
  }

  if (d.notesPart) {
    auto notesStream = std::make_shared<PartStream>(d, *d.notesPart, 1, ids);
    Writer& notes = notesStream->writer();
    bool changed = false;
    pugi::xml_node root = d.notesPart->doc.document_element();
    const Prefixed& w = d.notesPart->w;
    // Notes in the order of their ids (the order of their marks): editors
    // pair marks with the part's notes by position.
    std::vector<std::size_t> order(d.notes.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
    bool renumbered = false;
    for (std::size_t k = 0; k < d.notesRead.size(); ++k) renumbered |= ids[k] != d.notesRead[k].id;
    if (renumbered) {
      for (std::size_t k = 0; k < d.notesRead.size(); ++k)
        d.noteNodes[k].attribute(w("id").c_str()).set_value(ids[k]);
      changed = true;
    }
    for (std::size_t k : order) {
      if (k < d.notesRead.size()) {
        if (renumbered) root.append_move(d.noteNodes[k]);
        changed |= notes.story(d.noteNodes[k], d.notesRead[k].story, d.notes[k].story, d.noteElements[k]);
        continue;
      }
      pugi::xml_node fn = root.append_child(w("footnote").c_str());
      fn.append_attribute(w("id").c_str()) = ids[k];
      Story empty;
      notes.defaultPPr = "<" + w("pPr") + "><" + w("pStyle") + " " + w("val") + "=\"FootnoteText\"/></" + w("pPr") + ">";
      notes.story(fn, empty, d.notes[k].story, {});
      notes.defaultPPr.clear();
      changed = true;
    }
    if (changed)
      d.pkg.setPartStream(d.notesName, [notesStream](const Package::Sink& sink) { notesStream->produce(sink); });
  }
  d.saved = true;
  d.bodyIndex.reset();
  return streams;
}

// Expires the streams when the package has been written (or failed to be).
struct Expire {
  std::vector<std::shared_ptr<PartStream>> streams;
  ~Expire() {
    for (const auto& s : streams) s->expire();
  }
};

}  // namespace

std::string WordDocument::saveToBytes() {
  Expire after{prepareSave(*impl_)};
  return impl_->pkg.saveToBytes();
}

void WordDocument::save(const std::filesystem::path& file) {
  Expire after{prepareSave(*impl_)};
  impl_->pkg.save(file);
}

}  // namespace sonavel::docx
