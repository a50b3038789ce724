#include "host/docx/model_io.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "host/docx/document.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"

namespace sonavel::docx {

namespace {

using host::DocumentModel;
using host::Format;
using host::StoryId;

// The emphasis of the runs read, worked out at the first question (a view
// asks; a batch run never does), while the parts are as read.
struct RunLooks {
  std::once_flag once;
  std::vector<RunShown> parts[2];
};

// What a model keeps of the document it was read from.
struct ReaderData {
  std::shared_ptr<WordDocument> doc;
  RunFormat defaults;
  std::shared_ptr<RunLooks> looks = std::make_shared<RunLooks>();
};

// Model formats carry the run a character came from in `props`, with the
// part in the high bits, so run properties the model does not hold (bold,
// styles, ...) survive edits.
constexpr long kPartShift = 32;

long propsOf(int part, int source) { return source < 0 ? 0 : (static_cast<long>(part) << kPartShift) | (source + 1); }
int sourceOf(long props, int part) {
  if (props <= 0 || (props >> kPartShift) != part) return -1;
  return static_cast<int>(props & 0xFFFFFFFFL) - 1;
}

Format modelFormat(const RunFormat& direct, const RunFormat& defaults, long props) {
  Format f;
  const Format base;
  auto pick = [](const FontName& a, const FontName& b, const std::u16string& c) -> const std::u16string& {
    return !a.empty() ? a.str() : (!b.empty() ? b.str() : c);
  };
  const FontName& directLatin = !direct.ascii.empty() ? direct.ascii : direct.hAnsi;
  const FontName& defaultLatin = !defaults.ascii.empty() ? defaults.ascii : defaults.hAnsi;
  f.nameAscii = pick(directLatin, defaultLatin, base.nameAscii);
  f.name = pick(direct.eastAsia, defaults.eastAsia, base.name);
  int half = direct.halfPoints ? direct.halfPoints : defaults.halfPoints;
  f.size = half ? half / 2.0 : base.size;
  auto color = direct.color ? direct.color : defaults.color;
  f.color = color ? static_cast<long>(*color) : host::kColorAutomatic;
  f.props = props;
  return f;
}

// The direct formatting that shows `f` on top of a run whose direct
// formatting was `direct`.
RunFormat directFormat(const Format& f, const RunFormat& direct, const RunFormat& defaults) {
  Format shown = modelFormat(direct, defaults, f.props);
  if (shown == f) return direct;
  RunFormat out = direct;
  if (f.nameAscii != shown.nameAscii) out.ascii = out.hAnsi = FontName(f.nameAscii);
  if (f.name != shown.name) {
    out.eastAsia = FontName(f.name);
    // A font set through the name alone also applies to Latin text.
    if (f.nameAscii == shown.nameAscii) out.ascii = out.hAnsi = FontName(f.name);
  }
  if (f.size != shown.size && f.size > 0 && f.size < 1639) out.halfPoints = static_cast<int>(std::lround(f.size * 2));
  if (f.color != shown.color) {
    if (f.color == host::kColorAutomatic || f.color < 0 || f.color > 0xFFFFFF) out.color.reset();
    else out.color = static_cast<std::uint32_t>(f.color);
  }
  return out;
}

char16_t sanitize(char16_t c) {
  switch (c) {
    case host::kParagraphMark:
    case u'\n':
      return u' ';
    case host::kFootnoteMark:
    case host::kFieldBegin:
    case host::kFieldSeparator:
    case host::kFieldEnd:
    case host::kObjectChar:
      return u'\uFFFD';
    default:
      return c;
  }
}

// Whether `sanitize` leaves every character of `t` as it is. Four characters
// at a time: those it changes are below U+0020 or U+FFFC, and a word of four
// without either goes through on two carries tests.
bool plainText(std::u16string_view t) {
  constexpr std::uint64_t ones = 0x0001000100010001ull, highs = 0x8000800080008000ull;
  std::size_t i = 0;
  for (; i + 4 <= t.size(); i += 4) {
    std::uint64_t w;
    std::memcpy(&w, t.data() + i, 8);
    const std::uint64_t obj = w ^ (ones * host::kObjectChar);
    if (((w - ones * 0x20) & ~w & highs) | ((obj - ones) & ~obj & highs)) break;
  }
  for (; i < t.size(); ++i)
    if (sanitize(t[i]) != t[i]) return false;
  return true;
}

class ToModel {
 public:
  ToModel(DocumentModel& m, const RunFormat& defaults) : m_(m), defaults_(defaults) {}

  // `part` 0: the main text, 1: a footnote (its own mark is dropped: the
  // model's footnote story holds only its text).
  void story(StoryId id, const Story& s, int part, const std::vector<Note>* notes) {
    for (const Paragraph& p : s.paragraphs) paragraph(id, p, part, notes);
  }

  void paragraph(StoryId id, const Paragraph& p, int part, const std::vector<Note>* notes) {
    {
      if (!p.table.empty()) {
        table(id, p.table[0], part, notes);
        return;
      }
      if (!p.block.empty()) {
        story(id, p.block[0], part, notes);
        return;
      }
      const RunFormat* lastDirect = &none_;
      int lastSource = -1;
      Format scratch;
      for (const Item& it : p.items) {
        const Format& f = format(it.format, it.source, part, scratch);
        const long before = m_.length(id);
        switch (it.kind) {
          case ItemKind::Text: {
            if (plainText(it.text)) {
              m_.appendText(id, it.text, f);
            } else {
              std::u16string t = it.text;
              for (char16_t& c : t) c = sanitize(c);
              m_.appendText(id, t, f);
            }
            break;
          }
          case ItemKind::FieldBegin: m_.appendFieldBegin(id, f); break;
          case ItemKind::FieldSeparator: m_.appendFieldSeparator(id, f); break;
          case ItemKind::FieldEnd: m_.appendFieldEnd(id, f); break;
          case ItemKind::NoteRef:
            if (part == 0 && notes) {
              StoryId note = m_.appendFootnote(f, it.note + 1);
              story(note, (*notes)[static_cast<std::size_t>(it.note)].story, 1, nullptr);
            }
            break;
          case ItemKind::Object: m_.appendObject(id, it.object + 1, f); break;
        }
        if (m_.length(id) > before) remember(it.format, it.source, part, id);
        lastDirect = &it.format;
        lastSource = it.source;
      }
      m_.appendText(id, std::u16string(1, host::kParagraphMark), format(*lastDirect, lastSource, part, scratch));
    }
  }

