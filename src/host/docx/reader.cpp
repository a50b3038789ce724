// Reading a package into stories.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "host/docx/document_impl.h"
#include "host/docx/model_io.h"
#include "text/ustring.h"

namespace sonavel::docx {

namespace {

// UTF-8 text of the XML as UTF-16, ASCII (most of a document's text) widened
// directly (both loops vectorise).
std::u16string utf16(const char* s) {
  const std::size_t n = std::strlen(s);
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    high |= w;
  }
  for (; i < n; ++i) high |= static_cast<unsigned char>(s[i]);
  if (high & 0x8080808080808080ull) return text::fromUtf8(std::string_view(s, n));
  std::u16string out(n, u'\0');
  i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four bytes spread into four 16-bit lanes.
    for (; i + 4 <= n; i += 4) {
      std::uint32_t x;
      std::memcpy(&x, s + i, 4);
      std::uint64_t y = x;
      y = (y | (y << 16)) & 0x0000FFFF0000FFFFull;
      y = (y | (y << 8)) & 0x00FF00FF00FF00FFull;
      std::memcpy(out.data() + i, &y, 8);
    }
  }
  for (; i < n; ++i) out[i] = static_cast<unsigned char>(s[i]);
  return out;
}

constexpr const char* kRelOfficeDocument = "/officeDocument";
constexpr const char* kRelFootnotes = "/footnotes";

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The target of the first relationship of `relsPart` whose type ends with
// `typeSuffix`, resolved against `sourcePart`.
std::optional<std::string> findRelationship(const Package& pkg, const std::string& sourcePart,
                                            std::string_view typeSuffix) {
  std::string relsName = sourcePart.empty() ? "_rels/.rels" : relsNameOf(sourcePart);
  auto bytes = pkg.partIfPresent(relsName);
  if (!bytes) return std::nullopt;
  pugi::xml_document doc;
  parseXml(doc, *bytes, relsName, pkg.displayName());
  for (pugi::xml_node r : doc.document_element().children()) {
    if (localName(r) != "Relationship") continue;
    if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
    if (!endsWith(r.attribute("Type").value(), typeSuffix)) continue;
    return resolveTarget(sourcePart.empty() ? std::string("x") : sourcePart, r.attribute("Target").value());
  }
  return std::nullopt;
}

int toInt(const char* s, int fallback = 0) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s) return fallback;
  return static_cast<int>(v);
}

class Reader {
 public:
  Reader(WordDocument::Impl& d, PartState& ps, int partIndex) : d_(d), ps_(ps), part_(partIndex), w_(ps.w) {}

  std::map<int, int> noteIndex;  // footnote w:id -> index into notes

  void paragraph(pugi::xml_node p, Paragraph& out) {
    out_ = &out;
    runInParagraph_ = 0;
    paragraphParity_ ^= 1u;
    paragraphStyle_ = styleOf(p);
    walk(p, -1);
    if (!pending_.empty()) ps_.tail[p.internal_object()] = std::move(pending_);
    pending_.clear();
    out_ = nullptr;
  }

  void blockObject(pugi::xml_node n, Paragraph& out) {
    Item it;
    it.kind = ItemKind::Object;
    it.object = addObject(n, -1, -1, true);
    out.items.push_back(std::move(it));
  }

  RunFormat format(pugi::xml_node rPr) {
    RunFormat f;
    if (!rPr) return f;
    const Names& n = names();
    if (pugi::xml_node fonts = rPr.child(n.rFonts.c_str())) {
      f.ascii = FontName(text::fromUtf8(fonts.attribute(n.ascii.c_str()).value()));
      f.hAnsi = FontName(text::fromUtf8(fonts.attribute(n.hAnsi.c_str()).value()));
      f.eastAsia = FontName(text::fromUtf8(fonts.attribute(n.eastAsia.c_str()).value()));
    }
    if (pugi::xml_node sz = rPr.child(n.sz.c_str())) f.halfPoints = std::max(0, toInt(sz.attribute(n.val.c_str()).value()));
    if (pugi::xml_node c = rPr.child(n.color.c_str())) f.color = parseColor(c.attribute(n.val.c_str()).value());
    return f;
  }

 private:
  // The prefixed names the reading of every run asks for, made once (the
  // prefix is known only once the part's root is read).
  struct Names {
    std::string prefix = "\x01";
    std::string rPr, sym, rFonts, ascii, hAnsi, eastAsia, sz, val, color, type, fldCharType, pPr, pStyle;
  };
  const Names& names() {
    if (names_.prefix != w_.prefix) {
      names_.prefix = w_.prefix;
      for (auto [field, local] : {std::pair{&Names::rPr, "rPr"}, {&Names::sym, "sym"}, {&Names::rFonts, "rFonts"},
                                  {&Names::ascii, "ascii"}, {&Names::hAnsi, "hAnsi"}, {&Names::eastAsia, "eastAsia"},
                                  {&Names::sz, "sz"}, {&Names::val, "val"}, {&Names::color, "color"},
                                  {&Names::type, "type"}, {&Names::fldCharType, "fldCharType"},
                                  {&Names::pPr, "pPr"}, {&Names::pStyle, "pStyle"}})
        names_.*field = w_(local);
    }
    return names_;
  }

  // The source of a run read. Its properties, its container, its place in
  // the paragraph (modulo 2^16) and whether the paragraph is odd or even
  // name it, so the sources of a long document, which the model's formats
  // carry, are as few as the runs of its longest paragraph times its
  // distinct properties, while neighbouring runs (in a paragraph or across
  // a paragraph mark) still differ and stay runs of their own when a
  // paragraph is written again. A run after zero-width elements (written again in front of it),
  // or one `own` asks for, gets a source of its own. Takes the pending
  // zero-width elements.
  int sourceRun(pugi::xml_node rPr, int container, bool own, RunFormat& format) {
    const std::uint32_t place = (runInParagraph_++ & 0xFFFFu) << 1 | paragraphParity_;
    // The run's properties, as one of the distinct sets read so far (their
    // direct formatting worked out once per set).
    int properties = 0;
    if (rPr) {
      key_.clear();
      serialize(rPr, key_);
      auto [it, fresh] = properties_.try_emplace(key_, static_cast<int>(formats_.size()));
      if (fresh) formats_.push_back(this->format(rPr));
      properties = it->second;
    }
    format = formats_[static_cast<std::size_t>(properties)];
    if (pending_.empty() && !own) {
      auto [it, fresh] = sources_.try_emplace(SourceKey{container, place, properties, paragraphStyle_},
                                              static_cast<int>(ps_.runs.size()));
      if (!fresh) return it->second;
    }
    ps_.runs.push_back(SourceRun{rPr, container, std::move(pending_), paragraphStyle_});
    pending_.clear();
    return static_cast<int>(ps_.runs.size()) - 1;
  }

