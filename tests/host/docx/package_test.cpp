// Writing a package: parts streamed in as they are produced, copied parts,
// and what a failed save leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>

#include <unistd.h>

#include "fixture.h"
#include "host/docx/package.h"
#include "platform/files.h"

namespace sonavel::docx {
namespace {

namespace fs = std::filesystem;

// Bytes that deflate poorly and well by turns, so chunks differ in size.
std::string mixedBytes(std::size_t n) {
  std::mt19937 rng(7);
  std::string s;
  s.reserve(n);
  while (s.size() < n) {
    if (rng() % 2) s += "<w:r><w:t>annotated text</w:t></w:r>";
    else
      for (int k = 0; k < 64; ++k) s.push_back(static_cast<char>(rng()));
  }
  s.resize(n);
  return s;
}

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("sonavel-package-" + std::to_string(std::random_device{}()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

TEST(DocxPackage, StreamedPartsArriveWholeBesideTheCopiedOnes) {
  const std::string docx = testing::makeDocx("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
  const std::string big = mixedBytes((3u << 20) + 12345);  // several chunks, the last a short one
  // Pieces of every size: small ones, one crossing chunk boundaries, empty.
  auto produce = [&](const Package::Sink& sink) {
    std::size_t at = 0;
    for (std::size_t n : {std::size_t(1), std::size_t(0), std::size_t(7000), std::size_t(2u << 20)}) {
      sink(std::string_view(big).substr(at, n));
      at += n;
    }
    // The rest by turns copied and handed over: short pieces, long ones,
    // one longer than a chunk.
    const std::pair<std::size_t, bool> turns[] = {{4096, false}, {70000, true}, {100, true}, {300000, true}};
    for (std::size_t t = 0; at < big.size(); ++t) {
      const auto [n, give] = turns[t % 4];
      const std::string_view piece = std::string_view(big).substr(at, n);
      if (give) sink.give(std::string(piece));
      else sink(piece);
      at += piece.size();
    }
  };
  TempDir dir;
  for (bool toFile : {false, true}) {
    SCOPED_TRACE(toFile);
    Package p = Package::fromBytes(docx);
    p.setPartStream("word/document.xml", produce);
    p.setPartStream("word/media/new.bin", [](const Package::Sink& sink) { sink("small"); });
    p.setPartStream("word/empty.xml", [](const Package::Sink&) {});
    std::string out;
    if (toFile) {
      p.save(dir.path / "out.docx");
      out = *platform::readFile(dir.path / "out.docx");
    } else {
      out = p.saveToBytes();
    }
    // Reading checks each part against its CRC and size.
    Package back = Package::fromBytes(out);
    EXPECT_EQ(back.part("word/document.xml"), big);
    EXPECT_EQ(back.part("word/media/new.bin"), "small");
    EXPECT_EQ(back.part("word/empty.xml"), "");
    Package orig = Package::fromBytes(docx);
    for (const std::string& name : orig.names()) {
      if (name == "word/document.xml") continue;
      EXPECT_EQ(back.part(name), orig.part(name)) << name;
    }
    ASSERT_GE(back.names().size(), 3u);
    EXPECT_EQ(std::vector<std::string>(back.names().end() - 2, back.names().end()),
              (std::vector<std::string>{"word/empty.xml", "word/media/new.bin"}));
  }
}

// More entries than the classic end record counts: the zip64 end record
// and its locator say how many, and a reader finds them all.
TEST(DocxPackage, AnArchiveOfMoreThan65535EntriesIsWrittenWithZip64Records) {
  Package p = Package::fromBytes(testing::makeDocx("<w:p/>"));
  const std::size_t read = p.names().size();
  for (int k = 0; k < 70000; ++k) p.setPart("p/" + std::to_string(k), std::to_string(k));
  PackageLimits many;
  many.entries = 100000;
  // Written twice: with the new parts, then copying all of them.
  Package once = Package::fromBytes(p.saveToBytes(), {}, many);
  once.setPart("p/7", "seven");
  const std::string bytes = once.saveToBytes();
  // Readers may cope without them: look at the records themselves. The
  // locator stands just before the classic end record and points at the
  // zip64 one, which counts every entry.
  auto le = [&](std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(k)));
    return v;
  };
  const std::size_t locator = bytes.size() - 22 - 20;
  ASSERT_EQ(le(locator, 4), 0x07064b50u);
  const std::size_t record = static_cast<std::size_t>(le(locator + 8, 8));
  ASSERT_EQ(le(record, 4), 0x06064b50u);
  EXPECT_EQ(le(record + 32, 8), read + 70000);
  EXPECT_EQ(le(bytes.size() - 22 + 10, 2), 0xFFFFu);  // the classic count says: see zip64
  Package back = Package::fromBytes(bytes, {}, many);
  ASSERT_EQ(back.names().size(), read + 70000);
  EXPECT_EQ(back.part("p/7"), "seven");
  EXPECT_EQ(back.part("p/69999"), "69999");
  EXPECT_EQ(back.part("word/document.xml"), p.part("word/document.xml"));
}

TEST(DocxPackage, AFailedSaveLeavesTheTargetAndItsFolderAsTheyWere) {
  TempDir dir;
  const fs::path target = dir.path / "lesson.docx";
  platform::writeFileAtomic(target, "the old document");
  Package p = Package::fromBytes(testing::makeDocx("<w:p/>"));
  // Fails after more than a chunk went out to the file.
  p.setPartStream("word/document.xml", [](const Package::Sink& sink) {
    sink(mixedBytes(5u << 20));
    throw DocxError("生成失败");
  });
  EXPECT_THROW(p.save(target), DocxError);
  EXPECT_EQ(*platform::readFile(target), "the old document");
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir.path)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"lesson.docx"});
}

TEST(DocxPackage, ASaveIntoAFolderThatCannotBeWrittenSaysWhy) {
  TempDir dir;
  fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
  Package p = Package::fromBytes(testing::makeDocx("<w:p/>"));
  try {
    p.save(dir.path / "x.docx");
    if (::geteuid() != 0) ADD_FAILURE() << "saved into a read-only folder";
  } catch (const DocxError& e) {
    EXPECT_NE(std::string(e.what()).find("无法保存文档"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("没有权限"), std::string::npos) << e.what();
  }
  fs::permissions(dir.path, fs::perms::owner_all);
}

}  // namespace
}  // namespace sonavel::docx
