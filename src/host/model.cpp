// The document model: stories in gap buffers, formats interned, special
// characters' data in tables, live anchors, and the undo history.
#include "host/model.h"

#include <algorithm>
#include <exception>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <unordered_map>

#include "host/story.h"

namespace sonavel::host {

namespace {

struct FormatHash {
  std::size_t operator()(const Format& f) const noexcept {
    std::size_t h = std::hash<std::u16string>()(f.name);
    h = h * 31 + std::hash<std::u16string>()(f.nameAscii);
    h = h * 31 + std::hash<double>()(f.size);
    h = h * 31 + std::hash<long>()(f.color);
    h = h * 31 + std::hash<long>()(f.props);
    return h;
  }
};

bool isSpecial(char16_t c) {
  return c == kFieldBegin || c == kFootnoteMark || c == kObjectChar || c == kCellMark;
}

// Whether t holds a special character or a field separator or end mark.
// Every one of them lies below U+0016 or in U+FFFC..U+FFFF: four characters
// at a time are tested for a lane in either band (a lane below n: (x - n)
// & ~x has its top bit; a lane of FFFC..FFFF is one whose complement is
// below 4), and only a hit looks at the characters one by one.
bool anyMark(std::u16string_view t) {
  static_assert(kFootnoteMark < 0x16 && kCellMark < 0x16 && kFieldBegin < 0x16 && kFieldSeparator < 0x16 &&
                kFieldEnd < 0x16 && kObjectChar >= 0xFFFC);
  const auto mark = [](char16_t c) { return isSpecial(c) || c == kFieldSeparator || c == kFieldEnd; };
  constexpr std::uint64_t kOnes = 0x0001000100010001ULL, kHighs = 0x8000800080008000ULL;
  std::size_t i = 0;
  for (; i + 4 <= t.size(); i += 4) {
    std::uint64_t x;
    std::memcpy(&x, t.data() + i, sizeof x);
    const std::uint64_t y = ~x;
    if ((((x - kOnes * 0x16) & y) | ((y - kOnes * 4) & x)) & kHighs)
      if (mark(t[i]) || mark(t[i + 1]) || mark(t[i + 2]) || mark(t[i + 3])) return true;
  }
  for (; i < t.size(); ++i)
    if (mark(t[i])) return true;
  return false;
}

struct FieldData {
  long tag = 0;
  std::int32_t parent = -1;  // the enclosing field, -1 none
  bool parentInResult = false;
  bool showCodes = false;
};
static_assert(sizeof(FieldData) <= 16);  // one per field of a long document

struct Ctx {
  std::int32_t field = -1;
  bool inResult = false;
};

std::int32_t encode(Ctx c) { return c.field < 0 ? 0 : ((c.field + 1) << 1) | (c.inResult ? 1 : 0); }
Ctx decode(std::int32_t e) { return e == 0 ? Ctx{} : Ctx{(e >> 1) - 1, (e & 1) != 0}; }

struct FootnoteData {
  StoryId story = 0;
  long tag = 0;
  std::int32_t context = 0;  // of its mark (encoded)
};

// One primitive as the undo history keeps it, in 16 bytes: a batch run
// keeps one per word for as long as it can be undone. What an insertion
// put in is not kept (undoing it erases the span again); erased text and
// erased attributes live in the step's pools, so a step of many edits makes
// a few growing buffers, not two per edit.
enum class OpKind : std::uint8_t {
  Insert,
  Erase,
  Format,
  Wrap,  // a span made part of a new field's code: `data` indexes Step::wraps
};

// What undoing a Wrap needs besides the span: the lengths of the text put
// before and after it, and the span's context before.
struct WrapData {
  std::uint32_t before;
  std::uint32_t after;
  std::int32_t context;
};

class Op {
 public:
  Op(OpKind kind, StoryId story, long pos, long length, std::size_t data = 0)
      : kindStory_(static_cast<std::uint32_t>(story) << 2 | static_cast<std::uint32_t>(kind)),
        pos_(narrow(pos)),
        length_(narrow(length)),
        data_(narrow(static_cast<long long>(data))) {}
  OpKind kind() const { return static_cast<OpKind>(kindStory_ & 3); }
  StoryId story() const { return static_cast<StoryId>(kindStory_ >> 2); }
  long pos() const { return pos_; }
  long length() const { return length_; }
  // Erase: offset into Step::texts and Step::attrs (the two grow together);
  // Format: offset into Step::formats; Context: the encoded context.
  std::size_t data() const { return data_; }

 private:
  static std::uint32_t narrow(long long v) {
    if (v < 0 || v > 0xFFFFFFFFLL) throw HostError("文档太长，无法撤消");
    return static_cast<std::uint32_t>(v);
  }
  std::uint32_t kindStory_;
  std::uint32_t pos_;
  std::uint32_t length_;
  std::uint32_t data_;
};
static_assert(sizeof(Op) == 16);

// A step's edits in blocks that double in size: an empty step allocates
// nothing, and a long command never copies its history as it grows.
class OpList {
 public:
  bool empty() const { return blocks_.empty(); }
  const Op& back() const { return blocks_.back().back(); }
  void push_back(const Op& op) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) [[unlikely]]
      grow();
    blocks_.back().push_back(op);
  }
  // Last edit first, as undo replays them, while `f` returns true.
  template <class F>
  void forEachReverse(F&& f) const {
    for (auto b = blocks_.rbegin(); b != blocks_.rend(); ++b)
      for (auto it = b->rbegin(); it != b->rend(); ++it)
        if (!f(*it)) return;
  }

 private:
  [[gnu::noinline]] void grow() {
    const std::size_t next = blocks_.empty() ? 4 : std::min<std::size_t>(blocks_.back().capacity() * 2, 4096);
    blocks_.emplace_back().reserve(next);
  }
  std::vector<std::vector<Op>> blocks_;
};

struct Step {
  std::u16string name;
  OpList ops;
  std::u16string texts;
  std::vector<CharAttr> attrs;
  // A format change touches only format ids, kept as runs (count, id).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> formats;
  std::vector<WrapData> wraps;
};

constexpr std::size_t kMaxUndoSteps = 100;
// How many of a step's last edits a format change looks back through for
// the insertion that made its text.
constexpr int kFreshLookBack = 4;

[[noreturn]] void fail(const char* what) { throw HostError(what); }

// The characters [a, b) of a text n long that a piece covers.
std::pair<long, long> pieceSpan(const PieceFormat& p, long n) {
  const long a = std::clamp(p.offset, 0L, n);
  return {a, std::clamp(p.offset + p.length, a, n)};
}

}  // namespace

struct DocumentModel::Impl {
  std::vector<std::unique_ptr<StoryData>> stories;
  std::vector<Format> formats;
  std::unordered_map<Format, std::uint32_t, FormatHash> formatIds;
  std::vector<FieldData> fieldData;
  std::vector<FootnoteData> footnoteData;
  struct ObjectData {
    long id;
    std::int32_t context;  // of its character (encoded)
  };
  std::vector<ObjectData> objectIds;
  struct CellMarkData {
    bool rowEnd;
    long tag;
    int depth;
    std::int32_t context;  // of its mark (encoded)
  };
  std::vector<CellMarkData> cellMarks;  // per U+0007
  std::vector<std::pair<StoryId, long>> textBoxes;  // story, tag
  bool loaded = false;

  std::deque<Step> undo;
  int groupDepth = 0;
  bool replaying = false;
  std::u16string scratch;  // wrapInField's marks and code

  // A cell mark of a table read from a document (tag > 0), which follows
  // the paragraph mark of its cell's last paragraph; bare marks in plain
  // text stand alone.
  bool closesParagraph(const StoryData& st, long i) const {
    return st.at(i) == kCellMark && i > 0 && st.at(i - 1) == kParagraphMark &&
           cellMarks[static_cast<std::size_t>(st.attrAt(i).aux)].tag > 0;
  }

