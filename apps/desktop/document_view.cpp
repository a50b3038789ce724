#include "document_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>

#include "host/document.h"

namespace sonavel::desktop {

namespace {
std::u16string u16(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }
}  // namespace

DocumentView::DocumentView(host::MemoryApplication& app, QWidget* parent) : QTextEdit(parent), app_(app) {
  // The view never edits its QTextDocument itself: every change goes to the
  // model, and the model is drawn again.
  setReadOnly(false);
  setUndoRedoEnabled(false);
  setAcceptRichText(false);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  document()->documentLayout()->registerHandler(kEqObjectType, new EqObject(this));
  setStyleSheet(QStringLiteral("QTextEdit { background: white; }"));
}

DocumentView::~DocumentView() {
  if (auto m = watched_.lock()) m->onEdit = nullptr;
}

void DocumentView::refresh() {
  dirty_ = true;
  redrawAll_ = true;
  sync();
}

void DocumentView::noteEdit(const host::EditEvent& e) {
  dirty_ = true;
  if (redrawAll_) return;
  auto [it, fresh] = changed_.try_emplace(e.story);
  Changed& c = it->second;
  const long end = e.start + e.length;
  if (fresh) {
    c = {e.start, e.kind == host::EditEvent::Erase ? e.start : end, 0};
  } else if (e.kind == host::EditEvent::Insert) {
    // What lies after the insertion moves on by its length.
    c.from = c.from > e.start ? c.from + e.length : c.from;
    c.to = c.to >= e.start ? c.to + e.length : c.to;
    c.from = std::min(c.from, e.start);
    c.to = std::max(c.to, end);
  } else if (e.kind == host::EditEvent::Erase) {
    c.from = host::moveForErase(c.from, e.start, end);
    c.to = host::moveForErase(c.to, e.start, end);
    c.from = std::min(c.from, e.start);
    c.to = std::max(c.to, e.start);
  } else {
    c.from = std::min(c.from, e.start);
    c.to = std::max(c.to, end);
  }
  if (e.kind == host::EditEvent::Insert) c.delta += e.length;
  if (e.kind == host::EditEvent::Erase) c.delta -= e.length;
}

void DocumentView::sync() {
  if (!app_.hasActiveDocument()) {
    document()->clear();
    return;
  }
  // Screen updating off (a long command): nothing is drawn until it is on.
  if (!app_.screenUpdating()) return;
  std::shared_ptr<host::DocumentModel> model = app_.activeModel();
  if (model != watched_.lock()) {
    if (auto old = watched_.lock()) old->onEdit = nullptr;
    watched_ = model;
    model->onEdit = [this](const host::EditEvent& e) { noteEdit(e); };
    dirty_ = true;
    redrawAll_ = true;
  }
  applying_ = true;
  if (dirty_) {
    const int scroll = verticalScrollBar()->value();
    bool drawn = !redrawAll_;
    // Only the paragraphs that changed are drawn again, so an edit costs
    // the same in a long document as in a short one.
    for (const auto& [story, span] : changed_) {
      if (!drawn) break;
      drawn = redrawSpan(*model, *document(), rendered_, story, span.from, span.to, span.delta);
    }
    if (!drawn) rendered_ = renderModel(*model, *document());
    changed_.clear();
    dirty_ = false;
    redrawAll_ = false;
    verticalScrollBar()->setValue(scroll);
    emit documentChanged();
  }
  // The caret and selection where the model has them.
  host::Selection& sel = app_.selection();
  const host::StoryId story = app_.selectionStory();
  QTextCursor c(document());
  const int a = rendered_.viewPos(story, sel.start());
  const int b = rendered_.viewPos(story, sel.end());
  c.setPosition(a);
  if (b != a) c.setPosition(b, QTextCursor::KeepAnchor);
  setTextCursor(c);
  ensureCursorVisible();
  applying_ = false;
}

std::pair<host::StoryId, long> DocumentView::modelAt(const QPoint& viewportPos) const {
  return rendered_.modelPos(cursorForPosition(viewportPos).position());
}

void DocumentView::selectionToHost() {
  if (applying_) return;
  const QTextCursor c = textCursor();
  auto [s1, a] = rendered_.modelPos(c.selectionStart());
  auto [s2, b] = rendered_.modelPos(c.selectionEnd());
  if (s1 != s2) b = a;  // a selection never spans two stories
  if (b < a) std::swap(a, b);
  if (app_.selectionStory() == s1 && app_.selection().start() == a && app_.selection().end() == b) return;
  app_.userSelect(a, b, s1);
  sync();
}

void DocumentView::typeText(const QString& text) {
  if (text.isEmpty() || !app_.hasActiveDocument()) return;
  selectionToHost();
  QString t = text;
  t.replace(QLatin1Char('\n'), QChar(0x0D));
  app_.userType(u16(t));
  sync();
}

void DocumentView::eraseBackward(bool word) {
  host::Selection& sel = app_.selection();
  if (sel.start() == sel.end()) {
    if (sel.start() == 0) return;
    long from = sel.start() - 1;
    if (word) {
      const std::u16string t = sel.document().range(0, sel.start())->text();
      while (from > 0 && t[static_cast<std::size_t>(from)] == u' ') --from;
      while (from > 0 && t[static_cast<std::size_t>(from - 1)] != u' ' && t[static_cast<std::size_t>(from - 1)] != u'\r') --from;
    }
    app_.userSelect(from, sel.end(), app_.selectionStory());
  }
  app_.userType(u"");
  sync();
}

void DocumentView::eraseForward() {
  host::Selection& sel = app_.selection();
  if (sel.start() == sel.end()) app_.userSelect(sel.start(), sel.start() + 1, app_.selectionStory());
  app_.userType(u"");
  sync();
}

void DocumentView::keyPressEvent(QKeyEvent* e) {
  if (!app_.hasActiveDocument()) return;
  if (e->matches(QKeySequence::Undo)) {
    app_.undo();  // its edits are the model's events: what it changed is drawn again
    sync();
    return;
  }
  if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll)) {
    QTextEdit::keyPressEvent(e);
    if (e->matches(QKeySequence::SelectAll)) selectionToHost();
    return;
  }
  if (e->matches(QKeySequence::Paste)) {
    typeText(QApplication::clipboard()->text());
    return;
  }
  if (e->matches(QKeySequence::Cut)) {
    copy();
    selectionToHost();
    app_.userType(u"");
    sync();
    return;
  }
  switch (e->key()) {
    case Qt::Key_Backspace:
      selectionToHost();
      eraseBackward(e->modifiers() & Qt::ControlModifier);
      return;
    case Qt::Key_Delete:
      selectionToHost();
      eraseForward();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      typeText(QStringLiteral("\r"));
      return;
    case Qt::Key_Tab:
      typeText(QStringLiteral("\t"));
      return;
    default:
      break;
  }
  const QString t = e->text();
  if (!t.isEmpty() && t[0].isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    typeText(t);
    return;
  }
  // Caret movement and selection by keyboard: the view moves, the host follows.
  QTextEdit::keyPressEvent(e);
  selectionToHost();
}

