/*
 * Answers dictionary requests given as method, path and query with XML, HTML, a recording or an
 * update notice. handle() picks the route. Word queries go through lookup(), which decodes the
 * text and sends it to chineseAnswer() when it holds a Han character, otherwise to
 * englishAnswer(). page() has no search of its own: it parses the XML from lookup() and renders
 * that, so both formats show the same content. The constructor loads the lexicon and the Chinese
 * table before the const request methods read them, and audio() creates missing recordings under a
 * mutex.
 */
#include "service/dict_service.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <system_error>

#include "lexicon/lookup_rules.h"
#include "online/online_lookup.h"
#include "lexicon/notation.h"
#include "lexicon/porter_stemmer.h"
#include "platform/files.h"
#include "service/recording.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::service {
namespace {

using lexicon::valueField;

// U8_NEXT advances `i` past one sequence and sets `c` negative when it is ill-formed, so one bad
// or truncated sequence rejects the whole text. Empty input is valid.
bool validUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

// One such character is enough, so "go去" takes the Chinese route. The test looks at single UTF-16
// units; characters stored as surrogate pairs fall outside both ranges.
bool hasHan(std::u16string_view s) {
  for (char16_t c : s)
    if ((c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)) return true;
  return false;
}

// Working byte by byte is fine for UTF-8, because the bytes of a multi-byte character are 0x80 or
// above and match none of the cases. The cast to unsigned char below matters: where char is
// signed, those bytes would be negative, count as control characters and be dropped. Quotes stay
// as they are, since the result goes between tags and not into attributes.
void xmlText(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        // Control characters other than tab and line feed are not XML.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') break;
        out += c;
    }
  }
}

// `name` is written unescaped, so it must be a fixed tag name; text from a request or the
// dictionary belongs in `text`.
void element(std::string& out, std::string_view name, std::string_view text) {
  out += '<';
  out += name;
  out += '>';
  xmlText(out, text);
  out += "</";
  out += name;
  out += ">\n";
}

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dict>\n";
constexpr std::string_view kXmlTail = "</dict>\n";

Response xml(std::string body) {
  Response r;
  r.contentType = "text/xml; charset=utf-8";
  r.body = std::move(body);
  return r;
}

Response status(int code, std::string_view text) {
  Response r;
  r.status = code;
  r.body = std::string(text) + "\n";
  return r;
}

// A transcription of the dictionary (new notation, else the old one made
// new) as standard IPA: the default reading only.
std::u16string ipaOf(std::u16string_view value) {
  std::u16string_view p = lexicon::trimSpaces(valueField(value, 3));
  // `p` may end up viewing this string, so it has to live outside the if until the return.
  std::u16string made;
  if (p.empty()) {
    made = lexicon::OldToNewSymbol(lexicon::trimSpaces(valueField(value, 2)));
    p = made;
  }
  return lexicon::KPPtoUnicode(lexicon::defaultPhonetic(p));
}

// The gloss's senses, one per line, each but the last ending in the
// dictionary's separator "；": the program's lookup drops the line feeds of
// an English meaning, and the senses must not run together there.
std::string senses(std::u16string_view gloss) {
  // "狗；猎犬" and "狗;猎犬" both become "狗；", a line feed, then "猎犬". page() later splits at the line
  // feed and takes the "；" off again.
  std::u16string g(lexicon::trimSpaces(gloss));
  std::u16string out;
  for (char16_t c : g) {
    if (c == u'；' || c == u';')
      out += u"；\n";
    else
      out += c;
  }
  return text::toUtf8(out);
}

// Returns a view into the caller's buffer, which must outlive it. Blank input gives an empty view.
std::string_view trimAscii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// UTF-8 is tried first because its strict byte patterns seldom occur by chance in text of another
// code page. Plain ASCII passes as UTF-8.
std::u16string decodeQuery(std::string_view bytes) {
  if (validUtf8(bytes)) return text::fromUtf8(bytes);
  return text::decodeCodePage(bytes);
}