  Format format(const RunFormat& direct, int source, int part) const {
    return modelFormat(direct, defaults_, propsOf(part, source));
  }

  // The same, as the model's own copy when a character read before has it
  // (found again by its place, which loading never moves): no format is
  // built, copied or looked up per item. Valid until the next append.
  const Format& format(const RunFormat& direct, int source, int part, Format& scratch) const {
    if (source >= 0) {
      const auto& known = known_[part];
      if (static_cast<std::size_t>(source) < known.size()) {
        const Known& k = known[static_cast<std::size_t>(source)];
        if (k.story >= 0 && k.direct == direct) return m_.formatAt(k.story, k.pos);
      }
    }
    scratch = format(direct, source, part);
    return scratch;
  }

  // The last character of `story` has the format of (direct, source).
  void remember(const RunFormat& direct, int source, int part, StoryId story) {
    if (source < 0) return;
    auto& known = known_[part];
    if (known.size() <= static_cast<std::size_t>(source)) known.resize(static_cast<std::size_t>(source) + 1);
    Known& k = known[static_cast<std::size_t>(source)];
    if (k.story >= 0 && k.direct == direct) return;
    k = Known{direct, story, m_.length(story) - 1};
  }

  // A table as the word processor keeps it: each cell's paragraphs then an
  // end-of-cell mark (after a paragraph mark of its own when the cell does
  // not end in a paragraph), each row closed by an end-of-row mark.
  void table(StoryId id, const Table& t, int part, const std::vector<Note>* notes) {
    // The marks of a table inside a cell say so (their depth).
    struct Nest {
      int& d;
      ~Nest() { --d; }
    } nest{++tableDepth_};
    for (const Row& row : t.rows) {
      for (const Cell& cell : row.cells) {
        story(id, cell.story, part, notes);
        mark(id, false, cell.record + 1, part);
      }
      mark(id, true, row.record + 1, part);
    }
  }

  void mark(StoryId id, bool rowEnd, long tag, int part) {
    long n = m_.length(id);
    if (n > 0 && m_.charAt(id, n - 1) == host::kParagraphMark && !rowEnd) {
      m_.appendCellMark(id, false, m_.formatAt(id, n - 1), tag, tableDepth_ - 1);
    } else {
      Format f = format(RunFormat{}, -1, part);
      m_.appendText(id, std::u16string(1, host::kParagraphMark), f);
      m_.appendCellMark(id, rowEnd, f, tag, tableDepth_ - 1);
    }
  }

 private:
  struct Known {
    RunFormat direct;
    StoryId story = -1;
    long pos = 0;
  };
  std::vector<Known> known_[2];  // by part, by source
  RunFormat none_;
  int tableDepth_ = 0;  // tables open around the text being built
  DocumentModel& m_;
  const RunFormat& defaults_;
};

// Puts a story's tables together again from its paragraphs and the marks
// after them, in the shape of the story read: the marks are the ones read,
// in their order (the model never adds or removes one), so only the
// paragraphs between two marks need placing. They go to the containers that
// held them when read, as many as each held; paragraphs added by editing go
// to the cell the next mark closes. A mark out of place is refused.
class TableShape {
 public:
  TableShape(Story& flat, const std::vector<long>& marks) : flat_(flat.paragraphs), marks_(marks) {}

  Story story(const Story& read) {
    Story out;
    fill(read, out, 0);
    // The final paragraph mark the model gives a text that ends in a table.
    if (next_ + 1 == flat_.size() && flat_[next_].items.empty() && endsInTable(read)) ++next_;
    if (next_ < flat_.size()) {
      for (std::size_t k = next_; k < flat_.size(); ++k)
        if (marks_[k] != 0) broken();
      take(out, flat_.size() - next_);
    }
    return out;
  }

 private:
  static bool endsInTable(const Story& s) {
    if (s.paragraphs.empty()) return false;
    const Paragraph& last = s.paragraphs.back();
    return !last.table.empty() || (!last.block.empty() && endsInTable(last.block[0]));
  }

  [[noreturn]] static void broken() { throw DocxError("表格的单元格结构与读入时不一致，无法保存"); }

  std::size_t unmarkedAhead() const {
    std::size_t k = next_;
    while (k < flat_.size() && marks_[k] == 0) ++k;
    return k - next_;
  }

  void take(Story& out, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) out.paragraphs.push_back(std::move(flat_[next_++]));
  }

  // The paragraphs and tables of one container; a cell (`cellTag` > 0)
  // ends with the paragraph its mark follows.
  void fill(const Story& read, Story& out, long cellTag) {
    std::size_t run = 0;
    for (const Paragraph& p : read.paragraphs) {
      if (p.table.empty() && p.block.empty()) {
        ++run;
        continue;
      }
      take(out, std::min(run, unmarkedAhead()));
      run = 0;
      Paragraph t;
      if (!p.table.empty()) {
        t.table.push_back(table(p.table[0]));
      } else {
        t.blockRecord = p.blockRecord;
        t.block.emplace_back();
        fill(p.block[0], t.block[0], 0);
        // Its last paragraphs: as many as it held (a block is never the
        // last of a cell, so no mark closes it).
        std::size_t last = 0;
        for (auto it = p.block[0].paragraphs.rbegin(); it != p.block[0].paragraphs.rend() && it->table.empty() &&
                                                        it->block.empty();
             ++it)
          ++last;
        take(t.block[0], std::min(last, unmarkedAhead()));
      }
      out.paragraphs.push_back(std::move(t));
    }
    if (cellTag == 0) return;
    take(out, unmarkedAhead());
    if (next_ >= flat_.size() || marks_[next_] != cellTag) broken();
    take(out, 1);
    // The paragraph mark the model gives a cell that ends in a table (or has
    // no paragraph at all) is not written unless it got text.
    bool padded = read.paragraphs.empty() || !read.paragraphs.back().table.empty();
    if (padded && out.paragraphs.back().items.empty()) out.paragraphs.pop_back();
  }

