// Turns the host's document model into a QTextDocument for the window, and
// keeps the map between the two kinds of positions: model offsets (per
// story) and the QTextDocument's cursor positions.
//
// What the window shows for the model's special characters:
// - paragraph marks end blocks; the cells of a table (end-of-cell and
//   end-of-row marks) become a QTextTable;
// - a field shows its result (or its code when the field shows codes); an
//   equation array ("eq \a ...", the phonetic above or below a word) is one
//   inline object drawn as a column, the word's baseline on the line's;
// - a footnote mark is its number, raised; the footnotes follow the main
//   text under a rule, each with its number;
// - content without text (a picture) is a small grey box.
#pragma once

#include <QTextDocument>
#include <QTextObjectInterface>

#include <map>
#include <vector>

#include "host/model.h"

namespace sonavel::desktop {

// The inline-object type of an equation array.
inline constexpr int kEqObjectType = QTextFormat::UserObject + 1;

// Where one story of the model lies in the QTextDocument.
struct StoryMap {
  int viewStart = 0;           // view position of model offset 0
  std::vector<int> toView;     // model offset (0..length) -> view position
  std::vector<long> toModel;   // view position - viewStart -> model offset
  std::vector<char> shown;     // model offset drawn as a character of its own
  std::vector<std::pair<long, long>> tables;  // [start, end) of each table
};

struct RenderedDocument {
  std::map<host::StoryId, StoryMap> stories;
  std::vector<host::FootnoteInfo> notes;  // as drawn

  // The view position of a model offset (clamped to the story).
  int viewPos(host::StoryId story, long pos) const;
  // The story and model offset of a view position (the main text when the
  // position lies outside every story, e.g. on the footnote rule).
  std::pair<host::StoryId, long> modelPos(int viewPos) const;
};

// Rebuilds `doc` from the model. `phoneticFamily` is the family the
// phonetic font's file registered under (shown as such).
RenderedDocument renderModel(const host::DocumentModel& model, QTextDocument& doc);

// Draws again the part of one story that edits changed, and updates the
// map: [from, to) holds every change in the story as it is now, and
// `delta` is its length now minus its length when drawn. The part is
// widened to whole paragraphs, tables and fields. False when it cannot be
// drawn alone (the footnotes changed, say): then draw everything.
bool redrawSpan(const host::DocumentModel& model, QTextDocument& doc, RenderedDocument& r, host::StoryId story,
                long from, long to, long delta);

// Draws the equation arrays (registered on a document's layout).
class EqObject : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
 public:
  using QObject::QObject;
  QSizeF intrinsicSize(QTextDocument* doc, int pos, const QTextFormat& format) override;
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int pos,
                  const QTextFormat& format) override;
};

// The character format of a model format (fonts by script, size, colour).
QTextCharFormat charFormat(const host::Format& f, bool eastAsian);

}  // namespace sonavel::desktop