  // The encoded context of the character at i (see CharAttr).
  std::int32_t contextOf(char16_t c, CharAttr a) const {
    switch (c) {
      case kFieldBegin: return encode({a.aux, false});
      case kFootnoteMark: return footnoteData[static_cast<std::size_t>(a.aux)].context;
      case kObjectChar: return objectIds[static_cast<std::size_t>(a.aux)].context;
      case kCellMark: return cellMarks[static_cast<std::size_t>(a.aux)].context;
      default: return a.aux;
    }
  }
  void setContext(StoryData& st, long i, std::int32_t context) {
    const CharAttr a = st.attrAt(i);
    switch (st.at(i)) {
      case kFieldBegin: break;  // its own field, by its index
      case kFootnoteMark: footnoteData[static_cast<std::size_t>(a.aux)].context = context; break;
      case kObjectChar: objectIds[static_cast<std::size_t>(a.aux)].context = context; break;
      case kCellMark: cellMarks[static_cast<std::size_t>(a.aux)].context = context; break;
      default: st.setAux(i, context);
    }
  }

  // The field context of a character inserted at p, from its left neighbour.
  Ctx ctxAt(const StoryData& st, long p) const {
    if (p <= 0) return {};
    char16_t c = st.at(p - 1);
    Ctx own = decode(contextOf(c, st.attrAt(p - 1)));
    if (c == kFieldBegin) return {own.field, false};
    if (c == kFieldSeparator) return {own.field, true};
    if (c == kFieldEnd) {
      if (own.field < 0) return {};
      const FieldData& d = fieldData[own.field];
      return {d.parent, d.parentInResult};
    }
    return own;
  }

  // The context of every character from a forward pass (fields paired).
  // With `apply` the attributes and the fields' parents are set; otherwise
  // the first difference is reported.
  void relink(StoryData& st, bool apply) {
    std::vector<Ctx> stack;
    for (long i = 0; i < st.length(); ++i) {
      char16_t c = st.at(i);
      CharAttr a = st.attrAt(i);
      std::int32_t want;
      if (c == kFieldBegin) {
        Ctx outer = stack.empty() ? Ctx{} : stack.back();
        if (apply) {
          fieldData[a.aux].parent = outer.field;
          fieldData[a.aux].parentInResult = outer.inResult;
        } else if (fieldData[a.aux].parent != outer.field ||
                   (outer.field >= 0 && fieldData[a.aux].parentInResult != outer.inResult)) {
          throw std::logic_error("field parent out of step");
        }
        stack.push_back({a.aux, false});
        want = encode({a.aux, false});
      } else if (c == kFieldSeparator && !stack.empty()) {
        stack.back().inResult = true;
        want = encode(stack.back());
      } else if (c == kFieldEnd && !stack.empty()) {
        want = encode({stack.back().field, false});
        stack.pop_back();
      } else {
        want = stack.empty() ? 0 : encode(stack.back());
      }
      if (apply) setContext(st, i, want);
      else if (contextOf(c, a) != want) throw std::logic_error("field context out of step");
    }
  }

  // What a FormatChange made of a format: a few recent results, tried
  // before any copy (the table only grows, so a result stays right).
  struct Changed {
    std::uint32_t from;
    std::uint32_t to;
    FormatChange change;
  };
  std::vector<Changed> changed;
  std::size_t nextChanged = 0;
  static constexpr std::size_t kChangedMemo = 16;
  std::uint32_t lastInterned = 0;

  // A format of the table itself (what formatAt gives) is its own id: the
  // usual case of an insertion, checked inline.
  std::uint32_t intern(const Format& f) {
    std::less<const Format*> before;
    if (!formats.empty() && !before(&f, formats.data()) && before(&f, formats.data() + formats.size()))
      return static_cast<std::uint32_t>(&f - formats.data());
    return internCopy(f);
  }
  [[gnu::noinline]] std::uint32_t internCopy(const Format& f) {
    if (lastInterned < formats.size() && formats[lastInterned] == f) return lastInterned;
    auto it = formatIds.find(f);
    if (it != formatIds.end()) return lastInterned = it->second;
    auto id = static_cast<std::uint32_t>(formats.size());
    formats.push_back(f);
    formatIds.emplace(formats.back(), id);
    return lastInterned = id;
  }

  std::uint32_t apply(std::uint32_t from, const FormatChange& change) {
    for (const Changed& c : changed)
      if (c.from == from && c.change == change) return c.to;
    Format f = formats[from];
    change.applyTo(f);
    std::uint32_t to = intern(f);
    if (changed.size() < kChangedMemo) {
      changed.push_back({from, to, change});
    } else {
      changed[nextChanged] = {from, to, change};
      nextChanged = (nextChanged + 1) % kChangedMemo;
    }
    return to;
  }

  // What a piece's properties made of a format, through apply() one
  // property after another on a miss (so the table holds what the setters
  // one by one would have made), a few recent results kept.
  struct PieceResult {
    std::uint32_t from;
    std::uint32_t to;
    std::optional<std::u16string> name, nameAscii;
    std::optional<long> color;
    std::optional<double> size;
  };
  std::vector<PieceResult> pieceResults;
  std::size_t nextPieceResult = 0;

  static bool same(const std::optional<std::u16string>& kept, const std::optional<std::u16string_view>& v) {
    if (kept.has_value() != v.has_value()) return false;
    return !kept || (kept->size() == v->size() &&
                     std::memcmp(kept->data(), v->data(), v->size() * sizeof(char16_t)) == 0);
  }
  static std::optional<std::u16string> owned(const std::optional<std::u16string_view>& v) {
    return v ? std::optional<std::u16string>(std::u16string(*v)) : std::nullopt;
  }

  std::size_t lastPieceResult = 0;

  std::uint32_t applyPiece(std::uint32_t from, const PieceFormat& p) {
    const auto hit = [&](const PieceResult& r) {
      return r.from == from && r.color == p.color && r.size == p.size && same(r.nameAscii, p.nameAscii) &&
             same(r.name, p.name);
    };
    // A run of words gets the same piece again and again: the last hit first.
    if (lastPieceResult < pieceResults.size() && hit(pieceResults[lastPieceResult]))
      return pieceResults[lastPieceResult].to;
    for (std::size_t i = 0; i < pieceResults.size(); ++i)
      if (hit(pieceResults[i])) {
        lastPieceResult = i;
        return pieceResults[i].to;
      }
    std::uint32_t to = from;
    if (p.name) to = apply(to, FormatChange{.name = std::u16string(*p.name)});
    if (p.nameAscii) to = apply(to, FormatChange{.nameAscii = std::u16string(*p.nameAscii)});
    if (p.color && *p.color != kUndefined) to = apply(to, FormatChange{.color = *p.color});
    if (p.size) to = apply(to, FormatChange{.size = *p.size});
    PieceResult r{from, to, owned(p.name), owned(p.nameAscii), p.color, p.size};
    if (pieceResults.size() < kChangedMemo) {
      pieceResults.push_back(std::move(r));
    } else {
      pieceResults[nextPieceResult] = std::move(r);
      nextPieceResult = (nextPieceResult + 1) % kChangedMemo;
    }
    return to;
  }