  Table table(const Table& read) {
    Table t;
    t.record = read.record;
    for (const Row& r : read.rows) {
      Row row;
      row.record = r.record;
      for (const Cell& c : r.cells) {
        Cell cell;
        cell.record = c.record;
        fill(c.story, cell.story, c.record + 1);
        row.cells.push_back(std::move(cell));
      }
      if (next_ >= flat_.size() || marks_[next_] != -(r.record + 1)) broken();
      // Text typed into the end of the row belongs to its last cell.
      Paragraph& end = flat_[next_++];
      if (!end.items.empty() && !row.cells.empty() && !row.cells.back().story.paragraphs.empty()) {
        auto& items = row.cells.back().story.paragraphs.back().items;
        items.insert(items.end(), end.items.begin(), end.items.end());
      }
      t.rows.push_back(std::move(row));
    }
    return t;
  }

  std::vector<Paragraph>& flat_;
  const std::vector<long>& marks_;
  std::size_t next_ = 0;
};

// The model's story back as paragraphs of items. `part` as above; `direct`
// gives the direct formatting of a run read.
class FromModel {
 public:
  FromModel(const DocumentModel& m, const RunFormat& defaults, std::vector<std::vector<RunFormat>>& direct)
      : m_(m), defaults_(defaults), direct_(direct) {}

  std::map<StoryId, int> noteOfStory;  // footnote story -> note index
  std::function<int(StoryId)> newNote;

  // The story as paragraphs, its tables put together again in the shape of
  // `read`, the story as it was read.
  Story story(StoryId id, int part, const Story& read) {
    Story flat = paragraphs(id, part);
    return TableShape(flat, marks_).story(read);
  }

  // The story's paragraphs one after another; marks_ has, per paragraph,
  // the tag of the end-of-cell mark after it (negated for an end of row),
  // else 0.
  Story paragraphs(StoryId id, int part) {
    Story s;
    marks_.assign(1, 0);
    const StoryText src{id, m_.text(id), 0, m_.formatSpans(id)};
    walk(part, src, 0, 0, &marks_, [&](Paragraph&& p, long next, std::size_t) {
      s.paragraphs.push_back(std::move(p));
      if (next >= 0) marks_.push_back(0);
      return true;
    });
    // The text ends with a paragraph mark: drop the empty rest after it.
    if (s.paragraphs.size() > 1 && s.paragraphs.back().items.empty() && marks_.back() == 0) {
      s.paragraphs.pop_back();
      marks_.pop_back();
    }
    return s;
  }

  // A story's text and its runs, taken once for walks over it.
  struct StoryText {
    StoryId id;
    std::u16string text;  // from position `base` of the story
    long base = 0;
    // The model keeps its formats interned (one object per distinct
    // format), so its runs come by reference, with no format copied.
    std::vector<host::FormatSpan> runs;
  };

  // Walks the paragraphs of `src` from position `from` (in run `firstRun`),
  // handing each to `done(paragraph, next, nextRun)` until it returns false:
  // `next` is where the following paragraph starts, in run `nextRun`; the
  // rest after the last paragraph mark comes with `next` -1. With `marks`,
  // end-of-cell marks are noted there by paragraph (see paragraphs()).
  template <class Done>
  void walk(int part, const StoryText& src, long from, std::size_t firstRun, std::vector<long>* marks, Done&& done) {
    const std::u16string& text = src.text;
    const StoryId id = src.id;
    const long base = src.base;
    auto at = [&](long pos) { return text[static_cast<std::size_t>(pos - base)]; };
    Paragraph cur;
    if (reserveItems) cur.items.reserve(reserveItems);
    std::size_t emitted = 0;
    // The text of the last item is gathered as a span of `text` and copied
    // once it is complete (appending run by run grows each string several
    // times over).
    Item* open = nullptr;
    long openFrom = 0, openTo = 0;
    auto flush = [&] {
      if (open)
        open->text.assign(text, static_cast<std::size_t>(openFrom - base), static_cast<std::size_t>(openTo - openFrom));
      open = nullptr;
    };
    for (std::size_t r = firstRun; r < src.runs.size(); ++r) {
      const host::FormatSpan& run = src.runs[r];
      // One format per run: its source and direct formatting once.
      int source = sourceOf(run.format->props, part);
      if (source >= 0 && static_cast<std::size_t>(source) >= direct_[part].size()) source = -1;
      const RunFormat& format = directOf(*run.format, source, part);
      long end = std::min(run.start + run.length, base + static_cast<long>(text.size()));
      for (long pos = std::max(run.start, from); pos < end;) {
        char16_t c = at(pos);
        Paragraph& p = cur;
        if (!special(c)) {
          long e = pos + 1;
          while (e < end && !special(at(e))) ++e;
          std::u16string_view chunk(text.data() + (pos - base), static_cast<std::size_t>(e - pos));
          auto& items = p.items;
          if (!items.empty() && items.back().kind == ItemKind::Text && items.back().source == source &&
              items.back().format == format) {
            if (open && openTo == pos) {
              openTo = e;
            } else {
              // Text on both sides of a character that leaves no item.
              flush();
              items.back().text += chunk;
            }
          } else {
            flush();
            Item it;
            it.source = source;
            it.format = format;
            items.push_back(std::move(it));
            open = &items.back();
            openFrom = pos;
            openTo = e;
          }
          pos = e;
          continue;
        }
        ++pos;
        Item it;
        it.source = source;
        it.format = format;
        switch (c) {
          case host::kParagraphMark: {
            flush();
            // Paragraphs of one document tend to be alike: the next one's
            // items are reserved as many as this one had (no more than a
            // quarter of its characters), so a paragraph of hundreds of
            // fields is not moved item by item through a dozen regrowths.
            const std::size_t had = p.items.size();
            ++emitted;
            if (!done(std::move(cur), pos, pos < end ? r : r + 1)) return;
            cur = Paragraph{};
            if (had > 8) {
              const std::size_t rel = static_cast<std::size_t>(pos - base);
              const std::size_t next = text.find(host::kParagraphMark, rel);
              const std::size_t chars = (next == std::u16string::npos ? text.size() : next) - rel;
              cur.items.reserve(std::min(had, chars / 4 + 1));
            }
            continue;
          }
          case host::kCellMark:
            // Only the marks of tables read (after their paragraph mark);
            // others have no element to go back to.
            if (!marks) continue;
            if (auto mark = m_.cellMarkAt(id, pos - 1);
                mark && mark->tag > 0 && emitted >= 1 && p.items.empty() && pos - 2 >= base &&
                at(pos - 2) == host::kParagraphMark)
              (*marks)[emitted - 1] = mark->rowEnd ? -mark->tag : mark->tag;
            continue;
          case host::kFieldBegin: it.kind = ItemKind::FieldBegin; break;
          case host::kFieldSeparator: it.kind = ItemKind::FieldSeparator; break;
          case host::kFieldEnd: it.kind = ItemKind::FieldEnd; break;
          case host::kObjectChar: {
            long tag = m_.tagAt(id, pos - 1);
            if (tag <= 0) continue;  // an object character typed or pasted: nothing to keep
            it.kind = ItemKind::Object;
            it.object = static_cast<int>(tag - 1);
            break;
          }
          default: {  // the footnote mark
            if (part != 0) continue;
            StoryId note = m_.footnoteStoryAt(pos - 1);
            if (note < 0) continue;
            it.kind = ItemKind::NoteRef;
            auto known = noteOfStory.find(note);
            if (known != noteOfStory.end() && !created_.count(note)) {
              it.note = known->second;
            } else {
              it.note = known != noteOfStory.end() ? known->second : newNote(note);
              created_.insert(note);
              it.source = -1;
              it.format = RunFormat{};
            }
            break;
          }
        }
        flush();
        p.items.push_back(std::move(it));
      }
    }
    flush();
    done(std::move(cur), -1, src.runs.size());
  }