// Accepts "don't" and "well-known" but not "rock'", "mp3" or a phrase with a space. With no dot,
// slash or digit allowed, an accepted name is a single path component, which audio() relies on for
// the file name, and needs no percent-encoding in the address englishAnswer() builds.
bool isPlainWord(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(name.front()) || !letter(name.back())) return false;
  for (char c : name)
    if (!letter(c) && c != '\'' && c != '-') return false;
  return true;
}

// folder_ and settings_ read options_ and not the moved-from parameter, so options_ must stay
// declared before them in the class. A missing Chinese table does not stop construction, as the
// last load's result is not checked.
DictService::DictService(ServiceOptions options)
    : options_(std::move(options)),
      folder_(options_.dataDir),
      // The service's own store, never written: it only keeps the lexicon on
      // the main dictionary alone (no user dictionary).
      settings_(options_.dataDir / "serve-settings.ini") {
  // Addresses are made by plain concatenation, hence the closing slash. An empty base stays empty
  // and gives relative addresses such as "audio/dog.mp3".
  if (!options_.baseUrl.empty() && options_.baseUrl.back() != '/') options_.baseUrl += '/';
  lexicon_ = std::make_unique<lexicon::LexiconStore>(folder_, settings_);
  lexicon_->LoadDict();
  // The data folder's own table first, then the shipped one (installed
  // beside the dictionary, or in data/service/ of a source tree).
  if (!zh_.load(options_.dataDir / "zh-en.tsv") && !options_.shippedDir.empty() &&
      !zh_.load(options_.shippedDir / "zh-en.tsv"))
    zh_.load(options_.shippedDir / "service" / "zh-en.tsv");
}

DictService::~DictService() = default;

// HEAD gets the same Response as GET, body included. The fixed paths are tested before the
// catch-all for words, so "/mini.php" is not taken for a word.
Response DictService::handle(std::string_view method, std::string_view path, std::string_view query) const {
  if (method != "GET" && method != "HEAD") return status(405, "method not allowed");
  if (path == "/ws.php") return lookup(query);
  if (path == "/update.txt") return updatePage();
  // Prefix and suffix take 7 and 4 characters, so a path must be longer than 11 to hold a name:
  // "/audio/dog.mp3" has 14 and yields "dog", while "/audio/.mp3" ends in the 404.
  constexpr std::string_view audioDir = "/audio/", mp3 = ".mp3";
  if (path.substr(0, audioDir.size()) == audioDir && path.size() > audioDir.size() + mp3.size() &&
      path.substr(path.size() - mp3.size()) == mp3)
    return audio(path.substr(audioDir.size(), path.size() - audioDir.size() - mp3.size()));
  if (path == "/mini.php") return page(query, false);
  if (path == "/") return status(200, "Sonavel dictionary service: /ws.php?q=WORD, /mini.php?q=WORD, /WORD, /audio/WORD.mp3, /update.txt");
  // The full page of a word: the path is the word (percent-decoded by the
  // server); anything with a further "/" is no word.
  if (path.size() > 1 && path.find('/', 1) == std::string_view::npos && path.find('.') == std::string_view::npos)
    return page(path.substr(1), true);
  // A path with a dot also lands here, so "/favicon.ico" is not looked up as a word.
  return status(404, "not found");
}

// The whole argument is taken as the word; there is no "q=" to split off. page() passes on the
// error answers made here unchanged.
Response DictService::lookup(std::string_view query) const {
  // The limit counts raw bytes, before any decoding work is done.
  if (query.size() > kMaxQuery) return status(414, "query too long");
  // After trimming, curly single quotes become straight ones, the only apostrophe isPlainWord()
  // accepts.
  std::u16string q = text::trim(decodeQuery(query));
  for (char16_t& c : q)
    if (c == u'\u2019' || c == u'\u2018') c = u'\'';
  if (q.empty()) return status(400, "missing q");
  if (hasHan(q)) return xml(chineseAnswer(text::toUtf8(q)));
  return xml(englishAnswer(q));
}

