#include "lexicon/phonetic_lookup.h"

#include "lexicon/lexicon_store.h"
#include "lexicon/lookup_host.h"
#include "lexicon/lookup_rules.h"
#include "lexicon/notation.h"
#include "lexicon/porter_stemmer.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"

namespace sonavel::lexicon {
namespace {

namespace keys = settings::keys;
using View = std::u16string_view;

// A setting value compared with 1 as the original compared its variants.
bool isOne(View value) {
  long long n = 0;
  return text::parseInt(value, n) && n == 1;
}

// The longest word RecordNewWord keeps.
constexpr std::size_t kMaxRecordedWord = 255;

bool asciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The transcription of field `style` + 2 of a value, trimmed; when that
// field is empty, the other notation's (old to new through OldToNewSymbol,
// new as it stands for the old style). Empty when both are.
std::u16string chosenPhonetic(View value, long long style) {
  View p = trimSpaces(valueField(value, style + 2));
  if (!p.empty()) return std::u16string(p);
  if (style == 1) return OldToNewSymbol(trimSpaces(valueField(value, 2)));
  if (style == 0) return std::u16string(trimSpaces(valueField(value, 3)));
  return {};
}

}  // namespace

PhoneticLookup::PhoneticLookup(LexiconStore& lexicon, const platform::SettingsStore& settings,
                               const platform::AddinFolder& folder, host::Application* app,
                               LookupState& state)
    : lexicon_(lexicon), settings_(settings), app_(app), state_(state), recorder_(folder) {}

PhoneticLookup::Settings PhoneticLookup::read(bool full) const {
  Settings s;
  s.style = settings_.number(keys::PhoneticStyle);
  // A bare lookup reads nothing else.
  if (!full) return s;
  s.choice = settings_.number(keys::PhoneticChoice);
  s.variantColor = settings_.number(keys::VariantColor);
  s.keepChinese.assign(settings_.textView(keys::KeepChinese));
  s.keepPhonetic.assign(settings_.textView(keys::KeepPhonetic));
  s.left.assign(settings_.textView(keys::LeftBracket));
  s.right.assign(settings_.textView(keys::RightBracket));
  s.framed = isOne(s.keepPhonetic);
  return s;
}

PhoneticLookup::Run::Run(PhoneticLookup& lookup) : lookup_(lookup) {
  lookup_.run_ = lookup_.read(true);
  lookup_.runTexts_.clear();
}

PhoneticLookup::Run::~Run() {
  lookup_.run_.reset();
  lookup_.runTexts_ = {};
}

std::u16string PhoneticLookup::GetYinbiao(View strW, bool OnlySymb, int /*Sel*/) {
  std::u16string out;
  GetYinbiaoInto(strW, OnlySymb, out);
  return out;
}

void PhoneticLookup::GetYinbiaoInto(View strW, bool OnlySymb, std::u16string& out) {
  bool direct = false;
  if (!run_) {
    out = lookUp(strW, OnlySymb, read(!OnlySymb), direct);
    return;
  }
  const Settings& s = *run_;
  if (!OnlySymb) {
    if (auto it = runTexts_.find(strW); it != runTexts_.end()) {
      // What the lookup of a listed word leaves behind, as the first time
      // (mostly what the last one left).
      auto leave = [](std::u16string& to, const std::u16string& from) {
        if (to != from) to = from;
      };
      leave(state_.varKeepChinese, s.keepChinese);
      leave(state_.varKeepPhonetic, s.keepPhonetic);
      if (s.framed) {
        leave(state_.varLeftBracket, s.left);
        leave(state_.strRightBracket, s.right);
      }
      out.assign(it->second);
      return;
    }
  }
  out = lookUp(strW, OnlySymb, s, direct);
  if (direct && !OnlySymb && !out.empty()) runTexts_.emplace(strW, out);
}

std::u16string PhoneticLookup::lookUp(View strW, bool OnlySymb, const Settings& s, bool& direct) {
  // "it’s" as typed in a word processor is "it's".
  const std::u16string word0 = text::lower(straightApostrophes(trimSpaces(strW)));
  View w = stripApostrophes(word0);

  lexicon_.LoadDict();
  View entry = lexicon_.lookup(w);
  // A hyphenated word ("follow-up") is tried as written, then without its
  // hyphens, the way dictionaries often list it.
  std::u16string joined;
  if (entry.empty() && w.find(u'-', 1) != View::npos) {
    joined = text::replaceAll(w, u"-", u"");
    w = joined;
    entry = lexicon_.lookup(w);
  }
  if (entry.empty()) return stemPath(word0, w, OnlySymb, s);
  direct = true;

  // An entry without any transcription is not found: never "apple//".
  if (OnlySymb) return std::u16string(defaultPhonetic(chosenPhonetic(entry, 0)));

  state_.varKeepChinese.assign(s.keepChinese);
  state_.varKeepPhonetic.assign(s.keepPhonetic);
  std::u16string p;
  if (isOne(state_.varKeepPhonetic)) {
    std::u16string phonetic = chosenPhonetic(entry, s.style);
    if (phonetic.empty()) {
      state_.strStem.clear();
      return {};
    }
    p = frame(std::move(phonetic), s);
  }
  if (isOne(state_.varKeepChinese)) {
    p += u'(';
    p += trimSpaces(valueField(entry, 1));
    p += u')';
  }
  return p;
}

std::u16string PhoneticLookup::stemPath(View word0, View w, bool bare, const Settings& s) {
  const long long style = s.style;
  state_.strStem = porterAlgo(lexicon_).porterAlgorithm(w);
  const std::u16string& stem = state_.strStem;

  if (!bare) {
    state_.rngEnding.reset();
    if (app_ && state_.rngWord) state_.rngEnding = lookup_host::tail(*app_, *state_.rngWord, stem.size());
  }

  const View stemEntry = stem.empty() ? View() : lexicon_.lookup(stem);
  if (stemEntry.empty()) return {};
  const std::u16string base = chosenPhonetic(stemEntry, bare ? 0 : style);
  std::u16string p = base.empty() ? std::u16string() : inflectPhonetic(base, w, stem, style == 1);
  // A stem without a transcription, or an ending no rule knows: the word is
  // not found (no "//"), and is left to the caller as one without a stem.
  if (p.empty()) {
    state_.strStem.clear();
    if (!bare && app_ && state_.rngWord) state_.rngEnding = lookup_host::tail(*app_, *state_.rngWord, 0);
    return {};
  }

  if (!bare && state_.rngWord) lookup_host::colour(*state_.rngWord, s.variantColor);
  recorder_.record(records::VariantWords, word0);

  // A form built from its stem has no explanation of its own to append.
  return bare ? p : frame(std::move(p), s);
}

std::u16string PhoneticLookup::frame(std::u16string p, const Settings& s) {
  if (s.choice == 1) p = std::u16string(defaultPhonetic(p));
  state_.varLeftBracket.assign(s.left);
  state_.strRightBracket.assign(s.right);
  std::u16string framed;
  framed.reserve(state_.varLeftBracket.size() + p.size() + state_.strRightBracket.size());
  framed.append(state_.varLeftBracket).append(p).append(state_.strRightBracket);
  return framed;
}

void PhoneticLookup::RecordNewWord(View word) {
  if (word.size() < 2 || word.size() > kMaxRecordedWord) return;
  // Letters first: the proofing check is the expensive test.
  for (char16_t c : word)
    if (!asciiLetter(c)) return;
  if (!app_ || !lookup_host::spelledCorrectly(*app_, word)) return;
  recorder_.record(records::PendingWords, word);
}

void PhoneticLookup::myAddtoRMD() {
  if (!app_) return;
  const std::u16string word = text::trim(lookup_host::firstSelectedWord(*app_));
  recorder_.record(records::Exclusion, word);
}

}  // namespace sonavel::lexicon