  // The style a paragraph names (its index in the part's list), -1 for
  // none. Runs of paragraphs of different styles keep sources apart, so
  // the source of a character tells a view which style it is drawn in.
  int styleOf(pugi::xml_node p) {
    const Names& n = names();
    const char* id = p.child(n.pPr.c_str()).child(n.pStyle.c_str()).attribute(n.val.c_str()).value();
    if (!*id) return -1;
    auto [it, fresh] = styleIndex_.try_emplace(id, static_cast<int>(ps_.paragraphStyles.size()));
    if (fresh) ps_.paragraphStyles.emplace_back(id);
    return it->second;
  }

  struct SourceKey {
    int container;
    std::uint32_t place;
    int properties;
    int style;
    bool operator==(const SourceKey&) const = default;
  };
  struct SourceKeyHash {
    std::size_t operator()(const SourceKey& k) const {
      std::uint64_t h = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.style)) << 32 |
                         static_cast<std::uint32_t>(k.container)) * 0x9E3779B97F4A7C15ull;
      h ^= (static_cast<std::uint64_t>(k.place) << 32 | static_cast<std::uint32_t>(k.properties)) * 0xC2B2AE3D27D4EB4Full;
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };

  // An element as a key: its type, names, attributes and content, each
  // string after its length, so different elements never give one key.
  static void serialize(pugi::xml_node n, std::string& out) {
    auto add = [&out](std::string_view v) {
      auto size = static_cast<std::uint32_t>(v.size());
      out.append(reinterpret_cast<const char*>(&size), sizeof size);
      out += v;
    };
    out.push_back(static_cast<char>(n.type()));
    add(n.name());
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      out.push_back('a');
      add(a.name());
      add(a.value());
    }
    add(n.value());
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) serialize(c, out);
    out.push_back('e');
  }

  int addObject(pugi::xml_node n, int source, int container, bool block) {
    d_.objects.push_back(ObjectRecord{part_, n, source, container, block});
    return static_cast<int>(d_.objects.size()) - 1;
  }

  void push(Item it) {
    auto& items = out_->items;
    if (it.kind == ItemKind::Text && !items.empty() && items.back().kind == ItemKind::Text &&
        items.back().source == it.source && items.back().format == it.format) {
      items.back().text += it.text;
      return;
    }
    items.push_back(std::move(it));
  }

  void pushText(std::u16string s, int source, const RunFormat& f) {
    Item it;
    it.text = std::move(s);
    it.source = source;
    it.format = f;
    push(std::move(it));
  }

  void pushKind(ItemKind k, int source, const RunFormat& f) {
    Item it;
    it.kind = k;
    it.source = source;
    it.format = f;
    push(std::move(it));
  }

  static bool isZeroWidth(std::string_view local) {
    return local == "bookmarkStart" || local == "bookmarkEnd" || local == "proofErr" || local == "permStart" ||
           local == "permEnd" || local == "commentRangeStart" || local == "commentRangeEnd" ||
           local == "moveFromRangeStart" || local == "moveFromRangeEnd" || local == "moveToRangeStart" ||
           local == "moveToRangeEnd" || local == "del" || local == "moveFrom";
  }

  static bool isContainer(std::string_view local) {
    return local == "hyperlink" || local == "ins" || local == "smartTag" || local == "customXml" || local == "moveTo" ||
           local == "sdt" || local == "sdtContent";
  }

  void walk(pugi::xml_node parent, int container) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      std::string_view local = localName(c);
      std::string_view name = c.name();
      bool ours = name.size() > local.size() && w_.is(c, local);
      if (!ours && !w_.prefix.empty()) {
        // Elements of other vocabularies (mc:AlternateContent, m:oMath ...) are kept whole.
        Item it;
        it.kind = ItemKind::Object;
        it.object = addObject(c, -1, container, false);
        push(std::move(it));
        continue;
      }
      if (local == "pPr" || local == "customXmlPr" || local == "smartTagPr" || local == "sdtPr" || local == "sdtEndPr")
        continue;
      if (isZeroWidth(local)) {
        pending_.emplace_back(c, container);
      } else if (local == "r") {
        run(c, container);
      } else if (isContainer(local) && depth_ < kMaxDepth) {
        // Nesting deeper than any editor writes is kept whole (and cannot
        // exhaust the stack).
        ps_.containers.push_back(Container{c, container});
        ++depth_;
        walk(c, static_cast<int>(ps_.containers.size()) - 1);
        --depth_;
      } else if (local == "fldSimple" && depth_ < kMaxDepth) {
        RunFormat f;
        pugi::xml_node firstRun = c.child(w_("r").c_str());
        int src = -1;
        if (firstRun) {
          src = sourceRun(firstRun.child(w_("rPr").c_str()), container, false, f);
        }
        pushKind(ItemKind::FieldBegin, src, f);
        pushText(utf16(c.attribute(w_("instr").c_str()).value()), src, f);
        pushKind(ItemKind::FieldSeparator, src, f);
        ++depth_;
        walk(c, container);
        --depth_;
        pushKind(ItemKind::FieldEnd, src, f);
      } else {
        Item it;
        it.kind = ItemKind::Object;
        it.object = addObject(c, -1, container, false);
        push(std::move(it));
      }
    }
  }

  void run(pugi::xml_node r, int container) {
    const Names& n = names();
    pugi::xml_node rPr = r.child(n.rPr.c_str());
    // A symbol's characters take the symbol font, not the run's: such a run
    // keeps a source of its own.
    RunFormat f;
    int src = sourceRun(rPr, container, static_cast<bool>(r.child(n.sym.c_str())), f);
    for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      std::string_view local = localName(c);
      if (!w_.is(c, local)) {
        addRunObject(c, src, container, f);
        continue;
      }
      if (local == "rPr" || local == "lastRenderedPageBreak") continue;
      if (local == "t" || local == "instrText") {
        pushText(utf16(c.text().get()), src, f);
      } else if (local == "tab") {
        pushText(u"\t", src, f);
      } else if (local == "br") {
        std::string_view type = c.attribute(n.type.c_str()).value();
        if (type == "page") pushText(u"\f", src, f);
        else if (type.empty() || type == "textWrapping") pushText(u"\v", src, f);
        else addRunObject(c, src, container, f);
      } else if (local == "sym") {
        // A character of a symbol font: the private-use code the word
        // processor keeps it under (U+F000 + its code), in that font.
        std::string_view font = c.attribute(w_("font").c_str()).value();
        long code = 0;
        const char* hex = c.attribute(w_("char").c_str()).value();
        char* end = nullptr;
        code = std::strtol(hex, &end, 16);
        if (font.empty() || end == hex || *end != '\0' || code <= 0 || code > 0xF0FF || (code > 0xFF && code < 0xF000)) {
          addRunObject(c, src, container, f);
          continue;
        }
        if (code <= 0xFF) code += 0xF000;
        RunFormat sf = f;
        sf.ascii = sf.hAnsi = sf.eastAsia = FontName(text::fromUtf8(font));
        pushText(std::u16string(1, static_cast<char16_t>(code)), src, sf);
      } else if (local == "cr") {
        pushText(u"\v", src, f);
      } else if (local == "noBreakHyphen") {
        pushText(u"\u001E", src, f);
      } else if (local == "softHyphen") {
        pushText(u"\u001F", src, f);
      } else if (local == "fldChar") {
        std::string_view type = c.attribute(n.fldCharType.c_str()).value();
        if (type == "begin") pushKind(ItemKind::FieldBegin, src, f);
        else if (type == "separate") pushKind(ItemKind::FieldSeparator, src, f);
        else if (type == "end") pushKind(ItemKind::FieldEnd, src, f);
        else addRunObject(c, src, container, f);
      } else if (local == "footnoteReference" && part_ == 0) {
        int id = toInt(c.attribute(w_("id").c_str()).value(), -999);
        auto it = noteIndex.find(id);
        if (it == noteIndex.end() || c.attribute(w_("customMarkFollows").c_str())) {
          addRunObject(c, src, container, f);
        } else {
          Item item;
          item.kind = ItemKind::NoteRef;
          item.note = it->second;
          item.source = src;
          item.format = f;
          push(std::move(item));
        }
      } else if (local == "footnoteRef" && part_ == 1) {
        pushKind(ItemKind::NoteRef, src, f);
      } else if (local == "ruby" && annotationRuby(c, container)) {
        continue;
      } else {
        addRunObject(c, src, container, f);
      }
    }
  }

  // Ruby that this program writes for a phonetic above (raise 22) or below
  // (raise -22) a word is read back as the equation field it was written
  // from, so that the document keeps its annotation as the add-in made it
  // (and removal can give the word back). Any other ruby stays an object.
  bool annotationRuby(pugi::xml_node ruby, int container) {
    const std::string_view raise =
        ruby.child(w_("rubyPr").c_str()).child(w_("hpsRaise").c_str()).attribute(w_("val").c_str()).value();
    if (raise != "22" && raise != "-22") return false;
    struct Piece {
      std::u16string text;
      int source = -1;
      RunFormat format;
    };
    // One run of plain text per element, as the writer makes them.
    auto piece = [&](const char* element, Piece& out) {
      pugi::xml_node part = ruby.child(w_(element).c_str());
      if (!part) return false;
      for (pugi::xml_node r = part.first_child(); r; r = r.next_sibling()) {
        if (r.type() != pugi::node_element) continue;
        if (!w_.is(r, localName(r)) || localName(r) != "r") return false;
        pugi::xml_node rPr = r.child(w_("rPr").c_str());
        if (out.source < 0) {
          std::vector<std::pair<pugi::xml_node, int>> none;
          std::swap(none, pending_);
          out.source = sourceRun(rPr, container, false, out.format);
          std::swap(none, pending_);
        }
        for (pugi::xml_node t = r.first_child(); t; t = t.next_sibling()) {
          if (t.type() != pugi::node_element || localName(t) == "rPr") continue;
          if (localName(t) != "t") return false;
          out.text += utf16(t.text().get());
        }
      }
      return !out.text.empty();
    };
    Piece rt, base;
    if (!piece("rt", rt) || !piece("rubyBase", base)) return false;
    // The field code's escapes: a comma of either, a bracket or backslash
    // of the word.
    auto escape = [](const std::u16string& s, bool word) {
      std::u16string o;
      for (char16_t c : s) {
        if (c == u',' || (word && (c == u'(' || c == u')' || c == u'\\'))) o += u'\\';
        o += c;
      }
      return o;
    };
    const Piece& top = raise == "22" ? rt : base;
    const Piece& bottom = raise == "22" ? base : rt;
    pushKind(ItemKind::FieldBegin, base.source, base.format);
    pushText(u"eq \\a \\ac \\co 1\\vs 0\\hs 0(", base.source, base.format);
    pushText(escape(top.text, &top == &base), top.source, top.format);
    pushText(u",", base.source, base.format);
    pushText(escape(bottom.text, &bottom == &base), bottom.source, bottom.format);
    pushText(u")", base.source, base.format);
    pushKind(ItemKind::FieldEnd, base.source, base.format);
    return true;
  }

  void addRunObject(pugi::xml_node c, int src, int container, const RunFormat& f) {
    Item it;
    it.kind = ItemKind::Object;
    it.object = addObject(c, src, container, false);
    it.source = src;
    it.format = f;
    push(std::move(it));
  }

  WordDocument::Impl& d_;
  PartState& ps_;
  int part_;
  const Prefixed& w_;
  Paragraph* out_ = nullptr;
  std::vector<std::pair<pugi::xml_node, int>> pending_;
  std::unordered_map<std::string, int> properties_;  // serialised run properties -> index
  std::vector<RunFormat> formats_{RunFormat{}};       // by index; 0: no properties
  std::unordered_map<SourceKey, int, SourceKeyHash> sources_;
  std::string key_;
  std::uint32_t runInParagraph_ = 0;
  std::uint32_t paragraphParity_ = 0;
  int paragraphStyle_ = -1;
  std::unordered_map<std::string, int> styleIndex_;  // w:pStyle value -> index in ps_.paragraphStyles
  Names names_;
  static constexpr int kMaxDepth = 32;
  int depth_ = 0;
};

