// The document window: shows the active document of the in-memory host as
// the word processor would, and turns the user's input into the host's
// user-side calls, so the add-in sees what it would see in the word
// processor (selection changes, right- and double-clicks, typing). The
// model is the document: the view only draws it, and after a change draws
// again the paragraphs that changed (unless the host's screen updating is
// off).
#pragma once

#include <QTextEdit>

#include <map>
#include <optional>

#include "host/memory_host.h"
#include "model_render.h"

namespace sonavel::desktop {

class DocumentView : public QTextEdit {
  Q_OBJECT
 public:
  explicit DocumentView(host::MemoryApplication& app, QWidget* parent = nullptr);
  ~DocumentView() override;

  // Draws the active document again and puts the caret where the model's
  // selection is.
  void refresh();
  // After a command: re-draws when the document changed, else only moves
  // the caret to the model's selection.
  void sync();
  // Draws the document again when the model changed since and screen
  // updating is on (the window's timer: a command that switched it back
  // on is shown without waiting for the next input).
  void syncIfChanged() {
    if (dirty_ && app_.hasActiveDocument() && app_.screenUpdating()) sync();
  }

  // The view position of a model position of the main text (tests).
  int viewPosition(long modelPos) const { return rendered_.viewPos(host::kMainStory, modelPos); }
  const RenderedDocument& rendered() const { return rendered_; }
  // Where the user's right-click is, while its events run (the pointer of
  // a popup the add-in shows then).
  std::optional<QPoint> contextPoint() const { return contextPoint_; }

 signals:
  // The user right-clicked and nobody took the click: the window's own menu.
  void plainContextMenu(QPoint globalPos);
  void documentChanged();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void insertFromMimeData(const QMimeData* source) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  QMimeData* createMimeDataFromSelection() const override;

 private:
  std::pair<host::StoryId, long> modelAt(const QPoint& viewportPos) const;
  // The user's selection of the view, handed to the host.
  void selectionToHost();
  void typeText(const QString& text);
  void eraseBackward(bool word);
  void eraseForward();

  // Keeps the span of a story that edits changed since it was drawn.
  void noteEdit(const host::EditEvent& e);

  struct Changed {
    long from = 0, to = 0;  // the changed span, in the story as it is now
    long delta = 0;         // its length now minus when drawn
  };

  host::MemoryApplication& app_;
  RenderedDocument rendered_;
  std::map<host::StoryId, Changed> changed_;
  bool redrawAll_ = true;
  std::weak_ptr<host::DocumentModel> watched_;  // whose onEdit marks the view dirty
  bool dirty_ = true;
  bool applying_ = false;  // moving the caret from the model: no user events
  bool dragging_ = false;
  std::optional<QPoint> contextPoint_;
};

}  // namespace sonavel::desktop
