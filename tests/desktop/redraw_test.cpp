// The document view draws again only what an edit changed: after each edit
// of a real lesson (a table of words, a hyperlink, a footnote) the view's
// document and its map between model and view positions are exactly what a
// whole drawing gives, and the drawing touched only the edited part.
#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cstdlib>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "document_view.h"
#include "host/docx/document_files.h"
#include "host/memory_host.h"
#include "host/model.h"

namespace sonavel::desktop {
namespace {

QApplication& qapp() {
  static int argc = 1;
  static char name[] = "redraw_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The document's structure: tables with their cells, blocks with their
// formats and runs.
struct Dump {
  std::vector<std::string> lines;
  struct Formats : std::vector<QTextFormat> {
    // Which object a format belongs to is no part of how it looks.
    void push_back(QTextFormat f) {
      f.clearProperty(QTextFormat::ObjectIndex);
      std::vector<QTextFormat>::push_back(f);
    }
  } formats;
};

void dumpFrame(QTextFrame* frame, Dump& d) {
  if (auto* table = qobject_cast<QTextTable*>(frame)) {
    d.lines.push_back("table " + std::to_string(table->rows()) + "x" + std::to_string(table->columns()));
    for (int r = 0; r < table->rows(); ++r)
      for (int c = 0; c < table->columns(); ++c) {
        d.lines.push_back("cell " + std::to_string(r) + "," + std::to_string(c));
        for (auto it = table->cellAt(r, c).begin(); !it.atEnd(); ++it) {
          if (it.currentFrame()) dumpFrame(it.currentFrame(), d);
          else {
            const QTextBlock b = it.currentBlock();
            d.lines.push_back("  block " + b.text().toStdString() + " " + std::to_string(b.charFormat().fontPointSize()));
            d.formats.push_back(b.blockFormat());
            d.formats.push_back(b.charFormat());
            for (auto f = b.begin(); !f.atEnd(); ++f) d.formats.push_back(f.fragment().charFormat());
          }
        }
      }
    d.lines.push_back("end table");
    return;
  }
  for (auto it = frame->begin(); !it.atEnd(); ++it) {
    if (it.currentFrame()) {
      dumpFrame(it.currentFrame(), d);
      continue;
    }
    const QTextBlock b = it.currentBlock();
    std::string runs;
    for (auto f = b.begin(); !f.atEnd(); ++f) {
      runs += "[" + f.fragment().text().toStdString() + "]";
      d.formats.push_back(f.fragment().charFormat());
    }
    d.lines.push_back("block " + runs + " " + std::to_string(b.charFormat().fontPointSize()));
    d.formats.push_back(b.blockFormat());
    d.formats.push_back(b.charFormat());
  }
}

Dump dump(QTextDocument& doc) {
  Dump d;
  dumpFrame(doc.rootFrame(), d);
  return d;
}

std::string joined(const Dump& d) {
  std::ostringstream o;
  for (const std::string& l : d.lines) o << l << "\n";
  return o.str();
}

TEST(Redraw, AnEditRedrawsItsPartAsAWholeDrawingWould) {
  qapp();
  auto app = host::createMemoryApplication();
  std::shared_ptr<host::DocumentModel> model =
      host::loadDocument(std::filesystem::path(SONAVEL_FIXTURES) / "host" / "lesson_table.docx");
  // A long document after the lesson, so what an edit redraws can be told
  // from the whole.
  std::u16string more;
  for (int i = 0; i < 60; ++i) more += u"The cat sat on the mat, and the dog didn't.\r";
  model->insert(host::kMainStory, model->length(host::kMainStory), more, {});
  app->open(model);
  DocumentView view(*app);
  view.resize(800, 600);
  view.show();
  view.refresh();
  ASSERT_FALSE(model->footnotes().empty());
  const host::StoryId note = model->footnotes().front().story;

  int removed = 0, added = 0;
  QObject::connect(view.document(), &QTextDocument::contentsChange,
                   [&](int, int r, int a) { removed += r, added += a; });

  host::Format phonetic;
  phonetic.name = phonetic.nameAscii = u"Vokalith";
  phonetic.color = 0xFF0000;
  auto at = [&](std::u16string_view what, host::StoryId s = host::kMainStory) {
    const long p = static_cast<long>(model->text(s).find(what));
    EXPECT_GE(p, 0) << QString::fromStdU16String(std::u16string(what)).toStdString();
    return p;
  };
  struct Case {
    const char* name;
    std::function<void()> edit;
    bool small;  // touches one paragraph or one table
  } cases[] = {
      {"a phonetic after a word in a table cell",
       [&] { model->insert(host::kMainStory, at(u"cat") + 3, u"/kAt/", phonetic); }, true},
      {"text in the first paragraph", [&] { model->insert(host::kMainStory, 2, u"xyz", {}); }, true},
      {"a paragraph split", [&] { model->insert(host::kMainStory, at(u"the sentences"), u"\r", {}); }, true},
      {"two paragraphs merged", [&] {
         const long p = at(u"the sentences") - 1;
         model->erase(host::kMainStory, p, p + 2);
       }, true},
      {"an equation array over a word after the table", [&] {
         const long p = at(u"Wavelength");
         model->erase(host::kMainStory, p, p + 10);
         model->insertFieldMarks(host::kMainStory, p, {});
         model->insert(host::kMainStory, p + 1, u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/weIv/,Wavelength)", {});
       }, true},
      {"the paragraph just before the table erased", [&] {
         const long p = at(u"Read the words");
         const long e = static_cast<long>(model->text(host::kMainStory).find(u'\r', p)) + 1;
         model->erase(host::kMainStory, p, e);
       }, true},
      {"a format change inside the hyperlink's result",
       [&] { model->changeFormat(host::kMainStory, at(u"online") - 4, at(u"online"), host::FormatChange{.color = 255}); }, true},
      {"text in the footnote", [&] { model->insert(note, 0, u"注：", {}); }, true},
      {"the last paragraph",
       [&] { model->insert(host::kMainStory, model->length(host::kMainStory) - 1, u" the end", {}); }, true},
      {"a footnote added (renumbers: all)", [&] { model->insertFootnoteMark(3, {}); }, false},
  };
  auto check = [&](const std::string& what) {
    QTextDocument whole;
    const RenderedDocument r = renderModel(*model, whole);
    const Dump expected = dump(whole), got = dump(*view.document());
    EXPECT_EQ(joined(got), joined(expected)) << what;
    EXPECT_TRUE(got.formats == expected.formats) << what;
    ASSERT_EQ(view.rendered().stories.size(), r.stories.size()) << what;
    for (const auto& [id, m] : r.stories) {
      const StoryMap& v = view.rendered().stories.at(id);
      EXPECT_EQ(v.viewStart, m.viewStart) << what << " story " << id;
      EXPECT_EQ(v.toView, m.toView) << what << " story " << id;
      EXPECT_EQ(v.toModel, m.toModel) << what << " story " << id;
    }
  };
  const int size = view.document()->characterCount();
  for (const Case& c : cases) {
    removed = added = 0;
    c.edit();
    view.sync();
    check(c.name);
    if (c.small) {
      EXPECT_LT(removed, size / 2) << c.name;
    }
  }
  // Undone step by step, each drawn as it comes.
  while (model->undo()) {
    view.sync();
    check("undo");
  }
}

}  // namespace
}  // namespace sonavel::desktop