  // Gives each piece of a text just written at [base, base + n) of `st`,
  // every character of it in the format `fresh`, the piece's formats. A
  // piece no earlier one overlaps maps that one format, through
  // `alone(k, fresh, piece)`; one that overlaps an earlier one maps each
  // format it covers in turn.
  template <class Alone>
  void formatPieces(StoryData& st, long base, long n, std::uint32_t fresh, std::span<const PieceFormat> pieces,
                    Alone&& alone) {
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const PieceFormat& p = pieces[k];
      const auto [a, b] = pieceSpan(p, n);
      if (a == b) continue;
      bool first = true;
      for (std::size_t q = 0; q < k && first; ++q) {
        const auto [qa, qb] = pieceSpan(pieces[q], n);
        first = !(qa < b && a < qb);
      }
      if (first) {
        st.fillFormat(base + a, base + b, alone(k, fresh, p));
        continue;
      }
      std::uint32_t from = st.attrAt(base + a).format;
      std::uint32_t to = applyPiece(from, p);
      for (long i = base + a; i < base + b; ++i) {
        const std::uint32_t f = st.attrAt(i).format;
        if (f != from) {
          from = f;
          to = applyPiece(from, p);
        }
        st.setFormat(i, to);
      }
    }
  }
  void formatPieces(StoryData& st, long base, long n, std::uint32_t fresh, std::span<const PieceFormat> pieces) {
    formatPieces(st, base, n, fresh, pieces,
                 [this](std::size_t, std::uint32_t from, const PieceFormat& p) { return applyPiece(from, p); });
  }
};

DocumentModel::DocumentModel() : impl_(std::make_unique<Impl>()) {
  impl_->stories.push_back(std::make_unique<StoryData>());
  impl_->intern(Format{});
}

DocumentModel::~DocumentModel() {
  for (auto& s : impl_->stories)
    if (s) s->detachAll();
}

// Called by every primitive: inlined, with the refusal out of line.
[[gnu::always_inline]] inline StoryData& DocumentModel::story(StoryId id) {
  const auto& v = impl_->stories;
  if (static_cast<std::size_t>(id) >= v.size() || !v[static_cast<std::size_t>(id)]) [[unlikely]]
    fail("文档中没有这个部分");
  return *v[static_cast<std::size_t>(id)];
}

[[gnu::always_inline]] inline const StoryData& DocumentModel::story(StoryId id) const {
  return const_cast<DocumentModel*>(this)->story(id);
}

bool DocumentModel::hasStory(StoryId id) const {
  return id >= 0 && id < static_cast<StoryId>(impl_->stories.size()) && impl_->stories[id];
}

std::shared_ptr<DocumentModel> DocumentModel::fromPlainText(std::u16string_view text,
                                                            const Format& format) {
  auto doc = std::make_shared<DocumentModel>();
  std::u16string body;
  body.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r') {
      body.push_back(kParagraphMark);
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (c == u'\n') {
      body.push_back(kParagraphMark);
    } else if (c == kCellMark) {
      // The word processor's end of a cell in text taken from it.
      doc->appendText(kMainStory, body, format);
      body.clear();
      doc->appendCellMark(kMainStory, false, format);
    } else if (c == kFieldBegin || c == kFieldSeparator || c == kFieldEnd || c == kFootnoteMark ||
               c == kObjectChar) {
      body.push_back(u' ');  // plain text carries no fields, notes or objects
    } else {
      body.push_back(c);
    }
  }
  doc->appendText(kMainStory, body, format);
  doc->finishLoading();
  return doc;
}

// ---- Building ----

void DocumentModel::appendText(StoryId s, std::u16string_view text, const Format& format) {
  // Special characters come only through their own calls: here they become
  // spaces (a copy only when the text has one).
  auto reserved = [](char16_t c) { return isSpecial(c) || c == kFieldSeparator || c == kFieldEnd; };
  std::u16string clean;
  if (anyMark(text)) {
    clean.assign(text);
    for (char16_t& c : clean)
      if (reserved(c)) c = u' ';
    text = clean;
  }
  StoryData& st = story(s);
  CharAttr a{impl_->intern(format), encode(impl_->ctxAt(st, st.length()))};
  st.insertRaw(st.length(), text, a);
  ++st.version;  // noteText's count: the text holds no field begin or cell mark
}

void DocumentModel::appendFieldBegin(StoryId s, const Format& format, bool showCodes, long tag) {
  StoryData& st = story(s);
  auto id = static_cast<std::int32_t>(impl_->fieldData.size());
  Ctx outer = impl_->ctxAt(st, st.length());
  impl_->fieldData.push_back({tag, outer.field, outer.inResult, showCodes});
  st.insertRaw(st.length(), std::u16string(1, kFieldBegin), CharAttr{impl_->intern(format), id});
  st.noteText(std::u16string(1, kFieldBegin), +1);
}

void DocumentModel::appendFieldSeparator(StoryId s, const Format& format) {
  StoryData& st = story(s);
  Ctx open = impl_->ctxAt(st, st.length());
  st.insertRaw(st.length(), std::u16string(1, kFieldSeparator),
               CharAttr{impl_->intern(format), encode({open.field, true})});
  st.noteText(std::u16string(1, kFieldSeparator), +1);
}

void DocumentModel::appendFieldEnd(StoryId s, const Format& format) {
  StoryData& st = story(s);
  Ctx open = impl_->ctxAt(st, st.length());
  st.insertRaw(st.length(), std::u16string(1, kFieldEnd),
               CharAttr{impl_->intern(format), encode({open.field, false})});
  st.noteText(std::u16string(1, kFieldEnd), +1);
}

void DocumentModel::appendField(StoryId s, std::u16string_view code,
                                const std::optional<std::u16string>& result, const Format& format,
                                bool showCodes, long tag) {
  appendFieldBegin(s, format, showCodes, tag);
  appendText(s, code, format);
  if (result) {
    appendFieldSeparator(s, format);
    appendText(s, *result, format);
  }
  appendFieldEnd(s, format);
}

StoryId DocumentModel::appendFootnote(const Format& markFormat, long tag) {
  StoryData& main = story(kMainStory);
  auto sid = static_cast<StoryId>(impl_->stories.size());
  impl_->stories.push_back(std::make_unique<StoryData>());
  auto id = static_cast<std::int32_t>(impl_->footnoteData.size());
  impl_->footnoteData.push_back({sid, tag, encode(impl_->ctxAt(main, main.length()))});
  main.insertRaw(main.length(), std::u16string(1, kFootnoteMark), CharAttr{impl_->intern(markFormat), id});
  return sid;
}

StoryId DocumentModel::addTextBox(long tag) {
  auto sid = static_cast<StoryId>(impl_->stories.size());
  impl_->stories.push_back(std::make_unique<StoryData>());
  impl_->textBoxes.push_back({sid, tag});
  return sid;
}

std::vector<std::pair<StoryId, long>> DocumentModel::textBoxes() const { return impl_->textBoxes; }

bool DocumentModel::isTextBox(StoryId s) const {
  for (const auto& [id, tag] : impl_->textBoxes)
    if (id == s) return true;
  return false;
}

void DocumentModel::appendObject(StoryId s, long objectId, const Format& format) {
  StoryData& st = story(s);
  auto id = static_cast<std::int32_t>(impl_->objectIds.size());
  impl_->objectIds.push_back({objectId, encode(impl_->ctxAt(st, st.length()))});
  st.insertRaw(st.length(), std::u16string(1, kObjectChar), CharAttr{impl_->intern(format), id});
}

void DocumentModel::appendCellMark(StoryId s, bool rowEnd, const Format& format, long tag, int depth) {
  StoryData& st = story(s);
  auto id = static_cast<std::int32_t>(impl_->cellMarks.size());
  impl_->cellMarks.push_back({rowEnd, tag, std::max(depth, 0), encode(impl_->ctxAt(st, st.length()))});
  st.insertRaw(st.length(), std::u16string(1, kCellMark), CharAttr{impl_->intern(format), id});
  st.noteText(std::u16string(1, kCellMark), +1);
}

