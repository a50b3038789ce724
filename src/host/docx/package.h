// The .docx container: a zip package of XML parts.
//
// The whole file is read into memory and its entries are listed once; a part
// is inflated when first asked for, with caps on its size, so a zip bomb or a
// huge part is refused instead of filling the memory. Saving writes a new
// package: parts that were not replaced are copied with their compressed
// bytes as they were (byte for byte), replaced and added parts are deflated.
// The result goes to a temporary file beside the target, renamed over it at
// the end, so a failure never leaves a half-written document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sonavel::docx {

// A document that cannot be read or written. The message is one line of
// Chinese text meant for the user.
struct DocxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A document that could not be written to its file: the message names the
// document, `fileMessage` is the file's own ("无法写入文件 ...：reason").
struct DocxFileError : DocxError {
  DocxFileError(const std::string& message, std::string file) : DocxError(message), fileMessage(std::move(file)) {}
  std::string fileMessage;
};

struct PackageLimits {
  std::uint64_t fileBytes = 512ull << 20;   // the .docx file itself
  std::uint64_t partBytes = 256ull << 20;   // one inflated part
  std::uint64_t totalBytes = 1024ull << 20; // all parts read, inflated
  std::uint64_t entries = 20000;
  std::uint64_t ratio = 1000;               // inflated / compressed, for parts above 1 MiB
};

class Package {
 public:
  // Reads a package from a file or from bytes; throws DocxError.
  static Package open(const std::filesystem::path& file, PackageLimits limits = {});
  static Package fromBytes(std::string bytes, std::string displayName = {}, PackageLimits limits = {});

  Package(Package&&) noexcept;
  Package& operator=(Package&&) noexcept;
  ~Package();

  // Entry names in the order of the archive.
  const std::vector<std::string>& names() const { return names_; }
  bool has(std::string_view name) const;

  // The inflated bytes of a part (a replaced part gives its new bytes).
  // Throws DocxError when it is missing, damaged or beyond the caps.
  const std::string& part(std::string_view name) const;
  std::optional<std::string> partIfPresent(std::string_view name) const;
  // The same bytes for the caller to keep (and parse in place): an inflated
  // part is not kept in the package too.
  std::string takePart(std::string_view name) const;
  // The inflated bytes of a part handed to `piece` a block at a time, under
  // the same caps, without keeping them (a replaced or already inflated part
  // comes whole). Throws DocxError, or what `piece` throws.
  void readPart(std::string_view name, const std::function<void(std::string_view)>& piece) const;

  // Replaces a part or adds it at the end of the package.
  void setPart(std::string_view name, std::string bytes);
  // The same for a part given as pieces to be joined (a long rewritten
  // story): the pieces are deflated in parallel when the package is saved,
  // never joined unless the part is read.
  void setPartPieces(std::string_view name, std::vector<std::string> pieces);
  // The same for a part produced while the package is written: `produce`
  // hands the part's bytes, in order, to the sink it is given (long pieces
  // it has no more use for with `give`, which spares a copy); they are
  // deflated by several threads as they come and written out, a few
  // megabytes in flight, never held whole (unless the part is read). The
  // producer may be run more than once and must give the same bytes.
  class Sink {
   public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Sink> &&
                                                std::is_invocable_v<const F&, std::string_view>>>
    Sink(F bytes) : bytes_(std::move(bytes)) {}  // NOLINT: any function of the bytes is a sink
    Sink(std::function<void(std::string_view)> bytes, std::function<void(std::string&&)> keep)
        : bytes_(std::move(bytes)), keep_(std::move(keep)) {}
    void operator()(std::string_view bytes) const { bytes_(bytes); }
    // The same bytes handed over, for the sink to keep rather than copy.
    void give(std::string&& bytes) const {
      if (keep_) keep_(std::move(bytes));
      else bytes_(bytes);
    }

   private:
    std::function<void(std::string_view)> bytes_;
    std::function<void(std::string&&)> keep_;
  };
  using Producer = std::function<void(const Sink&)>;
  void setPartStream(std::string_view name, Producer produce);
  bool replaced(std::string_view name) const;

  // Writes the package, streamed into a temporary file beside the target
  // that is renamed over it at the end; throws DocxError, and then the
  // target is unchanged and no temporary file is left (DocxFileError when
  // the file system refused).
  void save(const std::filesystem::path& file) const;
  std::string saveToBytes() const;

  const std::string& displayName() const { return displayName_; }
  // The bytes the package was read from.
  const std::string& originalBytes() const { return bytes_; }

  // A package made of the given parts, in this order (a new document).
  static Package fromParts(const std::vector<std::pair<std::string, std::string>>& parts, std::string displayName = {});

  // Where save and saveToBytes write the archive (package.cpp).
  struct Out;

 private:
  void write(Out& out) const;

 private:
  Package();
  // Inflates a part a block at a time: to `piece`, or, when `into` is given,
  // straight onto the end of that string (no block copied twice).
  void inflate(std::string_view name, const std::function<void(std::string_view)>& piece, std::string* into) const;
  struct Zip;
  std::unique_ptr<Zip> zip_;
  std::string bytes_;
  std::string displayName_;
  PackageLimits limits_;
  std::vector<std::string> names_;
  std::map<std::string, std::int64_t, std::less<>> index_;
  mutable std::map<std::string, std::string, std::less<>> cache_;
  std::map<std::string, std::string, std::less<>> replaced_;
  std::map<std::string, std::vector<std::string>, std::less<>> pieces_;
  std::map<std::string, Producer, std::less<>> streams_;
  mutable std::uint64_t inflated_ = 0;
};

// The folder part of a part name ("word/document.xml" -> "word/") and the
// name of its relationships part ("word/_rels/document.xml.rels").
std::string partFolder(std::string_view name);
std::string relsNameOf(std::string_view name);
// Resolves a relationship target against the folder of its source part
// ("footnotes.xml" from "word/document.xml" -> "word/footnotes.xml").
std::string resolveTarget(std::string_view sourcePart, std::string_view target);

// The threads for a part of the save split into `tasks` pieces of work:
// one per core, at most 8, never more than the tasks (and at least one).
std::size_t saveThreads(std::size_t tasks);

}  // namespace sonavel::docx