void DocumentView::inputMethodEvent(QInputMethodEvent* e) {
  // Chinese arrives committed from the input method; the preedit text is
  // only shown by the input method's own window.
  if (!e->commitString().isEmpty()) typeText(e->commitString());
  e->accept();
}

void DocumentView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) return;  // the context-menu event handles it
  dragging_ = e->button() == Qt::LeftButton;
  QTextEdit::mousePressEvent(e);
}

void DocumentView::mouseMoveEvent(QMouseEvent* e) { QTextEdit::mouseMoveEvent(e); }

void DocumentView::mouseReleaseEvent(QMouseEvent* e) {
  QTextEdit::mouseReleaseEvent(e);
  if (dragging_) {
    dragging_ = false;
    selectionToHost();
  }
}

void DocumentView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !app_.hasActiveDocument()) return;
  auto [story, pos] = modelAt(e->position().toPoint());
  if (story != host::kMainStory) {
    QTextEdit::mouseDoubleClickEvent(e);
    selectionToHost();
    return;
  }
  app_.userDoubleClick(pos);
  sync();
}

void DocumentView::contextMenuEvent(QContextMenuEvent* e) {
  if (!app_.hasActiveDocument()) return;
  // A popup the add-in shows from this click opens where the click was.
  contextPoint_ = e->globalPos();
  struct Clear {
    std::optional<QPoint>& p;
    ~Clear() { p.reset(); }
  } clear{contextPoint_};
  auto [story, pos] = modelAt(viewport()->mapFromGlobal(e->globalPos()));
  bool cancelled = false;
  if (story == host::kMainStory) cancelled = app_.userRightClick(pos);
  sync();
  if (!cancelled) emit plainContextMenu(e->globalPos());
}

void DocumentView::paintEvent(QPaintEvent* e) {
  // Screen updating off: the view keeps drawing the picture it last made
  // (sync leaves the QTextDocument as it was), so a window moved over it
  // or uncovered during a long command shows the document, not a hole.
  if (dirty_ && !applying_ && (!app_.hasActiveDocument() || app_.screenUpdating())) sync();
  QTextEdit::paintEvent(e);
}

bool DocumentView::canInsertFromMimeData(const QMimeData* source) const { return source->hasText(); }

void DocumentView::insertFromMimeData(const QMimeData* source) {
  if (source->hasText()) typeText(source->text());
}

QMimeData* DocumentView::createMimeDataFromSelection() const {
  auto* m = new QMimeData;
  if (!app_.hasActiveDocument()) return m;
  // The model's text of the selection, field codes left out as the view shows them.
  QString t = textCursor().selectedText();
  t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  t.remove(QChar::ObjectReplacementCharacter);
  m->setText(t);
  return m;
}

}  // namespace sonavel::desktop