void DocumentModel::finishLoading() {
  for (StoryId s = 0; s < static_cast<StoryId>(impl_->stories.size()); ++s) {
    if (!impl_->stories[s]) continue;
    StoryData& st = *impl_->stories[s];
    // Pair the field marks; a mark without its partner is dropped.
    std::vector<long> drop;
    std::vector<std::pair<long, long>> open;  // begin, separator
    // No field mark stands before firstMark: a story without fields is not scanned.
    for (long i = std::min(st.firstMark, st.length()); i < st.length(); ++i) {
      char16_t c = st.at(i);
      if (c == kFieldBegin) {
        open.push_back({i, -1});
      } else if (c == kFieldSeparator) {
        if (open.empty() || open.back().second >= 0) drop.push_back(i);
        else open.back().second = i;
      } else if (c == kFieldEnd) {
        if (open.empty()) drop.push_back(i);
        else open.pop_back();
      }
    }
    for (auto& [b, sep] : open) {
      drop.push_back(b);
      if (sep >= 0) drop.push_back(sep);
    }
    std::sort(drop.begin(), drop.end());
    for (auto it = drop.rbegin(); it != drop.rend(); ++it) {
      std::u16string one(1, st.at(*it));
      st.eraseRaw(*it, *it + 1);
      st.noteText(one, -1);
    }
    if (st.fieldCount > 0 || !drop.empty()) impl_->relink(st, true);
  }
  StoryData& main = story(kMainStory);
  if (main.length() == 0 || main.at(main.length() - 1) != kParagraphMark) {
    CharAttr a{main.length() ? main.attrAt(main.length() - 1).format : 0,
               encode(impl_->ctxAt(main, main.length()))};
    main.insertRaw(main.length(), std::u16string(1, kParagraphMark), a);
  }
  impl_->loaded = true;
}

// ---- Reading ----

long DocumentModel::length(StoryId s) const { return story(s).length(); }

std::u16string DocumentModel::text(StoryId s) const {
  const StoryData& st = story(s);
  return st.copy(0, st.length());
}

std::u16string DocumentModel::text(StoryId s, long start, long end) const {
  const StoryData& st = story(s);
  start = std::clamp(start, 0L, st.length());
  end = std::clamp(end, start, st.length());
  return st.copy(start, end);
}

char16_t DocumentModel::charAt(StoryId s, long pos) const {
  const StoryData& st = story(s);
  if (pos < 0 || pos >= st.length()) fail("位置超出范围");
  return st.at(pos);
}

const Format& DocumentModel::formatAt(StoryId s, long pos) const {
  const StoryData& st = story(s);
  if (st.length() == 0) return impl_->formats[0];
  pos = std::clamp(pos, 0L, st.length() - 1);
  return impl_->formats[st.attrAt(pos).format];
}

const Format& DocumentModel::formatForInsert(StoryId s, long pos) const {
  const StoryData& st = story(s);
  const long n = st.length();
  if (n == 0) return impl_->formats[0];
  pos = std::clamp(pos, 0L, n);
  if (pos > 0 && (pos == n || st.at(pos - 1) != kParagraphMark)) --pos;
  return impl_->formats[st.attrAt(pos).format];
}

std::vector<FormatRun> DocumentModel::runs(StoryId s) const {
  const StoryData& st = story(s);
  std::vector<FormatRun> out;
  long n = st.length();
  long i = 0;
  while (i < n) {
    std::uint32_t f = st.attrAt(i).format;
    long j = i + 1;
    while (j < n && st.attrAt(j).format == f) ++j;
    // Equal formats always share an id, so runs of one id are maximal.
    out.push_back({i, j - i, impl_->formats[f]});
    i = j;
  }
  return out;
}

std::vector<FormatSpan> DocumentModel::formatSpans(StoryId s) const { return formatSpans(s, 0, story(s).length()); }

std::vector<FormatSpan> DocumentModel::formatSpans(StoryId s, long start, long end) const {
  const StoryData& st = story(s);
  std::vector<FormatSpan> out;
  st.formatRuns(std::max(0L, start), std::min(end, st.length()),
                 [&](long at, long n, std::uint32_t f) { out.push_back({at, n, &impl_->formats[f]}); });
  return out;
}

std::vector<FieldInfo> DocumentModel::fields(StoryId s) const {
  const StoryData& st = story(s);
  std::vector<FieldInfo> out;
  if (st.fieldCount == 0) return out;
  out.reserve(static_cast<std::size_t>(st.fieldCount));
  std::vector<std::size_t> open;
  auto mark = [&](long i, char16_t c) {
    if (c == kFieldBegin) {
      FieldInfo f;
      f.begin = i;
      f.codeStart = i + 1;
      f.depth = static_cast<int>(open.size());
      const FieldData& d = impl_->fieldData[st.attrAt(i).aux];
      f.showCodes = d.showCodes;
      f.tag = d.tag;
      open.push_back(out.size());
      out.push_back(f);
    } else if (c == kFieldSeparator && !open.empty()) {
      FieldInfo& f = out[open.back()];
      if (f.separator < 0) f.separator = i;
    } else if (c == kFieldEnd && !open.empty()) {
      FieldInfo& f = out[open.back()];
      f.end = i;
      f.codeEnd = f.separator >= 0 ? f.separator : i;
      open.pop_back();
    }
  };
  // The text as it lies in storage, its two pieces scanned for the marks.
  const auto [first, second] = st.pieces(0, st.length());
  long at = 0;
  for (std::u16string_view piece : {first, second}) {
    for (std::size_t k = 0; k < piece.size(); ++k)
      if (piece[k] >= kFieldBegin && piece[k] <= kFieldEnd) mark(at + static_cast<long>(k), piece[k]);
    at += static_cast<long>(piece.size());
  }
  return out;
}

std::vector<FootnoteInfo> DocumentModel::footnotes() const {
  const StoryData& st = story(kMainStory);
  std::vector<FootnoteInfo> out;
  if (impl_->footnoteData.empty()) return out;  // no mark was ever made
  // The text as it lies in storage, its two pieces searched for the marks.
  const auto [first, second] = st.pieces(0, st.length());
  long at = 0;
  for (std::u16string_view piece : {first, second}) {
    for (std::size_t k = piece.find(kFootnoteMark); k != std::u16string_view::npos; k = piece.find(kFootnoteMark, k + 1)) {
      const long i = at + static_cast<long>(k);
      const FootnoteData& d = impl_->footnoteData[st.attrAt(i).aux];
      out.push_back({i, d.story, static_cast<long>(out.size()) + 1, d.tag});
    }
    at += static_cast<long>(piece.size());
  }
  return out;
}

std::vector<ObjectInfo> DocumentModel::objects(StoryId s) const {
  const StoryData& st = story(s);
  std::vector<ObjectInfo> out;
  for (long i = 0; i < st.length(); ++i)
    if (st.at(i) == kObjectChar) out.push_back({i, impl_->objectIds[st.attrAt(i).aux].id});
  return out;
}

std::optional<CellMarkInfo> DocumentModel::cellMarkAt(StoryId s, long pos) const {
  const StoryData& st = story(s);
  if (pos < 0 || pos >= st.length() || st.at(pos) != kCellMark) return std::nullopt;
  const auto& [rowEnd, tag, depth, context] = impl_->cellMarks[static_cast<std::size_t>(st.attrAt(pos).aux)];
  return CellMarkInfo{pos, rowEnd, tag, depth};
}

long DocumentModel::cellMarkCount(StoryId s) const { return story(s).cellMarks; }

