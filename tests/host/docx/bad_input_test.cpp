// Documents that are not what they claim: each is refused with a one-line
// error (DocxError) and never crashes.
#include <gtest/gtest.h>

#include <zip.h>

#include <cstdint>
#include <initializer_list>

#include "fixture.h"
#include "host/docx/model_io.h"
#include "host/docx/package.h"

namespace sonavel::docx {
namespace {

using testing::makeDocx;

// The error of reading `bytes`, which reading once (a paragraph at a time)
// must give too.
std::string errorOf(const std::string& bytes, PackageLimits limits = {}) {
  auto error = [&](auto load) -> std::string {
    try {
      load(bytes, "x.docx", limits);
    } catch (const DocxError& e) {
      return e.what();
    }
    return {};
  };
  std::string whole = error(loadDocxBytes);
  EXPECT_EQ(error(loadDocxBytesForReading), whole);
  return whole;
}

std::string replacePart(const std::string& docx, const std::string& name, const std::string& bytes) {
  Package p = Package::fromBytes(docx);
  p.setPart(name, bytes);
  return p.saveToBytes();
}

TEST(DocxBadInput, EachIsRefusedWithOneLineMessage) {
  const std::string good = makeDocx("<w:p><w:r><w:t>text</w:t></w:r></w:p>");
  const std::string doctype = std::string(testing::kDecl) +
                              "<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                              "<w:document " + testing::kW + "><w:body><w:p><w:r><w:t>&b;</w:t></w:r></w:p></w:body></w:document>";
  Package noMain = Package::fromBytes(good);
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"not a zip", "This is plain text, not a package.", "不是有效的 .docx 文件"},
      {"empty file", "", "不是有效的 .docx 文件"},
      {"truncated zip", good.substr(0, good.size() / 2), "不是有效的 .docx 文件"},
      {"zip without the main part", Package::fromParts({{"[Content_Types].xml", "<Types/>"}, {"a.txt", "x"}}).originalBytes(),
       "缺少正文部件"},
      {"broken XML", replacePart(good, "word/document.xml", "<w:document><w:body><w:p>"), "不是有效的 XML"},
      {"entity declarations", replacePart(good, "word/document.xml", doctype), "实体声明"},
      {"no body", replacePart(good, "word/document.xml", std::string(testing::kDecl) + "<w:document " + testing::kW + "/>"),
       "没有 body"},
      {"broken XML in a paragraph",
       replacePart(good, "word/document.xml",
                   std::string(testing::kDecl) + "<w:document " + testing::kW +
                       "><w:body><w:p><w:r><w:t>a</w:r></w:p><w:p/></w:body></w:document>"),
       "不是有效的 XML"},
      {"broken XML after the body",
       replacePart(good, "word/document.xml",
                   std::string(testing::kDecl) + "<w:document " + testing::kW +
                       "><w:body><w:p/></w:body><w:x></w:document>"),
       "不是有效的 XML"},
      {"an entity declaration in a comment",
       replacePart(good, "word/document.xml",
                   std::string(testing::kDecl) + "<w:document " + testing::kW +
                       "><w:body><w:p/><!-- <!ENTITY a \"b\"> --></w:body></w:document>"),
       "实体声明"},
      {"a zero byte between paragraphs",
       replacePart(good, "word/document.xml",
                   std::string(testing::kDecl) + "<w:document " + testing::kW + "><w:body><w:p/> " + std::string(1, '\0') +
                       "<w:p/></w:body></w:document>"),
       "不是有效的 XML"},
      {"another element in place of the body",
       replacePart(good, "word/document.xml",
                   std::string(testing::kDecl) + "<w:document " + testing::kW + "><w:bodx><w:p/></w:bodx></w:document>"),
       "没有 body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string e = errorOf(c.bytes);
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
    EXPECT_EQ(e.find('\n'), std::string::npos);
    EXPECT_NE(e.find("x.docx"), std::string::npos);
  }
}

TEST(DocxBadInput, PartsBeyondTheCapsAreRefusedBeforeFillingMemory) {
  // 8 MiB of one letter deflates to a few KiB: over a 1 MiB cap, and far
  // over the ratio a real part has.
  std::string bomb = Package::fromParts({{"[Content_Types].xml", "<Types/>"},
                                        {"_rels/.rels", Package::fromBytes(makeDocx("<w:p/>")).part("_rels/.rels")},
                                        {"word/document.xml", std::string(8u << 20, 'a')}})
                         .originalBytes();
  PackageLimits small;
  small.partBytes = 1u << 20;
  EXPECT_NE(errorOf(bomb, small).find("过大"), std::string::npos);
  EXPECT_NE(errorOf(bomb).find("压缩比异常"), std::string::npos);

  // A huge part that compresses normally is stopped by the size cap alone.
  std::string noise;
  noise.reserve(3u << 20);
  std::uint32_t x = 12345;
  while (noise.size() < (3u << 20)) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>('a' + (x >> 16) % 26));
  }
  PackageLimits tiny;
  tiny.partBytes = 2u << 20;
  EXPECT_NE(errorOf(replacePart(makeDocx("<w:p/>"), "word/document.xml", noise), tiny).find("过大"), std::string::npos);
}