// Looks the lower-cased word up directly, then by its stem. The "key" element carries this
// normalised form, not what the client typed.
std::string DictService::englishAnswer(std::u16string_view word) const {
  const std::u16string w(lexicon::stripApostrophes(text::lower(word)));
  std::string out(kXmlHead);
  const std::string keyUtf8 = text::toUtf8(w);
  element(out, "key", keyUtf8);

  std::u16string_view value = lexicon_->lookup(w);
  // Stays empty when the word itself is found. Past the not-found return below, a non-empty stem
  // therefore means the gloss comes from the stem's entry.
  std::u16string stem;
  std::u16string pron;
  if (value.empty()) {
    stem = lexicon::porterAlgo(*lexicon_).porterAlgorithm(w);
    std::u16string_view stemValue = stem.empty() ? std::u16string_view() : lexicon_->lookup(stem);
    if (!stemValue.empty()) {
      // As the lookup does: the stem's transcription with the spoken ending.
      std::u16string_view base = lexicon::trimSpaces(valueField(stemValue, 3));
      // `base` may view this string, so it must outlive the inflectPhonetic() call.
      std::u16string made;
      if (base.empty()) {
        made = lexicon::OldToNewSymbol(lexicon::trimSpaces(valueField(stemValue, 2)));
        base = made;
      }
      // One reading of the stem is chosen before the ending is added, and the change to IPA comes
      // last because the steps before it work on the dictionary's notation.
      pron = lexicon::KPPtoUnicode(
          lexicon::defaultPhonetic(lexicon::inflectPhonetic(lexicon::defaultPhonetic(base), w, stem, true)));
      value = stemValue;
    }
  } else {
    pron = ipaOf(value);
  }

  if (value.empty()) {
    // A miss is still a status 200 answer, with no audio or pronunciation. page() recognises it by
    // this exact text.
    element(out, "def", "(Not Found)");
    out += kXmlTail;
    return out;
  }
  // The element is left out for keys such as phrases, whose names audio() would refuse with 404.
  if (isPlainWord(keyUtf8)) element(out, "audio", options_.baseUrl + "audio/" + keyUtf8 + ".mp3");
  std::string def = senses(valueField(value, 1));
  // Tells the reader whose meaning this is: for the stem "run" the gloss ends in a line "(run)".
  if (!stem.empty() && !def.empty()) def += "\n(" + text::toUtf8(stem) + ")";
  element(out, "def", def);
  if (!pron.empty()) element(out, "pron", text::toUtf8(pron));

  // Related forms: the stem of an inflected form, and the listed regular
  // forms of the word itself.
  if (!stem.empty()) element(out, "rel", text::toUtf8(stem));
  // Endings are simply appended and listed() drops what is no word: "bake" gives "baked" through
  // "d", while "bakeed" is discarded. Forms that change the spelling, such as "stopped" from
  // "stop", are not tried.
  for (std::u16string_view ending : {u"s", u"es", u"d", u"ed", u"ing", u"er", u"est", u"ly"}) {
    std::u16string form = w + std::u16string(ending);
    if (form != w && lexicon_->listed(form)) element(out, "rel", text::toUtf8(form));
  }
  out += kXmlTail;
  return out;
}