  // Notes made for marks the model has and the package had not.
  std::set<StoryId> created_;
  // Items reserved for the first paragraph of a walk.
  std::size_t reserveItems = 0;

  // Direct formatting for a model format, remembered for the few formats
  // that alternate along an annotated text.
  const RunFormat& directOf(const Format& f, int source, int part) {
    // The model's formats are interned: a format seen before is known by
    // its address, with no comparison of its names.
    for (const auto& [address, index] : seen_)
      if (address == &f) return cache_[index].second;
    for (std::size_t k = 0; k < cache_.size(); ++k) {
      const auto& [key, value] = cache_[k];
      if (key.props == f.props && key.color == f.color && key.size == f.size && key == f) {
        if (seen_.size() < 16) seen_.emplace_back(&f, k);
        return value;
      }
    }
    const RunFormat& baseDirect = source >= 0 ? direct_[part][static_cast<std::size_t>(source)] : none_;
    if (cache_.size() >= 16) cache_.erase(cache_.begin());
    cache_.emplace_back(f, directFormat(f, baseDirect, defaults_));
    seen_.clear();  // the entries moved
    seen_.emplace_back(&f, cache_.size() - 1);
    return cache_.back().second;
  }

  static bool special(char16_t c) {
    static_assert(host::kParagraphMark < 0x20 && host::kFieldBegin < 0x20 && host::kFieldSeparator < 0x20 &&
                  host::kFieldEnd < 0x20 && host::kFootnoteMark < 0x20 && host::kCellMark < 0x20);
    if (c >= 0x20) return c == host::kObjectChar;  // the rest are control characters
    return c == host::kParagraphMark || c == host::kFieldBegin || c == host::kFieldSeparator || c == host::kFieldEnd ||
           c == host::kObjectChar || c == host::kFootnoteMark || c == host::kCellMark;
  }

 private:
  const DocumentModel& m_;
  const RunFormat& defaults_;
  std::vector<std::vector<RunFormat>>& direct_;
  RunFormat none_;
  std::vector<std::pair<Format, RunFormat>> cache_;
  std::vector<std::pair<const Format*, std::size_t>> seen_;  // addresses found in cache_
  std::vector<long> marks_;
};

// Direct formatting of every run read, per part, indexed by source.
void collectDirect(const Story& s, std::vector<RunFormat>& out) {
  for (const Paragraph& p : s.paragraphs) {
    for (const Item& it : p.items)
      if (it.source >= 0) {
        if (static_cast<std::size_t>(it.source) >= out.size()) out.resize(static_cast<std::size_t>(it.source) + 1);
        out[static_cast<std::size_t>(it.source)] = it.format;
      }
    for (const Table& t : p.table)
      for (const Row& r : t.rows)
        for (const Cell& c : r.cells) collectDirect(c.story, out);
    for (const Story& b : p.block) collectDirect(b, out);
  }
}

void nameModel(DocumentModel& model, const std::string& displayName) {
  std::filesystem::path p(displayName);
  if (!displayName.empty()) model.name = text::fromUtf8(p.filename().string());
}

// What follows the main text: the text boxes, the model's own finishing.
std::shared_ptr<DocumentModel> finishModel(std::shared_ptr<DocumentModel> model, ToModel& to, ReaderData data,
                                           const std::string& displayName) {
  const std::shared_ptr<WordDocument>& doc = data.doc;
  for (std::size_t k = 0; k < doc->textBoxes().size(); ++k)
    to.story(model->addTextBox(static_cast<long>(k) + 1), doc->textBoxes()[k].story, 0, nullptr);
  model->finishLoading();
  nameModel(*model, displayName);
  model->readerData = std::move(data);
  return model;
}

std::shared_ptr<DocumentModel> toModel(std::shared_ptr<WordDocument> doc, std::string displayName) {
  auto model = std::make_shared<DocumentModel>();
  ReaderData data{doc, doc->defaults()};
  ToModel to(*model, data.defaults);
  to.story(host::kMainStory, std::as_const(*doc).body(), 0, &doc->notes());
  return finishModel(std::move(model), to, std::move(data), displayName);
}

// The main text's model built on a thread of its own while the reader goes
// on with the body: each paragraph goes in once the reader has completed
// it, in order, as toModel puts it after the reading. An error of the
// reading comes first, as it would; an error of the building is kept for
// after a reading that succeeds. When the thread cannot start (or the
// styles part fails), nothing is built and toModel does it all after the
// reading, which also gives that error.
class ModelWhileReading final : public WordDocument::BodyListener {
 public:
  // Below this size of the main part a thread costs more than it saves.
  static constexpr std::size_t kFromBytes = 512u << 10;

  explicit ModelWhileReading(std::size_t from = kFromBytes) { fromBytes = from; }
  ~ModelWhileReading() override { end(false); }

  void begin(const WordDocument& doc, const std::vector<Paragraph>& body, const std::vector<Note>& notes) override {
    try {
      defaults_ = doc.defaults();
      model_ = std::make_shared<DocumentModel>();
      to_.emplace(*model_, *defaults_);
      body_ = body.data();
      notes_ = &notes;
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      model_.reset();
    }
  }