// Sets the uncompressed size that the local header and the central
// directory give for `name`.
void patchSize(std::string& zip, const std::string& name, std::uint32_t size) {
  auto put = [&](std::size_t at) {
    for (int k = 0; k < 4; ++k) zip[at + static_cast<std::size_t>(k)] = static_cast<char>((size >> (8 * k)) & 0xFF);
  };
  for (std::size_t at = 0; (at = zip.find(name, at)) != std::string::npos; at += name.size()) {
    if (at >= 46 && zip.compare(at - 46, 4, "PK\x01\x02") == 0) put(at - 46 + 24);
    if (at >= 30 && zip.compare(at - 30, 4, "PK\x03\x04") == 0) put(at - 30 + 22);
  }
}

TEST(DocxBadInput, SizesInTheDirectoryThatLieAreCaughtWhileInflating) {
  std::string docx = replacePart(makeDocx("<w:p/>"), "word/document.xml", std::string(4u << 20, ' '));
  patchSize(docx, "word/document.xml", 100);
  PackageLimits small;
  small.partBytes = 1u << 20;
  std::string e = errorOf(docx, small);
  EXPECT_TRUE(e.find("过大") != std::string::npos || e.find("损坏") != std::string::npos) << e;
}

// The central directory's entry of `name`: where its header starts.
std::size_t directoryEntry(const std::string& zip, const std::string& name) {
  for (std::size_t at = 0; (at = zip.find(name, at)) != std::string::npos; at += name.size())
    if (at >= 46 && zip.compare(at - 46, 4, "PK\x01\x02") == 0) return at - 46;
  ADD_FAILURE() << name;
  return 0;
}

// A part stored without compression is read as it is; a part whose
// checksum, method or encryption the directory gives otherwise is refused
// when read, naming the part, and the others still read.
TEST(DocxBadInput, PartsAreCheckedAsTheyAreInflated) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(target);
  zip_t* z = zip_open_from_source(target, ZIP_TRUNCATE, &err);
  const std::string stored = "stored as it is, " + std::string(3000, 's');
  const std::string deflated = "deflated " + std::string(3000, 'd');
  zip_int64_t a = zip_file_add(z, "a.xml", zip_source_buffer(z, stored.data(), stored.size(), 0), 0);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(a), ZIP_CM_STORE, 0);
  zip_file_add(z, "b.xml", zip_source_buffer(z, deflated.data(), deflated.size(), 0), 0);
  ASSERT_EQ(zip_close(z), 0);
  zip_stat_t st;
  ASSERT_EQ(zip_source_stat(target, &st), 0);
  std::string good(static_cast<std::size_t>(st.size), '\0');
  ASSERT_EQ(zip_source_open(target), 0);
  ASSERT_EQ(zip_source_read(target, good.data(), good.size()), static_cast<zip_int64_t>(good.size()));
  zip_source_close(target);
  zip_source_free(target);

  Package p = Package::fromBytes(good, "x.docx");
  EXPECT_EQ(p.part("a.xml"), stored);
  EXPECT_EQ(p.part("b.xml"), deflated);
  struct Case {
    const char* what;
    std::size_t field;  // offset in the directory entry
    char value;
    const char* message;
  } cases[] = {
      {"another checksum", 16, '\x5A', "已损坏"},
      {"encrypted", 8, '\x01', "无法解压"},
      {"another method", 10, '\x0C', "无法解压"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    bad[directoryEntry(bad, "b.xml") + c.field] = c.value;
    Package q = Package::fromBytes(bad, "x.docx");
    EXPECT_EQ(q.part("a.xml"), stored);
    try {
      q.part("b.xml");
      ADD_FAILURE() << "read";
    } catch (const DocxError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(c.message), std::string::npos) << m;
      EXPECT_NE(m.find("b.xml"), std::string::npos) << m;
    }
  }
}