long DocumentModel::tagAt(StoryId s, long pos) const {
  const StoryData& st = story(s);
  if (pos < 0 || pos >= st.length()) return 0;
  char16_t c = st.at(pos);
  auto x = st.attrAt(pos).aux;
  if (c == kFieldBegin) return impl_->fieldData[x].tag;
  if (c == kFootnoteMark && s == kMainStory) return impl_->footnoteData[x].tag;
  if (c == kObjectChar) return impl_->objectIds[x].id;
  if (c == kCellMark) return impl_->cellMarks[static_cast<std::size_t>(x)].tag;
  return 0;
}

StoryId DocumentModel::footnoteStoryAt(long pos) const {
  const StoryData& st = story(kMainStory);
  if (pos < 0 || pos >= st.length() || st.at(pos) != kFootnoteMark) return -1;
  return impl_->footnoteData[st.attrAt(pos).aux].story;
}

bool DocumentModel::fieldShowCodes(StoryId s, long beginPos) const {
  const StoryData& st = story(s);
  if (beginPos < 0 || beginPos >= st.length() || st.at(beginPos) != kFieldBegin)
    fail("域已被删除");
  return impl_->fieldData[st.attrAt(beginPos).aux].showCodes;
}

void DocumentModel::setFieldShowCodes(StoryId s, long beginPos, bool show) {
  StoryData& st = story(s);
  if (beginPos < 0 || beginPos >= st.length() || st.at(beginPos) != kFieldBegin)
    fail("域已被删除");
  impl_->fieldData[st.attrAt(beginPos).aux].showCodes = show;
}

std::uint64_t DocumentModel::textVersion(StoryId s) const { return story(s).version; }
long DocumentModel::fieldCount(StoryId s) const { return story(s).fieldCount; }
long DocumentModel::firstFieldMark(StoryId s) const { return story(s).firstMark; }

std::vector<EnclosingField> DocumentModel::enclosingFields(StoryId s, long pos) const {
  const StoryData& st = story(s);
  std::vector<EnclosingField> out;
  if (st.fieldCount == 0) return out;
  Ctx c = impl_->ctxAt(st, std::clamp(pos, 0L, st.length()));
  while (c.field >= 0) {
    const FieldData& d = impl_->fieldData[c.field];
    out.push_back({c.field, c.inResult, d.showCodes});
    c = {d.parent, d.parentInResult};
  }
  return out;
}

long DocumentModel::fieldIdAt(StoryId s, long beginPos) const {
  const StoryData& st = story(s);
  if (beginPos < 0 || beginPos >= st.length() || st.at(beginPos) != kFieldBegin) return -1;
  return st.attrAt(beginPos).aux;
}

std::u16string_view DocumentModel::view(StoryId s, long start, long end) {
  StoryData& st = story(s);
  start = std::clamp(start, 0L, st.length());
  end = std::clamp(end, start, st.length());
  return st.contiguous(start, end);
}

std::pair<std::u16string_view, std::u16string_view> DocumentModel::pieces(StoryId s, long start,
                                                                          long end) const {
  const StoryData& st = story(s);
  start = std::clamp(start, 0L, st.length());
  end = std::clamp(end, start, st.length());
  return st.pieces(start, end);
}

void DocumentModel::check() const {
  for (StoryId s = 0; s < static_cast<StoryId>(impl_->stories.size()); ++s) {
    if (!impl_->stories[s]) continue;
    const StoryData& st = *impl_->stories[s];
    st.checkBuffer();
    long depth = 0, begins = 0, cells = 0;
    for (long i = 0; i < st.length(); ++i) {
      char16_t c = st.at(i);
      CharAttr a = st.attrAt(i);
      if (a.format >= impl_->formats.size()) throw std::logic_error("format id out of table");
      if (c == kFieldBegin) {
        ++depth, ++begins;
        if (a.aux < 0 || static_cast<std::size_t>(a.aux) >= impl_->fieldData.size())
          throw std::logic_error("field data missing");
      } else if (c == kFieldEnd) {
        if (--depth < 0) throw std::logic_error("field end without begin");
      } else if (c == kFootnoteMark) {
        if (s != kMainStory || a.aux < 0 ||
            static_cast<std::size_t>(a.aux) >= impl_->footnoteData.size())
          throw std::logic_error("footnote mark without footnote");
      } else if (c == kObjectChar) {
        if (a.aux < 0 || static_cast<std::size_t>(a.aux) >= impl_->objectIds.size())
          throw std::logic_error("object without id");
      } else if (c == kCellMark) {
        ++cells;
        if (a.aux < 0 || static_cast<std::size_t>(a.aux) >= impl_->cellMarks.size())
          throw std::logic_error("cell mark without its data");
      }
    }
    if (depth != 0) throw std::logic_error("field begin without end");
    const_cast<Impl&>(*impl_).relink(const_cast<StoryData&>(st), false);
    if (begins != st.fieldCount) throw std::logic_error("field count out of step");
    if (cells != st.cellMarks) throw std::logic_error("cell mark count out of step");
    for (long i = 0; i < std::min(st.firstMark, st.length()); ++i)
      if (st.at(i) == kFieldBegin || st.at(i) == kFieldSeparator || st.at(i) == kFieldEnd)
        throw std::logic_error("field mark before the first-mark bound");
    for (const Anchor* a = st.anchors; a; a = a->next_)
      if (a->pos < 0 || a->pos > st.length() || a->story_ != s)
        throw std::logic_error("live position outside its story");
  }
  if (impl_->loaded) {
    const StoryData& main = story(kMainStory);
    if (main.length() == 0 || main.at(main.length() - 1) != kParagraphMark)
      throw std::logic_error("main text without final paragraph mark");
  }
}

// ---- Edit primitives ----

void DocumentModel::record(const EditEvent& e) {
  if (onEdit) onEdit(e);
}

namespace {

[[gnu::noinline]] Step& newStep(std::deque<Step>& undo) {
  undo.push_back({});
  if (undo.size() > kMaxUndoSteps) undo.pop_front();
  return undo.back();
}

// Inside a group (a batch's many edits) the step is the last one.
inline Step& currentStep(std::deque<Step>& undo, int depth, bool replaying) {
  (void)replaying;
  if (depth == 0 || undo.empty()) [[unlikely]]
    return newStep(undo);
  return undo.back();
}

}  // namespace

long DocumentModel::insert(StoryId s, long pos, std::u16string_view text, const Format& format) {
  StoryData& st = story(s);
  if (pos < 0) fail("位置超出范围");
  pos = std::min(pos, st.length());
  if (impl_->loaded && s == kMainStory && pos == st.length()) pos = st.length() - 1;
  if (text.empty()) return pos;
  // Text "at" an end-of-cell mark goes into the cell, before its paragraph
  // mark, as typing there does.
  if (st.cellMarks > 0 && pos > 0 && pos < st.length()) {
    if (impl_->closesParagraph(st, pos)) --pos;
    // The end of a row holds no text: what goes there goes to the end of
    // the row's last cell, before that cell's paragraph mark.
    if (pos >= 2 && pos + 1 < st.length() && st.at(pos) == kParagraphMark && impl_->closesParagraph(st, pos + 1) &&
        impl_->cellMarks[static_cast<std::size_t>(st.attrAt(pos + 1).aux)].rowEnd && impl_->closesParagraph(st, pos - 1))
      pos -= 2;
  }
  // Special characters come only through their own primitives.
  auto special = [](char16_t c) { return isSpecial(c) || c == kFieldSeparator || c == kFieldEnd; };
  std::u16string cleaned;
  std::u16string_view clean = text;
  if (std::any_of(text.begin(), text.end(), special)) {
    cleaned.assign(text);
    for (char16_t& c : cleaned)
      if (special(c)) c = u' ';
    clean = cleaned;
  }
  const Op op{OpKind::Insert, s, pos, static_cast<long>(clean.size())};
  // `clean` holds no special character now: no mark to count or note.
  st.insertPlain(pos, clean, CharAttr{impl_->intern(format), encode(impl_->ctxAt(st, pos))});
  st.moveAnchorsForInsert(pos, static_cast<long>(clean.size()));
  if (!impl_->replaying) currentStep(impl_->undo, impl_->groupDepth, false).ops.push_back(op);
  if (onEdit) record({EditEvent::Insert, s, pos, static_cast<long>(clean.size())});
  return pos;
}