  void read(std::size_t n) override {
    if (!thread_.joinable()) return;
    ready_.store(n, std::memory_order_release);
    // The builder, when it has caught up, is woken every few paragraphs
    // (and at the end), not for each.
    if (n % 16 == 0) ready_.notify_one();
  }

  void end(bool complete) override {
    if (!thread_.joinable()) return;
    if (!complete) abandoned_.store(true, std::memory_order_relaxed);
    ready_.fetch_or(kDone, std::memory_order_release);
    ready_.notify_one();
    thread_.join();
  }

  // The document's model, its main text built; null when nothing was built.
  std::shared_ptr<DocumentModel> finish(std::shared_ptr<WordDocument> doc, const std::string& displayName) {
    if (!model_ || !to_) return nullptr;
    if (error_) std::rethrow_exception(error_);
    return finishModel(model_, *to_, ReaderData{std::move(doc), *defaults_}, displayName);
  }

 private:
  static constexpr std::size_t kDone = std::size_t{1} << 63;

  void run() {
    try {
      for (std::size_t k = 0;;) {
        const std::size_t v = ready_.load(std::memory_order_acquire);
        for (const std::size_t n = v & ~kDone; k < n; ++k) {
          if (abandoned_.load(std::memory_order_relaxed)) return;
          to_->paragraph(host::kMainStory, body_[k], 0, notes_);
        }
        if (v & kDone) return;
        ready_.wait(v, std::memory_order_acquire);
      }
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  std::optional<RunFormat> defaults_;
  std::shared_ptr<DocumentModel> model_;
  std::optional<ToModel> to_;
  const Paragraph* body_ = nullptr;
  const std::vector<Note>* notes_ = nullptr;
  std::atomic<std::size_t> ready_{0};
  std::atomic<bool> abandoned_{false};
  std::exception_ptr error_;
  std::thread thread_;
};

std::string xmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out.push_back(c);
  }
  return out;
}

// A new, empty package for a model that was not read from one.
std::shared_ptr<WordDocument> blankDocument() {
  const char* decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml",
       std::string(decl) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/word/document.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
           "<Override PartName=\"/word/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
           "<Override PartName=\"/word/settings.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
           "</Types>"},
      {"_rels/.rels",
       std::string(decl) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
           "Target=\"word/document.xml\"/></Relationships>"},
      {"word/_rels/document.xml.rels",
       std::string(decl) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
           "<Relationship Id=\"rId2\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
           "Target=\"settings.xml\"/></Relationships>"},
      {"word/document.xml", std::string(decl) + "<w:document " + ns + "><w:body><w:sectPr><w:pgSz w:w=\"11906\" "
                            "w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" "
                            "w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>"
                            "</w:body></w:document>"},
      {"word/styles.xml",
       std::string(decl) + "<w:styles " + ns +
           "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" "
           "w:eastAsia=\"" + xmlEscape("宋体") + "\" w:cs=\"Times New Roman\"/><w:sz w:val=\"21\"/><w:szCs "
           "w:val=\"21\"/><w:lang w:val=\"en-US\" w:eastAsia=\"zh-CN\"/></w:rPr></w:rPrDefault><w:pPrDefault/>"
           "</w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
           "w:val=\"Normal\"/></w:style><w:style w:type=\"paragraph\" w:styleId=\"FootnoteText\"><w:name "
           "w:val=\"footnote text\"/><w:basedOn w:val=\"Normal\"/><w:rPr><w:sz w:val=\"18\"/></w:rPr></w:style>"
           "<w:style w:type=\"character\" w:styleId=\"FootnoteReference\"><w:name w:val=\"footnote reference\"/>"
           "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr></w:style></w:styles>"},
      {"word/settings.xml", std::string(decl) + "<w:settings " + ns +
                                "><w:defaultTabStop w:val=\"420\"/><w:compat/></w:settings>"},
  };
  return std::make_shared<WordDocument>(WordDocument::fromBytes(Package::fromParts(parts).originalBytes()));
}

// The stories of the model written into `doc`.
// What the builders of a body given by index share: read only while the
// package is written.
struct BodyBuild {
  const DocumentModel& model;
  RunFormat defaults;
  std::shared_ptr<std::vector<std::vector<RunFormat>>> direct;
  std::vector<long> starts;  // where each paragraph starts
  long length = 0;           // of the story
  std::map<StoryId, int> noteOfStory;
  std::set<StoryId> created;

  // The text and runs of [from, to) of the main story.
  FromModel::StoryText slice(long from, long to) const {
    return {host::kMainStory, model.text(host::kMainStory, from, to), from, model.formatSpans(host::kMainStory, from, to)};
  }
};