bool isZeroWidthBlock(const Prefixed& w, pugi::xml_node c) {
  for (const char* local : {"bookmarkStart", "bookmarkEnd", "proofErr", "permStart", "permEnd", "commentRangeStart",
                            "commentRangeEnd", "moveFromRangeStart", "moveFromRangeEnd", "moveToRangeStart",
                            "moveToRangeEnd"})
    if (w.is(c, local)) return true;
  return false;
}

// A table the model can hold as text: rows of cells and nothing between
// them that holds content of its own (cells wrapped in a content control or
// custom XML keep the whole table opaque). Anything else is written back
// untouched with its row or table, since only cells' children are rewritten.
bool plainTable(const Prefixed& w, pugi::xml_node tbl) {
  int rows = 0;
  for (pugi::xml_node c : tbl.children()) {
    if (c.type() != pugi::node_element) continue;
    if (w.is(c, "tr")) {
      ++rows;
      int cells = 0;
      for (pugi::xml_node x : c.children()) {
        if (x.type() != pugi::node_element) continue;
        if (w.is(x, "tc")) ++cells;
        else if (!w.is(x, "trPr") && !w.is(x, "tblPrEx") && !isZeroWidthBlock(w, x)) return false;
      }
      if (cells == 0) return false;
    } else if (!w.is(c, "tblPr") && !w.is(c, "tblGrid") && !isZeroWidthBlock(w, c)) {
      return false;
    }
  }
  return rows > 0;
}

