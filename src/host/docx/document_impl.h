// Inner state of WordDocument, shared by its reader and writer.
#pragma once

#include <map>
#include <optional>

#include "host/docx/document.h"
#include "host/docx/xml.h"

namespace sonavel::docx {

// An element that wraps runs inside a paragraph (hyperlink, inserted text,
// smart tag, custom XML): the runs in it are still text of the paragraph, and
// a rewritten paragraph wraps them again in a copy of it.
struct Container {
  pugi::xml_node node;
  int parent = -1;
};

// A run as read: its properties element and the container it sits in.
struct SourceRun {
  pugi::xml_node rPr;
  int container = -1;
  // Zero-width elements read just before the run (bookmarks, proofing
  // marks, comment ranges, tracked deletions), written again in front of it.
  std::vector<std::pair<pugi::xml_node, int>> before;
  // The style of the paragraph the run was read in: an index into the
  // part's paragraphStyles, -1 for none (the default paragraph style).
  int paragraphStyle = -1;
};

struct ObjectRecord {
  int part = 0;            // 0 main, 1 footnotes
  pugi::xml_node node;     // the element kept
  int source = -1;         // a run child: the run whose properties wrap it
  int container = -1;
  bool block = false;      // a body-level element (table, ...)
};

// A cell read: its element and, in order, the children that are paragraphs
// or blocks (origin -> element), as for a story.
struct CellRecord {
  pugi::xml_node node;
  std::vector<pugi::xml_node> elements;
};

// A text box read: its w:txbxContent and the children that are its
// paragraphs; the same for the copy a fallback drawing carries (null when
// there is none, or when it cannot follow the text box's paragraphs).
struct TextBoxRecord {
  pugi::xml_node content;
  std::vector<pugi::xml_node> elements;
  pugi::xml_node fallback;
  std::vector<pugi::xml_node> fallbackElements;
};

struct PartState {
  std::string name;
  std::string source;  // the part's bytes, when `doc` was parsed in them
  pugi::xml_document doc;
  Prefixed w;
  std::vector<SourceRun> runs;
  std::vector<std::string> paragraphStyles;  // the w:pStyle values read, by SourceRun::paragraphStyle
  std::vector<Container> containers;
  // Zero-width elements after the last run of a paragraph, by paragraph.
  std::map<pugi::xml_node_struct*, std::vector<std::pair<pugi::xml_node, int>>> tail;
};

struct WordDocument::Impl {
  Package pkg;
  std::string mainName;
  std::string notesName;
  PartState main;
  std::optional<PartState> notesPart;
  std::vector<ObjectRecord> objects;
  std::vector<pugi::xml_node> tables;  // by Table::record
  std::vector<pugi::xml_node> rows;    // by Row::record
  std::vector<CellRecord> cells;       // by Cell::record
  std::vector<CellRecord> blocks;      // by Paragraph::blockRecord: the w:sdtContent

  pugi::xml_node bodyNode;
  std::vector<pugi::xml_node> bodyElements;  // origin -> element
  // The body as read; `body` is the one to write, a copy made only when
  // someone edits it in place (a save sets it whole, from the model).
  Story bodyRead;
  Story body;
  bool bodySet = false;
  Story& editedBody() {
    if (!bodySet) {
      body = bodyRead;
      bodySet = true;
    }
    return body;
  }
  const Story& currentBody() const { return bodySet ? body : bodyRead; }
  // The body to write as built a paragraph at a time (setBodyIndex), in
  // place of `body`; dropped once the package is written, since it reads
  // the model.
  std::shared_ptr<const WordDocument::BodyIndex> bodyIndex;

  std::vector<Note> notes, notesRead;
  std::vector<Note> textBoxes, textBoxesRead;
  std::vector<TextBoxRecord> textBoxRecords;
  std::vector<pugi::xml_node> noteNodes;                // per note read: its w:footnote
  std::vector<std::vector<pugi::xml_node>> noteElements;  // per note read: origin -> element
  bool ruby = false;
  bool saved = false;
  bool once = false;  // read by readOnce

  explicit Impl(Package p) : pkg(std::move(p)) {}
};

}  // namespace sonavel::docx
