#include "host/dump.h"

#include <cstdio>

#include "text/ustring.h"

namespace sonavel::host {

namespace {

void str(std::string& out, std::u16string_view s) {
  out.push_back('"');
  for (char c : text::toUtf8(s)) {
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
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

void story(std::string& out, const DocumentModel& doc, StoryId id, const char* kind) {
  out += "    {\"id\": " + std::to_string(id) + ", \"kind\": \"" + kind + "\",\n      \"text\": ";
  std::u16string t = doc.text(id);
  str(out, t);
  out += ",\n      \"runs\": [";
  bool first = true;
  for (const FormatRun& r : doc.runs(id)) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "        {\"start\": " + std::to_string(r.start) + ", \"length\": " +
           std::to_string(r.length) + ", \"name\": ";
    str(out, r.format.name);
    out += ", \"nameAscii\": ";
    str(out, r.format.nameAscii);
    out += ", \"size\": " + num(r.format.size) + ", \"color\": " + std::to_string(r.format.color);
    if (r.format.props) out += ", \"props\": " + std::to_string(r.format.props);
    out += "}";
  }
  out += first ? "]" : "\n      ]";
  out += ",\n      \"fields\": [";
  first = true;
  for (const FieldInfo& f : doc.fields(id)) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "        {\"begin\": " + std::to_string(f.begin) + ", \"separator\": " +
           std::to_string(f.separator) + ", \"end\": " + std::to_string(f.end) +
           ", \"depth\": " + std::to_string(f.depth) + ", \"showCodes\": " +
           (f.showCodes ? "true" : "false") + ", \"code\": ";
    str(out, t.substr(f.codeStart, f.codeEnd - f.codeStart));
    if (f.separator >= 0) {
      out += ", \"result\": ";
      str(out, t.substr(f.separator + 1, f.end - f.separator - 1));
    }
    out += "}";
  }
  out += first ? "]" : "\n      ]";
  auto objects = doc.objects(id);
  if (!objects.empty()) {
    out += ",\n      \"objects\": [";
    for (std::size_t i = 0; i < objects.size(); ++i)
      out += (i ? ", " : "") + std::string("{\"position\": ") + std::to_string(objects[i].position) +
             ", \"id\": " + std::to_string(objects[i].id) + "}";
    out += "]";
  }
  out += "}";
}

}  // namespace

std::string dumpJson(const DocumentModel& doc, const std::optional<SelectionInfo>& selection) {
  std::string out = "{\n  \"name\": ";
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
  for (std::size_t i = 0; i < notes.size(); ++i)
    out += (i ? ", " : "") + std::string("{\"number\": ") + std::to_string(notes[i].number) +
           ", \"reference\": " + std::to_string(notes[i].reference) +
           ", \"story\": " + std::to_string(notes[i].story) + "}";
  out += "]";
  if (selection)
    out += ",\n  \"selection\": {\"story\": " + std::to_string(selection->story) +
           ", \"start\": " + std::to_string(selection->start) +
           ", \"end\": " + std::to_string(selection->end) + "}";
  out += "\n}\n";
  return out;
}

}  // namespace sonavel::host