void readStory(WordDocument::Impl& d, Reader& reader, const PartState& ps, pugi::xml_node parent, Story& story,
               std::vector<pugi::xml_node>& elements, int depth = 0);

Table readTable(WordDocument::Impl& d, Reader& reader, const PartState& ps, pugi::xml_node tbl, int depth) {
  Table t;
  t.record = static_cast<int>(d.tables.size());
  d.tables.push_back(tbl);
  for (pugi::xml_node tr : tbl.children()) {
    if (tr.type() != pugi::node_element || !ps.w.is(tr, "tr")) continue;
    Row row;
    row.record = static_cast<int>(d.rows.size());
    d.rows.push_back(tr);
    for (pugi::xml_node tc : tr.children()) {
      if (tc.type() != pugi::node_element || !ps.w.is(tc, "tc")) continue;
      Cell cell;
      cell.record = static_cast<int>(d.cells.size());
      d.cells.push_back(CellRecord{tc, {}});
      std::vector<pugi::xml_node> elements;
      readStory(d, reader, ps, tc, cell.story, elements, depth + 1);
      d.cells[static_cast<std::size_t>(cell.record)].elements = std::move(elements);
      row.cells.push_back(std::move(cell));
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

// One child of a story element (see readStory) as a paragraph of `story`;
// the section and cell properties are none.
void readChild(WordDocument::Impl& d, Reader& reader, const PartState& ps, pugi::xml_node c, Story& story,
               std::vector<pugi::xml_node>& elements, int depth) {
  constexpr int kMaxTableDepth = 16;
  static thread_local int blockLevel = 0;
  if (c.type() != pugi::node_element) return;
  if (ps.w.is(c, "sectPr") || ps.w.is(c, "tcPr")) return;
  Paragraph p;
  p.origin = static_cast<int>(elements.size());
  if (ps.w.is(c, "p")) reader.paragraph(c, p);
  else if (ps.w.is(c, "tbl") && depth < kMaxTableDepth && plainTable(ps.w, c))
    p.table.push_back(readTable(d, reader, ps, c, depth));
  else if (ps.w.is(c, "sdt") && depth == 0 && c.child(ps.w("sdtContent").c_str()) && blockLevel < kMaxTableDepth) {
    // A content control around paragraphs of the story (not in a table,
    // where a cell's mark could fall inside it): its paragraphs are the
    // story's.
    pugi::xml_node content = c.child(ps.w("sdtContent").c_str());
    p.blockRecord = static_cast<int>(d.blocks.size());
    d.blocks.push_back(CellRecord{content, {}});
    std::vector<pugi::xml_node> inner;
    Story story;
    ++blockLevel;
    readStory(d, reader, ps, content, story, inner, depth);
    --blockLevel;
    d.blocks[static_cast<std::size_t>(p.blockRecord)].elements = std::move(inner);
    p.block.push_back(std::move(story));
  }
  else reader.blockObject(c, p);
  elements.push_back(c);
  story.paragraphs.push_back(std::move(p));
}

// The paragraphs of a story element (the body, a footnote, a table cell):
// w:p elements, tables as rows of cells of paragraphs, every other element
// but the section and cell properties as one block object.
void readStory(WordDocument::Impl& d, Reader& reader, const PartState& ps, pugi::xml_node parent, Story& story,
               std::vector<pugi::xml_node>& elements, int depth) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    readChild(d, reader, ps, c, story, elements, depth);
}

bool within(pugi::xml_node n, pugi::xml_node top, std::string_view local) {
  for (pugi::xml_node a = n.parent(); a && a != top.parent(); a = a.parent())
    if (localName(a) == local) return true;
  return false;
}

// The element children that readStory makes paragraphs of.
std::vector<pugi::xml_node> storyElements(const Prefixed& w, pugi::xml_node parent) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c : parent.children())
    if (c.type() == pugi::node_element && !w.is(c, "sectPr") && !w.is(c, "tcPr")) out.push_back(c);
  return out;
}

// Every object of the body that holds one text box (a shape's
// w:txbxContent, with the copy its fallback drawing may carry) gets the
// text box as a story. Objects with several text boxes (groups) stay whole.
void readTextBoxes(WordDocument::Impl& d, Reader& reader) {
  for (std::size_t k = 0; k < d.objects.size(); ++k) {
    if (d.objects[k].part != 0 || d.objects[k].block) continue;
    pugi::xml_node top = d.objects[k].node;
    std::vector<pugi::xml_node> primary, fallback;
    bool alternate = false;
    for (pugi::xpath_node x : top.select_nodes(".//*[local-name()='txbxContent']")) {
      pugi::xml_node n = x.node();
      if (within(n, top, "txbxContent")) continue;  // a text box inside a text box: its own object
      alternate |= within(n, top, "AlternateContent");
      (within(n, top, "Fallback") ? fallback : primary).push_back(n);
    }
    if (primary.size() != 1 || fallback.size() > 1 || (!alternate && !fallback.empty())) continue;
    TextBoxRecord rec;
    rec.content = primary[0];
    Note box;
    box.id = static_cast<int>(d.textBoxes.size()) + 1;
    readStory(d, reader, d.main, rec.content, box.story, rec.elements);
    bool plain = true;
    for (const Paragraph& p : box.story.paragraphs) plain &= p.table.empty() && p.block.empty();
    if (!fallback.empty()) {
      std::vector<pugi::xml_node> elements = storyElements(d.main.w, fallback[0]);
      if (plain && elements.size() == rec.elements.size()) {
        rec.fallback = fallback[0];
        rec.fallbackElements = std::move(elements);
      }
    }
    d.textBoxRecords.push_back(std::move(rec));
    d.textBoxes.push_back(std::move(box));
  }
}

