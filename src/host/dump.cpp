#include "host/dump.h"

#include <cstdio>
#include <unordered_map>

#include "text/ustring.h"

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
    if (os_ && buf_.size() >= kPiece) flush();
  }
  void flush() {
    if (!os_) return;
    os_->write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }
  std::string take() { return std::move(buf_); }

 private:
  static constexpr std::size_t kPiece = 1 << 20;
  std::ostream* os_;
  std::string buf_;
};

void escapeUtf8(Out& out, std::string_view utf8) {
  for (char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
}

void str(Out& out, std::u16string_view s) {
  out += '"';
  escapeUtf8(out, text::toUtf8(s));
  out += '"';
}

// A story's text [start, end) as a JSON string, converted a piece at a time
// straight from the model's storage (never split inside a surrogate pair).
void storyText(Out& out, const DocumentModel& doc, StoryId id, long start, long end) {
  constexpr long kChunk = 1 << 16;
  out += '"';
  std::u16string piece;
  for (long pos = start; pos < end;) {
    long stop = std::min(end, pos + kChunk);
    auto [a, b] = doc.pieces(id, pos, stop);
    piece.assign(a);
    piece.append(b);
    if (stop < end && !piece.empty() && piece.back() >= 0xD800 && piece.back() <= 0xDBFF && piece.size() > 1) {
      piece.pop_back();
      --stop;
    }
    escapeUtf8(out, text::toUtf8(piece));
    out.maybeFlush();
    pos = stop;
  }
  out += '"';
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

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
    const Format& f = doc.formatAt(id, pos);
    long end = pos + 1;
    while (end < length && &doc.formatAt(id, end) == &f) ++end;
    out += first ? "\n" : ",\n";
    first = false;
    out += "        {\"start\": ";
    out += std::to_string(pos);
    out += ", \"length\": ";
    out += std::to_string(end - pos);
    auto [it, fresh] = described.try_emplace(&f);
    if (fresh) {
      Out d(nullptr);
      d += ", \"name\": ";
      str(d, f.name);
      d += ", \"nameAscii\": ";
      str(d, f.nameAscii);
      d += ", \"size\": " + num(f.size) + ", \"color\": " + std::to_string(f.color);
      if (f.props) d += ", \"props\": " + std::to_string(f.props);
      d += "}";
      it->second = d.take();
    }
    out += it->second;
    out.maybeFlush();
    pos = end;
  }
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
  out.flush();
}

}  // namespace sonavel::host