std::string DictService::chineseAnswer(std::string_view textUtf8) const {
  std::string out(kXmlHead);
  element(out, "key", textUtf8);
  std::vector<ZhEntry> entries = zh_.find(textUtf8);
  if (entries.empty()) {
    // The caller frames the meaning in parentheses and compares the result
    // with "(Not Found)".
    element(out, "def", "Not Found");
  } else {
    // The common word before the name: lower-case pinyin first, then the
    // entry with more senses.
    auto proper = [](const ZhEntry& e) { return !e.pinyin.empty() && e.pinyin[0] >= 'A' && e.pinyin[0] <= 'Z'; };
    // Counts slashes as a measure of senses: "a / b / c" gives 2. Being one short does not matter
    // for ranking, though a slash inside a sense, as in "and/or", counts too.
    auto count = [](const ZhEntry& e) { return std::count(e.senses.begin(), e.senses.end(), '/'); };
    // Entries equal on both tests keep the table's order, which an unstable sort could change
    // between equal requests.
    std::stable_sort(entries.begin(), entries.end(), [&](const ZhEntry& a, const ZhEntry& b) {
      if (proper(a) != proper(b)) return !proper(a);
      return count(a) > count(b);
    });
    std::string def;
    for (const ZhEntry& e : entries) {
      std::string_view s = e.senses;
      // Traced on "to go / to walk": the separator is at 5, "to go" is added, 8 characters are
      // removed, and "to walk" is taken as the rest because find() returns npos. Blank senses are
      // skipped, so no empty lines arise.
      while (!s.empty()) {
        std::size_t cut = s.find(" / ");
        std::string_view one = trimAscii(s.substr(0, cut));
        if (!one.empty()) {
          if (!def.empty()) def += '\n';
          def += one;
        }
        if (cut == std::string_view::npos) break;
        s.remove_prefix(cut + 3);
      }
    }
    element(out, "def", def);
    // The definition joins the senses of all entries, but the pronunciation is that of the entry
    // sorted first.
    element(out, "pron", entries.front().pinyin);
  }
  // Placed after the branch, so a text without an entry of its own can still get related words.
  for (std::string_view w : zh_.startingWith(textUtf8, 20)) element(out, "rel", w);
  out += kXmlTail;
  return out;
}