// The main part read as it is inflated, for a document read once (a dump):
// the elements of the body one by one, each parsed on its own, read and
// dropped, so neither the part's text nor its tree is ever whole in memory.
// What stands outside the body's children (the root, the body's start and
// end, the section after) is kept and parsed at the end, so a part this
// reads is one the whole-tree reader reads too. Anything it does not expect
// (another encoding, a declaration, a body that is not there) gives up, and
// the document is read whole instead.
struct NotStreamable {};

class BodyScanner {
 public:
  using Child = std::function<void(std::string_view)>;
  BodyScanner(Prefixed& prefix, Child child) : prefix_(prefix), child_(std::move(child)) {}

  void feed(std::string_view piece) {
    if (first_) {
      // UTF-8 only (a UTF-16 part starts with a byte-order mark or a zero).
      first_ = false;
      if (piece.size() >= 2 && (piece.substr(0, 2) == "\xFF\xFE" || piece.substr(0, 2) == "\xFE\xFF" ||
                                piece[0] == '\0' || piece[1] == '\0'))
        throw NotStreamable{};
    }
    // The markers parseXml refuses, across piece boundaries too; and a zero
    // byte, which ends the text for the parser wherever it stands (also
    // between the body's elements, where this never parses).
    if (piece.find('\0') != std::string_view::npos) throw NotStreamable{};
    std::string edge = seam_ + std::string(piece.substr(0, std::min<std::size_t>(piece.size(), 16)));
    if (declares(edge) || declares(piece)) throw NotStreamable{};
    seam_ = std::string(piece.substr(piece.size() - std::min<std::size_t>(piece.size(), 16)));
    buf_ += piece;
    scan();
    compact();
  }

  // The text outside the body's children, as a part of its own.
  std::string finish() {
    if (state_ != State::Tail || !buf_.empty()) throw NotStreamable{};
    if (head_.find("encoding") != std::string::npos) {
      // Only UTF-8 is read this way.
      std::size_t decl = head_.find("?>");
      std::string d = head_.substr(0, decl == std::string::npos ? 0 : decl);
      for (char& ch : d) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::size_t e = d.find("encoding");
      if (e != std::string::npos && d.find("utf-8", e) == std::string::npos) throw NotStreamable{};
    }
    return head_ + tail_;
  }

 private:
  enum class State { Prolog, Root, Body, Tail };

  static constexpr std::size_t npos = std::string::npos;

  // hasDoctype in one pass: '!' is rare in a part, '<' is everywhere.
  static bool declares(std::string_view s) {
    for (std::size_t k = s.find('!'); k != npos; k = s.find('!', k + 1)) {
      if (k == 0 || s[k - 1] != '<') continue;
      std::string_view rest = s.substr(k + 1);
      for (std::string_view word : {"DOCTYPE", "doctype", "ENTITY", "entity"})
        if (rest.substr(0, word.size()) == word) return true;
    }
    return false;
  }

  static bool space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

  bool startsAt(std::size_t at, std::string_view what) const { return buf_.compare(at, what.size(), what) == 0; }

  // The end of the start tag at `lt` (its '>'), npos when it is not all
  // here yet. Quoted attribute values may hold '>'.
  std::size_t tagEnd(std::size_t lt) const {
    for (std::size_t k = lt + 1; k < buf_.size(); ++k) {
      char ch = buf_[k];
      if (ch == '>') return k;
      if (ch == '"' || ch == '\'') {
        std::size_t q = buf_.find(ch, k + 1);
        if (q == npos) return npos;
        k = q;
      }
    }
    return npos;
  }

  void scan() {
    while (state_ != State::Tail) {
      std::size_t lt = buf_.find('<', pos_);
      if (lt == npos) {
        pos_ = buf_.size();
        return;
      }
      pos_ = lt;
      if (buf_.size() - lt < 9) return;  // enough to tell a comment or CDATA
      if (buf_[lt + 1] == '!') {
        std::string_view close;
        if (startsAt(lt, "<!--")) close = "-->";
        else if (startsAt(lt, "<![CDATA[")) close = "]]>";
        else throw NotStreamable{};
        std::size_t end = buf_.find(close, lt + 4);
        if (end == npos) return;
        pos_ = end + close.size();
        continue;
      }
      if (buf_[lt + 1] == '?') {
        std::size_t end = buf_.find("?>", lt + 2);
        if (end == npos) return;
        pos_ = end + 2;
        continue;
      }
      std::size_t gt = tagEnd(lt);
      if (gt == npos) return;
      pos_ = gt + 1;
      if (buf_[lt + 1] == '/') {
        if (--depth_ < 1) throw NotStreamable{};  // the root ends inside the body?
        if (state_ == State::Body && depth_ == 1) {
          // The end of the body: the rest is kept as it is.
          state_ = State::Tail;
          keep_ = lt;
          return;
        }
        if (state_ == State::Body && depth_ == 2) {
          child_(std::string_view(buf_).substr(childStart_, gt + 1 - childStart_));
          childStart_ = npos;
        }
        continue;
      }
      bool empty = buf_[gt - 1] == '/';
      std::size_t nameEnd = lt + 1;
      while (nameEnd < gt && !space(buf_[nameEnd]) && buf_[nameEnd] != '/' && buf_[nameEnd] != '>')
        ++nameEnd;
      std::string_view name = std::string_view(buf_).substr(lt + 1, nameEnd - lt - 1);
      if (state_ == State::Prolog) {
        if (empty) throw NotStreamable{};
        // The root: the word-processing prefix from its declarations.
        pugi::xml_document root;
        std::string tag = buf_.substr(lt, gt + 1 - lt) + "</" + std::string(name) + ">";
        if (!root.load_buffer(tag.data(), tag.size(), kParseOptions, pugi::encoding_utf8)) throw NotStreamable{};
        prefix_ = wordPrefix(root);
        state_ = State::Root;
        depth_ = 1;
        continue;
      }
      if (state_ == State::Root) {
        if (depth_ == 1 && name == prefix_("body")) {
          if (empty) throw NotStreamable{};
          state_ = State::Body;
          head_.append(buf_, keep_, gt + 1 - keep_);
          keep_ = gt + 1;
          depth_ = 2;
        } else if (!empty) {
          ++depth_;
        }
        continue;
      }
      // In the body.
      if (depth_ == 2) {
        if (empty) {
          child_(std::string_view(buf_).substr(lt, gt + 1 - lt));
          continue;
        }
        childStart_ = lt;
      }
      if (!empty) ++depth_;
    }
  }