// The body of the model as an index (WordDocument::BodyIndex) from one walk
// over it, a slice of paragraphs at a time, each paragraph dropped once
// looked at, when the body read has no table or block of paragraphs and
// the model no end-of-cell mark; else null (the body is then built whole).
std::shared_ptr<WordDocument::BodyIndex> indexBody(const DocumentModel& model, const WordDocument& doc,
                                                   FromModel& from, const std::shared_ptr<BodyBuild>& build) {
  constexpr long kSlice = 1 << 16;  // characters (a few hundred kilobytes of text and runs per thread)
  const Story& read = doc.bodyRead();
  for (const Paragraph& p : read.paragraphs)
    if (!p.table.empty() || !p.block.empty()) return nullptr;
  if (model.cellMarkCount(host::kMainStory) > 0) return nullptr;
  const long length = model.length(host::kMainStory);
  auto index = std::make_shared<WordDocument::BodyIndex>();
  build->length = length;

  // Notes for the marks whose note the package does not have, made in the
  // order of the marks as a walk in order would make them, so that the
  // slices can be walked in parallel with the notes all known.
  for (const host::FootnoteInfo& f : model.footnotes())
    if (!from.noteOfStory.count(f.story)) {
      from.newNote(f.story);
      from.created_.insert(f.story);
    }

  // Slices of whole paragraphs (a longer one taken whole), with the index
  // of their first paragraph.
  struct Slice {
    long from = 0, to = 0;
    std::size_t first = 0;
    // What the walk found, per paragraph.
    std::vector<char> same;
    std::vector<std::string> fieldEvents;  // 'b', 's', 'e' in order
    std::vector<int> objectOnly, noteRefs;
    std::vector<long> starts;  // of the paragraphs after this slice's first
    std::vector<long> chars;   // text length of each paragraph, when read as characters
    bool walk = false;         // to be walked into items
  };
  // The text is read where it lies (no copy): the last paragraph mark
  // before a slice's end.
  auto lastMark = [&](long from, long to) -> long {
    const auto [a, b] = model.pieces(host::kMainStory, from, to);
    if (std::size_t k = b.rfind(host::kParagraphMark); k != std::u16string_view::npos)
      return from + static_cast<long>(a.size() + k);
    if (std::size_t k = a.rfind(host::kParagraphMark); k != std::u16string_view::npos) return from + static_cast<long>(k);
    return -1;
  };
  std::vector<Slice> slices;
  for (long pos = 0;;) {
    long to = length;
    for (long size = kSlice; pos + size < length; size *= 2)
      if (long mark = lastMark(pos, pos + size); mark >= 0) {
        to = mark + 1;
        break;
      }
    slices.push_back(Slice{pos, to, 0, {}, {}, {}, {}, {}, {}, false});
    pos = to;
    if (pos >= length) break;
  }

  // The text length of each paragraph read: a paragraph of the model with
  // another length cannot be the same.
  std::vector<long> readChars(read.paragraphs.size());
  for (std::size_t k = 0; k < read.paragraphs.size(); ++k)
    for (const Item& it : read.paragraphs[k].items) readChars[k] += static_cast<long>(it.text.size());

  // What the walk notes of a paragraph follows from its characters alone,
  // except whether it is the same as read, which needs its items; these
  // are built (the slice walked) only when a paragraph's text is as long as
  // the one read at its place, as a changed paragraph's seldom is. The
  // slices are first read as characters, their first paragraphs' indices
  // not yet known, then those to walk are walked.
  auto scanSlice = [&](const FromModel& walker, Slice& sl) {
    const bool last = &sl == &slices.back();
    long chars = 0;        // of text items
    std::size_t kept = 0;  // other items
    int object = -1;       // the first item, when an object
    std::string events;
    auto end = [&](long next) {
      if (next < 0 && !last) return;  // a slice ends on a paragraph mark
      // The empty rest after the last mark (every slice before the last
      // ends on one).
      if (next < 0 && chars == 0 && kept == 0 && (!sl.chars.empty() || &sl != &slices.front())) return;
      sl.chars.push_back(chars);
      sl.same.push_back(0);
      sl.fieldEvents.push_back(std::move(events));
      sl.objectOnly.push_back(chars == 0 && kept == 1 ? object : -1);
      if (next >= 0) sl.starts.push_back(next);
    };
    const auto [a, b] = model.pieces(host::kMainStory, sl.from, sl.to);
    long pos = sl.from;
    for (std::u16string_view piece : {a, b}) {
      for (char16_t c : piece) {
        const long at = pos++;
        if (!FromModel::special(c)) {
          ++chars;
          continue;
        }
        switch (c) {
          case host::kParagraphMark:
            end(pos);
            chars = 0;
            kept = 0;
            object = -1;
            events.clear();
            continue;
          case host::kCellMark: continue;
          case host::kFieldBegin: events += 'b'; break;
          case host::kFieldSeparator: events += 's'; break;
          case host::kFieldEnd: events += 'e'; break;
          case host::kObjectChar: {
            const long tag = model.tagAt(host::kMainStory, at);
            if (tag <= 0) continue;  // no item, as in the walk
            if (chars == 0 && kept == 0) object = static_cast<int>(tag - 1);
            break;
          }
          default: {  // the footnote mark
            const StoryId note = model.footnoteStoryAt(at);
            if (note < 0) continue;
            auto known = walker.noteOfStory.find(note);
            if (known == walker.noteOfStory.end()) sl.walk = true;  // the walk decides
            else if (known->second >= 0) sl.noteRefs.push_back(known->second);
            break;
          }
        }
        ++kept;
      }
    }
    end(-1);
  };

  auto walkSlice = [&](FromModel& walker, Slice& sl) {
    sl.same.clear();
    sl.fieldEvents.clear();
    sl.objectOnly.clear();
    sl.starts.clear();
    sl.noteRefs.clear();
    const bool last = &sl == &slices.back();
    std::size_t k = sl.first;
    walker.walk(0, build->slice(sl.from, sl.to), sl.from, 0, nullptr, [&](Paragraph&& p, long next, std::size_t) {
      if (next < 0 && !last) return true;                       // a slice ends on a paragraph mark
      if (next < 0 && p.items.empty() && k > 0) return true;    // the empty rest after the last mark
      sl.same.push_back(k < read.paragraphs.size() && sameContent(read.paragraphs[k], p));
      std::string events;
      for (const Item& it : p.items) {
        if (it.kind == ItemKind::FieldBegin) events += 'b';
        else if (it.kind == ItemKind::FieldSeparator) events += 's';
        else if (it.kind == ItemKind::FieldEnd) events += 'e';
        else if (it.kind == ItemKind::NoteRef && it.note >= 0) sl.noteRefs.push_back(it.note);
      }
      sl.fieldEvents.push_back(std::move(events));
      sl.objectOnly.push_back(p.items.size() == 1 && p.items[0].kind == ItemKind::Object ? p.items[0].object : -1);
      if (next >= 0) sl.starts.push_back(next);
      ++k;
      return true;
    });
  };
  build->noteOfStory = from.noteOfStory;
  build->created = from.created_;
  // Runs `f(walker, slice)` over the slices of `which`, by several threads
  // when there are several.
  auto forSlices = [&](const std::vector<std::size_t>& which, const auto& f) {
    const std::size_t threads = saveThreads(which.size());
    if (threads <= 1) {
      for (std::size_t j : which) f(from, slices[j]);
      return;
    }
    // Each thread with a walker of its own (its caches); the model is only read.
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(threads);
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        try {
          FromModel walker(build->model, build->defaults, *build->direct);
          walker.noteOfStory = build->noteOfStory;
          walker.created_ = build->created;
          walker.newNote = [](StoryId) -> int { throw DocxError("无法写入文档：脚注与读入时不一致"); };
          for (std::size_t j; (j = next++) < which.size();) f(walker, slices[which[j]]);
        } catch (...) {
          errors[t] = std::current_exception();
          next = which.size();
        }
      });
    for (std::thread& th : pool) th.join();
    for (const std::exception_ptr& e : errors)
      if (e) std::rethrow_exception(e);
  };
  std::vector<std::size_t> all(slices.size()), walks;
  for (std::size_t j = 0; j < all.size(); ++j) all[j] = j;
  forSlices(all, [&](const FromModel& walker, Slice& sl) { scanSlice(walker, sl); });
  // Each slice's first paragraph, and the slices with a paragraph that may
  // be the same as read.
  std::size_t first = 0;
  for (std::size_t j = 0; j < slices.size(); ++j) {
    Slice& sl = slices[j];
    sl.first = first;
    for (std::size_t p = 0; p < sl.chars.size() && !sl.walk; ++p)
      sl.walk = first + p < read.paragraphs.size() && readChars[first + p] == sl.chars[p];
    if (sl.walk) walks.push_back(j);
    first += sl.chars.size();
  }
  forSlices(walks, walkSlice);

  // The slices one after another; the fields open where each paragraph
  // starts follow from the ones before.
  build->starts.push_back(0);
  std::vector<int> open;  // 1 while in the code
  for (Slice& sl : slices) {
    for (std::size_t j = 0; j < sl.same.size(); ++j) {
      index->sameAsRead.push_back(sl.same[j]);
      index->fieldsAtStart.push_back(open);
      for (char e : sl.fieldEvents[j]) {
        if (e == 'b') open.push_back(1);
        else if (e == 's' && !open.empty()) open.back() = 0;
        else if (e == 'e' && !open.empty()) open.pop_back();
      }
      index->objectOnly.push_back(sl.objectOnly[j]);
    }
    index->count += sl.same.size();
    index->noteRefs.insert(index->noteRefs.end(), sl.noteRefs.begin(), sl.noteRefs.end());
    build->starts.insert(build->starts.end(), sl.starts.begin(), sl.starts.end());
    sl = Slice{};
  }
  index->builder = [build] {
    auto from = std::make_shared<FromModel>(build->model, build->defaults, *build->direct);
    from->noteOfStory = build->noteOfStory;
    from->created_ = build->created;
    from->newNote = [](StoryId) -> int { throw DocxError("无法写入文档：脚注与读入时不一致"); };
    return std::function<Paragraph(std::size_t)>([from, build](std::size_t k) {
      Paragraph out;
      const long start = build->starts.at(k);
      const long end = k + 1 < build->starts.size() ? build->starts[k + 1] : build->length;
      // As many items as a paragraph of words and their annotations has
      // (in the walk's measure: a quarter of its characters).
      from->reserveItems = static_cast<std::size_t>(std::min(end - start, 1L << 16) / 4 + 1);
      from->walk(0, build->slice(start, end), start, 0, nullptr, [&](Paragraph&& p, long, std::size_t) {
        out = std::move(p);
        return false;
      });
      return out;
    });
  };
  return index;
}