// The directory entry of `name` given a zip64 extra field holding `value`
// for each of its 32-bit fields listed in `fields` (offsets in the entry),
// which are set to all ones as the format asks.
std::string withZip64Field(std::string zip, const std::string& name, std::initializer_list<std::size_t> fields,
                           std::uint64_t value) {
  const std::size_t at = directoryEntry(zip, name);
  auto le16 = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(zip[i]) | static_cast<unsigned char>(zip[i + 1]) << 8); };
  auto put = [&](std::size_t i, std::uint64_t v, int n) {
    for (int k = 0; k < n; ++k) zip[i + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  std::string field(4 + 8 * fields.size(), '\0');
  field[0] = 1;
  field[2] = static_cast<char>(8 * fields.size());
  for (std::size_t k = 0; k < fields.size(); ++k)
    for (int b = 0; b < 8; ++b) field[4 + 8 * k + static_cast<std::size_t>(b)] = static_cast<char>((value >> (8 * b)) & 0xFF);
  for (std::size_t f : fields) put(at + f, 0xFFFFFFFF, 4);
  const std::size_t nameLen = le16(at + 28), extraLen = le16(at + 30);
  put(at + 30, extraLen + field.size(), 2);
  zip.insert(at + 46 + nameLen + extraLen, field);
  const std::size_t end = zip.rfind("PK\x05\x06");
  std::uint64_t cdSize = 0;
  for (int k = 3; k >= 0; --k) cdSize = cdSize << 8 | static_cast<unsigned char>(zip[end + 12 + static_cast<std::size_t>(k)]);
  put(end + 12, cdSize + field.size(), 4);
  return zip;
}

// Sizes and offsets at the ends of their ranges, as a damaged or forged
// archive gives them: refused with the part named, never a crash (a
// compressed size of all ones once made the ratio check divide by zero).
TEST(DocxBadInput, DirectoryValuesAtTheEndsOfTheirRangesAreRefused) {
  const std::string good = makeDocx("<w:p><w:r><w:t>text</w:t></w:r></w:p>");
  std::string bigSize = withZip64Field(good, "word/document.xml", {20}, ~std::uint64_t{0});
  patchSize(bigSize, "word/document.xml", 2u << 20);
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"compressed size of all ones, a large size", bigSize, "word/document.xml"},
      {"compressed size of all ones", withZip64Field(good, "word/document.xml", {20}, ~std::uint64_t{0}), "word/document.xml"},
      {"offset of all ones", withZip64Field(good, "word/document.xml", {42}, ~std::uint64_t{0}), "word/document.xml"},
      {"size of all ones", withZip64Field(good, "word/document.xml", {24}, ~std::uint64_t{0}), "过大"},
      {"every field far beyond the file", withZip64Field(good, "word/document.xml", {24, 20, 42}, 1ull << 62), "word/document.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string e = errorOf(c.bytes);
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
}

// Text that looks like the writer's placeholder, in a processing
// instruction or a comment of the document, is not taken for one (it
// crashed the save, or spliced a paragraph in twice).
TEST(DocxBadInput, TextLikeTheWritersPlaceholderIsNotTakenForOne) {
  for (const char* pi : {"<?sonavel-generated-paragraph ?>", "<?sonavel-generated-paragraph 0?>",
                         "<!--<?sonavel-generated-paragraph 99999999999999999999?>-->",
                         "<?other <?sonavel-generated-paragraph x?>"}) {
    SCOPED_TRACE(pi);
    auto m = loadDocxBytes(makeDocx(std::string(pi) + "<w:p><w:r><w:t>one</w:t></w:r></w:p>" + pi +
                                    "<w:p><w:r><w:t>two</w:t></w:r></w:p>"));
    m->insert(host::kMainStory, 3, u"/wQn/", m->formatAt(host::kMainStory, 2));
    auto again = loadDocxBytes(saveDocxBytes(*m));
    EXPECT_EQ(again->text(host::kMainStory), u"one/wQn/\rtwo\r");
  }
}

TEST(DocxBadInput, DeepNestingIsKeptWholeWithoutExhaustingTheStack) {
  std::string open, close;
  for (int k = 0; k < 100000; ++k) {
    open += "<w:ins w:id=\"1\">";
    close += "</w:ins>";
  }
  auto m = loadDocxBytes(makeDocx("<w:p><w:r><w:t>Deep </w:t></w:r>" + open + "<w:r><w:t>text</w:t></w:r>" + close + "</w:p>"));
  EXPECT_EQ(m->text(host::kMainStory).substr(0, 5), u"Deep ");
  m->insert(host::kMainStory, 4, u"/di:p/", m->formatAt(host::kMainStory, 3));
  std::string out = saveDocxBytes(*m);
  EXPECT_NE(Package::fromBytes(out).part("word/document.xml").find(">text<"), std::string::npos);
}

}  // namespace
}  // namespace sonavel::docx