  // Drops what is read: the text before the body goes to the head, after
  // it to the tail, between the body's children nowhere.
  void compact() {
    std::size_t drop = pos_;
    switch (state_) {
      case State::Prolog:
      case State::Root:
        head_.append(buf_, keep_, pos_ - keep_);
        break;
      case State::Body:
        if (childStart_ != npos) drop = childStart_;
        break;
      case State::Tail:
        tail_.append(buf_, keep_, npos);
        drop = buf_.size();
        break;
    }
    buf_.erase(0, drop);
    pos_ -= std::min(pos_, drop);
    if (childStart_ != npos) childStart_ -= drop;
    keep_ = 0;
  }

  Prefixed& prefix_;
  Child child_;
  State state_ = State::Prolog;
  std::string buf_, head_, tail_, seam_;
  std::size_t pos_ = 0;        // where scanning goes on
  std::size_t keep_ = 0;       // the start of what is not yet in the head or tail
  std::size_t childStart_ = npos;
  int depth_ = 0;              // 1 in the root, 2 in the body
  bool first_ = true;
};

}  // namespace

FontName::FontName(std::u16string_view name) {
  if (name.empty()) return;
  static std::mutex lock;
  static std::unordered_set<std::u16string> names;
  std::lock_guard<std::mutex> guard(lock);
  name_ = &*names.emplace(name).first;
}

const std::u16string& FontName::str() const {
  static const std::u16string none;
  return name_ ? *name_ : none;
}

std::optional<std::uint32_t> parseColor(std::string_view v) {
  if (v.size() != 6) return std::nullopt;
  std::uint32_t rgb = 0;
  for (char ch : v) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return std::nullopt;
    rgb = rgb << 4 | static_cast<std::uint32_t>(d);
  }
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

std::string formatColor(std::uint32_t c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

WordDocument::WordDocument() = default;
WordDocument::WordDocument(WordDocument&&) noexcept = default;
WordDocument& WordDocument::operator=(WordDocument&&) noexcept = default;
WordDocument::~WordDocument() = default;

WordDocument WordDocument::open(const std::filesystem::path& file, PackageLimits limits) {
  return fromPackage(Package::open(file, limits));
}

WordDocument WordDocument::fromBytes(std::string bytes, std::string displayName, PackageLimits limits) {
  return fromPackage(Package::fromBytes(std::move(bytes), std::move(displayName), limits));
}

WordDocument WordDocument::open(const std::filesystem::path& file, PackageLimits limits, BodyListener* listener) {
  return fromPackage(Package::open(file, limits), listener);
}

WordDocument WordDocument::fromBytes(std::string bytes, std::string displayName, PackageLimits limits,
                                     BodyListener* listener) {
  return fromPackage(Package::fromBytes(std::move(bytes), std::move(displayName), limits), listener);
}

namespace {

std::string label(const WordDocument::Impl& d) {
  const std::string& who = d.pkg.displayName();
  return who.empty() ? std::string("文档") : "文档 " + who;
}

void findMainPart(WordDocument::Impl& d) {
  auto mainName = findRelationship(d.pkg, "", kRelOfficeDocument);
  if (!mainName || !d.pkg.has(*mainName)) {
    if (d.pkg.has("word/document.xml")) mainName = "word/document.xml";
    else throw DocxError(label(d) + " 缺少正文部件（word/document.xml），不是 Word 文档");
  }
  d.mainName = *mainName;
  d.main.name = d.mainName;
}

// The real footnotes of the footnotes part, if there is one.
void readNotes(WordDocument::Impl& d, Reader& mainReader) {
  auto notes = findRelationship(d.pkg, d.mainName, kRelFootnotes);
  if (!notes || !d.pkg.has(*notes)) return;
  d.notesName = *notes;
  d.notesPart.emplace();
  d.notesPart->name = d.notesName;
  parseXml(d.notesPart->doc, d.pkg.part(d.notesName), d.notesName, d.pkg.displayName());
  d.notesPart->w = wordPrefix(d.notesPart->doc);
  Reader noteReader(d, *d.notesPart, 1);
  const Prefixed& w = d.notesPart->w;
  for (pugi::xml_node n : d.notesPart->doc.document_element().children()) {
    if (!w.is(n, "footnote")) continue;
    std::string_view type = n.attribute(w("type").c_str()).value();
    if (!type.empty() && type != "normal") continue;
    Note note;
    note.id = toInt(n.attribute(w("id").c_str()).value(), -999);
    if (note.id == -999 || mainReader.noteIndex.count(note.id)) continue;
    std::vector<pugi::xml_node> elements;
    readStory(d, noteReader, *d.notesPart, n, note.story, elements);
    mainReader.noteIndex[note.id] = static_cast<int>(d.notes.size());
    d.notes.push_back(std::move(note));
    d.noteNodes.push_back(n);
    d.noteElements.push_back(std::move(elements));
  }
}

}  // namespace

WordDocument WordDocument::fromPackage(Package pkg, BodyListener* listener) {
  WordDocument doc;
  doc.impl_ = std::make_unique<Impl>(std::move(pkg));
  Impl& d = *doc.impl_;
  findMainPart(d);
  // The main part is read once: its tree is made in its own bytes.
  d.main.source = d.pkg.takePart(d.mainName);
  if (listener && d.main.source.size() < listener->fromBytes) listener = nullptr;
  parseXmlInPlace(d.main.doc, d.main.source, d.mainName, d.pkg.displayName());
  d.main.w = wordPrefix(d.main.doc);
  d.bodyNode = d.main.doc.document_element().child(d.main.w("body").c_str());
  if (!d.bodyNode) throw DocxError(label(d) + " 的正文部件没有 body 元素");

  Reader mainReader(d, d.main, 0);
  readNotes(d, mainReader);
  if (!listener) {
    readStory(d, mainReader, d.main, d.bodyNode, d.bodyRead, d.bodyElements);
  } else {
    // Each child of the body makes at most one paragraph: with room for
    // all of them, a paragraph told of stays where it is.
    std::size_t children = 0;
    for (pugi::xml_node c = d.bodyNode.first_child(); c; c = c.next_sibling()) ++children;
    d.bodyRead.paragraphs.reserve(children);
    listener->begin(doc, d.bodyRead.paragraphs, d.notes);
    try {
      for (pugi::xml_node c = d.bodyNode.first_child(); c; c = c.next_sibling()) {
        readChild(d, mainReader, d.main, c, d.bodyRead, d.bodyElements, 0);
        listener->read(d.bodyRead.paragraphs.size());
      }
    } catch (...) {
      listener->end(false);
      throw;
    }
    listener->end(true);
  }
  readTextBoxes(d, mainReader);
  d.textBoxesRead = d.textBoxes;
  d.notesRead = d.notes;
  return doc;
}

std::optional<WordDocument> WordDocument::readOnce(Package& pkg, const BodyParagraph& paragraph) {
  WordDocument doc;
  doc.impl_ = std::make_unique<Impl>(std::move(pkg));
  Impl& d = *doc.impl_;
  d.once = true;
  try {
    findMainPart(d);
    Reader mainReader(d, d.main, 0);
    readNotes(d, mainReader);
    // Each element of the body is read from a tree of its own, which goes
    // once its paragraphs are handed on; those that may hold a text box
    // stay until the text boxes are read (after the body, as always, so
    // runs and objects are numbered as by a whole reading).
    std::vector<std::unique_ptr<pugi::xml_document>> kept;
    std::vector<pugi::xml_node> elements;
    Story one;
    BodyScanner scanner(d.main.w, [&](std::string_view xml) {
      auto tree = std::make_unique<pugi::xml_document>();
      if (!tree->load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_utf8)) throw NotStreamable{};
      std::size_t objects = d.objects.size(), seen = elements.size();
      readChild(d, mainReader, d.main, tree->document_element(), one, elements, 0);
      for (const Paragraph& p : one.paragraphs) paragraph(doc, p);
      one.paragraphs.clear();
      d.main.tail.clear();
      for (std::size_t k = seen; k < elements.size(); ++k) elements[k] = pugi::xml_node();
      if (xml.find("txbxContent") != std::string_view::npos) {
        kept.push_back(std::move(tree));
      } else {
        for (std::size_t k = objects; k < d.objects.size(); ++k) d.objects[k].node = pugi::xml_node();
      }
    });
    d.pkg.readPart(d.mainName, [&](std::string_view piece) { scanner.feed(piece); });
    // What is outside the body's children must be a part the whole reading
    // accepts, with the body in it.
    std::string skeleton = scanner.finish();
    parseXml(d.main.doc, skeleton, d.mainName, d.pkg.displayName());
    if (wordPrefix(d.main.doc).prefix != d.main.w.prefix ||
        !d.main.doc.document_element().child(d.main.w("body").c_str()))
      throw NotStreamable{};
    readTextBoxes(d, mainReader);
  } catch (const NotStreamable&) {
    pkg = std::move(d.pkg);
    return std::nullopt;
  } catch (const DocxError&) {
    pkg = std::move(d.pkg);
    return std::nullopt;
  }
  // Nothing of the XML is used again: a save reads the package anew.
  for (ObjectRecord& o : d.objects) o.node = pugi::xml_node();
  d.main.runs.clear();
  d.main.containers.clear();
  d.main.doc.reset();
  d.tables.clear();
  d.rows.clear();
  d.cells.clear();
  d.blocks.clear();
  d.textBoxRecords.clear();
  return doc;
}