void fromModel(const DocumentModel& model, WordDocument& doc, const RunFormat& defaults) {
  auto directShared = std::make_shared<std::vector<std::vector<RunFormat>>>(2);
  std::vector<std::vector<RunFormat>>& direct = *directShared;
  collectDirect(std::as_const(doc).body(), direct[0]);
  for (const Note& box : doc.textBoxes()) collectDirect(box.story, direct[0]);
  for (const Note& n : doc.notes()) collectDirect(n.story, direct[1]);

  // The note's own mark as read, to put back in front of its text.
  std::vector<Item> marks;
  for (const Note& n : doc.notes()) {
    Item mark;
    mark.kind = ItemKind::NoteRef;
    for (const Paragraph& p : n.story.paragraphs)
      for (const Item& it : p.items)
        if (it.kind == ItemKind::NoteRef && mark.source < 0 && mark.format == RunFormat{}) mark = it;
    marks.push_back(mark);
  }

  FromModel from(model, defaults, direct);
  std::vector<std::pair<StoryId, int>> created;
  // (A document read without notes has none to pair: no walk of the text.)
  if (!doc.notes().empty())
    for (const host::FootnoteInfo& f : model.footnotes())
      if (f.tag > 0 && f.tag <= static_cast<long>(doc.notes().size())) from.noteOfStory[f.story] = static_cast<int>(f.tag - 1);
  from.newNote = [&](StoryId story) {
    int index = doc.addNote({});
    from.noteOfStory[story] = index;
    created.emplace_back(story, index);
    return index;
  };
  // A body without tables is not built whole but looked at a paragraph at
  // a time, each built again when it is written.
  auto build = std::make_shared<BodyBuild>(BodyBuild{model, defaults, directShared, {}, 0, {}, {}});
  std::shared_ptr<WordDocument::BodyIndex> index = indexBody(model, doc, from, build);
  std::optional<Story> body;
  if (!index) body = from.story(host::kMainStory, 0, doc.bodyRead());
  std::map<int, StoryId> storyOfNote;
  for (const auto& [story, index] : from.noteOfStory) storyOfNote[index] = story;
  std::size_t readNotes = marks.size();
  for (std::size_t k = 0; k < doc.notes().size(); ++k) {
    auto it = storyOfNote.find(static_cast<int>(k));
    if (it == storyOfNote.end() || !model.hasStory(it->second)) continue;  // the note was deleted: keep as read
    Story s = from.story(it->second, 1, k < readNotes ? doc.noteRead(static_cast<int>(k)) : Story{});
    if (s.paragraphs.empty()) s.paragraphs.emplace_back();
    auto& first = s.paragraphs.front().items;
    if (k < readNotes) {
      first.insert(first.begin(), marks[k]);  // the mark opens its note again
    } else {
      Item mark;
      mark.kind = ItemKind::NoteRef;
      Item space;
      space.text = u" ";
      first.insert(first.begin(), {mark, space});
    }
    doc.notes()[k].story = std::move(s);
  }
  if (body) doc.setBody(std::move(*body));
  for (const auto& [story, tag] : model.textBoxes())
    if (tag > 0 && tag <= static_cast<long>(doc.textBoxes().size()))
      doc.textBoxes()[static_cast<std::size_t>(tag - 1)].story =
          from.story(story, 0, doc.textBoxRead(static_cast<int>(tag - 1)));
  if (index) {
    build->noteOfStory = from.noteOfStory;
    build->created = from.created_;
    doc.setBodyIndex(std::move(index));
  }
}

