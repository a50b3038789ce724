/*
 * Turns a document model into indented JSON: the stories with their text, runs and fields, then a
 * footnote table and, when given, the selection. Both entry points run the same writer over a text
 * buffer. Without a stream the buffer grows until it holds the entire dump; with one it is emptied
 * into the stream at chosen points and once more at the end. Story text is escaped straight from
 * the model's storage, and the escaper remembers half a surrogate pair between pieces.
 */
#include "host/dump.h"

#include <cstdio>
#include <unordered_map>


namespace sonavel::host {

namespace {

// The text made so far; with a stream, handed on whenever it passes a
// megabyte, so a dump never holds more than a piece of itself.
class Out {
 public:
  explicit Out(std::ostream* os) : os_(os) {}
  Out& operator+=(std::string_view s) {
    buf_ += s;
    return *this;
  }
  Out& operator+=(char c) {
    buf_.push_back(c);
    return *this;
  }
  void maybeFlush() {
    // Appending does not test the size, so the buffer may pass kPiece by whatever was added since
    // the last call.
    if (os_ && buf_.size() >= kPiece) flush();
  }
  void flush() {
    if (!os_) return;
    os_->write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }
  // Moves the text out, so this is meant as the last call on the object.
  std::string take() { return std::move(buf_); }

 private:
  static constexpr std::size_t kPiece = 1 << 20;
  std::ostream* os_;
  std::string buf_;
};

// UTF-16 into escaped UTF-8 for a JSON string, a unit at a time (so text
// may come in pieces); an unpaired surrogate becomes U+FFFD.
class JsonText {
 public:
  explicit JsonText(Out& out) : out_(out) {}
  // A high surrogate still waiting here has no partner. Its replacement is written now, so the
  // object must be gone before the closing quote is appended.
  ~JsonText() { finish(); }

  void add(std::u16string_view s) {
    for (char16_t c : s) unit(c);
  }
  void finish() {
    if (high_) replacement();
    high_ = 0;
  }