Story& WordDocument::body() { return impl_->editedBody(); }
void WordDocument::setBodyIndex(std::shared_ptr<const BodyIndex> body) { impl_->bodyIndex = std::move(body); }
void WordDocument::setBody(Story body) {
  impl_->body = std::move(body);
  impl_->bodyIndex.reset();
  impl_->bodySet = true;
}
const Story& WordDocument::bodyRead() const { return impl_->bodyRead; }
std::vector<Note>& WordDocument::textBoxes() { return impl_->textBoxes; }
const Story& WordDocument::textBoxRead(int box) const {
  return impl_->textBoxesRead.at(static_cast<std::size_t>(box)).story;
}
const Story& WordDocument::noteRead(int note) const { return impl_->notesRead.at(static_cast<std::size_t>(note)).story; }

bool sameContent(const Paragraph& a, const Paragraph& b) {
  if (a.items != b.items || a.table.size() != b.table.size() || a.block.size() != b.block.size() ||
      a.blockRecord != b.blockRecord)
    return false;
  for (std::size_t k = 0; k < a.block.size(); ++k)
    if (!sameContent(a.block[k], b.block[k])) return false;
  for (std::size_t t = 0; t < a.table.size(); ++t) {
    const Table &x = a.table[t], &y = b.table[t];
    if (x.record != y.record || x.rows.size() != y.rows.size()) return false;
    for (std::size_t r = 0; r < x.rows.size(); ++r) {
      if (x.rows[r].cells.size() != y.rows[r].cells.size()) return false;
      for (std::size_t c = 0; c < x.rows[r].cells.size(); ++c)
        if (!sameContent(x.rows[r].cells[c].story, y.rows[r].cells[c].story)) return false;
    }
  }
  return true;
}

bool sameContent(const Story& a, const Story& b) {
  if (a.paragraphs.size() != b.paragraphs.size()) return false;
  for (std::size_t k = 0; k < a.paragraphs.size(); ++k)
    if (!sameContent(a.paragraphs[k], b.paragraphs[k])) return false;
  return true;
}
const Story& WordDocument::body() const { return impl_->currentBody(); }
std::vector<Note>& WordDocument::notes() { return impl_->notes; }
const std::vector<Note>& WordDocument::notes() const { return impl_->notes; }
const Package& WordDocument::package() const { return impl_->pkg; }
bool WordDocument::saved() const { return impl_->saved; }
bool WordDocument::readForSaving() const { return !impl_->once; }

RunFormat WordDocument::defaults() const {
  const Impl& d = *impl_;
  auto name = findRelationship(d.pkg, d.mainName, "/styles");
  if (!name || !d.pkg.has(*name)) return {};
  pugi::xml_document styles;
  parseXml(styles, d.pkg.part(*name), *name, d.pkg.displayName());
  PartState ps;
  ps.w = wordPrefix(styles);
  const Prefixed& w = ps.w;
  pugi::xml_node rPr = styles.document_element()
                           .child(w("docDefaults").c_str())
                           .child(w("rPrDefault").c_str())
                           .child(w("rPr").c_str());
  WordDocument::Impl* self = const_cast<WordDocument::Impl*>(&d);
  Reader r(*self, ps, 0);
  return r.format(rPr);
}

void WordDocument::setRubyOutput(bool ruby) { impl_->ruby = ruby; }