void DocumentModel::erase(StoryId s, long start, long end) {
  StoryData& st = story(s);
  if (start < 0) fail("位置超出范围");
  end = std::min(end, st.length());
  if (impl_->loaded && s == kMainStory) end = std::min(end, st.length() - 1);
  if (start >= end) return;
  std::vector<long> keep;
  // A table keeps its structure: end-of-cell and end-of-row marks stay, with
  // the paragraph mark before each (the text of the cells goes).
  if (st.cellMarks > 0) {
    for (long i = start; i < end; ++i) {
      char16_t c = st.at(i);
      if (c == kCellMark || (c == kParagraphMark && i + 1 < st.length() && impl_->closesParagraph(st, i + 1)))
        keep.push_back(i);
    }
  }
  // Field marks whose partner lies outside [start, end) stay, so fields stay
  // whole: the characters between them go, the marks remain.
  if (st.fieldCount > 0) {
    std::vector<std::pair<long, long>> open;  // begin, separator
    bool any = false;
    for (long i = start; i < end; ++i) {
      char16_t c = st.at(i);
      if (c == kFieldBegin) {
        open.push_back({i, -1});
        any = true;
      } else if (c == kFieldSeparator) {
        if (open.empty()) keep.push_back(i);
        else if (open.back().second < 0) open.back().second = i;
        any = true;
      } else if (c == kFieldEnd) {
        if (open.empty()) keep.push_back(i);
        else open.pop_back();
        any = true;
      }
    }
    if (any) {
      for (auto [b, sep] : open) {
        keep.push_back(b);
        if (sep >= 0) keep.push_back(sep);
      }
    }
  }
  if (!keep.empty()) {
    std::sort(keep.begin(), keep.end());
    keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
    // The pieces are one erase for undo.
    struct Group {
      DocumentModel& m;
      explicit Group(DocumentModel& d) : m(d) { m.beginGroup(u"删除"); }
      ~Group() { m.endGroup(); }
    } group(*this);
    long hi = end;
    for (auto it = keep.rbegin(); it != keep.rend(); ++it) {
      eraseSpan(s, *it + 1, hi);
      hi = *it;
    }
    eraseSpan(s, start, hi);
    return;
  }
  eraseSpan(s, start, end);
}

void DocumentModel::eraseSpan(StoryId s, long start, long end) {
  StoryData& st = story(s);
  if (start >= end) return;
  if (!impl_->replaying) {
    Step& step = currentStep(impl_->undo, impl_->groupDepth, false);
    const Op op{OpKind::Erase, s, start, end - start, step.texts.size()};
    st.appendText(start, end, step.texts);
    st.appendAttrs(start, end, step.attrs);
    step.ops.push_back(op);
    st.noteText(std::u16string_view(step.texts).substr(op.data()), -1);
  } else {
    st.noteText(st.copy(start, end), -1);
  }
  st.eraseRaw(start, end);
  st.moveAnchorsForErase(start, end);
  record({EditEvent::Erase, s, start, end - start});
}

void DocumentModel::changeFormat(StoryId s, long start, long end,
                                 const std::function<void(Format&)>& change) {
  StoryData& st = story(s);
  start = std::clamp(start, 0L, st.length());
  end = std::clamp(end, start, st.length());
  if (start == end) return;
  recordFormat(s, start, end);
  // A span holds few distinct formats: the ones already mapped are kept in
  // a short list.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> mapped;
  for (long i = start; i < end; ++i) {
    const std::uint32_t format = st.attrAt(i).format;
    auto it = std::find_if(mapped.begin(), mapped.end(), [&](const auto& m) { return m.first == format; });
    if (it == mapped.end()) {
      Format f = impl_->formats[format];
      change(f);
      mapped.push_back({format, impl_->intern(f)});
      it = mapped.end() - 1;
    }
    st.setFormat(i, it->second);
  }
  record({EditEvent::Format, s, start, end - start});
}

void DocumentModel::changeFormat(StoryId s, long start, long end, const FormatChange& change) {
  StoryData& st = story(s);
  start = std::clamp(start, 0L, st.length());
  end = std::clamp(end, start, st.length());
  if (start == end) return;
  recordFormat(s, start, end);
  std::uint32_t from = st.attrAt(start).format;
  std::uint32_t to = impl_->apply(from, change);
  for (long i = start; i < end; ++i) {
    const std::uint32_t format = st.attrAt(i).format;
    if (format != from) {
      from = format;
      to = impl_->apply(from, change);
    }
    st.setFormat(i, to);
  }
  record({EditEvent::Format, s, start, end - start});
}

long DocumentModel::insertWithFormats(StoryId s, long pos, std::u16string_view text, const Format& format,
                                      std::span<const PieceFormat> pieces) {
  const auto n = static_cast<long>(text.size());
  if (onEdit) {
    struct Group {
      DocumentModel& m;
      explicit Group(DocumentModel& d) : m(d) { m.beginGroup(u"键入"); }
      ~Group() { m.endGroup(); }
    } group(*this);
    const long at = insert(s, pos, text, format);
    for (const PieceFormat& p : pieces) {
      const auto [a, b] = pieceSpan(p, n);
      if (p.name) changeFormat(s, at + a, at + b, FormatChange{.name = std::u16string(*p.name)});
      if (p.nameAscii) changeFormat(s, at + a, at + b, FormatChange{.nameAscii = std::u16string(*p.nameAscii)});
      if (p.color && *p.color != kUndefined) changeFormat(s, at + a, at + b, FormatChange{.color = *p.color});
      if (p.size) changeFormat(s, at + a, at + b, FormatChange{.size = *p.size});
    }
    return at;
  }
  // The new text needs no format record: undoing its insertion takes it
  // out whatever its format.
  const long at = insert(s, pos, text, format);
  if (n == 0) return at;
  StoryData& st = story(s);
  // Every new character has the insertion's format.
  impl_->formatPieces(st, at, n, st.attrAt(at).format, pieces);
  return at;
}

