#include "platform/speech_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "text/ustring.h"

namespace sonavel::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsLanguageId, EngineTagsToIdentifiers) {
  const struct { const char* tag; const char16_t* id; } cases[] = {
      {"en-us", u"409"}, {"en-US", u"409"}, {"en-gb", u"809"}, {"en-gb-x-rp", u"809"},
      {"en-gb-scotland", u"809"}, {"en", u"9"}, {"cmn", u"804"}, {"xx-yy", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsLanguageId(c.tag), c.id) << c.tag;
}

TEST(Markup, OnlyWellFormedTagsAreMarkup) {
  const struct { const char16_t* text; long end; } cases[] = {
      {u"<speak>x", 7},        {u"</speak> x", 8},           {u"<br/>", 5},
      {u"<break time='3s' />", 19}, {u"<prosody rate=\"slow\">", 21}, {u"<!-- a < b -->c", 14},
      {u"<?xml version=\"1.0\"?>", 21},
      // Text a teacher writes: none of these opens markup.
      {u"< 5 is true", -1}, {u"<5", -1}, {u"<b then c", -1}, {u"<y and z> w", -1}, {u"</ c", -1},
      {u"<a x=\"<\">", -1},  {u"<!-- never closed", -1}, {u"<", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(markupEnd(c.text, 0), c.end) << text::toUtf8(c.text);
}

TEST(Segment, SentencesAreIcusWithAbbreviationsAndWordsSkipOnlyMarkup) {
  auto pieces = [](const std::u16string& text, bool xml, bool sentences) {
    std::vector<TextSpan> w, s;
    segmentText(text, xml, w, s);
    std::vector<std::u16string> out;
    for (const TextSpan& t : sentences ? s : w)
      out.push_back(text.substr(static_cast<std::size_t>(t.start), static_cast<std::size_t>(t.end - t.start)));
    return out;
  };
  const std::u16string three = u"It costs 3.5 pounds. Mr. Smith said \"Hi!\" Then he left.";
  EXPECT_EQ(pieces(three, true, true), (std::vector<std::u16string>{u"It costs 3.5 pounds.",
                                                                   u"Mr. Smith said \"Hi!\"", u"Then he left."}));
  // A paragraph mark ends a heading without a full stop; a sentence may
  // begin with markup, which it does not include; a footnote mark alone
  // after a full stop is no sentence.
  EXPECT_EQ(pieces(u"Lesson 3\r<emphasis>Read</emphasis> it.\u0002\r好。", true, true),
            (std::vector<std::u16string>{u"Lesson 3", u"Read</emphasis> it.", u"好。"}));
  // Each cell of a table of words is read on its own.
  EXPECT_EQ(pieces(u"apple\u0007ice cream\u0007\u0007", true, true),
            (std::vector<std::u16string>{u"apple", u"ice cream"}));
  EXPECT_EQ(pieces(u"3 < 5 is true", true, false), (std::vector<std::u16string>{u"3", u"5", u"is", u"true"}));
  EXPECT_EQ(pieces(three, true, false),
            (std::vector<std::u16string>{u"It", u"costs", u"3.5", u"pounds", u"Mr", u"Smith", u"said", u"Hi", u"Then",
                                         u"he", u"left"}));
  EXPECT_EQ(pieces(u"if a<b then <emphasis>c</emphasis>", true, false),
            (std::vector<std::u16string>{u"if", u"a", u"b", u"then", u"c"}));
  EXPECT_EQ(pieces(u"去看David French Belding和Kevin", false, false),
            (std::vector<std::u16string>{u"去看", u"David", u"French", u"Belding", u"和", u"Kevin"}));
  // Without markup a tag is text like any other.
  EXPECT_EQ(pieces(u"<b>x", false, false), (std::vector<std::u16string>{u"b", u"x"}));
}

TEST(Segment, AddressesNumbersAndAbbreviationsEndNoSentence) {
  const struct { std::u16string text; std::vector<std::u16string> sentences; } cases[] = {
      {u"Open https://example.org/a?b=1 now. Then read it.", {u"Open https://example.org/a?b=1 now.", u"Then read it."}},
      {u"See http://www.Example.ORG/Why?Now!Yes. Good.", {u"See http://www.Example.ORG/Why?Now!Yes.", u"Good."}},
      {u"Go to www.example.org/index.html?x=1! It helps.", {u"Go to www.example.org/index.html?x=1!", u"It helps."}},
      {u"(See https://example.org/a_(b)?c.) Done.", {u"(See https://example.org/a_(b)?c.)", u"Done."}},
      {u"Write to Li.Ming@Example.Edu.CN. He answers.", {u"Write to Li.Ming@Example.Edu.CN.", u"He answers."}},
      {u"请访问https://example.org/a?b=1。然后读。", {u"请访问https://example.org/a?b=1。", u"然后读。"}},
      {u"It is 3.5 m long. Mr. Smith agrees, e.g. Mrs. Lee too.",
       {u"It is 3.5 m long.", u"Mr. Smith agrees, e.g. Mrs. Lee too."}},
      {u"Dr. Li and Ms. Wang came. Prof. Zhang too.", {u"Dr. Li and Ms. Wang came.", u"Prof. Zhang too."}},
      {u"看D.C. Goldrei的书。J. R. R. Tolkien wrote. Take plan B. Then go. Part A. Read the text.",
       {u"看D.C. Goldrei的书。", u"J. R. R. Tolkien wrote.", u"Take plan B.", u"Then go.", u"Part A.",
        u"Read the text."}},
      {u"Fruit, i.e. Apples.\rFor example, e.g.\rNext", {u"Fruit, i.e. Apples.", u"For example, e.g.", u"Next"}},
      {u"I don't know. It\u2019s late! Why? 我们走吧。你好。",
       {u"I don't know.", u"It\u2019s late!", u"Why?", u"我们走吧。", u"你好。"}},
      // A question mark or an at sign without an address is still read as written.
      {u"Who? Me@home? Yes.", {u"Who?", u"Me@home?", u"Yes."}},
  };
  for (const auto& c : cases) {
    std::vector<TextSpan> w, s;
    segmentText(c.text, false, w, s);
    std::vector<std::u16string> got;
    for (const TextSpan& t : s)
      got.push_back(c.text.substr(static_cast<std::size_t>(t.start), static_cast<std::size_t>(t.end - t.start)));
    EXPECT_EQ(got, c.sentences) << text::toUtf8(c.text);
  }
  // The words of an address are still its own, at their own offsets.
  std::vector<TextSpan> w, s;
  const std::u16string url = u"Mr. Li's https://example.org/a?b=1.";
  segmentText(url, false, w, s);
  std::vector<std::u16string> words;
  for (const TextSpan& t : w)
    words.push_back(url.substr(static_cast<std::size_t>(t.start), static_cast<std::size_t>(t.end - t.start)));
  EXPECT_EQ(words, (std::vector<std::u16string>{u"Mr", u"Li's", u"https", u"example", u"org", u"a", u"b", u"1"}));
}

class EspeakEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wav_ = fs::temp_directory_path() / ("sonavel-speech-" + std::to_string(::getpid()) + ".wav");
    engine_ = createEspeakEngine("wav:" + wav_.string());
    engine_->setEventSink([this](const SpeechEvent& e) { events_.push_back(e); });
  }
  void TearDown() override { fs::remove(wav_); }
  void drain() {
    for (int i = 0; i < 1000 && engine_->busy(); ++i) {
      engine_->deliverEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine_->deliverEvents();
  }
  std::vector<std::u16string> spoken(const std::u16string& text, SpeechEvent::Kind kind) const {
    std::vector<std::u16string> out;
    for (const SpeechEvent& e : events_)
      if (e.kind == kind) out.push_back(text.substr(static_cast<std::size_t>(e.position), static_cast<std::size_t>(e.length)));
    return out;
  }
  fs::path wav_;
  std::unique_ptr<SpeechEngine> engine_;
  std::vector<SpeechEvent> events_;
};

TEST_F(EspeakEngineTest, ListsVoicesWithLanguageIdentifiers) {
  auto voices = engine_->voices();
  ASSERT_FALSE(voices.empty());
  bool us = false;
  for (const SpeechVoice& v : voices) us = us || v.language.find(u"409") != std::u16string::npos;
  EXPECT_TRUE(us);
  // The first voice is US English: it becomes the default voice.
  EXPECT_EQ(voices.front().language.rfind(u"409", 0), 0u);
  EXPECT_THROW(engine_->setVoice(voices.size()), std::out_of_range);
}

TEST_F(EspeakEngineTest, EveryWordOnceInOrderWithUtf16Offsets) {
  // Contractions, hyphens, numbers, a lower-case word after ". ", and a
  // character outside the BMP before the words: the engine's own events are
  // unreliable on all of them.
  const std::u16string text = u"\U0001F600 Hello world. it's a well-known fact: 42 cats don't fly.";
  engine_->speak(text, SpeakAsync);
  drain();
  EXPECT_EQ(spoken(text, SpeechEvent::Word),
            (std::vector<std::u16string>{u"Hello", u"world", u"it's", u"a", u"well-known", u"fact", u"42", u"cats",
                                         u"don't", u"fly"}));
  // A full stop before a lower-case word ends no sentence (as after "e.g.").
  EXPECT_EQ(spoken(text, SpeechEvent::Sentence), std::vector<std::u16string>{text});
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().kind, SpeechEvent::Done);
  EXPECT_GT(fs::file_size(wav_), 22050u);  // over half a second of 16-bit audio
}

TEST_F(EspeakEngineTest, MarkupIsSpokenAndNotRaisedAsWords) {
  const std::u16string text = u"<speak>one <emphasis>two</emphasis> three</speak>";
  engine_->speak(text, SpeakAsync | SpeakIsXml);
  drain();
  EXPECT_EQ(spoken(text, SpeechEvent::Word), (std::vector<std::u16string>{u"one", u"two", u"three"}));
}

TEST_F(EspeakEngineTest, TextThatIsNotMarkupIsSpokenAsWellAsHighlighted) {
  // The engine takes "<b" for a tag and would drop everything after it.
  auto audioOf = [&](const std::u16string& text, unsigned flags) {
    events_.clear();
    engine_->speak(text, SpeakAsync | flags);
    drain();
    return fs::file_size(wav_);
  };
  const std::u16string text = u"if a<b then c is more than a";
  auto asMarkup = audioOf(text, SpeakIsXml);
  EXPECT_EQ(spoken(text, SpeechEvent::Word),
            (std::vector<std::u16string>{u"if", u"a", u"b", u"then", u"c", u"is", u"more", u"than", u"a"}));
  auto plain = audioOf(u"if a b then c is more than a", 0);
  EXPECT_GT(asMarkup, plain * 8 / 10);
}

TEST_F(EspeakEngineTest, SentenceEventsFollowTheSentencesOfTheText) {
  const std::u16string text = u"It costs 3.5 pounds. Mr. Smith said \"Hi!\" Then he left.";
  engine_->speak(text, SpeakAsync | SpeakIsXml);
  drain();
  EXPECT_EQ(spoken(text, SpeechEvent::Sentence),
            (std::vector<std::u16string>{u"It costs 3.5 pounds.", u"Mr. Smith said \"Hi!\"", u"Then he left."}));
}

TEST_F(EspeakEngineTest, PurgeStopsAtOnce) {
  std::u16string longText;
  for (int i = 0; i < 200; ++i) longText += u"This sentence is spoken again and again. ";
  engine_->speak(longText, SpeakAsync);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto start = std::chrono::steady_clock::now();
  engine_->speak(u"", SpeakAsync | SpeakPurgeBeforeSpeak);
  EXPECT_TRUE(engine_->waitUntilDone(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  engine_->deliverEvents();
  // Words spoken before the stop but not yet delivered are dropped: they
  // would move the highlight after it. The end still comes.
  EXPECT_TRUE(spoken(longText, SpeechEvent::Word).empty());
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().kind, SpeechEvent::Done);
}

}  // namespace
}  // namespace sonavel::platform