int WordDocument::addNote(Story story) {
  Note n;
  n.story = std::move(story);
  impl_->notes.push_back(std::move(n));
  return static_cast<int>(impl_->notes.size()) - 1;
}

std::string WordDocument::objectKind(int object) const {
  if (object < 0 || object >= static_cast<int>(impl_->objects.size())) return {};
  return std::string(localName(impl_->objects[static_cast<std::size_t>(object)].node));
}

namespace {

// The emphasis `rPr` shows over `look`, what the styles under it give.
std::uint8_t lookOf(pugi::xml_node rPr, const Prefixed& w, std::uint8_t look = 0) {
  const std::string val = w("val");
  for (pugi::xml_node c : rPr.children()) {
    const std::string_view name = localName(c);
    const std::string_view v = c.attribute(val.c_str()).value();
    const bool on = v != "0" && v != "false" && v != "off";
    if (name == "b") look = on ? look | kLookBold : look & ~kLookBold;
    else if (name == "i") look = on ? look | kLookItalic : look & ~kLookItalic;
    else if (name == "u") look = !v.empty() && v != "none" ? look | kLookUnderline : look & ~kLookUnderline;
    else if (name == "strike" || name == "dstrike") look = on ? look | kLookStrike : look & ~kLookStrike;
    else if (name == "vertAlign")
      look = static_cast<std::uint8_t>((look & ~(kLookSuperscript | kLookSubscript)) |
                                       (v == "superscript" ? kLookSuperscript : v == "subscript" ? kLookSubscript : 0));
  }
  return look;
}

// What the styles give a run, built up from the document defaults through
// a style's basedOn chain, its character style and its own properties.
struct StyledLook {
  std::uint8_t look = 0;
  int halfPoints = 0;
  bool colorSet = false;
  std::optional<std::uint32_t> color;  // none with colorSet: "auto"

  void apply(pugi::xml_node rPr, const Prefixed& w) {
    if (!rPr) return;
    look = lookOf(rPr, w, look);
    const std::string val = w("val");
    if (pugi::xml_node sz = rPr.child(w("sz").c_str())) halfPoints = std::max(0, toInt(sz.attribute(val.c_str()).value()));
    if (pugi::xml_node c = rPr.child(w("color").c_str())) {
      colorSet = true;
      color = parseColor(c.attribute(val.c_str()).value());
    }
  }
};

// The styles part read for a view: each style's run properties and the
// style it is based on.
class StyleSheet {
 public:
  explicit StyleSheet(const WordDocument::Impl& d) {
    auto name = findRelationship(d.pkg, d.mainName, "/styles");
    if (!name || !d.pkg.has(*name)) return;
    parseXml(doc_, d.pkg.part(*name), *name, d.pkg.displayName());
    w_ = wordPrefix(doc_);
    const std::string type = w_("type"), id = w_("styleId"), isDefault = w_("default");
    for (pugi::xml_node st : doc_.document_element().children()) {
      if (!w_.is(st, "style")) continue;
      const std::string_view kind = st.attribute(type.c_str()).value();
      const std::string key = std::string(kind) + ":" + st.attribute(id.c_str()).value();
      styles_.emplace(key, st);
      const std::string_view on = st.attribute(isDefault.c_str()).value();
      if (kind == "paragraph" && (on == "1" || on == "true" || on == "on")) defaultParagraph_ = st.attribute(id.c_str()).value();
    }
    defaults_ = doc_.document_element().child(w_("docDefaults").c_str()).child(w_("rPrDefault").c_str()).child(w_("rPr").c_str());
  }

  // The document defaults' emphasis (their size and colour the model
  // holds already).
  StyledLook base() const {
    StyledLook s;
    if (defaults_) s.look = lookOf(defaults_, w_);
    return s;
  }

  // Applies the style `id` of `kind` ("paragraph", "character"), from the
  // root of its basedOn chain down; a paragraph without a style takes the
  // default paragraph style.
  void apply(StyledLook& s, std::string_view kind, std::string_view id) const {
    if (id.empty() && kind == "paragraph") id = defaultParagraph_;
    if (id.empty()) return;
    std::vector<pugi::xml_node> chain;
    const std::string basedOn = w_("basedOn"), val = w_("val");
    std::string key = std::string(kind) + ":" + std::string(id);
    for (int depth = 0; depth < 16; ++depth) {  // a loop of basedOn ends here
      auto it = styles_.find(key);
      if (it == styles_.end()) break;
      chain.push_back(it->second);
      const char* parent = it->second.child(basedOn.c_str()).attribute(val.c_str()).value();
      if (!*parent) break;
      key = std::string(kind) + ":" + parent;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) s.apply(it->child(w_("rPr").c_str()), w_);
  }

 private:
  pugi::xml_document doc_;
  Prefixed w_;
  std::map<std::string, pugi::xml_node> styles_;  // "kind:styleId" -> w:style
  std::string defaultParagraph_;
  pugi::xml_node defaults_;
};

}  // namespace

std::vector<RunShown> WordDocument::runLooks(int part) const {
  const PartState* ps = part == 0 ? &impl_->main : (impl_->notesPart ? &*impl_->notesPart : nullptr);
  std::vector<RunShown> out;
  if (!ps) return out;
  const StyleSheet sheet(*impl_);
  // A paragraph style's look, worked out once per style read.
  std::vector<std::optional<StyledLook>> paragraphLooks(ps->paragraphStyles.size() + 1);
  const std::string rStyle = ps->w("rStyle"), val = ps->w("val"), sz = ps->w("sz"), color = ps->w("color");
  out.reserve(ps->runs.size());
  for (const SourceRun& r : ps->runs) {
    std::optional<StyledLook>& known = paragraphLooks[static_cast<std::size_t>(r.paragraphStyle + 1)];
    if (!known) {
      known = sheet.base();
      sheet.apply(*known, "paragraph", r.paragraphStyle < 0 ? std::string_view()
                                                              : ps->paragraphStyles[static_cast<std::size_t>(r.paragraphStyle)]);
    }
    StyledLook s = *known;
    if (r.rPr) {
      sheet.apply(s, "character", r.rPr.child(rStyle.c_str()).attribute(val.c_str()).value());
      s.look = lookOf(r.rPr, ps->w, s.look);
      // What the run sets itself the model holds.
      if (r.rPr.child(sz.c_str())) s.halfPoints = 0;
      if (r.rPr.child(color.c_str())) s.colorSet = false;
    }
    out.push_back(RunShown{s.look, s.halfPoints, s.colorSet ? s.color : std::nullopt});
  }
  return out;
}

}  // namespace sonavel::docx