 private:
  void unit(char16_t c) {
    if (high_) {
      if (c >= 0xDC00 && c <= 0xDFFF) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98
        // 80.
        char32_t cp = 0x10000 + ((static_cast<char32_t>(high_) - 0xD800) << 10) + (c - 0xDC00);
        high_ = 0;
        out_ += static_cast<char>(0xF0 | (cp >> 18));
        out_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out_ += static_cast<char>(0x80 | (cp & 0x3F));
        return;
      }
      // The waiting half found no partner. After its replacement, c goes through the normal path
      // below, since it may itself start a new pair.
      replacement();
      high_ = 0;
    }
    if (c < 0x80) {
      switch (c) {
        case u'"': out_ += "\\\""; break;
        case u'\\': out_ += "\\\\"; break;
        case u'\n': out_ += "\\n"; break;
        case u'\r': out_ += "\\r"; break;
        case u'\t': out_ += "\\t"; break;
        default:
          if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out_ += buf;
          } else {
            out_ += static_cast<char>(c);
          }
      }
    } else if (c < 0x800) {
      // Example: U+00E9 becomes C3 A9.
      out_ += static_cast<char>(0xC0 | (c >> 6));
      out_ += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDBFF) {
      high_ = c;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      replacement();
    } else {
      out_ += static_cast<char>(0xE0 | (c >> 12));
      out_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out_ += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  void replacement() { out_ += "\xEF\xBF\xBD"; }

  Out& out_;
  // The first half of a pair whose second half has not come yet, or 0 when nothing waits. It
  // survives between calls of add().
  char16_t high_ = 0;
};

void str(Out& out, std::u16string_view s) {
  out += '"';
  // The temporary dies at the end of this statement, so a replacement for an unfinished pair lands
  // before the closing quote.
  JsonText(out).add(s);
  out += '"';
}

// A story's text [start, end) as a JSON string, straight from the model's
// storage.
void storyText(Out& out, const DocumentModel& doc, StoryId id, long start, long end) {
  constexpr std::size_t kChunk = 1 << 16;
  out += '"';
  {
    // One escaper serves both pieces, as a pair may be split between them or at a chunk's edge.
    // The block ends its life before the closing quote.
    JsonText json(out);
    auto [a, b] = doc.pieces(id, start, end);
    for (std::u16string_view piece : {a, b})
      for (std::size_t k = 0; k < piece.size(); k += kChunk) {
        // A unit takes at most six bytes, so a chunk adds no more than 384 KiB before the buffer's
        // size is tested again.
        json.add(piece.substr(k, kChunk));
        out.maybeFlush();
      }
  }
  out += '"';
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Writes one story object with no comma before or after it; the caller separates the stories.
void story(Out& out, const DocumentModel& doc, StoryId id, const char* kind) {
  out += "    {\"id\": " + std::to_string(id) + ", \"kind\": \"" + kind + "\",\n      \"text\": ";
  const long length = doc.length(id);
  storyText(out, doc, id, 0, length);
  out += ",\n      \"runs\": [";
  bool first = true;
  // Runs of one format: the model interns its formats, so a change of
  // format is a change of address (no format copied per run). A long
  // document has many runs in a few formats: each format's text is made once.
  std::unordered_map<const Format*, std::string> described;
  for (long pos = 0; pos < length;) {
    // Each pass takes at least one character, so the loop ends. With length 5 and a new format at
    // 3, the runs are (0, 3) and (3, 2).
    const Format& f = doc.formatAt(id, pos);
    long end = pos + 1;
    while (end < length && &doc.formatAt(id, end) == &f) ++end;
    out += first ? "\n" : ",\n";
    first = false;
    out += "        {\"start\": ";
    out += std::to_string(pos);
    out += ", \"length\": ";
    out += std::to_string(end - pos);
    // Inserts an empty text when the format is new, which is then filled in below. Later runs of
    // that format reuse it.
    auto [it, fresh] = described.try_emplace(&f);
    if (fresh) {
      // A buffer without a stream, so the same helpers can build the text apart from the main
      // output.
      Out d(nullptr);
      d += ", \"name\": ";
      str(d, f.name);
      d += ", \"nameAscii\": ";
      str(d, f.nameAscii);
      d += ", \"size\": " + num(f.size) + ", \"color\": " + std::to_string(f.color);
      // Zero is left out: a missing "props" means 0.
      if (f.props) d += ", \"props\": " + std::to_string(f.props);
      d += "}";
      it->second = d.take();
    }
    out += it->second;
    out.maybeFlush();
    pos = end;
  }
  // With nothing listed, the bracket closes on the same line.
  out += first ? "]" : "\n      ]";
  out += ",\n      \"fields\": [";
  first = true;
  for (const FieldInfo& f : doc.fields(id)) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "        {\"begin\": " + std::to_string(f.begin) + ", \"separator\": " + std::to_string(f.separator) +
           ", \"end\": " + std::to_string(f.end) + ", \"depth\": " + std::to_string(f.depth) +
           ", \"showCodes\": " + (f.showCodes ? "true" : "false") + ", \"code\": ";
    storyText(out, doc, id, f.codeStart, f.codeEnd);
    // A negative separator means the field has no result, and the key is left out. With separator
    // 5 and end 9 the result is [6, 9), without either mark.
    if (f.separator >= 0) {
      out += ", \"result\": ";
      storyText(out, doc, id, f.separator + 1, f.end);
    }
    out += "}";
    out.maybeFlush();
  }
  out += first ? "]" : "\n      ]";
  auto objects = doc.objects(id);
  if (!objects.empty()) {
    out += ",\n      \"objects\": [";
    for (std::size_t i = 0; i < objects.size(); ++i) {
      out += (i ? ", " : "") + std::string("{\"position\": ") + std::to_string(objects[i].position) +
             ", \"id\": " + std::to_string(objects[i].id) + "}";
      out.maybeFlush();
    }
    out += "]";
  }
  out += "}";
}

void dump(Out& out, const DocumentModel& doc, const std::optional<SelectionInfo>& selection) {
  out += "{\n  \"name\": ";
  str(out, doc.name);
  out += ",\n  \"stories\": [\n";
  story(out, doc, kMainStory, "main");
  // Kept for two uses: the footnotes' stories here and the table below, whose "story" number
  // matches a story's "id".
  auto notes = doc.footnotes();
  for (const FootnoteInfo& f : notes) {
    out += ",\n";
    story(out, doc, f.story, "footnote");
  }
  for (const auto& [id, tag] : doc.textBoxes()) {
    out += ",\n";
    story(out, doc, id, "textbox");
  }
  out += "\n  ],\n  \"footnotes\": [";
  for (std::size_t i = 0; i < notes.size(); ++i) {
    out += (i ? ", " : "") + std::string("{\"number\": ") + std::to_string(notes[i].number) +
           ", \"reference\": " + std::to_string(notes[i].reference) + ", \"story\": " + std::to_string(notes[i].story) +
           "}";
    out.maybeFlush();
  }
  out += "]";
  if (selection)
    out += ",\n  \"selection\": {\"story\": " + std::to_string(selection->story) +
           ", \"start\": " + std::to_string(selection->start) + ", \"end\": " + std::to_string(selection->end) + "}";
  out += "\n}\n";
}

}  // namespace

std::string dumpJson(const DocumentModel& doc, const std::optional<SelectionInfo>& selection) {
  Out out(nullptr);
  dump(out, doc, selection);
  return out.take();
}

void writeDumpJson(std::ostream& os, const DocumentModel& doc, const std::optional<SelectionInfo>& selection) {
  Out out(&os);
  dump(out, doc, selection);
  // What has gathered since the last piece is still in the buffer and would be lost without this.
  out.flush();
}

}  // namespace sonavel::host