void DocumentModel::insertAllWithFormats(StoryId s, std::span<const Range::Insertion> list) {
  StoryData& st = story(s);
  std::exception_ptr first;
  auto one = [&](const Range::Insertion& i) {
    try {
      const long at = std::min(i.at, st.length());
      insertWithFormats(s, at, i.text, formatForInsert(s, std::max(0L, at)), i.pieces);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  // A watcher reads the state each event reports; a table moves text at
  // its marks: those take the calls one by one.
  if (onEdit || impl_->replaying || st.cellMarks > 0) {
    for (const Range::Insertion& i : list) one(i);
    if (first) std::rethrow_exception(first);
    return;
  }
  // The anchors move once at the end: by the length of every insertion made
  // before them. That holds while each insertion stands at or before the
  // one before it; one that does not moves them first.
  std::vector<std::pair<long, long>> moved;  // (position, length), positions falling
  auto moveAnchors = [&] {
    if (moved.empty()) return;
    // Lengths summed from the last (lowest) position up.
    for (std::size_t k = moved.size() - 1; k-- > 0;) moved[k].second += moved[k + 1].second;
    for (Anchor* a = st.anchors; a; a = a->next_) {
      // The insertions before the anchor are a tail of the list.
      auto it = std::partition_point(moved.begin(), moved.end(),
                                     [&](const std::pair<long, long>& m) { return m.first >= a->pos; });
      if (it != moved.end()) a->pos += it->second;
    }
    moved.clear();
  };
  // The list's texts mostly get the same pieces from the same format: the
  // last result of each piece's place is kept, its texts compared by where
  // they lie (applyPiece compares them by content).
  struct LastPiece {
    bool valid = false;
    std::uint32_t from = 0, to = 0;
    PieceFormat piece;
  };
  LastPiece last[2];
  const auto sameView = [](const std::optional<std::u16string_view>& a, const std::optional<std::u16string_view>& b) {
    return a.has_value() == b.has_value() && (!a || (a->data() == b->data() && a->size() == b->size()));
  };
  auto pieceFormat = [&](std::size_t k, std::uint32_t from, const PieceFormat& p) {
    if (k < 2) {
      LastPiece& l = last[k];
      if (l.valid && l.from == from && l.piece.color == p.color && l.piece.size == p.size &&
          sameView(l.piece.name, p.name) && sameView(l.piece.nameAscii, p.nameAscii))
        return l.to;
      l = {true, from, impl_->applyPiece(from, p), p};
      return l.to;
    }
    return impl_->applyPiece(from, p);
  };
  // A growth of the story during the list makes room for as much again
  // before the list as the list inserts over its stretch: a walk backwards
  // through a long story grows it once or twice, while what it moves at a
  // growth (everything after the gap) is still short.
  long listed = 0;
  for (const Range::Insertion& i : list) listed += static_cast<long>(i.text.size());
  const long stretch = std::max(1L, list.front().at - list.back().at);
  auto roomAhead = [&](long pos) {
    const long long want = static_cast<long long>(listed) * pos / stretch * 5 / 4 + listed;
    return static_cast<long>(std::min<long long>(want, 4LL * st.length() + listed));
  };
  // A gap well short of that grows at once, before the list, while the text
  // behind it is short: a long story loaded with room to spare would
  // otherwise grow only once that room is used up, and move much of itself.
  if (!list.empty() && list.front().at >= 0) {
    const long first = std::min(list.front().at, st.length());
    const long want = roomAhead(first);
    if (st.gapLength() < want / 2) st.reserveGap(first, want);
  }
  for (const Range::Insertion& i : list) {
    const long at = std::min(i.at, st.length());
    long pos = at;
    if (impl_->loaded && s == kMainStory && pos == st.length()) pos = st.length() - 1;
    if (i.at < 0 || i.text.empty() || anyMark(i.text)) {
      moveAnchors();
      one(i);
      continue;
    }
    if (!moved.empty() && pos > moved.back().first) moveAnchors();
    const auto n = static_cast<long>(i.text.size());
    try {
      const Op op{OpKind::Insert, s, pos, n};
      const std::uint32_t fresh = impl_->intern(formatForInsert(s, at));
      st.insertBehindGap(pos, i.text, CharAttr{fresh, encode(impl_->ctxAt(st, pos))}, roomAhead(pos));
      moved.emplace_back(pos, n);
      currentStep(impl_->undo, impl_->groupDepth, false).ops.push_back(op);
      // Every new character has the insertion's format.
      impl_->formatPieces(st, pos, n, fresh, i.pieces, pieceFormat);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  moveAnchors();
  if (first) std::rethrow_exception(first);
}

void DocumentModel::recordFormat(StoryId s, long start, long end) {
  if (impl_->replaying) return;
  Step& step = currentStep(impl_->undo, impl_->groupDepth, false);
  // Font, colour and size set one after another on the same span: the first
  // record already holds what undoing them all must bring back.
  if (!step.ops.empty()) {
    const Op& last = step.ops.back();
    if (last.kind() == OpKind::Format && last.story() == s && last.pos() == start && last.length() == end - start)
      return;
  }
  // Text this step has just inserted (an annotation being coloured) needs no
  // record: undoing the insertion takes it out whatever its format. The
  // span is followed back through the last insertions, which only moved it.
  bool fresh = false;
  long a = start, b = end;
  int seen = 0;
  step.ops.forEachReverse([&](const Op& op) {
    if (op.story() != s) return ++seen < kFreshLookBack;
    if (op.kind() == OpKind::Wrap) {
      // The code put before the span and after it are new; the span moved.
      const WrapData& w = step.wraps[op.data()];
      const long p = op.pos(), lb = w.before, n = op.length(), la = w.after;
      if ((a >= p && b <= p + lb) || (a >= p + lb + n && b <= p + lb + n + la)) {
        fresh = true;
        return false;
      }
      if (b <= p) return ++seen < kFreshLookBack;
      if (a >= p + lb + n + la) {
        a -= lb + la, b -= lb + la;
        return ++seen < kFreshLookBack;
      }
      if (a >= p + lb && b <= p + lb + n) {
        a -= lb, b -= lb;
        return ++seen < kFreshLookBack;
      }
      return false;
    }
    if (op.kind() != OpKind::Insert) return false;
    const long p = op.pos(), q = op.pos() + op.length();
    if (a >= p && b <= q) {
      fresh = true;
      return false;
    }
    if (b <= p) return ++seen < kFreshLookBack;  // before it: not moved
    if (a >= q) {
      a -= op.length(), b -= op.length();
      return ++seen < kFreshLookBack;
    }
    return false;  // overlaps its edge
  });
  if (fresh) return;
  step.ops.push_back({OpKind::Format, s, start, end - start, step.formats.size()});
  const StoryData& st = story(s);
  for (long i = start; i < end; ++i) {
    std::uint32_t f = st.attrAt(i).format;
    if (i > start && step.formats.back().second == f) ++step.formats.back().first;
    else step.formats.push_back({1, f});
  }
}

long DocumentModel::insertFieldMarks(StoryId s, long pos, const Format& format) {
  StoryData& st = story(s);
  if (pos < 0) fail("位置超出范围");
  pos = std::min(pos, st.length());
  if (impl_->loaded && s == kMainStory && pos == st.length()) pos = st.length() - 1;
  auto id = static_cast<std::int32_t>(impl_->fieldData.size());
  Ctx outer = impl_->ctxAt(st, pos);
  impl_->fieldData.push_back({0, outer.field, outer.inResult, false});
  std::uint32_t f = impl_->intern(format);
  const Op op{OpKind::Insert, s, pos, 2};
  st.insertRaw(pos, std::u16string(1, kFieldBegin), CharAttr{f, id});
  st.insertRaw(pos + 1, std::u16string(1, kFieldEnd), CharAttr{f, encode({id, false})});
  std::u16string marks{kFieldBegin, kFieldEnd};
  st.noteText(marks, +1);
  st.moveAnchorsForInsert(pos, 2);
  if (!impl_->replaying) currentStep(impl_->undo, impl_->groupDepth, false).ops.push_back(op);
  record({EditEvent::Insert, s, pos, 2});
  return pos;
}

long DocumentModel::wrapInField(StoryId s, long start, long end, std::u16string_view code,
                                const Format& format, std::span<const PieceFormat> pieces, long textAt) {
  StoryData& st = story(s);
  // A watcher follows the text through insertions and erasures, which
  // cannot tell it that characters it has seen went into a field's code:
  // for it the span is erased and written again (the caller's way).
  if (onEdit) return -1;
  if (start < 0 || start >= end || end > st.length()) return -1;
  if (impl_->loaded && s == kMainStory && end >= st.length()) return -1;
  const std::uint32_t f = impl_->intern(format);
  const CharAttr first = st.attrAt(start);
  // (Past the special characters, aux is the character's context.)
  const std::u16string_view span = st.contiguous(start, end);
  if (first.format != f || !st.sameAttrs(start, end)) return -1;
  // The code goes in as given; only one holding special characters is
  // copied (to a buffer kept for the next field) to make them spaces. The
  // span must stand in that text, so it holds no special character either.
  std::u16string_view text = code;
  if (anyMark(code)) {
    const auto mark = [](char16_t c) { return isSpecial(c) || c == kFieldSeparator || c == kFieldEnd; };
    std::u16string& copy = impl_->scratch;
    copy.assign(code);
    std::replace_if(copy.begin(), copy.end(), mark, u' ');
    text = copy;
  }
  const long n = end - start;
  const auto un = static_cast<std::size_t>(n);
  std::size_t at = static_cast<std::size_t>(textAt);
  if (textAt < 0 || at + un > text.size() || text.substr(at, un) != span) at = text.find(span);
  if (at == std::u16string_view::npos) return -1;
  // A piece over the span would change the format of text that was there
  // before, which the wrap's undo record does not hold.
  const auto L = static_cast<long>(text.size()), w = static_cast<long>(at);
  for (const PieceFormat& p : pieces) {
    const auto [a, b] = pieceSpan(p, L);
    if (a < b && a < w + n && w < b) return -1;
  }
  const std::u16string_view before = text.substr(0, at), after = text.substr(at + un);
  // With the marks: the begin mark and the code up to the span, the rest of
  // the code and the end mark.
  const long lb = static_cast<long>(before.size()) + 1, la = static_cast<long>(after.size()) + 1;

  Step* step = impl_->replaying ? nullptr : &currentStep(impl_->undo, impl_->groupDepth, false);
  const Op wrap{OpKind::Wrap, s, start, n, step ? step->wraps.size() : 0};
  const WrapData wrapData{static_cast<std::uint32_t>(lb), static_cast<std::uint32_t>(la), first.aux};
  const auto id = static_cast<std::int32_t>(impl_->fieldData.size());
  const Ctx outer = impl_->ctxAt(st, start);
  const std::int32_t inCode = encode({id, false});
  // All the memory first: once the story changes, nothing can fail.
  st.makeRoom(lb + la, CharAttr{f, inCode});
  impl_->fieldData.push_back({0, outer.field, outer.inResult, false});
  st.wrapRaw(start, end, before, after, CharAttr{f, inCode});
  st.setAux(start, id);
  // Of the marks and the code only the begin mark counts (the rest was
  // made plain above): what noteText over each of the two would note.
  st.version += 2;
  ++st.fieldCount;
  // Live positions move as they would by the erase and the insertions:
  // those inside the span or at its end go to its start.
  const long grow = lb + la;
  for (Anchor* a = st.anchors; a; a = a->next_) {
    if (a->pos > start && a->pos <= end) a->pos = start;
    else if (a->pos > end) a->pos += grow;
  }
  if (step) {
    step->wraps.push_back(wrapData);
    step->ops.push_back(wrap);
  }
  // The code's pieces: new text, whose formats need no record either. Code
  // offset o stands at start + 1 + o. A piece no earlier one overlaps maps
  // the one format of the code.
  impl_->formatPieces(st, start + 1, L, f, pieces);
  return start;
}

StoryId DocumentModel::insertFootnoteMark(long pos, const Format& format) {
  StoryData& st = story(kMainStory);
  if (pos < 0) fail("位置超出范围");
  pos = std::min(pos, st.length());
  if (impl_->loaded && pos == st.length()) pos = st.length() - 1;
  const Op op{OpKind::Insert, kMainStory, pos, 1};
  auto sid = static_cast<StoryId>(impl_->stories.size());
  impl_->stories.push_back(std::make_unique<StoryData>());
  auto id = static_cast<std::int32_t>(impl_->footnoteData.size());
  impl_->footnoteData.push_back({sid, 0, encode(impl_->ctxAt(st, pos))});
  std::u16string mark(1, kFootnoteMark);
  st.insertRaw(pos, mark, CharAttr{impl_->intern(format), id});
  st.noteText(mark, +1);
  st.moveAnchorsForInsert(pos, 1);
  if (!impl_->replaying) currentStep(impl_->undo, impl_->groupDepth, false).ops.push_back(op);
  record({EditEvent::Insert, kMainStory, pos, 1});
  return sid;
}

// ---- Undo ----

void DocumentModel::beginGroup(const std::u16string& name) {
  if (impl_->groupDepth++ == 0) {
    impl_->undo.emplace_back();
    impl_->undo.back().name = name;
    if (impl_->undo.size() > kMaxUndoSteps) impl_->undo.pop_front();
  }
}

void DocumentModel::endGroup() {
  if (impl_->groupDepth == 0) return;
  if (--impl_->groupDepth == 0 && !impl_->undo.empty() && impl_->undo.back().ops.empty())
    impl_->undo.pop_back();
}

long DocumentModel::undoSteps() const { return static_cast<long>(impl_->undo.size()); }

bool DocumentModel::undo() {
  if (impl_->undo.empty() || impl_->groupDepth > 0) return false;
  Step step = std::move(impl_->undo.back());
  impl_->undo.pop_back();
  impl_->replaying = true;
  try {
    step.ops.forEachReverse([&](const Op& op) {
      StoryData& st = story(op.story());
      const long pos = op.pos(), n = op.length();
      EditEvent::Kind k = EditEvent::Format;
      switch (op.kind()) {
        case OpKind::Insert: {
          std::u16string removed = st.copy(pos, pos + n);
          st.eraseRaw(pos, pos + n);
          st.noteText(removed, -1);
          st.moveAnchorsForErase(pos, pos + n);
          k = EditEvent::Erase;
          break;
        }
        case OpKind::Erase: {
          std::u16string_view text = std::u16string_view(step.texts).substr(op.data(), n);
          st.insertRaw(pos, text, step.attrs.data() + op.data());
          st.noteText(text, +1);
          st.moveAnchorsForInsert(pos, n);
          k = EditEvent::Insert;
          break;
        }
        case OpKind::Format: {
          std::size_t run = op.data();
          for (long i = 0; i < n; ++run)
            for (std::uint32_t j = 0; j < step.formats[run].first; ++j, ++i)
              st.setFormat(pos + i, step.formats[run].second);
          break;
        }
        case OpKind::Wrap: {
          // The code after the span, the span's context, the code before it.
          const WrapData& w = step.wraps[op.data()];
          const long lb = w.before, la = w.after;
          auto takeOut = [&](long a, long len) {
            std::u16string removed = st.copy(a, a + len);
            st.eraseRaw(a, a + len);
            st.noteText(removed, -1);
            st.moveAnchorsForErase(a, a + len);
            record({EditEvent::Erase, op.story(), a, len});
          };
          takeOut(pos + lb + n, la);
          for (long i = 0; i < n; ++i) st.setAux(pos + lb + i, w.context);
          record({EditEvent::Format, op.story(), pos + lb, n});
          takeOut(pos, lb);
          return true;
        }
      }
      record({k, op.story(), pos, n});
      return true;
    });
  } catch (...) {
    impl_->replaying = false;
    throw;
  }
  impl_->replaying = false;
  return true;
}

// ---- Anchors ----

void DocumentModel::attach(Anchor& anchor, StoryId s, long pos) {
  detach(anchor);
  StoryData& st = story(s);
  anchor.pos = std::clamp(pos, 0L, st.length());
  anchor.story_ = s;
  st.link(anchor);
}

void DocumentModel::detach(Anchor& anchor) {
  if (anchor.story_ < 0) return;
  if (hasStory(anchor.story_)) story(anchor.story_).unlink(anchor);
  anchor.story_ = -1;
}

}  // namespace sonavel::host