namespace {

// Unlike xmlText() this also escapes the double quote, because page() puts the audio address into
// a quoted attribute.
std::string html(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A word's address on this service, for links between the pages.
std::string pathOf(std::string_view word) {
  // Bytes are handled as unsigned so that c >> 4 stays within 0 to 15 as an index. "é" is C3 A9 in
  // UTF-8 and becomes "%C3%A9"; a space becomes "%20".
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : word) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '\'')
      out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

// `full` selects the larger layout and adds the related words; the compact page leaves them out.
Response DictService::page(std::string_view query, bool full) const {
  Response answer = lookup(query);
  if (answer.status != 200) return answer;
  std::optional<online::DictAnswer> a = online::parseDictAnswer(text::fromUtf8(answer.body));
  if (!a) return status(500, "no answer");
  auto u8 = [](const std::optional<std::u16string>& s) { return s ? text::toUtf8(*s) : std::string(); };
  const std::string key = u8(a->key), def = u8(a->def), pron = u8(a->pron), audio = u8(a->audio);
  // englishAnswer() writes the miss with parentheses and chineseAnswer() without, so both
  // spellings are tested.
  const bool found = !def.empty() && def != "(Not Found)" && def != "Not Found";
  std::string body = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width\"><title>" + html(key) +
                     " - Sonavel词典</title><style>body{font-family:sans-serif;margin:" +
                     std::string(full ? "2em" : "0.4em") +
                     "}h1{font-size:" + std::string(full ? "1.8em" : "1.2em") +
                     ";margin:0}.pron{color:#1a4fb0}.rel a{margin-right:.6em}</style></head><body>\n";
  body += "<h1>" + html(key) + "</h1>\n";
  if (!pron.empty()) body += "<p class=\"pron\">[" + html(pron) + "]</p>\n";
  if (!audio.empty()) body += "<p><audio controls preload=\"none\" src=\"" + html(audio) + "\"></audio></p>\n";
  if (found) {
    body += "<ol>\n";
    std::size_t from = 0;
    // The last line has no line feed, so `cut` is set to the size and `from` then passes it,
    // ending the loop. Empty lines give no list item.
    while (from <= def.size()) {
      std::size_t cut = def.find('\n', from);
      if (cut == std::string::npos) cut = def.size();
      std::string_view line = std::string_view(def).substr(from, cut - from);
      // The separator is several bytes in UTF-8, so its full size is removed and not one
      // character.
      if (line.ends_with("；")) line.remove_suffix(std::string_view("；").size());
      if (!line.empty()) body += "<li>" + html(line) + "</li>\n";
      from = cut + 1;
    }
    body += "</ol>\n";
  } else {
    body += "<p>没有找到这个词。</p>\n";
  }
  if (full && !a->rel.empty()) {
    body += "<p class=\"rel\">相关：";
    for (const std::u16string& r : a->rel) {
      const std::string w = text::toUtf8(r);
      body += "<a href=\"" + options_.baseUrl + pathOf(w) + "\">" + html(w) + "</a>";
    }
    body += "</p>\n";
  }
  body += "</body></html>\n";
  Response r;
  r.contentType = "text/html; charset=utf-8";
  r.body = std::move(body);
  return r;
}

Response DictService::audio(std::string_view name) const {
  if (!isPlainWord(name)) return status(404, "not found");
  std::string word(name);
  // Lower-casing lets "Dog" and "dog" share one file. The ASCII arithmetic ('A' 65 to 'a' 97) does
  // not depend on the locale.
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  // Only words the dictionary knows get a recording, so the folder cannot be
  // filled with any text a client cares to send.
  if (!lexicon_->listed(text::fromUtf8(word))) return status(404, "not found");

  const std::filesystem::path dir = options_.dataDir / "audio";
  const std::filesystem::path file = dir / (word + ".mp3");
  std::error_code ec;
  // An existing file is served without taking the lock. The second test under the lock catches a
  // file another request made while this one waited, so the word is not recorded twice. The one
  // mutex covers all words, so new recordings are made one after another.
  if (!std::filesystem::is_regular_file(file, ec)) {
    std::lock_guard lock(audioMutex_);
    if (!std::filesystem::is_regular_file(file, ec)) {
      std::filesystem::create_directories(dir, ec);
      try {
        makeRecording(word, file);
      } catch (const std::exception& e) {
        return status(500, e.what());
      }
    }
  }
  Response r;
  r.contentType = "audio/mpeg";
  // The answer carries the path and leaves the body empty.
  r.file = file;
  return r;
}

// Builds a text in which a field's value stands between two copies of its marker. The notes file
// is read again on each request, so edits show without a restart; without it the version still
// goes out.
Response DictService::updatePage() const {
  const std::string version = std::to_string(SONAVEL_VERSION_MAJOR) + "." + std::to_string(SONAVEL_VERSION_MINOR) +
                              "." + std::to_string(SONAVEL_VERSION_PATCH);
  std::string notes, download;
  if (std::optional<std::string> text = platform::readFile(options_.dataDir / "update-notes.txt")) {
    std::string_view all = *text;
    // A byte order mark left in place would keep a download line at the top of the file from
    // matching its prefix.
    if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);
    while (!all.empty()) {
      std::size_t end = all.find('\n');
      std::string_view line = all.substr(0, end);
      all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      constexpr std::string_view dl = "下载地址=";
      if (line.substr(0, dl.size()) == dl) {
        // With several such lines the last one wins, and none of them appears in the notes.
        download = trimAscii(line.substr(dl.size()));
        continue;
      }
      notes += line;
      notes += '\n';
    }
  }
  // A marker inside the notes would end the field early.
  for (std::string_view marker : {"*更新提示*", "*最新版本*", "*更新说明*", "*下载地址*"}) {
    // Searching again from the start also finds a copy of the same marker that forms when the text
    // around a removed one closes up.
    for (std::size_t at; (at = notes.find(marker)) != std::string::npos;) notes.erase(at, marker.size());
    for (std::size_t at; (at = download.find(marker)) != std::string::npos;) download.erase(at, marker.size());
  }
  std::string_view trimmed = trimAscii(notes);
  std::string body = "Sonavel 更新信息\n";
  body += "*更新提示*提示*更新提示*\n";
  body += "*最新版本*" + version + "*最新版本*\n";
  // Blank notes are replaced by the product name and version, so this field is not sent empty.
  body += "*更新说明*" + std::string(trimmed.empty() ? "Sonavel " + version : std::string(trimmed)) + "*更新说明*\n";
  body += "*下载地址*" + download + "*下载地址*\n";
  Response r;
  r.body = std::move(body);
  return r;
}

}  // namespace sonavel::service