const ReaderData* readerDataOf(const DocumentModel& m) { return std::any_cast<ReaderData>(&m.readerData); }

}  // namespace

std::shared_ptr<DocumentModel> loadDocx(const std::filesystem::path& file, PackageLimits limits) {
  ModelWhileReading body;
  auto doc = std::make_shared<WordDocument>(WordDocument::open(file, limits, &body));
  if (auto model = body.finish(doc, platform::displayPath(file))) return model;
  return toModel(std::move(doc), platform::displayPath(file));
}

std::shared_ptr<DocumentModel> loadDocxBytesModelWhileReading(std::string bytes, std::string displayName,
                                                              PackageLimits limits, std::size_t fromBytes) {
  ModelWhileReading body(fromBytes);
  auto doc = std::make_shared<WordDocument>(WordDocument::fromBytes(std::move(bytes), displayName, limits, &body));
  if (auto model = body.finish(doc, displayName)) return model;
  return toModel(std::move(doc), displayName);
}

std::shared_ptr<DocumentModel> loadDocxBytes(std::string bytes, std::string displayName, PackageLimits limits) {
  return loadDocxBytesModelWhileReading(std::move(bytes), std::move(displayName), limits, ModelWhileReading::kFromBytes);
}

namespace {

std::shared_ptr<DocumentModel> readOnce(Package pkg, const std::string& displayName, PackageLimits limits) {
  auto model = std::make_shared<DocumentModel>();
  std::optional<RunFormat> defaults;
  std::optional<ToModel> to;
  auto start = [&](const WordDocument& d) {
    if (to) return;
    defaults = d.defaults();
    to.emplace(*model, *defaults);
  };
  std::optional<WordDocument> once = WordDocument::readOnce(pkg, [&](const WordDocument& d, const Paragraph& p) {
    start(d);
    to->paragraph(host::kMainStory, p, 0, &d.notes());
  });
  if (!once) {
    // Not readable a paragraph at a time: read it whole (which also says
    // what is wrong with it).
    return toModel(std::make_shared<WordDocument>(
                       WordDocument::fromBytes(pkg.originalBytes(), pkg.displayName(), limits)),
                   displayName);
  }
  auto doc = std::make_shared<WordDocument>(std::move(*once));
  start(*doc);
  for (std::size_t k = 0; k < doc->textBoxes().size(); ++k)
    to->story(model->addTextBox(static_cast<long>(k) + 1), doc->textBoxes()[k].story, 0, nullptr);
  model->finishLoading();
  nameModel(*model, displayName);
  model->readerData = ReaderData{doc, *defaults};
  return model;
}

}  // namespace

std::shared_ptr<DocumentModel> loadDocxForReading(const std::filesystem::path& file, PackageLimits limits) {
  return readOnce(Package::open(file, limits), platform::displayPath(file), limits);
}

std::shared_ptr<DocumentModel> loadDocxBytesForReading(std::string bytes, std::string displayName,
                                                       PackageLimits limits) {
  Package pkg = Package::fromBytes(std::move(bytes), displayName, limits);
  return readOnce(std::move(pkg), displayName, limits);
}

namespace {

// How the run `props` came from shows, nothing for text not read.
const RunShown* runShown(const ReaderData* data, long props) {
  if (!data || !data->doc || props <= 0) return nullptr;
  RunLooks& looks = *data->looks;
  std::call_once(looks.once, [&] {
    for (int part = 0; part < 2; ++part) looks.parts[part] = data->doc->runLooks(part);
  });
  const long part = props >> kPartShift;
  if (part < 0 || part > 1) return nullptr;
  const int source = sourceOf(props, static_cast<int>(part));
  const auto& v = looks.parts[part];
  return source >= 0 && source < static_cast<int>(v.size()) ? &v[static_cast<std::size_t>(source)] : nullptr;
}

}  // namespace

std::uint8_t runLook(const DocumentModel& model, long props) {
  const RunShown* shown = runShown(readerDataOf(model), props);
  return shown ? shown->look : 0;
}

Format shownFormat(const DocumentModel& model, const Format& f, std::uint8_t& look) {
  const ReaderData* data = readerDataOf(model);
  const RunShown* shown = runShown(data, f.props);
  look = shown ? shown->look : 0;
  if (!shown || (!shown->halfPoints && !shown->color)) return f;
  // The size and colour a run that sets neither reads as: when the model
  // still holds them, no edit changed them, and the styles decide.
  const Format plain = modelFormat(RunFormat{}, data->defaults, f.props);
  Format out = f;
  if (shown->halfPoints && f.size == plain.size) out.size = shown->halfPoints / 2.0;
  if (shown->color && f.color == plain.color) out.color = static_cast<long>(*shown->color);
  return out;
}

SaveOptions saveOptionsFrom(const platform::SettingsStore& settings) {
  SaveOptions o;
  o.ruby = settings.number(settings::keys::RubyOutput) == 1;
  return o;
}

namespace {

// The document the model is written into, its stories set from the model.
std::shared_ptr<WordDocument> documentToSave(const DocumentModel& model, const SaveOptions& options) {
  const ReaderData* data = readerDataOf(model);
  std::shared_ptr<WordDocument> doc;
  RunFormat defaults;
  if (data && data->doc) {
    doc = data->doc;
    defaults = data->defaults;
    // A document is written once; a second save starts again from the
    // package read (the same bytes give the same run and object numbers),
    // and so does the save of one read only to be read.
    if (doc->saved() || !doc->readForSaving())
      doc = std::make_shared<WordDocument>(
          WordDocument::fromBytes(doc->package().originalBytes(), doc->package().displayName()));
  } else {
    doc = blankDocument();
    defaults = doc->defaults();
  }
  doc->setRubyOutput(options.ruby);
  fromModel(model, *doc, defaults);
  return doc;
}

}  // namespace

std::string saveDocxBytes(const DocumentModel& model, const SaveOptions& options) {
  return documentToSave(model, options)->saveToBytes();
}

void saveDocx(const DocumentModel& model, const std::filesystem::path& file, const SaveOptions& options) {
  // Streamed into a temporary file beside the target, renamed at the end.
  documentToSave(model, options)->save(file);
}

}  // namespace sonavel::docx
